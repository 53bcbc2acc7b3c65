#include "core/workers/bg_saver.h"

#include "core/common/file_util.h"
#include "flag.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using workers_test::flag;
using bytes_t = std::vector<uint8_t>;

bytes_t text(const std::string& s)
{
    return bytes_t(s.begin(), s.end());
}

// A writer that records what it is asked to write. With `hold_first` set it
// stops inside its first write until `release` is raised, so the test can
// queue saves while a batch is in progress.
struct fake_writer {
    std::mutex mutex;
    std::vector<std::pair<std::string, bytes_t>> writes;
    std::set<std::string> failing;
    bool hold_first = false;
    flag first_entered, release;

    bg_saver::writer_fn fn()
    {
        return [this](const std::string& path, const uint8_t* bytes, std::size_t count) {
            bool hold;
            {
                std::lock_guard lock(mutex);
                writes.emplace_back(path, bytes_t(bytes, bytes + count));
                hold = hold_first && writes.size() == 1;
            }
            if (hold) {
                first_entered.raise();
                release.wait();
            }
            std::lock_guard lock(mutex);
            return failing.count(path) == 0;
        };
    }
    std::vector<std::pair<std::string, bytes_t>> all()
    {
        std::lock_guard lock(mutex);
        return writes;
    }
};

void queue_text(bg_saver& saver, const std::string& path, const std::string& s)
{
    saver.queue(path, s.data(), s.size());
}

// Saves queued while a batch is written wait for the next batch, where only
// the newest bytes of each path are written, once.
TEST(bg_saver, saves_of_one_path_coalesce_while_the_writer_is_busy)
{
    fake_writer w;
    w.hold_first = true;
    bg_saver saver(w.fn());
    queue_text(saver, "a.sav", "one");
    ASSERT_TRUE(w.first_entered.wait());
    queue_text(saver, "a.sav", "two");
    queue_text(saver, "b.sav", "bee");
    queue_text(saver, "a.sav", "three");
    w.release.raise();
    saver.wait_idle();
    const std::vector<std::pair<std::string, bytes_t>> expected = {
        {"a.sav", text("one")}, {"a.sav", text("three")}, {"b.sav", text("bee")}};
    EXPECT_EQ(w.all(), expected);
}

// A batch is written in ascending byte order of its paths, so a UTF-8 path
// sorts after every ASCII one and capitals before small letters.
TEST(bg_saver, batch_is_written_in_byte_order_of_the_paths)
{
    fake_writer w;
    w.hold_first = true;
    bg_saver saver(w.fn());
    queue_text(saver, "first", "x");
    ASSERT_TRUE(w.first_entered.wait());
    for (const char* p : {"z/nvram.sav", "\xC3\xA9t\xC3\xA9.sav", "a/eeprom.sav", "Z.sav", "a/eeprom.sa"})
        queue_text(saver, p, p);
    w.release.raise();
    saver.wait_idle();
    std::vector<std::string> order;
    for (const auto& [path, bytes] : w.all())
        order.push_back(path);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "Z.sav", "a/eeprom.sa", "a/eeprom.sav", "z/nvram.sav",
                                               "\xC3\xA9t\xC3\xA9.sav"}));
}

TEST(bg_saver, bytes_are_copied_when_queued)
{
    fake_writer w;
    w.hold_first = true;
    bg_saver saver(w.fn());
    queue_text(saver, "first", "x");
    ASSERT_TRUE(w.first_entered.wait());
    bytes_t buffer = {1, 2, 3, 4};
    saver.queue("copy.sav", buffer.data(), buffer.size());
    buffer.assign({9, 9, 9, 9});
    saver.queue("empty.sav", nullptr, 0);
    w.release.raise();
    saver.wait_idle();
    const auto writes = w.all();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1], std::make_pair(std::string("copy.sav"), bytes_t{1, 2, 3, 4}));
    EXPECT_EQ(writes[2], std::make_pair(std::string("empty.sav"), bytes_t{}));
}

TEST(bg_saver, wait_idle_waits_for_the_batch_being_written)
{
    fake_writer w;
    w.hold_first = true;
    bg_saver saver(w.fn());
    queue_text(saver, "slow.sav", "x");
    ASSERT_TRUE(w.first_entered.wait());
    auto idle = std::async(std::launch::async, [&] { saver.wait_idle(); });
    EXPECT_EQ(idle.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    w.release.raise();
    idle.get();
    EXPECT_EQ(w.all().size(), 1u);
}

// Stopping drains: files still pending when stop is called are all written
// before the thread ends; later saves are refused and reported.
TEST(bg_saver, stop_writes_everything_pending_then_refuses_saves)
{
    fake_writer w;
    w.hold_first = true;
    bg_saver saver(w.fn());
    queue_text(saver, "busy.sav", "0");
    ASSERT_TRUE(w.first_entered.wait());
    queue_text(saver, "one.sav", "1");
    queue_text(saver, "two.sav", "2");
    queue_text(saver, "three.sav", "3");
    auto stopped = std::async(std::launch::async, [&] { saver.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    w.release.raise();
    stopped.get();
    std::set<std::string> written;
    for (const auto& [path, bytes] : w.all())
        written.insert(path);
    EXPECT_EQ(written, (std::set<std::string>{"busy.sav", "one.sav", "two.sav", "three.sav"}));

    testing::internal::CaptureStderr();
    queue_text(saver, "late.sav", "4");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't queue save late.sav: writer has stopped\n");
    EXPECT_EQ(w.all().size(), 4u);
    saver.stop();  // a second stop is harmless
}

TEST(bg_saver, destruction_writes_what_is_pending)
{
    fake_writer w;
    {
        bg_saver saver(w.fn());
        queue_text(saver, "last.sav", "bye");
    }
    EXPECT_EQ(w.all(), (std::vector<std::pair<std::string, bytes_t>>{{"last.sav", text("bye")}}));
}

TEST(bg_saver, failed_write_is_reported_and_the_rest_still_written)
{
    fake_writer w;
    w.failing = {"b.sav"};
    bg_saver saver(w.fn());
    testing::internal::CaptureStderr();
    queue_text(saver, "a.sav", "1");
    queue_text(saver, "b.sav", "2");
    queue_text(saver, "c.sav", "3");
    saver.wait_idle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't save b.sav\n");
    std::set<std::string> written;
    for (const auto& [path, bytes] : w.all())
        written.insert(path);
    EXPECT_EQ(written, (std::set<std::string>{"a.sav", "b.sav", "c.sav"}));
}

class bg_saver_files : public test_support::temp_dir_test {};

// A removal takes its turn with the saves of its path: the write in progress
// lands first and the removal after it; a save queued after a removal
// replaces it. Neither call waits for the write in progress.
TEST_F(bg_saver_files, removals_take_their_turn_with_the_saves_of_their_path)
{
    const std::string held = (dir / "held.sav").string();
    const std::string revived = (dir / "revived.sav").string();
    flag entered, release;
    bg_saver saver([&](const std::string& path, const uint8_t* bytes, std::size_t count) {
        if (path == held) {
            entered.raise();
            release.wait();
        }
        return write_file_atomically(path, bytes, count);
    });
    queue_text(saver, held, "old");
    ASSERT_TRUE(entered.wait());
    saver.queue_removal(held);
    saver.queue_removal(revived);
    queue_text(saver, revived, "back");
    EXPECT_FALSE(std::filesystem::exists(held));  // still being written
    release.raise();
    saver.wait_idle();
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_EQ(test_support::read_file(revived), text("back"));
}

TEST_F(bg_saver_files, a_removal_that_fails_is_reported)
{
    const auto folder = dir / "not_a_save";
    dir.write("not_a_save/inside", "x");
    bg_saver saver;
    testing::internal::CaptureStderr();
    saver.queue_removal(folder.string());
    saver.wait_idle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't remove " + folder.string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "inside"));
}

// Without a writer of its own the saver writes real files atomically; one
// that cannot be written keeps what it had and is reported.
TEST_F(bg_saver_files, default_writer_writes_files_and_keeps_the_old_one_on_failure)
{
    const auto good = dir / "nvram.sav";
    // A folder in the way of `bad`: its new contents cannot be renamed over it.
    const auto bad = dir / "eeprom.sav";
    dir.write("eeprom.sav/old", "old contents");

    bg_saver saver;
    testing::internal::CaptureStderr();
    queue_text(saver, good.string(), "first");
    queue_text(saver, good.string(), "second");
    queue_text(saver, bad.string(), "new contents");
    saver.wait_idle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't save " + bad.string() + "\n");
    EXPECT_EQ(test_support::read_file(good), text("second"));
    EXPECT_EQ(test_support::read_file(bad / "old"), text("old contents"));
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"nvram.sav", "eeprom.sav"}));
}

// A set replaces the set still waiting under its record and is written as
// one; a set that cannot be written is reported for each of its files, and
// leaves every file of the set as it was.
TEST_F(bg_saver_files, sets_coalesce_and_a_failed_set_is_reported_file_by_file)
{
    const std::string record = (dir / "saves.commit").string();
    const std::string a = (dir / "a.sav").string(), b = (dir / "b.sav").string();
    dir.write("b.sav", "old b");
    flag entered, release;
    std::vector<std::vector<file_change>> sets;
    bg_saver saver(nullptr, [&](const std::string& at, const std::vector<file_change>& changes) {
        if (sets.empty()) {
            entered.raise();
            release.wait();
        }
        sets.push_back(changes);
        return write_file_set(at, changes);
    });
    saver.queue_set(record, {{a, text("a0")}});  // held in the writer
    ASSERT_TRUE(entered.wait());
    saver.queue_set(record, {{a, text("a1")}, {b, text("b1")}});
    saver.queue_set(record, {{a, text("a2")}, {b, std::nullopt}});
    release.raise();
    saver.wait_idle();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(test_support::read_file(a), text("a2"));
    EXPECT_FALSE(std::filesystem::exists(b));

    // A set in a folder that is not there cannot be written at all.
    const std::string gone = (dir / "gone").string();
    testing::internal::CaptureStderr();
    saver.queue_set(gone + "/saves.commit", {{gone + "/a.sav", text("a3")}, {gone + "/b.sav", std::nullopt}});
    saver.wait_idle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "couldn't save " + gone + "/a.sav\ncouldn't save " + gone + "/b.sav\n");
}

}  // namespace
