#include "core/common/file_set.h"

#include "core/common/file_util.h"

#include "support/fault_injection.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using fault_injection::fault;
using fault_injection::scoped_fault;
using test_support::read_file;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A whole record of these steps (each line with its end).
std::string record_of_steps(const std::string& steps) { return "corvin file set\n" + steps + "end\n"; }

// The files the tests' set may hold.
const std::vector<std::string> set_names = {"nvram.sav", "nvram_extra.sav", "eeprom.sav"};

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

class file_set_test : public test_support::temp_dir_test {
protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }
    file_set_recovery finish() const { return finish_file_set(path("saves.commit"), set_names); }
    std::string text(const std::string& name) const
    {
        const auto b = read_file(dir / name);
        return std::string(b.begin(), b.end());
    }
    // The board's three images in one set: nvram and eeprom written, the
    // extra image written or removed.
    bool write_set(const std::string& tag, bool with_extra)
    {
        std::vector<file_change> changes{{path("nvram.sav"), bytes_of("nvram " + tag)},
                                         {path("nvram_extra.sav"), std::nullopt},
                                         {path("eeprom.sav"), bytes_of("eeprom " + tag)}};
        if (with_extra)
            changes[1].bytes = bytes_of("extra " + tag);
        return write_file_set(path("saves.commit"), changes);
    }
};

TEST_F(file_set_test, writes_and_removes_the_files_and_leaves_only_them)
{
    dir.write("nvram_extra.sav", "old extra");
    ASSERT_TRUE(write_set("1", false));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nvram.sav", "eeprom.sav"}));
    EXPECT_EQ(text("nvram.sav"), "nvram 1");
    EXPECT_EQ(text("eeprom.sav"), "eeprom 1");

    ASSERT_TRUE(write_set("2", true));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nvram.sav", "nvram_extra.sav", "eeprom.sav"}));
    EXPECT_EQ(text("nvram_extra.sav"), "extra 2");
    EXPECT_EQ(finish(), file_set_recovery::nothing);
}

TEST_F(file_set_test, a_failure_before_the_record_keeps_every_old_file_and_leaves_nothing)
{
    ASSERT_TRUE(write_set("old", true));
    struct case_t {
        const char* why;
        fault what;
        std::string path;
    };
    const case_t cases[] = {
        {"a new file cannot be written", fault::write_fails, {}},
        {"the second file cannot be created", fault::create_fails, path("eeprom.sav")},
        {"the record cannot be created", fault::create_fails, path("saves.commit")},
        {"a new file cannot be committed", fault::file_sync_fails, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.why);
        {
            scoped_fault broken(c.what, c.path);
            EXPECT_FALSE(write_set("new", false));
        }
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nvram.sav", "nvram_extra.sav", "eeprom.sav"}));
        EXPECT_EQ(text("nvram.sav"), "nvram old");
        EXPECT_EQ(text("nvram_extra.sav"), "extra old");
        EXPECT_EQ(text("eeprom.sav"), "eeprom old");
    }
}

TEST_F(file_set_test, refuses_paths_outside_the_records_folder)
{
    fs::create_directory(dir / "other");
    EXPECT_FALSE(write_file_set(path("saves.commit"), {{path("other/nvram.sav"), bytes_of("x")}}));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"other"});
    EXPECT_TRUE(fs::is_empty(dir / "other"));
}

TEST_F(file_set_test, a_record_left_by_a_crash_is_finished_at_the_next_start)
{
    // The crash came after the record and the first rename.
    dir.write("nvram.sav", "nvram new");
    dir.write("eeprom.sav", "eeprom old");
    dir.write("eeprom.sav.tmp.77-4", "eeprom new");
    dir.write("nvram_extra.sav", "extra old");
    dir.write("saves.commit", record_of_steps("write\tnvram.sav.tmp.77-3\tnvram.sav\nremove\tnvram_extra.sav\n"
                                              "write\teeprom.sav.tmp.77-4\teeprom.sav\n"));
    EXPECT_EQ(finish(), file_set_recovery::finished);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nvram.sav", "eeprom.sav"}));
    EXPECT_EQ(text("nvram.sav"), "nvram new");
    EXPECT_EQ(text("eeprom.sav"), "eeprom new");
}

// A save killed between its renames (nvram.sav new, eeprom.sav still old,
// its new bytes staged) whose record then cannot be acted on, whatever the
// reason: nothing may be removed, since those new bytes exist nowhere else.
// The record and every temporary of a dead writer go aside under names no
// clean-up takes, a running writer's temporary stays where it is, the user
// is told, and the next save goes ahead.
TEST_F(file_set_test, a_record_that_cannot_be_acted_on_is_set_aside_with_every_temporary_it_may_name)
{
    // As written by a save whose steps were all there but had no end line:
    // whole, or cut right after a complete line.
    const std::string no_end = "corvin file set\nwrite\tnvram.sav.tmp.99999999-1\tnvram.sav\n"
                               "write\teeprom.sav.tmp.99999999-2\teeprom.sav\n";
    const std::string record_text = no_end + "end\n";
    const auto record_of = [&](const std::string& text) { return [this, text] { dir.write("saves.commit", text); }; };
    const auto link_to = [&](const std::string& target) {
        return [this, target] { fs::create_symlink(target, dir / "saves.commit"); };
    };
    std::mt19937 random(98);
    std::string noise(300, '\0');
    for (char& c : noise)
        c = char(random());
    struct case_t {
        const char* what;
        std::function<void()> make;
        std::optional<fault> armed;
        const char* why;
    };
    const char* unreadable = "is no readable file";
    const char* not_ours = "is no file set record";
    const case_t cases[] = {
        {"a folder of that name", [&] { fs::create_directory(dir / "saves.commit"); }, std::nullopt, unreadable},
        {"a link loop", link_to("saves.commit"), std::nullopt, unreadable},
        {"a link to nothing", link_to("nowhere"), std::nullopt, unreadable},
        {"a link to a device", link_to("/dev/null"), std::nullopt, unreadable},
        {"a link to a file that says it is empty and fails when read", link_to("/proc/self/mem"), std::nullopt,
         not_ours},
        {"a read that fails", record_of(record_text), fault::read_ends_early, "could not be read"},
        {"an open that fails", record_of(record_text), fault::open_fails, unreadable},
        {"random bytes", record_of(noise), std::nullopt, not_ours},
        {"an empty file", record_of(""), std::nullopt, not_ours},
        {"some other file", record_of("some other file\n"), std::nullopt, not_ours},
        {"not a temporary of ours", record_of(record_of_steps("write\tnotes.txt\tnvram.sav\n")), std::nullopt,
         not_ours},
        {"another file's temporary", record_of(record_of_steps("write\teeprom.sav.tmp.1-2\tnvram.sav\n")),
         std::nullopt, not_ours},
        {"outside the folder", record_of(record_of_steps("write\tnvram.sav.tmp.1-2\t../nvram.sav\n")), std::nullopt,
         not_ours},
        {"a removal outside the folder", record_of(record_of_steps("remove\t../settings.ini\n")), std::nullopt,
         not_ours},
        {"an unknown step", record_of(record_of_steps("rename\tnvram.sav.tmp.1-2\tnvram.sav\n")), std::nullopt,
         not_ours},
        {"cut right after a complete line", record_of(no_end.substr(0, no_end.find('\n', 16) + 1)), std::nullopt,
         "is not whole"},
        {"written before records had an end", record_of(no_end), std::nullopt, "is not whole"},
        {"a line too long", record_of("corvin file set\n" + std::string(5000, 'x') + "\n"), std::nullopt,
         "line 2 is longer than 4096 characters"},
        {"too large", record_of("corvin file set\n" + std::string(70000, 'x') + "\n"), std::nullopt,
         "is larger than 65536 bytes"},
    };
    const std::string running = std::to_string(::getppid());  // the test runner is alive
    int round = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        const std::string staged = "eeprom.sav.tmp.99999999-" + std::to_string(round);
        const std::string live = "nvram.sav.tmp." + running + "-" + std::to_string(round);
        dir.write("nvram.sav", "nvram new");
        dir.write("eeprom.sav", "eeprom old");
        dir.write(staged, "eeprom new " + std::to_string(round));
        dir.write(live, "being written");
        c.make();
        ::testing::internal::CaptureStderr();
        {
            std::optional<scoped_fault> broken;
            if (c.armed)
                broken.emplace(*c.armed, path("saves.commit"));
            EXPECT_EQ(finish(), file_set_recovery::set_aside);
        }
        EXPECT_EQ(clear_crashed_temporaries(dir.path().string()), 0u);
        const std::string said = ::testing::internal::GetCapturedStderr();
        const std::string record_aside = round == 1 ? "saves.commit.set-aside"
                                                    : "saves.commit.set-aside-" + std::to_string(round);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "saves.commit")));
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / record_aside)));
        EXPECT_EQ(text(staged + ".set-aside"), "eeprom new " + std::to_string(round));
        EXPECT_FALSE(fs::exists(dir / staged));
        EXPECT_EQ(text(live), "being written") << "a running writer's temporary stays where it is";
        EXPECT_EQ(text("nvram.sav"), "nvram new");
        for (const std::string& name : {record_aside, staged + ".set-aside"})
            EXPECT_NE(said.find(name), std::string::npos) << said;
        EXPECT_EQ(said.rfind("saves: " + path("saves.commit") + " " + c.why + ": ", 0), 0u) << said;
        EXPECT_EQ(said.find(live), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

        ASSERT_TRUE(write_set("next", false)) << "saving goes on";
        EXPECT_EQ(text("eeprom.sav"), "eeprom next");
        EXPECT_FALSE(fs::exists(dir / "saves.commit"));
        fs::remove(dir / live);
    }
}

// A move that fails while a record is set aside (one temporary's, or the
// record's own) keeps everything where it then is, removes nothing and
// fails, so that the clean-up after it leaves the temporaries alone; the
// line says where each file is. The next try finishes the move.
// Two dead writers' temporaries beside a record that is no record.
const std::string first_staged = "nvram.sav.tmp.99999999-1", second_staged = "eeprom.sav.tmp.99999999-2";
void plant_record_to_set_aside(const test_support::temp_dir& here)
{
    here.write(first_staged, "nvram new");
    here.write(second_staged, "eeprom new");
    here.write("saves.commit", "no record");
}

TEST_F(file_set_test, a_move_that_fails_while_setting_a_record_aside_removes_nothing_and_says_where_each_file_is)
{
    const std::string& first = first_staged;
    const std::string& second = second_staged;
    for (const std::string& refused : {second, std::string("saves.commit")}) {
        SCOPED_TRACE(refused);
        test_support::temp_dir here;
        const auto at = [&](const std::string& name) { return (here / name).string(); };
        plant_record_to_set_aside(here);
        ::testing::internal::CaptureStderr();
        {
            scoped_fault broken(fault::rename_fails, at(refused));
            EXPECT_EQ(finish_file_set(at("saves.commit"), set_names), file_set_recovery::failed);
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(here / "saves.commit"), bytes_of("no record"));
        EXPECT_EQ(read_file(here / refused), bytes_of(refused == second ? "eeprom new" : "no record"));
        // Each temporary is in exactly one place, and the line names it there.
        const std::string in_place = "still in place in " + here.path().string() + ": ";
        const std::string aside = "; set aside there: ";
        ASSERT_NE(said.find(in_place), std::string::npos) << said;
        ASSERT_NE(said.find(aside), std::string::npos) << said;
        const std::string stays = said.substr(said.find(in_place) + in_place.size());
        const std::string moved = said.substr(said.find(aside) + aside.size());
        EXPECT_EQ(stays.rfind("saves.commit", 0), 0u) << said;
        for (const std::string& name : {first, second}) {
            SCOPED_TRACE(name);
            const bool set_aside = fs::exists(here / (name + ".set-aside"));
            EXPECT_NE(set_aside, fs::exists(here / name));
            if (refused == "saves.commit") {
                EXPECT_TRUE(set_aside) << "the temporaries go first";
            }
            if (set_aside) {
                EXPECT_NE(moved.find(name + ".set-aside"), std::string::npos) << said;
            } else {
                EXPECT_LT(stays.find(name), stays.find(aside)) << said;
            }
        }
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(finish_file_set(at("saves.commit"), set_names), file_set_recovery::set_aside);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(here / (first + ".set-aside")), bytes_of("nvram new"));
        EXPECT_EQ(read_file(here / (second + ".set-aside")), bytes_of("eeprom new"));
        EXPECT_EQ(read_file(here / "saves.commit.set-aside"), bytes_of("no record"));
    }
}

// Another start of the program on the same folder at the same moment sets
// aside the same files and may move one first (a temporary, or the record
// itself): that file is aside all the same, so this start goes on, fails
// nothing, and its line says which files the other moved.
TEST_F(file_set_test, a_file_another_start_moved_aside_first_counts_as_set_aside)
{
    const std::string& first = first_staged;
    const std::string& second = second_staged;
    for (const std::string& taken : {second, std::string("saves.commit")}) {
        SCOPED_TRACE(taken);
        test_support::temp_dir here;
        const auto at = [&](const std::string& name) { return (here / name).string(); };
        plant_record_to_set_aside(here);
        ::testing::internal::CaptureStderr();
        {
            scoped_fault other_start(fault::rename_finds_it_gone, at(taken));
            EXPECT_EQ(finish_file_set(at("saves.commit"), set_names), file_set_recovery::set_aside);
        }
        EXPECT_EQ(clear_crashed_temporaries(here.path().string()), 0u);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(here / (taken + ".taken")), bytes_of(taken == second ? "eeprom new" : "no record"));
        for (const std::string& name : {first, second, std::string("saves.commit")}) {
            if (name == taken)
                continue;
            EXPECT_TRUE(fs::exists(here / (name + ".set-aside"))) << name;
            EXPECT_NE(said.find(name + ".set-aside"), std::string::npos) << said;
        }
        EXPECT_EQ(said.find("could not be set aside"), std::string::npos) << said;
        EXPECT_NE(said.find("nothing removed: "), std::string::npos) << said;
        EXPECT_NE(said.find("; already moved away by another start of the program: " + taken + " ("),
                  std::string::npos)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// Every file below a folder with its contents, to show that nothing moved.
std::map<std::string, std::string> tree_of(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).string();
        if (e.is_directory()) {
            tree[name] = "(folder)";
        } else {
            const auto b = read_file(e.path());
            tree[name] = std::string(b.begin(), b.end());
        }
    }
    return tree;
}

// A record can only ever move the set's own temporaries onto the set's own
// files, and only in its own folder: one that names anything else is no
// record of ours, whatever it says: it goes aside, and nothing else moves.
// The folder may hold other files (a ROM set's regions beside its saves).
TEST_F(file_set_test, a_record_naming_anything_but_its_own_temporaries_in_its_folder_moves_nothing_else)
{
    const fs::path set = dir / "set";
    for (const char* name : {"nvram.sav", "nvram.sav.tmp.1-2", "notes.txt", "set/nvram.sav", "set/nvram.sav.tmp.bak",
                             "set/...tmp.1-2", "set/sub/nvram.sav", "set/sub/nvram.sav.tmp.1-2", "set/keep.txt",
                             "set/maincpu.bin", "set/maincpu.bin.tmp.1-2"})
        dir.write(name, std::string("bait ") + name);
    const std::map<std::string, std::string> before = tree_of(dir.path());
    const char* records[] = {
        "write\t../nvram.sav.tmp.1-2\t../nvram.sav",      // a temporary of the folder above
        "remove\t../notes.txt",
        "write\tsub/nvram.sav.tmp.1-2\tsub/nvram.sav",    // a folder below
        "write\tnvram.sav.tmp.bak\tnvram.sav",            // not of the temporaries' form
        "remove\t..",
        "write\t...tmp.1-2\t..",
        "remove\tkeep.txt",                              // files beside the set's
        "write\tmaincpu.bin.tmp.1-2\tmaincpu.bin",
    };
    for (const char* step : records) {
        SCOPED_TRACE(step);
        dir.write("set/saves.commit", record_of_steps(std::string(step) + "\n"));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(finish_file_set((set / "saves.commit").string(), set_names), file_set_recovery::set_aside);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(set / "saves.commit"));
        EXPECT_TRUE(fs::remove(set / "saves.commit.set-aside"));
        EXPECT_EQ(tree_of(dir.path()), before);
    }

    // A save that finds such a record takes only its own files for the set's.
    dir.write("set/saves.commit", record_of_steps("remove\tkeep.txt\n"));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(write_file_set((set / "saves.commit").string(), {{(set / "nvram.sav").string(), bytes_of("new")}}));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(set / "keep.txt"), bytes_of("bait set/keep.txt"));
    EXPECT_TRUE(fs::exists(set / "saves.commit.set-aside"));
    EXPECT_EQ(read_file(set / "nvram.sav"), bytes_of("new"));
}

// A rename after the record fails (a folder stands where eeprom.sav goes):
// the writer says so and keeps the record, and the next start, the way
// clear again, finishes the set from it.
TEST_F(file_set_test, a_failed_rename_fails_the_write_and_leaves_the_set_to_be_finished)
{
    ASSERT_TRUE(write_set("old", false));
    fs::remove(dir / "eeprom.sav");
    fs::create_directory(dir / "eeprom.sav");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(write_set("new", false));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("couldn't save " + path("eeprom.sav")), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "saves.commit"));

    fs::remove(dir / "eeprom.sav");
    EXPECT_EQ(finish(), file_set_recovery::finished);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nvram.sav", "eeprom.sav"}));
    EXPECT_EQ(text("nvram.sav"), "nvram new");
    EXPECT_EQ(text("eeprom.sav"), "eeprom new");
}

// An earlier set that still cannot be finished must not be replaced by the
// next one's record: its new file would be lost for good. The next set
// fails, changing nothing, until the earlier one is done.
TEST_F(file_set_test, an_earlier_set_that_cannot_be_finished_stops_the_next_one)
{
    ASSERT_TRUE(write_set("old", true));
    const std::string earlier = record_of_steps("write\teeprom.sav.tmp.77-1\teeprom.sav\n");
    dir.write("saves.commit", earlier);
    dir.write("eeprom.sav.tmp.77-1", "eeprom earlier");
    fs::remove(dir / "eeprom.sav");
    fs::create_directory(dir / "eeprom.sav");  // in the way of its rename
    const std::set<std::string> names = names_in(dir.path());

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(write_set("new", false));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text("saves.commit"), earlier);
    EXPECT_EQ(names_in(dir.path()), names);
    EXPECT_EQ(text("nvram.sav"), "nvram old");
    EXPECT_EQ(text("nvram_extra.sav"), "extra old");
    EXPECT_EQ(text("eeprom.sav.tmp.77-1"), "eeprom earlier");

    // The earlier set is finished (nothing of it left, nothing set aside),
    // then the next one written.
    fs::remove(dir / "eeprom.sav");
    ASSERT_TRUE(write_set("new", false));
    EXPECT_EQ(text("nvram.sav"), "nvram new");
    EXPECT_EQ(text("eeprom.sav"), "eeprom new");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nvram.sav", "eeprom.sav"}));
}

// The renames live in the folder's entries: until the folder is committed a
// power cut can undo some of them, so the record that redoes them goes only
// after. A folder that cannot be committed keeps the record.
TEST_F(file_set_test, the_record_goes_only_after_the_folder_is_committed)
{
    {
        scoped_fault no_commit(fault::folder_sync_fails);
        ::testing::internal::CaptureStderr();
        write_set("1", true);
        EXPECT_TRUE(fs::exists(dir / "saves.commit")) << "written";
        EXPECT_EQ(finish(), file_set_recovery::failed);
        EXPECT_TRUE(fs::exists(dir / "saves.commit")) << "finished at start";
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(finish(), file_set_recovery::finished);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nvram.sav", "nvram_extra.sav", "eeprom.sav"}));
    EXPECT_EQ(text("nvram.sav"), "nvram 1");
    EXPECT_EQ(text("eeprom.sav"), "eeprom 1");
}

TEST_F(file_set_test, clears_only_temporaries_of_dead_writers)
{
    const std::string own = std::to_string(::getpid());
    const std::string live = std::to_string(::getppid());  // the test runner is alive
    // A process id far above any pid_max this side of 2^22 names nobody.
    for (const char* name : {"nvram.sav.tmp.99999999-0", "settings.ini.tmp.99999998-12", "saves.commit.tmp.99999999-3"})
        dir.write(name, "crashed");
    dir.write("eeprom.sav.tmp." + own + "-1", "a dead namesake of this process");
    const std::vector<std::string> kept = {
        "nvram.sav", "nvram.sav.tmp", "nvram.sav.tmp.", "nvram.sav.tmp.12", "nvram.sav.tmp.12-", "nvram.sav.tmp.-3",
        "nvram.sav.tmp.12-3x", "nvram.sav.tmp.a-3", ".tmp.12-3", "notes.tmp.txt", "nvram.sav.tmp." + live + "-0"};
    for (const std::string& name : kept)
        dir.write(name, "keep");
    fs::create_directory(dir / "folder.tmp.99999999-0");

    EXPECT_EQ(clear_crashed_temporaries(dir.path().string()), 4u);
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert("folder.tmp.99999999-0");
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(clear_crashed_temporaries((dir / "missing").string()), 0u);
}

// A writer killed at random moments, again and again: after each kill the
// next start finishes or drops the set, and the three files always come
// from one and the same save. The writer tells through a pipe when a save
// is complete, so that each kill falls after one, however slow the disk.
TEST_F(file_set_test, a_writer_killed_at_any_moment_leaves_files_of_one_save)
{
    std::mt19937 random(2024);
    constexpr int rounds = 40;
    int saves_seen = 0;
    for (int round = 0; round < rounds; ++round) {
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            for (int n = round * 100000;; ++n) {
                write_set(std::to_string(n), n % 2 == 0);
                (void)!::write(done[1], "s", 1);
            }
        }
        ::close(done[1]);
        char note = 0;
        for (unsigned saves = 1 + random() % 3; saves > 0; --saves)
            ASSERT_EQ(::read(done[0], &note, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(done[0]);

        finish();
        clear_crashed_temporaries(dir.path().string());
        const std::set<std::string> names = names_in(dir.path());
        EXPECT_EQ(names.count("saves.commit"), 0u);
        ASSERT_TRUE(names.count("nvram.sav")) << "round " << round;
        const std::string tag = text("nvram.sav").substr(6);
        ++saves_seen;
        ASSERT_EQ(text("eeprom.sav"), "eeprom " + tag) << "round " << round;
        if (std::stoi(tag) % 2 == 0)
            ASSERT_EQ(text("nvram_extra.sav"), "extra " + tag) << "round " << round;
        else
            ASSERT_FALSE(names.count("nvram_extra.sav")) << "round " << round;
        for (const std::string& name : names)
            ASSERT_EQ(temporary_file_owner(name), 0) << name;
    }
    EXPECT_EQ(saves_seen, rounds);
}

}  // namespace
