// The ROM folder and the game picker with a fake dialog, and the copy of a
// chosen zip.

#include "fault_injection.h"
#include "host/games/romset/rom_folder.h"
#include "romset_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace {

using namespace romset_test;
using bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// CV_HIDDEN as a test wants it, restored afterwards.
class hidden_setting {
public:
    explicit hidden_setting(bool hidden)
    {
        // Copies the text, since the pointer from getenv may not survive the setenv that follows.
        // No saved value means the variable wasn't set at all, which the destructor brings back by
        // unsetting it.
        if (const char* v = std::getenv("CV_HIDDEN"))
            m_saved = v;
        if (hidden)
            ::setenv("CV_HIDDEN", "", 1);
        else
            ::unsetenv("CV_HIDDEN");
    }
    // Settings can be nested. A test's own object is destroyed before the fixture's, so each one
    // puts back what it found.
    ~hidden_setting()
    {
        if (m_saved)
            ::setenv("CV_HIDDEN", m_saved->c_str(), 1);
        else
            ::unsetenv("CV_HIDDEN");
    }

private:
    std::optional<std::string> m_saved;
};

// The system's side of the picker, scripted: each dialog takes the next
// answer (a list of paths, or nothing for a dialog that cannot be shown) and
// gives it from another thread, as a real dialog does.
struct fake_picker : picker_services {
    // Three kinds of answer: a list with paths is a choice, an empty list is a cancelled dialog,
    // and no list at all is a dialog that can't be shown.
    std::deque<std::optional<std::vector<std::string>>> answers;
    std::function<void()> before_answer;  // the user's doings while the dialog is open
    std::vector<std::string> boxes;       // the picker's own message boxes
    // Kept apart from the picker's boxes, so a test can tell which of the two ways a text took.
    std::vector<std::string> host_boxes;  // the host's message boxes
    std::string filter;
    bool video = false;
    bool boxes_fail = false;
    bool host_boxes_fail = false;
    int dialogs = 0;
    std::vector<std::thread> threads;

    // A std::thread that is destroyed while still joinable ends the program, so every answer
    // thread is joined first.
    ~fake_picker() override
    {
        for (std::thread& t : threads)
            t.join();
    }
    void start_video() override { video = true; }
    bool show_simple_message_box(const std::string& title, const std::string& text) override
    {
        EXPECT_EQ(title, "Synthetic");
        // Recorded before the failure is returned, so a box that couldn't be shown still leaves
        // its text for the test.
        boxes.push_back(text);
        return !boxes_fail;
    }
    bool show_message_box(const std::string& title, const std::string& text) override
    {
        EXPECT_EQ(title, "Synthetic");
        host_boxes.push_back(text);
        return !host_boxes_fail;
    }
    void show_open_file_dialog(picker_dialog_state& state, const platform::dialog_file_filter& f) override
    {
        ++dialogs;
        filter = std::string(f.name) + " | " + f.pattern;
        // Leaves the function at once, so no answer arrives for a dialog the test didn't script.
        ASSERT_FALSE(answers.empty()) << "an unexpected dialog";
        // Copied out before the pop and then captured by value, because the thread reads it after
        // this function has returned.
        std::optional<std::vector<std::string>> answer = answers.front();
        answers.pop_front();
        // Runs on the caller's thread before the answer thread exists, so any files it changes are
        // in place when the answer arrives.
        if (before_answer)
            before_answer();
        // Returns while the answer is still on its way, so the picker really has to wait. The
        // state is captured by reference and must stay alive until the callback has run.
        threads.emplace_back([&state, answer] {
            // Longer than the 1 ms of wait_a_moment, so the picker normally goes round its wait
            // loop more than once.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!answer) {
                // A null list reports a dialog that failed, which differs from a list that holds
                // only its closing null.
                collect_dialog_paths(&state, nullptr, -1);
                return;
            }
            std::vector<const char*> list;
            for (const std::string& p : *answer)
                list.push_back(p.c_str());
            // The list ends with a null pointer and has no count. Its pointers lead into the
            // thread's own strings, so the callback has to copy the paths before it returns.
            list.push_back(nullptr);
            collect_dialog_paths(&state, list.data(), -1);
        });
    }
    void wait_a_moment() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

class rom_folder : public test_support::temp_dir_test {
protected:
    fs::path data = dir / "data";
    fs::path roms = data / "roms";  // the data folder's own ROM folder
    // Clears CV_HIDDEN for every test here, so a value in the environment of the test run can't
    // turn the picker off.
    hidden_setting visible{false};

    // The set's zip (complete or not) and, when asked, its BIOS zip.
    void put_set(const fs::path& folder, bool complete = true, bool bios = true)
    {
        fs::create_directories(folder);
        std::vector<member> members = synthetic::members();
        // The BIOS is always left out of syn.zip, so it can come only from corvinio.zip. An
        // incomplete set also lacks syn-gxu, the one name in the expected message.
        std::erase_if(members, [&](const member& m) {
            return m.name == io_bios_file.name || (!complete && m.name == "syn-gxu");
        });
        write_zip(folder / "syn.zip", members);
        if (bios)
            write_zip(folder / "corvinio.zip", {member_for(io_bios_file)});
    }

    // What one search leaves behind: how it ended, what it wrote to standard error and the
    // regions, which are filled only when a set was loaded.
    struct outcome {
        romset_search end;
        bool found;
        std::string printed;
        corvin::regions regions;
    };
    // An empty folder name means the user has chosen none, so only the data folder's ROM folder is
    // searched.
    outcome find(picker_services& services, const std::string& rom_folder = {})
    {
        outcome o;
        // Only the search runs while standard error is captured, so the text can be compared in
        // full, and an empty text means it said nothing.
        testing::internal::CaptureStderr();
        o.end = find_game_romset(synthetic::set, data.string(), rom_folder, o.regions, services);
        o.found = o.end == romset_search::loaded;
        o.printed = testing::internal::GetCapturedStderr();
        return o;
    }

    const std::string incomplete =
        "This isn't a complete Synthetic set (arcade set \"syn\"). Missing: syn-gxu.";
    std::string copied_into(const fs::path& folder) const
    {
        return "It's copied into " + folder.string() + ", so you only do this once.";
    }
    const std::string keep = "Keep corvinio.zip beside syn.zip; both are required.";
};

TEST_F(rom_folder, zip_paths_are_the_sets_zip_then_its_bios_zip)
{
    // The folder doesn't exist yet. That gives an empty list and no error.
    EXPECT_TRUE(romset_zip_paths(synthetic::set, roms.string()).empty());
    put_set(roms, true, false);
    EXPECT_EQ(romset_zip_paths(synthetic::set, roms.string()), std::vector<std::string>{(roms / "syn.zip").string()});
    put_set(roms);
    EXPECT_EQ(romset_zip_paths(synthetic::set, roms.string()),
              (std::vector<std::string>{(roms / "syn.zip").string(), (roms / "corvinio.zip").string()}));
    romset advanced = synthetic::set;
    advanced.needs_io_bios2 = true;
    // Only the second board's zip is left now, so the last path must come from the set's need for
    // that BIOS.
    fs::rename(roms / "corvinio.zip", roms / "corvinio2.zip");
    EXPECT_EQ(romset_zip_paths(advanced, roms.string()).back(), (roms / "corvinio2.zip").string());
    // Makes a folder named syn.zip, which has the right name but must not be listed.
    fs::create_directories(dir / "folder/syn.zip");
    EXPECT_TRUE(romset_zip_paths(synthetic::set, (dir / "folder").string()).empty()) << "a folder is no zip";
}

TEST_F(rom_folder, a_set_in_the_data_folder_loads_without_a_word)
{
    put_set(roms);
    fake_picker picker;
    const outcome o = find(picker);
    EXPECT_TRUE(o.found);
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(o.regions.key, "syn");
    EXPECT_EQ(picker.dialogs, 0);
    // A set that loads at once must not start video, which is needed only to show the picker.
    EXPECT_FALSE(picker.video);
}

TEST_F(rom_folder, a_chosen_folder_is_tried_first_and_the_data_folder_after_it)
{
    put_set(roms);
    // Never created, so the message adds "(no such folder)". The empty folder exists and gets the
    // same message without that note.
    const fs::path mine = dir / "mine";
    const fs::path empty = dir / "empty";
    fs::create_directories(empty);
    // The third case names the data folder's own ROM folder as the choice. It's then reported as
    // the chosen folder, with no mention of looking any further.
    const struct {
        const char* why;
        fs::path folder;
        std::string printed;
    } cases[] = {
        {"no such folder", mine,
         "ROM folder: no syn.zip in " + mine.string() + " (no such folder): looking in " + roms.string() +
             " next\nthe game from " + roms.string() + "\n"},
        {"an empty folder", empty,
         "ROM folder: no syn.zip in " + empty.string() + ": looking in " + roms.string() + " next\nthe game from " +
             roms.string() + "\n"},
        {"the set in the chosen folder", roms, "the game from the ROM folder " + roms.string() + "\n"},
    };
    for (const auto& c : cases) {
        fake_picker picker;
        const outcome o = find(picker, c.folder.string());
        EXPECT_TRUE(o.found) << c.why;
        EXPECT_EQ(o.printed, c.printed) << c.why;
        EXPECT_EQ(picker.dialogs, 0);
    }
}

TEST_F(rom_folder, a_broken_set_in_the_chosen_folder_gives_way_to_the_data_folders)
{
    const fs::path mine = dir / "mine";
    // Incomplete but with its BIOS, so the missing syn-gxu is the reason given. The search reports
    // it and goes on to the data folder without asking.
    put_set(mine, false);
    put_set(roms);
    fake_picker picker;
    const outcome o = find(picker, mine.string());
    EXPECT_TRUE(o.found);
    EXPECT_EQ(o.printed, "the game from the ROM folder " + mine.string() + "\nthe ROM folder's set: " + incomplete +
                             "\n\n; the game from " + roms.string() + "\n");
}

TEST_F(rom_folder, a_hidden_run_never_asks)
{
    // Overrides the fixture's setting for this test and is undone before it.
    hidden_setting hidden(true);
    fake_picker picker;
    outcome o = find(picker);
    EXPECT_FALSE(o.found);
    EXPECT_EQ(o.printed, "no game found in " + roms.string() + " (hidden: no picker)\n");
    // With a broken set in place, the reason comes in front of the same closing line. The first
    // run, with no zip at all, has no reason to give.
    put_set(roms, false);
    o = find(picker);
    EXPECT_FALSE(o.found);
    EXPECT_EQ(o.printed, incomplete + "\n\nno game found in " + roms.string() + " (hidden: no picker)\n");
    EXPECT_FALSE(picker.video);
    EXPECT_TRUE(picker.boxes.empty() && picker.host_boxes.empty());
    EXPECT_EQ(picker.dialogs, 0);
}

TEST_F(rom_folder, a_picked_zip_is_copied_with_its_bios_and_never_asked_for_again)
{
    const fs::path mine = dir / "mine";
    const fs::path download = dir / "download";
    // This set lacks both syn-gxu and its BIOS. The box names only syn-gxu, as missing files are
    // reported before the BIOS.
    put_set(mine, false, false);  // the user's folder holds a broken set
    put_set(download);
    const bytes users_zip = test_support::read_file(mine / "syn.zip");

    fake_picker picker;
    // The user picks just the set's zip; corvinio.zip is taken from the same folder without
    // another question.
    picker.answers = {std::vector<std::string>{(download / "syn.zip").string()}};
    const outcome o = find(picker, mine.string());
    ASSERT_TRUE(o.found);
    EXPECT_TRUE(picker.video);
    EXPECT_EQ(picker.filter, "Arcade ROM sets (zip) | zip");
    ASSERT_EQ(picker.boxes.size(), 1u);
    // The box is put together in a fixed order: why the found set failed, what to choose, the note
    // about the BIOS zip and where the copy goes.
    EXPECT_EQ(picker.boxes[0], incomplete + "\n\nChoose your copy of Synthetic: the arcade set \"syn\" set (syn.zip).\n\n" +
                                   keep + "\n\n" + copied_into(roms));
    EXPECT_EQ(test_support::read_file(roms / "syn.zip"), test_support::read_file(download / "syn.zip"))
        << "the copy goes to the data folder, not over the user's folder";
    EXPECT_EQ(test_support::read_file(roms / "corvinio.zip"), test_support::read_file(download / "corvinio.zip"));
    EXPECT_EQ(test_support::read_file(mine / "syn.zip"), users_zip);
    EXPECT_FALSE(fs::exists(roms / "syn.zip.tmp"));

    // The chosen folder is still broken, so this run has to load the copies made above. The new
    // picker has no answers, so any dialog would fail the test.
    fake_picker again;
    EXPECT_TRUE(find(again, mine.string()).found);
    EXPECT_EQ(again.dialogs, 0);
}

TEST_F(rom_folder, the_question_repeats_with_the_reason_in_front)
{
    const fs::path download = dir / "download";
    put_set(download, true, false);  // no BIOS zip beside it
    // A readable zip without a single file of the set, so it's refused for its contents and not as
    // a broken zip.
    write_zip(download / "other.zip", {{"other-game.bin", {1, 2, 3, 4}}});

    fake_picker picker;
    // A wrong game, then the right set without its BIOS, then a cancelled dialog. Each answer
    // leads to the next box, which gives three boxes for three dialogs.
    picker.answers = {std::vector<std::string>{(download / "other.zip").string()},
                      std::vector<std::string>{(download / "syn.zip").string()}, std::vector<std::string>{}};
    const outcome o = find(picker);
    EXPECT_EQ(o.end, romset_search::not_chosen) << "cancelled at last";
    ASSERT_EQ(picker.boxes.size(), 3u);
    EXPECT_EQ(picker.boxes[0], "Choose your copy of Synthetic: the arcade set \"syn\" set (syn.zip).\n\n" + keep +
                                   "\n\n" + copied_into(roms));
    EXPECT_EQ(picker.boxes[1], "other.zip isn't the arcade Synthetic set.\n\nChoose your syn.zip.\n\n" + copied_into(roms));
    EXPECT_EQ(picker.boxes[2], std::string("Missing or damaged Corvin I/O BIOS ") + io_bios_file.name +
                                   " (corvinio.zip).\n\n" + keep + "\n\nChoose the arcade set \"syn\" set (syn.zip).");
    EXPECT_TRUE(fs::exists(roms / "syn.zip")) << "the set was copied before it was loaded";
    // The copied set was read and then failed for want of its BIOS, yet nothing of it may show up
    // in the caller's regions.
    EXPECT_EQ(o.regions.key, "") << "a false result leaves the regions alone";
}

TEST_F(rom_folder, copy_failures_ask_again)
{
    const fs::path download = dir / "download";
    put_set(download, true, false);
    // The name exists beside the chosen zip, so the picker tries to copy it, but a folder can't be
    // read as a file and the copy fails.
    fs::create_directories(download / "corvinio.zip");  // a folder under the BIOS zip's name
    fs::create_directories(data);

    fake_picker picker;
    picker.answers = {std::vector<std::string>{(download / "syn.zip").string()}, std::vector<std::string>{}};
    find(picker);
    ASSERT_EQ(picker.boxes.size(), 2u);
    EXPECT_EQ(picker.boxes[1], "Couldn't copy corvinio.zip into " + roms.string() + ": couldn't write " +
                                   (roms / "corvinio.zip").string() + "\n\n" + keep);

    // The first part left a real folder here. It has to go before a plain file can take its name.
    fs::remove_all(roms);
    // A file where the folder should be: nothing can be copied into it.
    std::FILE* f = std::fopen(roms.string().c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    fake_picker blocked;
    blocked.answers = {std::vector<std::string>{(download / "syn.zip").string()}, std::vector<std::string>{}};
    find(blocked);
    ASSERT_EQ(blocked.boxes.size(), 2u);
    // Names the temporary file, since that's the first thing a copy opens. In the earlier case the
    // copy failed later and the message named the final path.
    EXPECT_EQ(blocked.boxes[1], "Couldn't copy it into " + roms.string() + ": can't write " +
                                    (roms / "syn.zip.tmp").string() + "\n\nChoose your syn.zip.");
}

TEST_F(rom_folder, picking_the_file_already_in_place_copies_it_over_itself)
{
    // Without the BIOS the set in place can't load, which is what makes the picker ask at all.
    put_set(roms, true, false);  // the BIOS zip is missing at first
    const fs::path source = dir / "bios-source.zip";
    write_zip(source, {member_for(io_bios_file)});
    fake_picker picker;
    // Source and target are the same path here. A copy that opened its target for writing first
    // would empty the zip it was about to read.
    picker.answers = {std::vector<std::string>{(roms / "syn.zip").string()}};
    // The user adds the BIOS zip while the dialog is open. It's there before the answer arrives,
    // so the load that follows can succeed.
    picker.before_answer = [&] { fs::copy_file(source, roms / "corvinio.zip"); };
    const outcome o = find(picker);
    EXPECT_TRUE(o.found);
    EXPECT_FALSE(fs::exists(roms / "syn.zip.tmp"));
    EXPECT_FALSE(fs::exists(roms / "corvinio.zip.tmp"));
}

TEST_F(rom_folder, without_a_file_picker_the_user_is_told_where_the_set_goes)
{
    fake_picker no_dialog;
    no_dialog.answers = {std::nullopt};
    const outcome o = find(no_dialog);
    // The user was told what to do by a box that could be shown, so this ends like a cancelled
    // dialog and not as untold.
    EXPECT_EQ(o.end, romset_search::not_chosen);
    EXPECT_EQ(o.printed, "");
    EXPECT_TRUE(fs::is_directory(roms)) << "the folder to put the zips in is made";
    // The text goes through the host's box and names both zips and the folder. The picker's own
    // boxes can't help once the file dialog is missing.
    EXPECT_EQ(no_dialog.host_boxes, std::vector<std::string>{"There's no file picker here. Put your syn.zip and "
                                                             "corvinio.zip in this folder, then start the game again:\n\n" +
                                                             roms.string()});
}

// Where no box can be shown (no display, or boxes that need a tool that is
// not there), the text goes to standard error and the search fails.
TEST_F(rom_folder, without_a_message_box_the_text_goes_to_standard_error)
{
    const fs::path mine = dir / "mine";
    put_set(mine, false);
    // Expected when a folder was chosen: both places searched are named, but the zips are to go
    // only into the data folder's one.
    const std::string told_from_mine =
        "Synthetic: no ROM set found, and no message box can be shown here.\n"
        "Synthetic needs its arcade set \"syn\" (syn.zip) with corvinio.zip beside it; looked in " +
        mine.string() + " and " + roms.string() +
        ".\n"
        "Put both zips in " +
        roms.string() +
        ", or name the folder that holds them with --roms DIR (or CV_ROMS=DIR), then start the game again.\n"
        "To try the program without a set, run the synthetic board program the build writes: "
        "./run.sh build/release/synthetic_board\n";
    const struct {
        const char* why;
        // Two ways to the same end. Either the picker's first box fails and no dialog follows, or
        // that box works, the dialog is missing and the host's box fails in its turn.
        bool picker_box_fails;  // else the file dialog is missing and then the host's box fails
        std::string rom_folder;
        std::string printed;
    } cases[] = {
        {"no box at all, no set anywhere", true, {},
         "Synthetic: no ROM set found, and no message box can be shown here.\n"
         "Synthetic needs its arcade set \"syn\" (syn.zip) with corvinio.zip beside it; looked in " +
             roms.string() + ".\nPut both zips in " + roms.string() +
             ", or name the folder that holds them with --roms DIR (or CV_ROMS=DIR), then start the game again.\n"
             "To try the program without a set, run the synthetic board program the build writes: "
             "./run.sh build/release/synthetic_board\n"},
        {"a broken set in the chosen folder", true, mine.string(),
         "the game from the ROM folder " + mine.string() + "\n" + incomplete + "\n" + told_from_mine},
        {"no file picker, and its box cannot be shown", false, mine.string(),
         "the game from the ROM folder " + mine.string() + "\n" + incomplete + "\n" + told_from_mine},
    };
    for (const auto& c : cases) {
        fake_picker picker;
        picker.boxes_fail = c.picker_box_fails;
        picker.host_boxes_fail = true;
        // Only this case gets as far as a dialog. The others keep an empty list of answers, so a
        // dialog there would fail the test.
        if (!c.picker_box_fails)
            picker.answers = {std::nullopt};
        const outcome o = find(picker, c.rom_folder);
        // Kept apart from not_chosen because no box reached the user; standard error is the only
        // place that says what to do.
        EXPECT_EQ(o.end, romset_search::untold) << c.why;
        EXPECT_EQ(o.printed, c.printed) << c.why;
        EXPECT_EQ(o.regions.key, "") << c.why;
    }
}

// SDL turns Ctrl+C and SIGTERM into a quit event that nothing reads before
// a game runs; while the picker waits on the user they end the program, and
// afterwards the earlier handling is back. A signal ignored from the start
// stays ignored.
volatile sig_atomic_t caught_signal = 0;
// Does nothing but store the number in a volatile sig_atomic_t, which a signal handler is allowed
// to do.
void catch_signal(int number) { caught_signal = number; }

struct interrupted_picker : fake_picker {
    int signal_number = 0;  // raised while the first box is open, as the user's Ctrl+C
    bool show_simple_message_box(const std::string& title, const std::string& text) override
    {
        // The exchange clears the number before the signal is raised, so it's sent once even if
        // more boxes follow. The box then goes on as usual if the signal doesn't end the program.
        if (const int number = std::exchange(signal_number, 0))
            ::raise(number);
        return fake_picker::show_simple_message_box(title, text);
    }
};

TEST_F(rom_folder, ctrl_c_or_a_kill_ends_the_program_while_it_asks)
{
    struct sigaction catching{};
    catching.sa_handler = catch_signal;
    sigemptyset(&catching.sa_mask);
    struct sigaction ignoring{};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    // Keep the handling the test program had, which the last lines put back for the tests that
    // follow.
    struct sigaction before_interrupt{}, before_terminate{};
    ::sigaction(SIGINT, &catching, &before_interrupt);
    ::sigaction(SIGTERM, &catching, &before_terminate);

    // Runs in the child process of a death test. The inner block destroys the picker, and so joins
    // its threads, before std::exit, which wouldn't destroy local objects.
    const auto asked_and_stopped = [this](int number) {
        {
            interrupted_picker picker;
            picker.signal_number = number;
            // An empty list cancels the dialog, so a signal that doesn't end the program lets the
            // search finish and the exit below is reached.
            picker.answers = {std::vector<std::string>{}};
            corvin::regions regions;
            find_game_romset(synthetic::set, data.string(), {}, regions, picker);  // the death test has standard error
        }
        // Tells the two ways of surviving apart: 3 means the test's own handler ran, 0 means the
        // signal had no effect. Neither passes for being killed by the signal.
        std::exit(caught_signal == number ? 3 : 0);
    };
    // The catching handler is installed at this point, so a death by the signal shows that the
    // picker had put the default handling in its place.
    for (const int number : {SIGINT, SIGTERM})
        EXPECT_EXIT(asked_and_stopped(number), testing::KilledBySignal(number), "") << strsignal(number);

    {
        // This search runs in the test's own process and not in a child, so the handlers looked at
        // below are those it really left behind.
        fake_picker cancelled;
        cancelled.answers = {std::vector<std::string>{}};
        EXPECT_EQ(find(cancelled).end, romset_search::not_chosen);
    }
    for (const int number : {SIGINT, SIGTERM}) {
        struct sigaction now{};
        ::sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &catch_signal) << strsignal(number) << ": the earlier handler is back";
    }

    ::sigaction(SIGINT, &ignoring, nullptr);
    // The raised signal does nothing, the dialog is cancelled and the child exits with 0. An exit
    // code of 3 would mean the handler had run.
    EXPECT_EXIT(asked_and_stopped(SIGINT), testing::ExitedWithCode(0), "") << "an ignored Ctrl+C stays ignored";

    ::sigaction(SIGINT, &before_interrupt, nullptr);
    ::sigaction(SIGTERM, &before_terminate, nullptr);
}

TEST_F(rom_folder, copy_rom_file_goes_through_a_temporary_file)
{
    // 2109497 bytes: two full blocks of 1 MiB and a short last one of 12345.
    bytes big(2 * (1 << 20) + 12345);
    // The first term alone would repeat every 256 bytes. The second adds one for each 4 KiB, so
    // byte 0 is 0 and byte 4096 is 1.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7 + i / 4096);
    const fs::path source = dir.write("source.bin", big);
    const fs::path target = dir / "target.bin";
    std::string error;
    ASSERT_TRUE(copy_rom_file(source.string(), target.string(), error)) << error;
    EXPECT_EQ(test_support::read_file(target), big) << "several 1 MiB blocks";
    EXPECT_FALSE(fs::exists(dir / "target.bin.tmp"));

    EXPECT_FALSE(copy_rom_file((dir / "none").string(), target.string(), error));
    EXPECT_EQ(error, "can't read " + (dir / "none").string());
    // The copy doesn't make missing folders. It fails when it opens the temporary file, so that's
    // the path the message gives.
    EXPECT_FALSE(copy_rom_file(source.string(), (dir / "no/such/target").string(), error));
    EXPECT_EQ(error, "can't write " + (dir / "no/such/target.tmp").string());

    dir.write("target.bin", std::string("old"));
    // Data that can't be flushed to the disk counts as a failed copy, just like a failed write.
    // The fault lasts for one round of the loop.
    for (const auto fault : {fault_injection::fault::write_fails, fault_injection::fault::file_sync_fails}) {
        fault_injection::scoped_fault broken(fault);
        EXPECT_FALSE(copy_rom_file(source.string(), target.string(), error));
        EXPECT_EQ(error, "couldn't write " + target.string());
    }
    EXPECT_EQ(test_support::read_file(target), bytes({'o', 'l', 'd'})) << "a failed copy leaves the target alone";
    // The unfinished temporary file is removed after a failure too, so nothing half written stays
    // beside the target.
    EXPECT_FALSE(fs::exists(dir / "target.bin.tmp"));
}

}  // namespace
