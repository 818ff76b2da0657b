// emscripten's C library starts with a umask of 0777, which would leave every file the
// program writes unreadable: the process's own umask takes its place before anything runs.
Module['preRun'] = [function () {
  Module['_umask'](process.umask());
}];
