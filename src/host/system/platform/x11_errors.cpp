#include "host/system/platform/x11_errors.h"

#include "host/system/platform/x11_window.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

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
#endif

}  // namespace

void go_on_after_x_errors()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XSetErrorHandler(log_x_error);
#endif
}

}  // namespace platform
