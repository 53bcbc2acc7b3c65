#pragma once

// A private X server for a test that needs a window: Xvfb picks a free
// display number itself (-displayfd), so tests running at once never meet.
// DISPLAY is pointed at it while the object lives; the server is stopped
// when it goes, and ends with the test program should that end first.

#include <array>
#include <string>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;

namespace test_support {

class xvfb_display {
public:
    xvfb_display();
    ~xvfb_display();
    xvfb_display(const xvfb_display&) = delete;
    xvfb_display& operator=(const xvfb_display&) = delete;

    bool ok() const { return m_pid > 0 && !m_display.empty(); }
    const std::string& error() const { return m_error; }
    const std::string& display() const { return m_display; }
    // The place and size (x, y, width, height) of each window shown on the
    // display, as the server has them, asked on a connection of its own
    // (any thread may ask). A window that goes away while it is asked about
    // is left out: the answer comes from XCB, whose errors come back with
    // each reply rather than through Xlib's handler for the whole program,
    // which ends it by default (and may be anyone's while a program runs in
    // the test). The connection is made with the server, before any
    // program in the test connects: making one reads the X authority file
    // through a buffer of libXau's shared by the whole process, and two
    // connections made at once (the program's and this one) could spoil
    // the program's, which SDL then drops for a video driver without a
    // window on the server.
    std::vector<std::array<int, 4>> shown_windows() const;

private:
    pid_t m_pid = -1;
    xcb_connection_t* m_connection = nullptr;
    std::string m_display;
    std::string m_error;
    std::string m_saved_display;
    bool m_had_display = false;
};

}  // namespace test_support
