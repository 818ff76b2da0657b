/* The INI reading the settings use, for builds with no inih library (the browser's): the
   same call, with the same defaults, in our own code (web/ini_stream.cpp). */
#ifndef KLOT_WEB_INI_H
#define KLOT_WEB_INI_H

#ifdef __cplusplus
extern "C" {
#endif

/* The longest line read, its newline and terminating NUL included. */
#define INI_MAX_LINE 200

typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);
typedef char* (*ini_reader)(char* str, int num, void* stream);

/* Reads lines from reader until it gives NULL and calls handler for each name = value (or
   name: value) entry under its [section]. Returns 0, or the number of the first line that was
   malformed or that the handler refused (returned 0). */
int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user);

#ifdef __cplusplus
}
#endif

#endif
