// The real program, as a child process on the synthetic board program, ended
// from outside while its frame loop runs: the hang-up of a terminal that
// closes, the X server going away, its window destroyed by another client.
// Each ends the run with the saves on disk, from the single cabinet
// (--arcade) and from the plain start (the multi-cabinet session) alike.
// And a second signal once the loop has ended, while the end is held,
// ends the program at once.

#include "param_name.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "xvfb_display.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A busy machine may take its time to start the program and to end it.
constexpr auto start_limit = 180s;
constexpr auto end_limit = 60s;

struct start_case {
    const char* name;
    bool arcade;
    // A line the frame loop writes once it runs.
    const char* running;
};

const start_case starts[] = {
    {"single cabinet", true, "render state (the start)"},
    {"plain start", false, "two cabinets perf: "},
};

void PrintTo(const start_case& c, std::ostream* out) { *out << c.name; }

std::string text_of(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program started on a folder of the synthetic board program's files,
// its errors in a file; killed if the test leaves it running.
class program_run {
public:
    program_run(const fs::path& dir, bool arcade, const std::vector<std::string>& settings)
        : m_folder(dir / "board"), m_log(dir / "errors.txt")
    {
        fs::create_directories(m_folder);
        for (const fs::directory_entry& file : fs::directory_iterator(CV_SYNTHETIC_BOARD_FOLDER))
            fs::create_symlink(file.path(), m_folder / file.path().filename());
        std::vector<std::string> args{CV_PROGRAM};
        if (arcade)
            args.push_back("--arcade");
        args.insert(args.end(), {"--interp", m_folder.string()});
        // The caller's environment less what it sets, with a home of the
        // test's own for whatever the program keeps per user.
        std::vector<std::string> env;
        std::vector<std::string> set{"HOME=" + dir.string(), "XDG_DATA_HOME=" + (dir / "share").string(),
                                     "SDL_AUDIODRIVER=dummy", "CV_3D=cpu", "CV_PERF=1"};
        set.insert(set.end(), settings.begin(), settings.end());
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = name.rfind("CV_", 0) == 0 || name == "DISPLAY" || name == "SDL_VIDEODRIVER";
            for (const std::string& s : set)
                replaced = replaced || s.substr(0, s.find('=')) == name;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), set.begin(), set.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int log = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            // Only calls that are safe between fork and exec. The signals
            // as a terminal's shell leaves them, whatever ran the test.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            for (int s : {SIGHUP, SIGINT, SIGTERM})
                signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            dup2(log, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(log);
    }
    ~program_run()
    {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool ended()
    {
        if (!m_ended && m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_ended = true;
        return m_ended;
    }
    // Until the loop writes `line`; false when the program ended or never
    // got there.
    bool wait_for_line(const char* line)
    {
        return test_support::wait_until([&] { return ended() || errors().find(line) != std::string::npos; },
                                        start_limit) &&
               !ended();
    }
    bool wait_for_end() { return test_support::wait_until([&] { return ended(); }, end_limit); }

    pid_t pid() const { return m_pid; }
    // -1 while running or when a signal ended it.
    int exit_status() const { return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    // The signal that ended it; 0 while running or when it exited.
    int end_signal() const { return m_ended && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }
    std::string errors() const { return text_of(m_log); }
    // The run's saves on disk, each the size the board keeps.
    void expect_saves() const
    {
        EXPECT_EQ(fs::exists(m_folder / "nvram.sav") ? fs::file_size(m_folder / "nvram.sav") : 0u, 0x10000u)
            << errors();
        EXPECT_EQ(fs::exists(m_folder / "eeprom_93c46.sav") ? fs::file_size(m_folder / "eeprom_93c46.sav") : 0u,
                  128u);
    }

private:
    fs::path m_folder;
    fs::path m_log;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

// The X server this test started: its child named Xvfb. 0 when none is.
pid_t own_x_server()
{
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (name) state parent ..."
        const std::string stat = text_of(entry.path() / "stat");
        const size_t name_end = stat.rfind(')');
        if (stat.find(" (Xvfb) ") == std::string::npos || name_end == std::string::npos)
            continue;
        if (std::atoi(stat.c_str() + name_end + 4) == getpid())
            return std::atoi(stat.c_str());
    }
    return 0;
}

// The one window shown on an X server without a window manager: the
// program's. 0 when none is (yet).
xcb_window_t shown_window(xcb_connection_t* c)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto free_reply = [](void* reply) { std::free(reply); };
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(free_reply)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), free_reply);
    if (!tree)
        return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        xcb_generic_error_t* error = nullptr;
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(free_reply)> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), &error), free_reply);
        std::free(error);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return children[i];
    }
    return 0;
}

class ended_from_outside : public test_support::temp_dir_test, public ::testing::WithParamInterface<start_case> {};

TEST_P(ended_from_outside, a_hang_up_ends_the_run_as_a_kill_does)
{
    program_run run(dir.path(), GetParam().arcade, {"CV_HIDDEN=1", "SDL_VIDEODRIVER=dummy"});
    ASSERT_TRUE(run.wait_for_line(GetParam().running)) << run.errors();
    kill(run.pid(), SIGHUP);
    ASSERT_TRUE(run.wait_for_end()) << run.errors();
    EXPECT_EQ(run.exit_status(), 0) << run.errors();
    run.expect_saves();
}

TEST_P(ended_from_outside, the_display_going_away_ends_the_run_with_its_saves_and_status_1)
{
    test_support::xvfb_display xvfb;
    if (!xvfb.ok())
        GTEST_SKIP() << xvfb.error();
    const pid_t server = own_x_server();
    ASSERT_GT(server, 0);
    program_run run(dir.path(), GetParam().arcade, {"CV_HIDDEN=1", "SDL_VIDEODRIVER=x11", "DISPLAY=" + xvfb.display()});
    ASSERT_TRUE(run.wait_for_line(GetParam().running)) << run.errors();
    kill(server, SIGKILL);
    ASSERT_TRUE(run.wait_for_end()) << run.errors();
    EXPECT_EQ(run.exit_status(), 1) << run.errors();
    EXPECT_NE(run.errors().find("\nthe display " + xvfb.display() + " went away"), std::string::npos) << run.errors();
    run.expect_saves();
}

TEST_P(ended_from_outside, its_window_destroyed_by_another_client_ends_the_run_as_closing_it_does)
{
    test_support::xvfb_display xvfb;
    if (!xvfb.ok())
        GTEST_SKIP() << xvfb.error();
    xcb_connection_t* c = xcb_connect(xvfb.display().c_str(), nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(c, xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    program_run run(dir.path(), GetParam().arcade, {"SDL_VIDEODRIVER=x11", "DISPLAY=" + xvfb.display()});
    ASSERT_TRUE(run.wait_for_line(GetParam().running)) << run.errors();
    xcb_window_t window = 0;
    ASSERT_TRUE(test_support::wait_until([&] { return (window = shown_window(c)) != 0; }, start_limit))
        << run.errors();
    xcb_generic_error_t* error = xcb_request_check(c, xcb_destroy_window_checked(c, window));
    EXPECT_EQ(error, nullptr);
    std::free(error);
    ASSERT_TRUE(run.wait_for_end()) << run.errors();
    EXPECT_EQ(run.exit_status(), 0) << run.errors();
    run.expect_saves();
}

// Once the frame loop has ended on a first signal and the program is held in
// its end, a second one ends it at once: killed by that signal, however long
// the end would still have taken.
void expect_a_second_signal_ends_the_held_end(program_run& run, const char* running, int first,
                                              const std::function<bool()>& held, int second)
{
    ASSERT_TRUE(run.wait_for_line(running)) << run.errors();
    kill(run.pid(), first);
    ASSERT_TRUE(test_support::wait_until([&] { return run.ended() || held(); }, end_limit)) << run.errors();
    ASSERT_FALSE(run.ended()) << run.errors();
    kill(run.pid(), second);
    ASSERT_TRUE(run.wait_for_end()) << "still in its end after the second signal\n" << run.errors();
    EXPECT_EQ(run.end_signal(), second) << "exit status " << run.exit_status() << "\n" << run.errors();
}

class ended_in_its_end : public test_support::temp_dir_test {};

TEST_F(ended_in_its_end, a_second_ctrl_c_ends_the_single_cabinet_while_its_recording_finishes)
{
    // The recording's encoder, a stand-in for ffmpeg first on PATH, reads
    // every frame, marks when its input closes (the end finishing the
    // recording) and never ends on its own after: the end waits for it. It
    // is ended by its process id when the test is done.
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    const fs::path encoder_pid = dir.path() / "encoder.pid", input_closed = dir.path() / "input closed";
    {
        std::ofstream script(bin / "ffmpeg");
        script << "#!/bin/sh\necho $$ > '" << encoder_pid.string() << "'\ncat > /dev/null\n: > '"
               << input_closed.string() << "'\nexec sleep 300\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    struct end_the_encoder {
        fs::path pid_file;
        ~end_the_encoder()
        {
            if (const pid_t pid = std::atoi(text_of(pid_file).c_str()); pid > 0)
                kill(pid, SIGKILL);
        }
    } encoder{encoder_pid};
    // Kartova's host records; the synthetic board program's regions run on it.
    program_run run(dir.path(), true,
                    {"CV_HIDDEN=1", "SDL_VIDEODRIVER=dummy", "CV_GAME=kv", "CV_WINDOW=320x240",
                     "CV_RECORD=" + (dir.path() / "recording").string(),
                     "PATH=" + bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")});
    expect_a_second_signal_ends_the_held_end(
        run, "record: starting at game frame 0", SIGINT, [&] { return fs::exists(input_closed); }, SIGINT);
}

TEST_F(ended_in_its_end, a_hang_up_ends_the_session_at_once_after_a_kill_ended_its_loop)
{
    // The session records nothing: its end is held by its switch for tests,
    // waiting for a file that never comes.
    const fs::path release = dir.path() / "end may go";
    program_run run(dir.path(), false,
                    {"CV_HIDDEN=1", "SDL_VIDEODRIVER=dummy", "CV_TEST_HOLD_END=" + release.string()});
    expect_a_second_signal_ends_the_held_end(
        run, "two cabinets perf: ", SIGTERM,
        [&] { return run.errors().find("two cabinets: the end waits for " + release.string()) != std::string::npos; },
        SIGHUP);
}

INSTANTIATE_TEST_SUITE_P(starts, ended_from_outside, ::testing::ValuesIn(starts), test_support::named_case{});

}  // namespace
