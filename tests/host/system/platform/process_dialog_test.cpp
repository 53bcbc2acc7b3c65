// Child processes, the open-file dialog through a stand-in zenity or
// kdialog on PATH, the hidden run's message boxes and the file copy's
// rename step.

#include "host/system/platform/dialogs.h"
#include "host/system/platform/files.h"
#include "host/system/platform/process.h"
#include "temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// An environment variable as a test wants it, restored afterwards.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : m_name(name)
    {
        if (const char* v = std::getenv(name))
            m_saved = v;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~scoped_env()
    {
        if (m_saved)
            ::setenv(m_name, m_saved->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(process, arguments_reach_the_program_untouched_by_any_shell)
{
    const std::string printf_path = platform::find_program("printf");
    ASSERT_FALSE(printf_path.empty());
    const std::vector<std::string> args = {"two words", "$HOME", "a;b", "'quoted'", "*", "`id`"};
    std::vector<std::string> argv = {printf_path, "%s\\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    const platform::process_output run = platform::run_process(argv);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(lines(run.output), args);
}

TEST(process, exit_status_and_programs_that_do_not_start)
{
    const platform::process_output failed = platform::run_process({platform::find_program("false")});
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_FALSE(platform::run_process({"/no/such/program"}).started);
    EXPECT_FALSE(platform::run_process({}).started);

    // A helper that cannot be started says why, in the system's words.
    test_support::temp_dir dir;
    const fs::path plain = dir.write("plain", std::string("#!/bin/sh\n"));
    const std::pair<std::string, std::string> refusals[] = {{"/no/such/program", "No such file or directory"},
                                                            {plain.string(), "Permission denied"}};
    for (const auto& [program, reason] : refusals) {
        platform::child_process child;
        std::string error;
        EXPECT_FALSE(child.start({program}, platform::current_environment(), "", error)) << program;
        EXPECT_EQ(error, reason) << program;
        EXPECT_FALSE(child.running());
    }
}

// This program's standard input, replaced with a pipe that holds `typed`
// while the object lives: what a helper would read if it inherited it.
class scoped_input {
public:
    explicit scoped_input(const std::string& typed) : m_saved(::dup(0))
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], typed.data(), typed.size()), ssize_t(typed.size()));
        ::close(ends[1]);
        ::dup2(ends[0], 0);
        ::close(ends[0]);
    }
    ~scoped_input()
    {
        ::dup2(m_saved, 0);
        ::close(m_saved);
    }

private:
    int m_saved;
};

// A helper reads nothing of what the user types to this program, and its
// errors go where its kind wants them: a dialog's are dropped, a build's go
// to its report with its output, where a failed build's reason is read.
TEST(process, a_helper_reads_nothing_and_its_errors_go_where_they_are_told)
{
    const scoped_input typed("typed at the terminal\n");
    const std::vector<std::string> argv = {platform::find_program("sh"), "-c", "cat; echo said; echo why >&2"};
    ::testing::internal::CaptureStderr();
    const platform::process_output dialog = platform::run_process(argv);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(dialog.exit_status, 0);
    EXPECT_EQ(dialog.output, "said\n");

    test_support::temp_dir dir;
    platform::child_process build;
    std::string error;
    ASSERT_TRUE(build.start(argv, platform::current_environment(), (dir / "report").string(), error)) << error;
    int code = -1;
    ASSERT_TRUE(build.wait(true, code));
    EXPECT_EQ(code, 0);
    const std::vector<uint8_t> report = test_support::read_file(dir / "report");
    EXPECT_EQ(std::string(report.begin(), report.end()), "said\nwhy\n");
}

TEST(process, programs_are_found_on_path)
{
    test_support::temp_dir dir;
    const fs::path tool = dir.write("tool", std::string("#!/bin/sh\n"));
    dir.write("plain", std::string("not executable"));
    fs::permissions(tool, fs::perms::owner_all);
    scoped_env path("PATH", ("/nowhere:" + dir.path().string()).c_str());
    EXPECT_EQ(platform::find_program("tool"), tool.string());
    EXPECT_EQ(platform::find_program("plain"), "") << "not executable";
    EXPECT_EQ(platform::find_program("sh"), "") << "only PATH's folders are searched";
    EXPECT_EQ(platform::find_program(tool.string()), tool.string()) << "a path is only checked";
}

// Waits up to a minute for `ready`, in small steps.
template <class Ready>
bool wait_for(Ready ready)
{
    for (int i = 0; i < 6000; ++i) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

// A helper the program started (a file dialog waited for on a thread, a
// course build beside the game) never outlives the program, however the
// program ends: a signal, a kill, or its own exit while the helper runs.
TEST(process, a_helper_ends_with_the_program_however_the_program_ends)
{
    // The stand-in program's orphans come to this test, which can then see
    // its helper end and reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    test_support::temp_dir dir;
    struct case_t {
        const char* how;
        bool build;  // a child_process on the main thread, else run_process on a thread that waits
        int signal;  // 0: the program exits while the helper runs
    };
    const case_t cases[] = {
        {"dialog, SIGTERM", false, SIGTERM}, {"dialog, SIGKILL", false, SIGKILL}, {"dialog, exit", false, 0},
        {"build, SIGTERM", true, SIGTERM},   {"build, SIGKILL", true, SIGKILL},   {"build, exit", true, 0},
    };
    int n = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.how);
        const fs::path told = dir.path() / ("helper" + std::to_string(++n));
        // The helper tells its id, then waits ten minutes.
        const std::vector<std::string> argv = {
            "/bin/sh", "-c", "echo $$ >'" + told.string() + ".new' && mv '" + told.string() + ".new' '" +
                                 told.string() + "' && exec sleep 600"};
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            platform::child_process build;
            std::string error;
            if (c.build)
                build.start(argv, platform::current_environment(), "", error);
            else
                std::thread([&argv] { platform::run_process(argv); }).detach();
            if (c.signal == 0) {
                wait_for([&] { return fs::exists(told); });
                ::_exit(0);
            }
            for (;;)
                ::pause();
        }
        const bool started = wait_for([&] { return fs::exists(told); });
        if (c.signal != 0)
            ::kill(program, c.signal);
        int status = 0;
        ::waitpid(program, &status, 0);
        ASSERT_TRUE(started);
        const std::vector<uint8_t> id = test_support::read_file(told);
        const pid_t helper = pid_t(std::stol(std::string(id.begin(), id.end())));

        pid_t reaped = 0;
        EXPECT_TRUE(wait_for([&] { return (reaped = ::waitpid(helper, &status, WNOHANG)) == helper; }))
            << "the helper outlived the program";
        if (reaped == helper) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            ::kill(helper, SIGKILL);
            ::waitpid(helper, &status, 0);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The dialog's answer, as the callback hands it over from its thread.
struct dialog_answer {
    std::atomic<bool> done{false};
    bool null_list = false;
    std::vector<std::string> paths;

    static void callback(void* userdata, const char* const* list, int)
    {
        dialog_answer& a = *static_cast<dialog_answer*>(userdata);
        if (!list)
            a.null_list = true;
        else
            for (; *list; ++list)
                a.paths.emplace_back(*list);
        a.done.store(true, std::memory_order_release);
    }
    bool wait()
    {
        for (int i = 0; i < 1000 && !done.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done.load(std::memory_order_acquire);
    }
};

class open_file_dialog : public test_support::temp_dir_test {
protected:
    // A stand-in dialog tool: records its arguments, prints `answer` and
    // ends with `status`.
    void tool(const std::string& name, const std::string& answer, int status)
    {
        const fs::path script =
            dir.write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                (dir / "arguments").string() + "'\nprintf '" + answer + "'\nexit " +
                                std::to_string(status) + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    std::vector<std::string> arguments() const
    {
        const std::vector<uint8_t> b = test_support::read_file(dir / "arguments");
        return lines(std::string(b.begin(), b.end()));
    }
    void ask(dialog_answer& a)
    {
        scoped_env path("PATH", dir.path().string().c_str());
        const platform::dialog_file_filter filter = {"Arcade ROM sets (zip)", "zip"};
        platform::show_open_file_dialog(dialog_answer::callback, &a, &filter, 1, nullptr, false);
        EXPECT_TRUE(a.wait());
    }
};

TEST_F(open_file_dialog, zenity_chooses_a_file)
{
    tool("zenity", "/home/me/my roms/kv.zip\\n", 0);
    dialog_answer a;
    ask(a);
    EXPECT_FALSE(a.null_list);
    EXPECT_EQ(a.paths, std::vector<std::string>{"/home/me/my roms/kv.zip"});
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--file-filter=Arcade ROM sets (zip) | *.zip"}));
}

TEST_F(open_file_dialog, a_cancel_is_an_empty_list_and_a_broken_tool_no_dialog)
{
    tool("zenity", "", 1);
    dialog_answer cancelled;
    ask(cancelled);
    EXPECT_FALSE(cancelled.null_list);
    EXPECT_TRUE(cancelled.paths.empty());

    tool("zenity", "", 255);  // zenity without a display
    dialog_answer broken;
    ask(broken);
    EXPECT_TRUE(broken.null_list);

    fs::remove(dir / "zenity");
    dialog_answer none;
    ask(none);
    EXPECT_TRUE(none.null_list) << "neither tool on PATH";
}

// Where the X display cannot be opened SDL's video runs on a driver without
// a screen, and a dialog program fails there with the status of a cancel
// (zenity's 1): neither a message box (which SDL2 would ask of zenity) nor
// the dialog starts one, and the answer is that no dialog could be shown.
TEST_F(open_file_dialog, no_dialog_program_starts_where_no_display_can_be_opened)
{
    tool("zenity", "", 1);
    int n = 900;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        ++n;
    const std::string nobody = ":" + std::to_string(n);
    scoped_env display("DISPLAY", nobody.c_str());
    scoped_env wayland("WAYLAND_DISPLAY", nullptr);
    scoped_env driver("SDL_VIDEODRIVER", nullptr);
    scoped_env hidden("CV_HIDDEN", nullptr);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const std::string video = SDL_GetCurrentVideoDriver();
    if (video != "offscreen" && video != "dummy") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "SDL found a screen without an X server: " << video;
    }
    bool box_shown = false;
    {
        scoped_env path("PATH", dir.path().string().c_str());
        box_shown = platform::show_simple_message_box(platform::message_kind::information, "Kartova", "Choose kv.zip");
    }
    dialog_answer a;
    ask(a);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_FALSE(box_shown);
    EXPECT_TRUE(a.null_list) << "a failed dialog program taken for a cancel";
    EXPECT_FALSE(fs::exists(dir / "arguments")) << "a dialog program was started";
}

TEST_F(open_file_dialog, kdialog_when_zenity_is_missing)
{
    tool("kdialog", "/roms/kv.zip\\n", 0);
    dialog_answer a;
    ask(a);
    EXPECT_EQ(a.paths, std::vector<std::string>{"/roms/kv.zip"});
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--getopenfilename", ".", "*.zip|Arcade ROM sets (zip)"}));
}

TEST(message_boxes, a_hidden_run_prints_the_text_instead)
{
    scoped_env hidden("CV_HIDDEN", "");
    EXPECT_TRUE(platform::hidden_run());
    testing::internal::CaptureStderr();
    platform::show_message_box(platform::message_kind::information, "Kartova", "Put your kv.zip here.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "(hidden: no dialog) Put your kv.zip here.\n");
    scoped_env shown("CV_HIDDEN", nullptr);
    EXPECT_FALSE(platform::hidden_run());
}

TEST(file_services, replace_file_renames_or_removes_the_temporary_file)
{
    test_support::temp_dir dir;
    const fs::path tmp = dir.write("a.tmp", std::string("new"));
    const fs::path target = dir.write("a", std::string("old"));
    EXPECT_TRUE(platform::replace_file(target.string(), tmp.string()));
    EXPECT_EQ(test_support::read_file(target), std::vector<uint8_t>({'n', 'e', 'w'}));
    EXPECT_FALSE(fs::exists(tmp));

    dir.write("busy/inside", std::string("x"));  // a folder that is not empty cannot be replaced
    dir.write("b.tmp", std::string("new"));
    EXPECT_FALSE(platform::replace_file((dir / "busy").string(), (dir / "b.tmp").string()));
    EXPECT_FALSE(fs::exists(dir / "b.tmp"));
}

}  // namespace
