// What the sanitizer builds of the test programs leave unreported: findings
// inside system libraries that SDL and the Vulkan loader bring in (none
// built for the sanitizers), which are not ours to mend. Linked into every
// test and benchmark program and the program itself in a sanitizer build,
// outside the test programs' batches; the runtimes look these functions up
// by name.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A program keeps every library it opened loaded: this definition
// stands in front of the C library's for every library in the process.
// Mesa's GL and Vulkan drivers keep blocks they allocate once in their own
// globals, and SDL and the Vulkan loader unload them when they close: the
// leak check, at exit, would report those blocks without their roots and
// without a readable stack. The thread checker cannot follow a library it
// was told to leave alone once that library is unloaded.
extern "C" int dlclose(void*) noexcept { return 0; }
#endif

#if defined(__SANITIZE_ADDRESS__)
// D-Bus, which SDL opens with the video subsystem, never frees a buffer it
// allocates there.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

#if defined(__SANITIZE_THREAD__)
// Mesa's software OpenGL driver synchronises its worker threads in ways the
// thread checker cannot see into (the library is not instrumented), and
// reports a lock it destroys as racing with its own workers: its calls into
// the thread library are left unwatched.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:swrast_dri.so\n"; }
#endif
