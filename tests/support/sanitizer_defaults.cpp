// What the sanitizer builds of the test programs leave unreported: findings
// inside system libraries that SDL and the Vulkan loader bring in (none
// built for the sanitizers), which are not ours to mend. Linked into every
// test program of a sanitizer build, outside its batches; the runtimes look
// these functions up by name.

#if defined(__SANITIZE_ADDRESS__)
// D-Bus, which SDL opens with the video subsystem, never frees a buffer it
// allocates there.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

// Mesa's GL and Vulkan drivers keep blocks they allocate once in their own
// globals, and SDL and the Vulkan loader unload them when they close. The
// leak check runs at exit, when those globals are gone: it would report the
// blocks without their roots and without a readable stack. A test program
// keeps every library it opened loaded: this definition stands in front of
// the C library's for every library in the process.
extern "C" int dlclose(void*) noexcept { return 0; }
#endif
