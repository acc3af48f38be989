// What the leak checker passes over in these tests. The server browser's list
// lives as long as the program and nothing empties it at the end: a server
// that a connect or "addserver" listed stays until the process exits, when
// the list's own storage is released first and leaves the entries looking lost.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() { return "leak:addserver\n"; }
