#pragma once

namespace platform {

// An X error ends a program by default (Xlib prints it and exits). A
// request about a window that went away meanwhile, or one a window manager
// refused, is no reason to end: from here on every such error, the
// program's requests and SDL's alike, is logged ("X error: ...") and the
// program goes on. Call before SDL's video starts: SDL2's X11 driver puts
// a handler of its own over the one it finds, passes every error on to
// it, and puts it back as the video ends (and the errors still on their
// way are reported then). The X server going away altogether still ends
// the program.
void go_on_after_x_errors();

}  // namespace platform
