// Leak checking of the Qt tests: fontconfig keeps a cache for the life of the
// process that it never frees; what it keeps is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
