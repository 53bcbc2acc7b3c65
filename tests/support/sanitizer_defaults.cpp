// What the sanitizer builds of the test programs leave unreported: findings
// inside system libraries that SDL loads (none built for the sanitizers),
// which are not ours to mend. Linked into every test program of a sanitizer
// build; the runtimes look these functions up by name.

#if defined(__SANITIZE_ADDRESS__)
// D-Bus, which SDL opens with the video subsystem, never frees a buffer it
// allocates there.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif
