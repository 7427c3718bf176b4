// Linked into the sanitized programs that run GTK and WebKit. Their
// allocations are traced by the full unwinder: the system libraries keep no
// frame pointers, so a stack traced by them ends at the first library frame
// and hides the frames that tell a library's own leak from the project's
// (lsan.supp). The other programs keep the fast unwinder, many times faster.
// A setting given in ASAN_OPTIONS still wins.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
