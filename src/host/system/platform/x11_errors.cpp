#include "host/system/platform/x11_errors.h"

#include "host/system/platform/x11_window.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

// The end of the run set up now, and the process that set it up: a child
// forked from the program (SDL draws its message boxes from one) inherits
// the handler but has none of the program's threads to wait for.
std::mutex end_mutex;
const std::function<void()>* run_end = nullptr;
pid_t run_end_process = 0;

#if defined(SDL_VIDEO_DRIVER_X11)
// A window manager that refuses something every frame would fill the log.
constexpr int errors_logged_at_most = 20;

int log_x_error(Display* display, XErrorEvent* error)
{
    static std::atomic<int> logged{0};
    if (logged.fetch_add(1) >= errors_logged_at_most)
        return 0;
    // The text comes from Xlib's own table: no request to the server, which
    // a handler may not make.
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx); going on\n", text,
                 int(error->request_code), int(error->minor_code), static_cast<unsigned long>(error->resourceid));
    std::fflush(stderr);
    return 0;
}

// Never returns: Xlib would end the program as the handler returns, and
// anything that went on would find the connection gone again (and SDL reads
// the answers of failed requests as if they had come). Xlib holds the
// display for this thread meanwhile, so another thread's X request waits.
int end_after_losing_the_display(Display* display)
{
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set())
        for (;;)
            pause();  // another thread found it first and ends the program
    std::function<void()> write_the_end;
    {
        const std::lock_guard lock(end_mutex);
        if (run_end && run_end_process == getpid())
            write_the_end = *run_end;
    }
    std::fprintf(stderr, "the display %s went away (its X server ended or dropped the connection); %s\n",
                 DisplayString(display),
                 write_the_end ? "the program writes its saves and ends" : "the program ends");
    std::fflush(stderr);
    if (write_the_end)
        write_the_end();
    std::fflush(nullptr);
    // No exit handlers and no destructors of static objects: they could
    // reach for X, or join a thread that waits for the display this thread
    // holds.
    _exit(1);
}
#endif

}  // namespace

void go_on_after_x_errors()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XSetErrorHandler(log_x_error);
    XSetIOErrorHandler(end_after_losing_the_display);
#endif
}

end_if_the_display_goes::end_if_the_display_goes(std::function<void()> write_the_end)
    : m_write(std::move(write_the_end))
{
    const std::lock_guard lock(end_mutex);
    m_before = run_end;
    run_end = &m_write;
    run_end_process = getpid();
}

end_if_the_display_goes::~end_if_the_display_goes()
{
    const std::lock_guard lock(end_mutex);
    run_end = m_before;
}

}  // namespace platform

#if defined(SDL_VIDEO_DRIVER_X11)
// The X requests below answer into the caller's variables, which Xlib leaves
// as they were when the request fails (about a window destroyed by another
// client, say); callers in the libraries the program uses read them all the
// same. Each is defined here, in the program itself, and is the one those
// libraries reach (a program's definition of a linked library's function goes
// into its dynamic symbol table and comes first): Xlib's answer, or on a
// failure a fixed one.
//
// Mesa's software OpenGL reads a window's size with this call before its
// first drawing after each picture shown, then sizes its picture buffers by
// those variables whether the request failed or not: by whatever its stack
// held, up to gigabytes of memory cleared at every picture. A failed read
// answers a window of no size, into which the driver draws nothing.
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y, unsigned int* width,
                               unsigned int* height, unsigned int* border, unsigned int* depth)
{
    using get_geometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*,
                                    unsigned int*, unsigned int*);
    static const auto xlib = reinterpret_cast<get_geometry>(dlsym(RTLD_NEXT, "XGetGeometry"));
    const Status answered = xlib ? xlib(display, drawable, root, x, y, width, height, border, depth) : 0;
    if (!answered) {
        *root = None;
        *x = *y = 0;
        *width = *height = *border = *depth = 0;
    }
    return answered;
}

// SDL2's X11 code reads a window's attributes without looking whether the
// read failed, and waits on what it read: after a border change, until it
// reads the window viewable (for ever, when a destroyed window's failed
// read left anything else); when it shows a window (also as it restores
// one), for the server's word that it was mapped, unless it read it mapped
// already (that word never comes for a window that is gone). A failed read
// answers a viewable window of no size, so no such wait begins. SDL's end
// of a window, which waits for its unmap when it reads it mapped, is given
// that unmap by `destroy_window`.
extern "C" Status XGetWindowAttributes(Display* display, Window window, XWindowAttributes* attributes)
{
    using get_attributes = Status (*)(Display*, Window, XWindowAttributes*);
    static const auto xlib = reinterpret_cast<get_attributes>(dlsym(RTLD_NEXT, "XGetWindowAttributes"));
    const Status answered = xlib ? xlib(display, window, attributes) : 0;
    if (!answered) {
        *attributes = XWindowAttributes{};
        attributes->map_state = IsViewable;
    }
    return answered;
}
#endif
