/*
 * Starts Xvfb as a child process and learns its display number through a pipe, then points DISPLAY
 * at it for code that opens windows later in this process. The constructor does this in strict
 * order and gives up at the first failure, leaving m_error filled and m_display empty. The window
 * query opens its own connection by the stored name, and the destructor ends the child.
 */
#include "xvfb_display.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace menu_test {

xvfb_display::xvfb_display()
{
    int fds[2];
    if (pipe(fds) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // The read end stays ours; the write end goes to the server, which
    // writes its display number there once it accepts clients.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The child inherits the write end under the same number, so the number can be passed as text.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "3840x2160x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns the error number itself, which is why strerror gets spawned and not
    // errno.
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must go, or read would never see the end of the pipe if the server
    // exits early.
    close(fds[1]);
    if (spawned != 0) {
        m_pid = -1;
        m_error = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on to the newline. Each wait lasts at most 20
    // seconds.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        m_error = "Xvfb did not report its display";
        return;
    }
    // "99" and a newline become ":99".
    m_display = ":" + number.substr(0, number.find('\n'));
    if (const char* old = std::getenv("DISPLAY")) {
        m_had_display = true;
        m_saved_display = old;
    }
    setenv("DISPLAY", m_display.c_str(), 1);
}

xvfb_display::~xvfb_display()
{
    // The check matters: kill with -1 would signal every process it may. waitpid then reaps the
    // child, so no zombie remains.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_had_display)
        setenv("DISPLAY", m_saved_display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

std::vector<std::array<int, 4>> xvfb_display::shown_windows() const
{
    std::vector<std::array<int, 4>> out;
    Display* display = XOpenDisplay(m_display.c_str());
    if (!display)
        return out;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists only the root's direct children, so their x and y are already positions on the screen.
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
                out.push_back({a.x, a.y, a.width, a.height});
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return out;
}

}  // namespace menu_test
