#include "core/common/file_util.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using test_support::read_file;

namespace {

std::vector<uint8_t> pattern(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

class write_file_atomically_test : public test_support::temp_dir_test {};

TEST_F(write_file_atomically_test, creates_a_new_file_and_leaves_no_temporary)
{
    const auto path = dir / "nvram.sav";
    const auto bytes = pattern(5000, 3);
    ASSERT_TRUE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_FALSE(fs::exists(dir / "nvram.sav.tmp"));
}

TEST_F(write_file_atomically_test, replaces_a_longer_old_file_completely)
{
    const auto path = dir.write("eeprom.sav", pattern(9000, 1));
    const auto bytes = pattern(100, 42);
    ASSERT_TRUE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
    EXPECT_EQ(read_file(path), bytes);  // no tail of the old 9,000 bytes
    EXPECT_FALSE(fs::exists(dir / "eeprom.sav.tmp"));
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
    EXPECT_FALSE(fs::exists(dir / "bare.sav.tmp"));
}

// Each row makes one step of the write fail for real and checks that the old
// file survives untouched and that nothing of ours is left behind.
struct failure_case {
    const char* name;
    std::size_t count;
    // Arranges the failure; `path` is the save's path inside the test folder.
    std::function<void(const fs::path& path)> arrange;
    bool old_file_is_regular;  // false when the path itself is a folder
    bool tmp_survives;         // the .tmp entry was not ours to remove
};

TEST_F(write_file_atomically_test, failures_keep_the_old_file_and_remove_the_temporary)
{
    const std::vector<failure_case> cases = {
        // /dev/full accepts the open but refuses every byte: a small save
        // fails when the buffer is flushed, a large one at the write itself.
        {"flush_fails_on_full_device", 100,
         [](const fs::path& p) { fs::create_symlink("/dev/full", p.string() + ".tmp"); }, true, false},
        {"short_write_on_full_device", 1 << 20,
         [](const fs::path& p) { fs::create_symlink("/dev/full", p.string() + ".tmp"); }, true, false},
        // A folder where the temporary file should go: the open fails and the
        // folder, which is not ours, stays.
        {"temporary_cannot_be_opened", 100,
         [](const fs::path& p) { fs::create_directory(p.string() + ".tmp"); }, true, true},
        // The path is a folder with something in it: the rename fails.
        {"rename_over_a_folder_fails", 100,
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
             std::FILE* f = std::fopen((p / "keep").c_str(), "wb");
             std::fclose(f);
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir local;
        const auto old_bytes = pattern(300, 77);
        const auto path = local.write("save.sav", old_bytes);
        c.arrange(path);
        const auto bytes = pattern(c.count, 5);
        EXPECT_FALSE(write_file_atomically(path.string(), bytes.data(), bytes.size()));
        if (c.old_file_is_regular)
            EXPECT_EQ(read_file(path), old_bytes);
        else
            EXPECT_TRUE(fs::is_directory(path) && fs::exists(path / "keep"));
        const fs::path tmp = path.string() + ".tmp";
        EXPECT_EQ(fs::exists(fs::symlink_status(tmp)), c.tmp_survives);
    }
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
    for (int i = 0; i < 40; ++i) {
        const auto& v = (i & 1) ? a : b;
        ASSERT_TRUE(write_file_atomically(path.string(), v.data(), v.size()));
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
