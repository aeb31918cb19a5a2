// Compiled into every test binary that starts a local HTTP server.
//
// The test HTTP server comes from Debian's prebuilt cpp-httplib library,
// which ThreadSanitizer cannot see into: its guarded one-time
// initialisations and inlined atomics look like races between its worker
// threads. Only reports inside that library are excused; the system's own
// code stays fully checked.

extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}
