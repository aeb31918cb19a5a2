// Fontconfig keeps its font caches for the life of the process and frees
// them nowhere that Pango calls; LeakSanitizer reports them at exit. Only
// that library is excused.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
