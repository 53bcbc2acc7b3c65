/*
 * Runs gpu3d_choice against a scripted GPU factory and board, a hand-moved clock and a temporary
 * folder, so the ways a start can end on the GPU or the CPU are reached without a graphics device.
 * A test first sets the fixture's settings, environment, fakes and marker file, then calls make()
 * and usually start(). It reads the outcome from the board's flags, the settings, the marker on
 * disk, the log lines and the notice. Members of the fixture outlive a single make(), so a second
 * one acts like another launch with the same settings and folder. One test forks a real second
 * process to contend for the marker.
 */
#include "host/media/renderer_choice/gpu3d_choice.h"

#include "host/system/platform/folder_lock.h"
#include "host/user_data/settings/app_settings.h"
#include "host/user_data/settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace renderer_choice;
using renderer_choice::gpu3d;  // not the board's renderer

class fake_gpu3d final : public gpu3d {
public:
    fake_gpu3d(std::string n, bool software) : m_name(std::move(n)), m_software(software) {}
    std::string name() const override { return m_name; }
    bool is_software() const override { return m_software; }
    void set_repeat(int count) override { repeat = count; }
    int repeat = 0;

private:
    std::string m_name;
    bool m_software;
};

// Each driver (null = the system's choice, keyed "") makes a GPU 3D of the
// given name, or none when absent from the table.
class fake_factory final : public gpu3d_factory {
public:
    // The two flags are independent: hardware is what has_hardware_gpu() answers, while software
    // is handed to the GPU 3D that make() returns.
    bool hardware = false;
    bool software = false;
    // By default both keys give the same GPU 3D, so a test that doesn't care about the driver gets
    // one either way. Any other key, such as "direct3d12", gives null until a test adds it.
    std::map<std::string, std::string> names{{"", "vulkan (lavapipe)"}, {"vulkan", "vulkan (lavapipe)"}};
    std::vector<std::string> asked;
    std::function<void()> inside;  // runs inside the GPU start, while its marker is on disk
    bool has_hardware_gpu() override { return hardware; }
    std::unique_ptr<gpu3d> make(const char* driver) override
    {
        const std::string key = driver ? driver : "";
        // Recorded before the lookup, so attempts that end in null are listed too, in the order
        // they were made.
        asked.push_back(key);
        if (inside)
            inside();
        const auto it = names.find(key);
        if (it == names.end())
            return nullptr;
        return std::make_unique<fake_gpu3d>(it->second, software);
    }
};

// The board's check: one verdict per check in turn ("pass", "differ",
// "fail" = not completed, "wrong" = far too many pixels beyond rounding).
class fake_board final : public choice_board {
public:
    std::vector<std::string> verdicts;
    std::size_t checks = 0;
    gpu3d* attached = nullptr;
    bool gpu_on = false, chose_gpu = false;
    // -1 stands for no call yet, so a test can tell set_gpu3d_checks(0, ...) from its never being
    // called.
    int after_start = -1, further = -1;
    uint64_t failures = 0;
    bool wrong = false;

    // 992 x 768 is 761856 pixels, the total that the expected log lines below spell out.
    int picture_width() override { return 992; }
    int picture_height() override { return 768; }
    gpu_check check_gpu3d(gpu3d&) override
    {
        // Once the list runs out the checks pass, so a test that sets no verdicts has a GPU that
        // agrees with the CPU.
        const std::string v = checks < verdicts.size() ? verdicts[checks] : "pass";
        ++checks;
        gpu_check r;
        r.completed = v != "fail";
        // Of 761856 pixels, "differ" has 10 drawn on one only and 100 beyond rounding, far below 5
        // % (about 38000) and 1 % (about 7600). "wrong" has 40000 and 20000, above both. It would
        // still fit the wider 25 % and 10 % given to a player who chose the GPU, so the tests that
        // use it stay on Auto.
        r.differ = v == "pass" ? 0 : 1000;
        r.coverage = v == "wrong" ? 40000 : 10;
        r.beyond = v == "wrong" ? 20000 : 100;
        r.max_delta = 12;
        return r;
    }
    void attach_gpu3d(gpu3d* r) override { attached = r; }
    void set_gpu3d_on(bool on) override { gpu_on = on; }
    void set_player_chose_gpu(bool c) override { chose_gpu = c; }
    void set_target_mode(bool) override {}
    void set_gpu3d_checks(int a, int f) override { after_start = a, further = f; }
    uint64_t gpu_failures() override { return failures; }
    bool counted_wrong_pictures() override { return wrong; }
    picture_timing last_3d_picture() override { return timing; }
    gpu3d_totals totals() override { return run_totals; }
    picture_timing timing;
    gpu3d_totals run_totals;
};

// Owns the fakes and the object under test. The settings, board and factory are declared before
// choice, so they are destroyed after it.
class gpu3d_choice_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep tests run in parallel from sharing a marker. A forked
        // child keeps the path worked out here, so it meets its parent in the same folder.
        folder = std::filesystem::temp_directory_path() /
                 ("cv_choice_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        marker = gpu_start_marker_path(folder.string());
    }
    // A forked child leaves through _exit and never gets here, so it can't delete the folder under
    // its parent.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Builds the object under test from the fixture's present state. A second call destroys the
    // earlier object, so a reference from an earlier call must not be used afterwards.
    gpu3d_choice& make()
    {
        gpu3d_choice::hooks h;
        h.log = [this](const std::string& l) { lines.push_back(l); };
        h.settings_changed = [this] { ++changed; };
        // Counts the write and reports success; nothing reaches the disk.
        h.write_settings = [this] {
            ++written;
            return true;
        };
        // Time stands still unless a test adds to now, which makes the logged durations and the
        // ten-second interval exact.
        h.now_ms = [this] { return now; };
        // Copied here, so a test that wants another wait must set start_wait_ms before make().
        h.start_wait_ms = start_wait_ms;
        choice = std::make_unique<gpu3d_choice>(settings, board, factory, env, marker, h);
        return *choice;
    }
    // Matches a whole entry, its closing newline included; part of a line is not found.
    bool logged(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Leaves what a start of this same build leaves when it never ends. The text matters: another
    // build's identifier is treated as a reason to try again. The temporary stream closes at the
    // end of the statement, so the file is complete before make().
    void crash_marker() { std::ofstream(marker, std::ios::binary) << build_identifier(); }

    std::filesystem::path folder;
    std::string marker;
    app_settings settings;
    fake_board board;
    fake_factory factory;
    choice_env env;
    std::vector<std::string> lines;
    int changed = 0, written = 0;
    double now = 0;
    uint64_t start_wait_ms = gpu_start_wait_ms;
    std::unique_ptr<gpu3d_choice> choice;
};

TEST_F(gpu3d_choice_test, auto_on_a_software_device_picks_the_cpu_and_records_it)
{
    factory.software = true;
    settings.scale = 2;
    settings.antialiasing = 1;
    gpu3d_choice& c = make();
    c.start();
    EXPECT_FALSE(c.on_gpu());
    EXPECT_FALSE(board.gpu_on);
    // An entry is scale x antialiasing, then c for the CPU or g for the GPU.
    EXPECT_EQ(settings.auto_3d, "2x1:c");
    EXPECT_EQ(c.renderer_label(), "Auto (CPU)");
    EXPECT_TRUE(logged("3D renderer: Auto (the start) at 2x, antialiasing 1: the CPU (its GPU is drawn on the CPU)\n"));
    EXPECT_EQ(c.take_notice(), "Drawing on the CPU: this computer has no graphics driver for its GPU, so the CPU's "
                               "own 3D is faster here. Installing the graphics card's driver puts it on the GPU.");
    EXPECT_EQ(c.take_notice(), "") << "shown once";
    EXPECT_FALSE(std::filesystem::exists(marker)) << "removed after a start that ended";
    EXPECT_EQ(board.after_start, 3);

    settings.scale = 3;
    c.choose_gpu3d_backend("a new scale or antialiasing");
    settings.scale = 2;
    c.choose_gpu3d_backend("a new scale or antialiasing");
    // The list went from "2x1:c" to "2x1:c,3x1:c". Coming back to 2x1 drops its old entry and
    // appends the new one, so the order is that of the latest decisions.
    EXPECT_EQ(settings.auto_3d, "3x1:c,2x1:c") << "one entry per pair";
    EXPECT_EQ(board.checks, 1u) << "the start check runs once per GPU 3D";
}

TEST_F(gpu3d_choice_test, auto_on_a_hardware_gpu_that_passes_draws_on_the_gpu)
{
    factory.hardware = true;
    // Replaces the whole table, so asking for the system's choice first would give no GPU 3D and
    // fail the test.
    factory.names = {{"vulkan", "vulkan (test card)"}};
    gpu3d_choice& c = make();
    c.start();
    EXPECT_EQ(factory.asked, (std::vector<std::string>{"vulkan"})) << "Vulkan first on a hardware GPU";
    EXPECT_TRUE(c.on_gpu());
    EXPECT_TRUE(board.gpu_on);
    EXPECT_EQ(board.attached, c.renderer());
    EXPECT_EQ(c.renderer_label(), "Auto (GPU)");
    EXPECT_TRUE(logged("the 3D on the GPU (vulkan (test card)): its test picture is the CPU's, pixel for pixel\n"));
    EXPECT_FALSE(c.notice_pending());
}

TEST_F(gpu3d_choice_test, rounding_differences_within_the_allowance_keep_the_gpu)
{
    board.verdicts = {"differ"};
    // The setting is 0 for the CPU, 1 for the GPU and 2 for Auto, which is what a fresh
    // app_settings holds.
    settings.renderer_3d = 1;
    gpu3d_choice& c = make();
    c.start();
    EXPECT_TRUE(c.on_gpu());
    EXPECT_TRUE(board.chose_gpu);
    EXPECT_EQ(c.renderer_label(), "GPU");
    EXPECT_TRUE(logged("the 3D on the GPU (vulkan (lavapipe)): its test picture: 1000 of 761856 pixels differ by "
                       "rounding (10 drawn on one only, 100 by more than 8, colours by 12 at most): keeping the GPU\n"));
}

TEST_F(gpu3d_choice_test, a_failed_check_on_vulkan_first_tries_direct3d_12_once)
{
    factory.hardware = true;
    factory.names = {{"vulkan", "vulkan (test card)"}, {"direct3d12", "direct3d12 (test card)"}};
    // Taken in order: Vulkan draws wrongly, then the second driver doesn't complete its check. Two
    // different verdicts let the notice below show which one it reports.
    board.verdicts = {"wrong", "fail"};
    gpu3d_choice& c = make();
    c.start();
    EXPECT_EQ(factory.asked, (std::vector<std::string>{"vulkan", "direct3d12"}));
    EXPECT_EQ(board.checks, 2u);
    EXPECT_TRUE(logged("the 3D on the GPU: trying Direct3D 12 instead: direct3d12 (test card)\n"));
    EXPECT_TRUE(logged("the 3D on the GPU (direct3d12 (test card)): its test picture failed\n"));
    EXPECT_TRUE(logged("the 3D on the GPU: the CPU for this run\n"));
    EXPECT_TRUE(c.fell_back());
    EXPECT_FALSE(board.gpu_on);
    EXPECT_EQ(c.renderer_label(), "Auto (CPU for this run)");
    // The notice tells of the last driver's failed test, not of the wrong picture Vulkan drew
    // before it.
    EXPECT_EQ(c.notice(), "the GPU's 3D failed its test here. Updating the graphics driver may help; the next "
                          "start tries the GPU again.");
}

TEST_F(gpu3d_choice_test, a_wrong_picture_without_a_second_driver_falls_back_at_once)
{
    // There is no hardware GPU and no "direct3d12" in the table, so one bad check settles the run.
    board.verdicts = {"wrong"};
    gpu3d_choice& c = make();
    c.start();
    EXPECT_EQ(board.checks, 1u);
    EXPECT_TRUE(c.fell_back());
    EXPECT_TRUE(logged("the 3D on the GPU (vulkan (lavapipe)): its test picture isn't the CPU's (1000 of 761856 "
                       "pixels differ, 40000 drawn on one only, 20000 by more than 8)\n"));
    // rfind with position 0 can match only at the very beginning, so this tests how the notice
    // starts and leaves its ending free.
    EXPECT_EQ(c.notice().rfind("the GPU drew the 3D wrongly here.", 0), 0u);
}

TEST_F(gpu3d_choice_test, no_gpu3d_and_the_cpu_setting)
{
    factory.names.clear();
    gpu3d_choice& none = make();
    none.start();
    // 0 ms because the fixture's clock doesn't move during the start.
    EXPECT_TRUE(logged("the 3D on the GPU: none here (the CPU's 3D) (0 ms to start)\n"));
    EXPECT_EQ(none.renderer_label(), "Auto (CPU: the GPU won't start)");
    EXPECT_EQ(none.notice().rfind("the GPU's 3D couldn't start here.", 0), 0u);

    lines.clear();
    // A GPU 3D could be made again, so it is the setting alone that keeps the second start from
    // asking for one.
    factory.names = {{"", "vulkan (lavapipe)"}};
    factory.asked.clear();
    settings.renderer_3d = 0;
    gpu3d_choice& cpu = make();
    cpu.start();
    EXPECT_TRUE(factory.asked.empty()) << "no GPU 3D is made";
    EXPECT_FALSE(std::filesystem::exists(marker)) << "and no marker written";
    EXPECT_TRUE(logged("the 3D on the CPU (the setting): the GPU's from the next start if chosen\n"));
    EXPECT_EQ(cpu.renderer_label(), "CPU");
    // Steps the setting from 0 to 1. No GPU 3D was made at this start, so the label promises it
    // for the next one.
    cpu.renderer_choice_action(1);
    EXPECT_EQ(settings.renderer_3d, 1);
    EXPECT_EQ(cpu.renderer_label(), "GPU (from the next start)");
}

TEST_F(gpu3d_choice_test, a_crash_marker_of_this_build_keeps_the_3d_on_the_cpu)
{
    crash_marker();
    gpu3d_choice& c = make();
    // As the start-up runs it: the crash is read before the composer's
    // admission, whose failure (a renderer that cannot compose) must not
    // take the notice's place with a promise that the next start retries.
    c.notice_last_crash();
    c.show_gpu_notice("the GPU couldn't put the pictures together", "the next start tries the GPU again.");
    c.start();
    EXPECT_TRUE(factory.asked.empty());
    EXPECT_EQ(c.renderer_label(), "CPU (GPU crashed: choose to retry)");
    EXPECT_EQ(c.take_notice(), "Drawing on the CPU: the graphics driver closed the game the last time the GPU "
                               "started. Press left or right on Display > 3D renderer to try it again from the "
                               "next start.");
    EXPECT_TRUE(std::filesystem::exists(marker)) << "kept until the player retries";

    // With a crash on record the press removes the marker and leaves the setting at 2; without
    // that rule the player's retry would also move Auto on to the CPU.
    c.renderer_choice_action(1);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(settings.renderer_3d, 2) << "the press only cleared the crash";
    EXPECT_EQ(c.renderer_label(), "Auto (from the next start)");
    // With the crash cleared a press steps the setting again, and going up from 2 wraps round to
    // 0.
    c.renderer_choice_action(1);
    EXPECT_EQ(settings.renderer_3d, 0);
}

TEST_F(gpu3d_choice_test, a_crash_on_vulkan_first_switches_the_driver_and_tries_again)
{
    crash_marker();
    factory.hardware = true;
    gpu3d_choice& c = make();
    c.notice_last_crash();
    EXPECT_FALSE(c.notice_pending()) << "this start tries the GPU again";
    c.start();
    // 1 leaves the driver to the system, which is why the factory is then asked with a null
    // driver, recorded as "".
    EXPECT_EQ(settings.graphics, 1);
    // A change kept in memory until the program's end would be lost if this start crashed as well.
    EXPECT_EQ(written, 1) << "the settings are written at once";
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(factory.asked, (std::vector<std::string>{""})) << "the system's driver choice";
    EXPECT_TRUE(c.on_gpu() || c.renderer() != nullptr);
}

TEST_F(gpu3d_choice_test, another_builds_marker_is_tried_again_then_removed)
{
    // Any text other than build_identifier() counts as another build's; it is repeated as it
    // stands in the log line.
    std::ofstream(marker, std::ios::binary) << "corvin-v0.0 old";
    gpu3d_choice& c = make();
    c.start();
    EXPECT_TRUE(logged("the GPU: corvin-v0.0 old closed while starting it: this build tries it again\n"));
    EXPECT_NE(c.renderer(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(gpu3d_choice_test, the_run_time_watch_moves_the_3d_to_the_cpu_once)
{
    settings.renderer_3d = 1;
    gpu3d_choice& c = make();
    c.start();
    ASSERT_TRUE(board.gpu_on);
    c.gpu_failed_at_run_time();
    // The failure count is still what it was at the start; the watch acts on a rise of it, not on
    // being called.
    EXPECT_TRUE(board.gpu_on) << "no new failure";
    board.failures = 1;
    c.gpu_failed_at_run_time();
    EXPECT_FALSE(board.gpu_on);
    EXPECT_EQ(c.renderer_label(), "GPU (CPU for this run)");
    EXPECT_EQ(c.notice(), "the GPU's 3D stopped working. The next start tries the GPU again.");
    lines.clear();
    board.failures = 2;
    c.gpu_failed_at_run_time();
    // The second rise finds the 3D already on the CPU. The clock is still at 0, so no timing line
    // can be due either.
    EXPECT_TRUE(lines.empty()) << "logged once";
    // Choosing again is what a new scale or antialiasing leads to, and it must not bring back a
    // GPU that failed in this run.
    c.choose_gpu3d_backend("chosen");
    EXPECT_FALSE(board.gpu_on) << "a fallback lasts the run";
}

TEST_F(gpu3d_choice_test, a_forced_renderer_shows_no_notice_and_a_replay_skips_the_check)
{
    env.sdl_render_driver = "software";
    env.input_replay = true;
    // A software device under Auto raises the missing-driver notice in the first test, so its
    // absence here is owed to the environment.
    factory.software = true;
    gpu3d_choice& c = make();
    c.start();
    EXPECT_FALSE(c.notice_pending());
    EXPECT_EQ(board.checks, 0u);
    EXPECT_EQ(board.after_start, 0);
}

// The lines a run ends with: the GPU 3D's counts, and the pictures that
// went straight into the renderer's texture when there were any; nothing
// without a GPU 3D.
TEST_F(gpu3d_choice_test, the_end_of_a_run_tells_the_gpu_3ds_counts)
{
    gpu3d_choice& c = make();
    c.start();
    // Filled by position, so a field added to or moved within gpu3d_totals changes what these
    // numbers mean.
    board.run_totals = {120, 3, 1, 2, 1, 0};
    EXPECT_EQ(c.end_summary(), "the 3D at the end: 120 pictures drawn by the GPU, 3 checked against the CPU's, 1 "
                               "differ; 2 drawn by the CPU instead, 1 GPU errors\n");
    board.run_totals.into_texture = 118;
    EXPECT_EQ(c.end_summary(), "the 3D at the end: 120 pictures drawn by the GPU, 3 checked against the CPU's, 1 "
                               "differ; 2 drawn by the CPU instead, 1 GPU errors\n"
                               "the 3D at the end: 118 of the GPU's pictures straight into the renderer's texture\n");

    // The board still reports 120 pictures, so the empty summary comes from there being no GPU 3D,
    // not from counts of zero.
    factory.names.clear();
    gpu3d_choice& none = make();
    none.start();
    EXPECT_EQ(none.end_summary(), "");
}

// Joined to the running loop, a change of the 3D renderer redraws a stopped
// picture, logs the render state and marks the change where the loop keeps
// it.
TEST_F(gpu3d_choice_test, a_renderer_change_reaches_the_loop_it_is_joined_to)
{
    gpu3d_choice& c = make();
    c.start();
    std::vector<std::string> calls;
    // Given in the order changed, redraw, toast, state, while the calls are expected with the
    // toast first.
    c.join_loop({[&] { calls.push_back("changed"); }, [&] { calls.push_back("redraw"); },
                 [&] { calls.push_back("toast"); },
                 [&](const char* reason) { calls.push_back(std::string("state: ") + reason); }});
    c.renderer_choice_action(+1);
    EXPECT_EQ(settings.renderer_3d, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"toast", "changed", "redraw", "state: the player's 3D renderer"}));
    // Once joined, the loop's own callback takes the place of the settings_changed hook, so one
    // change isn't marked twice.
    EXPECT_EQ(changed, 0) << "the start's own mark is not the loop's";
}

TEST_F(gpu3d_choice_test, the_graphics_driver_row_flips_and_removes_the_marker)
{
    crash_marker();
    gpu3d_choice& c = make();
    // Works on the marker and the setting without a start before it. No loop is joined here, so
    // the change goes to the settings_changed hook.
    c.retry_gpu_action();
    EXPECT_EQ(settings.graphics, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Two programs on one data folder: another program (a child process) is
// inside its GPU start, its marker on disk, when this one starts. This one
// waits for it and reads the marker only once that start is over, so the
// answer is the same whichever of the two would have got there first: no
// crash when the other ended its start, a crash when it died mid-way, and
// after a wait that the other outlasts, no crash and its marker left alone,
// also by the Display rows, which never wait.
TEST_F(gpu3d_choice_test, another_programs_start_in_the_folder_is_no_crash_unless_it_died)
{
    enum class other { ends, dies, outlasts_the_wait };
    struct row {
        const char* name;
        other does;
        // An upper limit, not a delay: in the 60000 rows the other is gone after about 300 ms and
        // the wait ends with it.
        uint64_t wait_ms;
        bool crashed, kept_after_start, kept_after_row;
        // The child's exit status: 0 when its start ended and saw no crash, 1 when it saw one, 3
        // when it died inside, 9 when it couldn't report being inside.
        int other_status;
    };
    const row rows[] = {
        {"ends its start", other::ends, 60000, false, false, false, 0},
        {"dies inside it", other::dies, 60000, true, true, false, 3},
        {"outlasts the wait", other::outlasts_the_wait, 200, false, true, true, 0},
    };
    const int chosen = settings.renderer_3d;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        settings.renderer_3d = chosen;  // the last row's press stepped it
        std::filesystem::remove(marker);
        // The child writes one byte to inside once its start is under way. Nothing is ever written
        // to go: closing its write end is the signal.
        int inside[2], go[2];
        ASSERT_EQ(::pipe(inside), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must close its own copy of go's write end, or the pipe would stay open and the
        // parent's close would never wake its poll.
        if (pid == 0) {
            ::close(inside[0]);
            ::close(go[1]);
            // Set after the fork, so it exists in the child's copy of the factory alone and the
            // parent's start isn't held up.
            factory.inside = [&] {
                const char byte = 1;
                if (::write(inside[1], &byte, 1) != 1)
                    ::_exit(9);
                // Inside until this program says go (closes its end), or
                // for a short while, as this one's start waits for it.
                pollfd until_go{go[0], POLLIN, 0};
                ::poll(&until_go, 1, r.does == other::outlasts_the_wait ? 60000 : 300);
                // _exit runs no destructors and no later step of the start, so the marker stays on
                // disk as after a real crash.
                if (r.does == other::dies)
                    ::_exit(3);  // as a driver takes the program down
            };
            gpu3d_choice& c = make();
            c.start();
            ::_exit(c.crashed() ? 1 : 0);
        }
        ::close(inside[1]);
        ::close(go[0]);
        pollfd started{inside[0], POLLIN, 0};
        char byte = 0;
        ASSERT_EQ(::poll(&started, 1, 60000), 1);
        // The parent has closed its write end, so a child that exits early gives end of file, a
        // read of 0, instead of a hang.
        ASSERT_EQ(::read(inside[0], &byte, 1), 1) << "the other program got inside its GPU start";

        lines.clear();
        // Must come before make(), which copies it; 200 ms is the "0.2 s" in the expected log
        // line.
        start_wait_ms = r.wait_ms;
        gpu3d_choice& c = make();
        const uint64_t waits_before = platform::folder_lock::waits();
        c.start();
        const uint64_t waits_after = platform::folder_lock::waits();
        // The other holds the lock past this start's wait only in that row
        // (in the others a slow start may find it gone already).
        if (r.does == other::outlasts_the_wait) {
            EXPECT_GT(waits_after, waits_before) << "the start waits for the other";
        }
        // In the last row the marker is on disk, yet its writer is still alive, so it is no crash.
        EXPECT_EQ(c.crashed(), r.crashed);
        EXPECT_EQ(std::filesystem::exists(marker), r.kept_after_start);
        // The rows act inside the running game: whatever the other holds,
        // they never wait for it.
        c.retry_gpu_action();
        // The retry removes the dead program's marker but leaves a live one's alone, since that
        // start still relies on it.
        EXPECT_EQ(std::filesystem::exists(marker), r.kept_after_row);
        c.renderer_choice_action(+1);
        EXPECT_EQ(std::filesystem::exists(marker), r.kept_after_row);
        EXPECT_EQ(platform::folder_lock::waits(), waits_after) << "a Display row waited";
        EXPECT_EQ(logged("the GPU: another program is still starting it after 0.2 s (" + marker +
                         "): not a crash; this start goes on without a marker of its own\n"),
                  r.does == other::outlasts_the_wait);

        ::close(go[1]);  // go: the other sees its end of the pipe closed
        int status = 0;
        // Reaps the child before the next row clears the marker, so two rows never overlap in the
        // folder.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(inside[0]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), r.other_status) << "0: the other saw no crash either";
        EXPECT_FALSE(std::filesystem::exists(marker)) << "each removed its own, or the row the crash's";
    }
}

TEST_F(gpu3d_choice_test, the_run_time_watch_writes_the_3d_times_every_ten_seconds)
{
    settings.renderer_3d = 1;
    gpu3d_choice& c = make();
    c.start();
    lines.clear();
    // Three GPU pictures, one CPU picture and a redraw too short to count,
    // 4 s apart: the line comes with the call at 12 s.
    const picture_timing pictures[] = {
        {2.0, true, 0.5, 1.0, 0, 0, 0}, {4.0, true, 1.5, 3.0, 1, 0, 0}, {0.005, false, 0, 0, 1, 0, 0},
        {3.0, false, 0, 0, 3, 2, 1}};
    for (const picture_timing& t : pictures) {
        board.timing = t;
        c.gpu_failed_at_run_time();
        // Moved after the call, so the four calls fall at 0, 4, 8 and 12 s and the clock ends at
        // 16 s.
        now += 4000;
    }
    ASSERT_EQ(lines.size(), 1u);
    // The GPU's average is (2.0 + 4.0) / 2, recording (0.5 + 1.5) / 2 and on the GPU (1.0 + 3.0) /
    // 2; the 0.005 ms redraw is left out of the CPU's. The texture count is a running total, so it
    // gives 3, not the sum 0 + 1 + 1 + 3.
    EXPECT_EQ(lines[0], "the 3D: GPU, the GPU 3.00 ms a picture (2), the CPU 3.00 ms a picture (1) [GPU: recording "
                        "1.00 ms, on the GPU 2.00 ms], 3 straight into the renderer's texture (not waited for), "
                        "checked 2, 1 differ\n");
    // The sums start again; nothing counted writes only the label.
    board.timing = {};
    // The clock reaches 26 s, 14 s after the last line, so another is due.
    now += 10000;
    c.gpu_failed_at_run_time();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "the 3D: GPU\n");
}

TEST(cabinet_renderer_label, each_state_of_a_cabinet)
{
    struct label_case {
        cabinet_renderer cabinet;
        const char* label;
    };
    // The order of precedence shows in the rows: the crash label wins even with the second flag
    // set, then a set second flag gives "next launch" unless the setting is 0, which reads plain
    // "CPU". The driver's name appears under the GPU setting but not under Auto.
    const label_case cases[] = {
        {{true, true, 1, true, "vulkan"}, "CPU (GPU crashed: choose to retry)"},
        {{false, true, 2, false, ""}, "Auto (next launch)"},
        {{false, true, 1, false, ""}, "GPU (next launch)"},
        {{false, true, 0, false, ""}, "CPU"},
        {{false, false, 0, true, "vulkan"}, "CPU"},
        {{false, false, 1, false, ""}, "GPU (CPU fallback)"},
        {{false, false, 1, true, "vulkan (lavapipe)"}, "GPU (vulkan (lavapipe))"},
        {{false, false, 2, false, ""}, "Auto (CPU)"},
        {{false, false, 2, true, "vulkan"}, "Auto (GPU)"},
    };
    for (const label_case& c : cases)
        EXPECT_EQ(cabinet_renderer_label(c.cabinet), c.label);
}

}  // namespace
