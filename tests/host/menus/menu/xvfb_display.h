#pragma once

// A private X server for a test that needs a window: Xvfb picks a free
// display number itself (-displayfd), so tests running at once never meet.
// DISPLAY is pointed at it while the object lives; the server is stopped
// when it goes.

#include <array>
#include <string>
#include <sys/types.h>
#include <vector>

namespace menu_test {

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
    // display, as the server has them, asked on a connection of its own.
    std::vector<std::array<int, 4>> shown_windows() const;

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_error;
    std::string m_saved_display;
    bool m_had_display = false;
};

}  // namespace menu_test
