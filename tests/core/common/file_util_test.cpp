#include "core/common/file_util.h"

#include "support/fault_injection.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using fault_injection::fault;
using fault_injection::scoped_fault;
using test_support::read_file;

namespace {

std::vector<uint8_t> pattern(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The names in a folder, to show that a write left nothing of its own behind.
std::set<std::string> entries_of(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

class write_file_atomically_test : public test_support::temp_dir_test {};

TEST_F(write_file_atomically_test, creates_a_new_file_and_leaves_no_temporary)
{
    const auto path = dir / "nvram.sav";
    const auto bytes = pattern(5000, 3);
    ASSERT_TRUE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"nvram.sav"});
}

TEST_F(write_file_atomically_test, replaces_a_longer_old_file_completely)
{
    const auto path = dir.write("eeprom.sav", pattern(9000, 1));
    const auto bytes = pattern(100, 42);
    ASSERT_TRUE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
    EXPECT_EQ(read_file(path), bytes);  // no tail of the old 9,000 bytes
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"eeprom.sav"});
}

TEST_F(write_file_atomically_test, zero_bytes_give_an_empty_file)
{
    const auto path = dir.write("empty.sav", pattern(10, 0));
    ASSERT_TRUE(write_file_atomically(path.string(), nullptr, 0));
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(write_file_atomically_test, bare_file_name_goes_to_the_current_folder)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto bytes = pattern(64, 9);
    const bool ok = write_file_atomically("bare.sav", bytes.data(), bytes.size());
    fs::current_path(before);
    ASSERT_TRUE(ok);
    EXPECT_EQ(read_file(dir / "bare.sav"), bytes);
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"bare.sav"});
}

// Each row makes one step of the write fail and checks that the old file
// survives untouched and that no temporary file is left behind.
struct failure_case {
    const char* name;
    std::optional<fault> injected;
    // Arranges the failure; `path` is the save's path inside the test folder.
    std::function<void(const fs::path& path)> arrange;
};

TEST_F(write_file_atomically_test, failures_keep_the_old_file_and_remove_the_temporary)
{
    const std::vector<failure_case> cases = {
        {"temporary_cannot_be_created", fault::create_fails, {}},
        {"write_fails", fault::write_fails, {}},
        {"commit_fails", fault::file_sync_fails, {}},
        // The path is a folder with something in it: the rename fails.
        {"rename_over_a_folder_fails", std::nullopt,
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
             std::ofstream(p / "keep") << "kept";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir local;
        const auto old_bytes = pattern(300, 77);
        const auto path = local.write("save.sav", old_bytes);
        if (c.arrange)
            c.arrange(path);
        const auto bytes = pattern(5000, 5);
        {
            std::optional<scoped_fault> f;
            if (c.injected)
                f.emplace(*c.injected);
            EXPECT_FALSE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
        }
        if (fs::is_directory(path))
            EXPECT_EQ(read_file(path / "keep"), text("kept"));
        else
            EXPECT_EQ(read_file(path), old_bytes);
        EXPECT_EQ(entries_of(local.path()), std::set<std::string>{"save.sav"});
    }
}

// A write system call may take fewer bytes than offered; the rest must
// follow, not be dropped.
TEST_F(write_file_atomically_test, writes_taken_a_few_bytes_at_a_time_still_give_the_whole_file)
{
    const auto path = dir / "nvram.sav";
    const auto bytes = pattern(1000, 8);
    {
        scoped_fault trickle(fault::write_trickles);
        ASSERT_TRUE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
    }
    EXPECT_EQ(read_file(path), bytes);
}

// Once the rename is done the new file is the save; a folder that cannot be
// committed afterwards is worth a line in the log, not a failed save.
TEST_F(write_file_atomically_test, a_folder_that_cannot_be_committed_is_logged_and_the_save_stands)
{
    const auto path = dir.write("eeprom.sav", pattern(128, 1));
    const auto bytes = pattern(128, 2);
    testing::internal::CaptureStderr();
    bool ok;
    {
        scoped_fault broken(fault::folder_sync_fails);
        ok = write_file_atomically(path.string(), bytes.data(), bytes.size());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "couldn't sync the folder of " + path.string() + ": " + std::strerror(EIO) + "\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"eeprom.sav"});
}

// Someone else's file under the plain temporary name is neither written
// through nor removed.
TEST_F(write_file_atomically_test, a_foreign_file_at_the_plain_temporary_name_is_left_alone)
{
    const auto path = dir / "nvram.sav";
    const auto foreign = dir.write("nvram.sav.tmp", "not ours");
    const auto bytes = pattern(64, 3);
    ASSERT_TRUE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(read_file(foreign), text("not ours"));
    EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"nvram.sav", "nvram.sav.tmp"}));
}

// Two threads saving one file at once (the frame loop's writer and a menu's
// direct save) must both succeed and leave one whole version, never a mix of
// the two or a false failure from a temporary file the other took away.
TEST_F(write_file_atomically_test, two_writers_of_one_file_both_succeed_and_leave_a_whole_version)
{
    const auto path = dir / "shared.sav";
    const std::vector<uint8_t> a(64 * 1024, 0xAA);
    const std::vector<uint8_t> b(40 * 1024, 0xBB);
    std::atomic<int> failures{0};
    auto writer = [&](const std::vector<uint8_t>& v) {
        for (int i = 0; i < 40; ++i)
            if (!write_file_atomically(path.string(), v.data(), v.size()))
                failures.fetch_add(1);
    };
    std::thread first(writer, std::cref(a));
    std::thread second(writer, std::cref(b));
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    const auto got = read_file(path);
    EXPECT_TRUE(got == a || got == b) << got.size() << " bytes";
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"shared.sav"});
}

TEST_F(write_file_atomically_test, missing_folder_fails_without_creating_anything)
{
    const auto path = dir / "no_such_folder" / "save.sav";
    const auto bytes = pattern(10, 1);
    EXPECT_FALSE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
    EXPECT_FALSE(fs::exists(dir / "no_such_folder"));
}

// A reader that opens the file while it is being replaced over and over must
// always find one whole version, never a truncated or mixed one; writing in
// place would show it an empty or half-written file.
TEST_F(write_file_atomically_test, concurrent_reader_sees_only_whole_versions)
{
    const auto path = dir / "shared.sav";
    const std::vector<uint8_t> a(48 * 1024, 0xAA);
    const std::vector<uint8_t> b(16 * 1024, 0xBB);
    ASSERT_TRUE(write_file_atomically(path.string(), a.data(), a.size()));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const auto got = read_file(path);
            if (got != a && got != b)
                torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    // The reader thread may first run long after it was made (on a busy
    // machine, or where the writes need no disk and are over at once), so
    // the writes go on until it has read the file a few times while they
    // ran, within a time limit.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int writes = 0;
    bool written = true;
    while (written && (writes < 40 || (reads.load() < 10 && std::chrono::steady_clock::now() < give_up))) {
        const auto& v = (writes & 1) ? a : b;
        written = write_file_atomically(path.string(), v.data(), v.size());
        ++writes;
    }
    done = true;
    reader.join();
    EXPECT_TRUE(written) << "write " << writes;
    EXPECT_GE(reads.load(), 10) << "the reader hardly ran while the file was replaced";
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading whole regular files
// ---------------------------------------------------------------------------

class read_regular_file_test : public test_support::temp_dir_test {};

TEST_F(read_regular_file_test, takes_only_whole_regular_files_within_the_limit)
{
    using outcome = file_contents::outcome;
    const auto ten = pattern(10, 4);
    dir.write("ten.bin", ten);
    fs::create_directory(dir / "folder.bin");
    // A pipe with no writer: opening it for reading the usual way would wait
    // for one forever.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    fs::create_symlink(dir / "none.bin", dir / "dangling.bin");
    struct read_case {
        const char* name;
        std::string path;
        uint64_t limit;
        std::optional<fault> injected;
        outcome result;
        uint64_t size;
        bool missing = false;  // path_is_missing: nothing is there
    } cases[] = {
        {"whole_file", (dir / "ten.bin").string(), 10, {}, outcome::read, 10},
        {"one_byte_over_the_limit", (dir / "ten.bin").string(), 9, {}, outcome::too_large, 10},
        {"missing", (dir / "none.bin").string(), 10, {}, outcome::not_a_file, 0, true},
        {"below_a_file", (dir / "ten.bin/inner.bin").string(), 10, {}, outcome::not_a_file, 0, true},
        {"link_to_nothing", (dir / "dangling.bin").string(), 10, {}, outcome::not_a_file, 0, true},
        {"folder", (dir / "folder.bin").string(), 10, {}, outcome::not_a_file, 0},
        {"device", "/dev/zero", 10, {}, outcome::not_a_file, 0},
        {"pipe", (dir / "pipe.bin").string(), 10, {}, outcome::not_a_file, 0},
        {"unreadable", (dir / "ten.bin").string(), 10, fault::open_fails, outcome::not_a_file, 0},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        file_contents got;
        bool readable;
        {
            std::optional<scoped_fault> f;
            if (c.injected)
                f.emplace(*c.injected, c.path);
            got = read_regular_file(c.path, c.limit);
            readable = is_readable_regular_file(c.path);
        }
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(got.bytes, c.result == outcome::read ? ten : std::vector<uint8_t>{});
        EXPECT_EQ(readable, c.result != outcome::not_a_file);
        EXPECT_EQ(path_is_missing(c.path), c.missing) << "only a missing file is no file at all";
    }
}

TEST_F(read_regular_file_test, a_read_that_ends_before_the_size_is_a_failure_not_a_shorter_file)
{
    const auto path = dir.write("long.bin", pattern(100, 6));
    scoped_fault early(fault::read_ends_early);
    const file_contents got = read_regular_file(path.string(), 1000);
    EXPECT_EQ(got.result, file_contents::outcome::read_failed);
    EXPECT_EQ(got.size, 100u);
    EXPECT_TRUE(got.bytes.empty());
}

// A signal that arrives before a read has taken a byte makes it fail with
// EINTR; the read is tried again, not taken for a broken file.
TEST_F(read_regular_file_test, a_read_interrupted_by_a_signal_is_tried_again)
{
    const auto bytes = pattern(100, 6);
    const auto path = dir.write("save.bin", bytes);
    scoped_fault interrupted(fault::read_interrupted);
    const file_contents got = read_regular_file(path.string(), 1000);
    EXPECT_EQ(got.result, file_contents::outcome::read);
    EXPECT_EQ(got.bytes, bytes);
}
