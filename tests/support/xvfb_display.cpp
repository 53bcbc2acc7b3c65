#include "xvfb_display.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// The file `name` runs from, looked up on PATH before the fork (a search
// after it would allocate in a copy of a program with other threads).
std::string program_on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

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
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "3840x2160x24", "-nolisten", "tcp", nullptr};
    const std::string path = program_on_path("Xvfb");
    if (path.empty()) {
        m_error = "cannot start Xvfb: not found on PATH";
        close(fds[0]);
        close(fds[1]);
        return;
    }
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // Only calls that are safe between fork and exec. The server goes
        // when the test program does, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(path.c_str(), const_cast<char**>(argv));
        _exit(127);
    }
    const int forked = errno;
    close(fds[1]);
    if (m_pid < 0) {
        m_error = std::string("cannot start Xvfb: ") + std::strerror(forked);
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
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
    m_display = ":" + number.substr(0, number.find('\n'));
    if (const char* old = std::getenv("DISPLAY")) {
        m_had_display = true;
        m_saved_display = old;
    }
    setenv("DISPLAY", m_display.c_str(), 1);
    m_connection = xcb_connect(m_display.c_str(), nullptr);
}

xvfb_display::~xvfb_display()
{
    if (m_connection)
        xcb_disconnect(m_connection);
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
    xcb_connection_t* c = m_connection;
    if (!c || xcb_connection_has_error(c))
        return out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto free_reply = [](void* reply) { std::free(reply); };
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(free_reply)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), free_reply);
    if (!tree)
        return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        // A window gone since the list came answers with an error, which is
        // handed back here (and freed) instead of reported.
        xcb_generic_error_t* error = nullptr;
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(free_reply)> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), &error), free_reply);
        std::free(error);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        error = nullptr;
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(free_reply)> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), &error), free_reply);
        std::free(error);
        if (geometry)
            out.push_back({geometry->x, geometry->y, geometry->width, geometry->height});
    }
    return out;
}

}  // namespace test_support
