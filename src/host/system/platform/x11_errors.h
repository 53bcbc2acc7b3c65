#pragma once

#include <functional>

namespace platform {

// An X error ends a program by default (Xlib prints it and exits). A
// request about a window that went away meanwhile, or one a window manager
// refused, is no reason to end: from here on every such error, the
// program's requests and SDL's alike, is logged ("X error: ...") and the
// program goes on. Call before SDL's video starts: SDL2's X11 driver puts
// a handler of its own over the one it finds, passes every error on to
// it, and puts it back as the video ends (and the errors still on their
// way are reported then).
//
// The X server going away altogether (killed, or the desktop session
// ending) leaves nothing to draw on and no way back: Xlib tells one handler
// for the whole program, and a handler that returns ends the program there.
// From here on the loss is told on standard error ("the display :N went
// away; ..."), the end of the run that is set up (below) writes what the
// run's end writes, and the program ends with status 1, without another
// request to the X server.
void go_on_after_x_errors();

// While one lives, the X server going away runs `write_the_end`: the saves
// and settings the run's end writes. It runs on the thread whose X request
// found the connection gone (the frame loop's, as the program makes its X
// requests there), in the middle of that request: it waits for the program's
// other threads to be idle if they touch what it writes, and never touches
// SDL's video or X. The latest one set up is the one that runs; the one
// before comes back when it goes.
class end_if_the_display_goes {
public:
    explicit end_if_the_display_goes(std::function<void()> write_the_end);
    ~end_if_the_display_goes();
    end_if_the_display_goes(const end_if_the_display_goes&) = delete;
    end_if_the_display_goes& operator=(const end_if_the_display_goes&) = delete;

private:
    std::function<void()> m_write;
    const std::function<void()>* m_before = nullptr;
};

}  // namespace platform
