#!/usr/bin/env bash
# Measures the window's present pacing: klot plays a rally in a window on an X server of its
# own for SECONDS (default 60), a serve every half second, and every present of the picture
# is timed through a small preloaded wrapper. Prints the median gap between presents and how
# many gaps stand for a frame not shown (about two frames long) or none at all.
# Usage: tools/present_pacing.sh [SECONDS] [klot options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
work="$(mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
cat >"$work/shim.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
static FILE* log_file;
// The window module loads SDL privately: look its functions up in SDL itself.
static void* sdl(const char* name) {
    return dlsym(dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD), name);
}
static void stamp(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!log_file) log_file = fopen(getenv("PACING_LOG"), "w");
    fprintf(log_file, "%.6f\n", now.tv_sec + now.tv_nsec / 1e9);
}
int SDL_UpdateWindowSurfaceRects(void* w, const void* r, int n) {
    static int (*real)(void*, const void*, int);
    if (!real) real = sdl("SDL_UpdateWindowSurfaceRects");
    stamp();
    return real(w, r, n);
}
void SDL_RenderPresent(void* r) {
    static void (*real)(void*);
    if (!real) real = sdl("SDL_RenderPresent");
    stamp();
    real(r);
}
C
cc -shared -fPIC -O2 -o "$work/shim.so" "$work/shim.c" -ldl
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r number <&3
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy PACING_LOG="$work/presents.txt"
LD_PRELOAD="$work/shim.so" build/klot --clock 12:00:00.50 --mute "$@" &
klot=$!
sleep 1.5
xdotool search --name '^Z U B I - K L O T$' windowfocus
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do xdotool key space; sleep 0.5; done
xdotool key Escape
wait "$klot"
python3 - "$work/presents.txt" <<'PY'
import statistics, sys
times = [float(line) for line in open(sys.argv[1])]
gaps = [(b - a) * 1000 for a, b in zip(times, times[1:])]
print(f"presents: {len(times)}, median gap {statistics.median(gaps):.2f} ms")
print(f"gaps of 25-42 ms (a frame not shown): {sum(25 <= g < 42 for g in gaps)}")
print(f"gaps under 8 ms (a frame shown twice): {sum(g < 8 for g in gaps)}")
PY
