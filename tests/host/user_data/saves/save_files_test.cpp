// The save files between runs: files of the wrong size are not loaded, the
// change hash sees every saved byte, the once-a-minute check queues only
// what changed, and the host's own save file follows its generation.

#include "board_fixture.h"
#include "host/user_data/saves/crash_cleanup.h"
#include "host/user_data/saves/host_save.h"
#include "host/user_data/saves/save_files.h"
#include "saves_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <set>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using saves_test::saving_host;
using saves_test::write_log;

struct size_case {
    const char* name;
    std::size_t file_size;  // SIZE_MAX: no file
    std::size_t wanted;
    bool loads;
};

const size_case size_cases[] = {
    {"exactly the size loads", 128, 128, true},
    {"one byte longer does not", 129, 128, false},
    {"one byte shorter does not", 127, 128, false},
    {"a missing file does not", SIZE_MAX, 128, false},
    {"an empty file of size 0 loads", 0, 0, true},
};

TEST(read_file_of_size, loads_only_a_file_of_the_exact_size)
{
    for (const size_case& c : size_cases) {
        test_support::temp_dir dir;
        // SIZE_MAX stands for no file and cannot be a length, so that case gets an empty vector
        // and skips the write below.
        std::vector<uint8_t> bytes(c.file_size == SIZE_MAX ? 0 : c.file_size);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + 1);
        const std::string path = (dir / "nvram.sav").string();
        if (c.file_size != SIZE_MAX)
            dir.write("nvram.sav", bytes);
        // One byte more than asked for, all 0xEE: a good read of 128 bytes must leave the last one
        // alone, and a refused file all 129.
        std::vector<uint8_t> dst(c.wanted + 1, 0xEE);
        EXPECT_EQ(read_file_of_size(path.c_str(), dst.data(), c.wanted), c.loads) << c.name;
        std::vector<uint8_t> want(c.wanted + 1, 0xEE);
        if (c.loads)
            std::copy(bytes.begin(), bytes.end(), want.begin());
        EXPECT_EQ(dst, want) << c.name << ": the buffer is touched only on success, and never past the size";
    }
}

// A save file the start-up could not take is named before its next save
// replaces it; a file taken, or none at all, says nothing.
TEST(untaken_save_files, names_each_file_there_that_was_not_loaded)
{
    const auto board = board_test::make_board();
    test_support::temp_dir dir;
    const std::string nvram = board->save_image_path(dir.path().string(), corvin::save_image::nvram);
    const std::string eeprom = board->save_image_path(dir.path().string(), corvin::save_image::eeprom);
    // Seven bytes are the wrong size for this image, the EEPROM gets its exact size, and a folder
    // stands in the extra RAM's place: one refusal by size, one load, one path that cannot be read
    // as a file.
    dir.write(fs::path(nvram).filename().string(), std::vector<uint8_t>(7, 0x55));
    dir.write(fs::path(eeprom).filename().string(), std::vector<uint8_t>(corvin::eeprom_image_size, 0x11));
    fs::create_directory(board->save_image_path(dir.path().string(), corvin::save_image::nvram_extra));

    const corvin::save_images_loaded loaded = board->load_save_images(dir.path().string());
    EXPECT_FALSE(loaded.nvram);
    EXPECT_TRUE(loaded.eeprom);
    const std::string extra = board->save_image_path(dir.path().string(), corvin::save_image::nvram_extra);
    EXPECT_EQ(untaken_save_files(*board, dir.path().string(), loaded.nvram, loaded.nvram_extra, loaded.eeprom),
              "saves: " + nvram + " has 7 bytes, not the " + std::to_string(corvin::save_image_size(corvin::save_image::nvram)) +
                  " of this save: not loaded; the game starts without it, and its next save replaces the file\n"
                  "saves: " + extra + " is no file that can be read: not loaded\n");

    test_support::temp_dir empty;
    // All three count as not loaded here too, but no file is there to be replaced, so the flags
    // alone must not bring a message.
    EXPECT_EQ(untaken_save_files(*board, empty.path().string(), false, false, false), "");
}

TEST(change_hash, is_fnv1a_64_with_its_own_offset_basis)
{
    // Reference values from an outside implementation of the same recurrence.
    EXPECT_EQ(fnv1a("", 0), 0x14650fb0739d0383ull);
    EXPECT_EQ(fnv1a("a", 1), 0x44bd8ad473cd9906ull);
    EXPECT_EQ(fnv1a("Corvin", 6), 0xab05892bb28764b2ull);
    // Hashing in pieces equals hashing in one go: the hash of the first three letters is the start
    // value for the last three.
    EXPECT_EQ(fnv1a("vin", 3, fnv1a("Cor", 3)), 0xab05892bb28764b2ull) << "continues from a given hash";
}

TEST(change_hash, covers_backup_ram_extra_ram_and_eeprom_in_that_order)
{
    auto board = board_test::make_board();
    // The three images end to end in one buffer, so another order in save_state_hash, or an image
    // left out, gives a different value.
    std::vector<uint8_t> all;
    for (const auto which : {corvin::save_image::nvram, corvin::save_image::nvram_extra, corvin::save_image::eeprom}) {
        const std::vector<uint8_t> image = board->save_image_bytes(which);
        all.insert(all.end(), image.begin(), image.end());
    }
    EXPECT_EQ(save_state_hash(*board), fnv1a(all.data(), all.size()));

    uint64_t before = save_state_hash(*board);
    for (const auto which : {corvin::save_image::nvram, corvin::save_image::nvram_extra, corvin::save_image::eeprom}) {
        std::vector<uint8_t> image = board->save_image_bytes(which);
        // The lowest bit of the last byte is the smallest change, at the place a hash that stops
        // short would miss. The change stays in the board, so the next image is compared with the
        // hash that includes it.
        image.back() ^= 0x01;
        ASSERT_TRUE(board->load_save_image_bytes(which, image));
        const uint64_t after = save_state_hash(*board);
        EXPECT_NE(after, before) << board->save_image_name(which);
        before = after;
    }
}

// The keeper and the host's save share one saver, whose writes reach both the disk and `log`.
// Members are built in the order they are declared, so the board, the log, the saver and the host
// must stay above `own` and `keeper`, which refer to them; destruction runs the other way.
class save_schedule : public test_support::temp_dir_test {
protected:
    // One second in the unit poll() counts in, nanoseconds: 60 * s is the minute between checks.
    static constexpr uint64_t s = 1'000'000'000ull;

    // The board takes an image whole, so one byte is changed by reading the image, editing it and
    // loading it back. `at` must lie inside the image.
    void set_byte(corvin::save_image which, std::size_t at, uint8_t value)
    {
        std::vector<uint8_t> image = board->save_image_bytes(which);
        image[at] = value;
        ASSERT_TRUE(board->load_save_image_bytes(which, image));
    }
    // The files queued by one check, once the saver wrote them, by name
    // (the saver may split one check's files over two batches).
    std::vector<std::string> poll_at(uint64_t t)
    {
        // The check only queues, so the log is read after wait_idle(). Taking the names also
        // empties the log, which lets the next call answer with its own files alone.
        keeper.poll(t);
        saver.wait_idle();
        std::vector<std::string> names = log.take();
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<corvin> board = board_test::make_board();
    write_log log;
    bg_saver saver{log.writer()};
    saving_host host;
    host_save own{host, dir.path().string(), saver};
    save_keeper keeper{*board, dir.path().string(), saver, &own};
};

TEST_F(save_schedule, queues_changed_saves_once_a_minute_and_asks_the_host_every_minute)
{
    own.load();
    const int asked_at_start = host.generation_asked;
    // The first check at 5 s sets the due time to 65 s, so 64 s is too early and 65 s is due. That
    // check moves it to 125 s, and 66 s is early again.
    const uint64_t t0 = 5 * s;
    EXPECT_TRUE(poll_at(t0).empty()) << "the first pass only schedules";
    set_byte(corvin::save_image::nvram, 10, 0x42);
    EXPECT_TRUE(poll_at(t0 + 59 * s).empty()) << "not due before a minute";
    EXPECT_EQ(host.generation_asked, asked_at_start) << "the host is asked only when the check is due";

    EXPECT_EQ(poll_at(t0 + 60 * s), (std::vector<std::string>{"eeprom.sav", "nvram.sav"}))
        << "changed: backup RAM and EEPROM, the extra RAM of all 0xFF is left out";
    EXPECT_EQ(host.generation_asked, asked_at_start + 1);
    EXPECT_EQ(test_support::read_file(dir / "nvram.sav")[10], 0x42);

    EXPECT_TRUE(poll_at(t0 + 61 * s).empty()) << "the next check is a minute later";
    EXPECT_TRUE(poll_at(t0 + 120 * s).empty()) << "unchanged: nothing queued";
    EXPECT_EQ(host.generation_asked, asked_at_start + 2) << "but the host is still asked";

    // One byte changes the hash the three images share, so all of them are queued though two are
    // as before; the extra RAM is no longer all 0xFF and joins them. The host's file comes for a
    // reason of its own: its generation moved.
    set_byte(corvin::save_image::nvram_extra, 0, 0x00);
    host.generation = 1;
    EXPECT_EQ(poll_at(t0 + 180 * s),
              (std::vector<std::string>{"eeprom.sav", "kv_host.sav", "nvram.sav", "nvram_extra.sav"}));
    EXPECT_EQ(test_support::read_file(dir / "kv_host.sav"), std::vector<uint8_t>(host.data.begin(), host.data.end()));
}

TEST_F(save_schedule, at_exit_writes_every_image_but_an_unused_extra_ram)
{
    dir.write("nvram_extra.sav", std::vector<uint8_t>(corvin::nvram_extra_image_size, 0x5A));  // an earlier run's
    // The files are looked for without wait_idle(): the exit save must be on disk when the call
    // returns.
    EXPECT_TRUE(keeper.write_at_exit());
    EXPECT_TRUE(fs::exists(dir / "nvram.sav"));
    EXPECT_TRUE(fs::exists(dir / "eeprom.sav"));
    EXPECT_FALSE(fs::exists(dir / "nvram_extra.sav")) << "all 0xFF: never written, the old image removed";
    EXPECT_FALSE(fs::exists(dir / "kv_host.sav")) << "generation never moved, nothing queued";

    // One byte other than 0xFF makes the extra RAM count as used, and its whole image is written.
    set_byte(corvin::save_image::nvram_extra, 100, 0x12);
    EXPECT_TRUE(keeper.write_at_exit());
    EXPECT_EQ(test_support::read_file(dir / "nvram_extra.sav").size(), corvin::nvram_extra_image_size);
    EXPECT_EQ(keeper.saved_hash(), save_state_hash(*board));
}

TEST_F(save_schedule, a_failed_write_at_exit_is_reported_and_answers_false)
{
    // A file where the save folder should be.
    const std::string folder = dir.write("not-a-folder", std::string("x")).string();
    // No path below a regular file can be opened, not even by root, so both writes fail. With
    // nullptr this keeper has no host save to look after.
    save_keeper elsewhere(*board, folder, saver, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(elsewhere.write_at_exit());
    const std::string messages = ::testing::internal::GetCapturedStderr();
    // Both files are named, so the first failure must not end the save before the EEPROM is tried.
    EXPECT_NE(messages.find("couldn't save " + folder + "/nvram.sav\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("couldn't save " + folder + "/eeprom.sav\n"), std::string::npos) << messages;
}

TEST_F(save_schedule, the_host_save_is_loaded_whole_and_rewritten_at_exit_after_a_queued_save)
{
    // 10,000 bytes come in as 4,096, 4,096 and 1,808. The 'y' is the first byte of the second
    // piece, so a piece lost, doubled or misplaced shows.
    std::string big(10000, 'x');
    big[4096] = 'y';
    dir.write("kv_host.sav", big);
    // Set before load(), which takes 3 as the generation already on disk; the exit save then has
    // nothing to do and answers true.
    host.generation = 3;
    own.load();
    EXPECT_EQ(host.loaded, big) << "read in 4,096-byte pieces, handed over whole";
    EXPECT_TRUE(own.queue_host_save(true));
    EXPECT_EQ(test_support::read_file(dir / "kv_host.sav").size(), big.size()) << "nothing moved, nothing written";

    host.generation = 4;
    EXPECT_TRUE(own.queue_host_save(false));
    // stop() lets the queued write finish, so the log can be read and the file removed without
    // racing it.
    saver.stop();
    EXPECT_EQ(log.take(), std::vector<std::string>{"kv_host.sav"});
    fs::remove(dir / "kv_host.sav");  // as if the queued write had failed
    // The generation is still 4, as when the save was queued. Queued does not mean written, so the
    // exit save may not go by the number alone.
    EXPECT_TRUE(own.queue_host_save(true)) << "once queued, the exit writes it again";
    EXPECT_EQ(test_support::read_file(dir / "kv_host.sav"), std::vector<uint8_t>(host.data.begin(), host.data.end()));
}

TEST_F(save_schedule, a_host_save_that_cannot_be_written_at_exit_is_reported)
{
    const std::string folder = dir.write("not-a-folder", std::string("x")).string();
    host_save blocked(host, folder, saver);
    host.generation = 9;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(blocked.queue_host_save(true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "couldn't save " + folder + "/kv_host.sav\n");
}

// A host save that is a pipe (or a device, or far too large) is refused at
// once without waiting on it, said once, and never written over.
TEST_F(save_schedule, a_host_save_that_is_no_readable_file_is_reported_and_never_written)
{
    const std::string path = (dir / "kv_host.sav").string();
    // Opening a pipe for reading normally waits for a writer, and none comes here: a load that did
    // so would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    host.generation = 3;
    ::testing::internal::CaptureStderr();
    own.load();
    // A moved generation would normally make a save due. The refused load must outweigh it in the
    // queued and the exit save alike, and both still answer true, as no write was tried and
    // failed.
    host.generation = 4;
    EXPECT_TRUE(own.queue_host_save(false));
    EXPECT_TRUE(own.queue_host_save(true));
    saver.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "couldn't read " + path + ": it is no readable file; it is kept as it is and not written in this run\n");
    EXPECT_EQ(host.loaded, "");
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(fs::status(path).type(), fs::file_type::fifo);
}

TEST(host_save, a_host_without_a_save_file_never_saves)
{
    host_test::minimal_host plain;
    bg_saver saver([](const std::string&, const uint8_t*, std::size_t) {
        ADD_FAILURE() << "nothing may be written";
        return true;
    });
    host_save none(plain, "/nowhere", saver);
    // The empty path marks a host without a save. load() and both saves then do nothing, and doing
    // nothing counts as success.
    EXPECT_TRUE(none.path().empty());
    none.load();
    EXPECT_TRUE(none.queue_host_save(false));
    EXPECT_TRUE(none.queue_host_save(true));
}

}  // namespace

namespace {

// A run killed during a save of the board's images, after the set's record,
// and other writes killed before their rename: the next start finishes the
// set, then clears what the writes left, and nothing of the user's.
TEST(crash_cleanup, finishes_the_board_set_then_clears_only_temporaries_with_one_line)
{
    test_support::temp_dir dir;
    const std::string saves = (dir / "variant").string();
    dir.write("variant/nvram.sav", std::string("old"));
    dir.write("variant/nvram.sav.tmp.99999999-1", std::string("new"));
    // The record pairs the complete new file with the name it is to take, so finishing the set
    // means moving the one onto the other.
    dir.write("variant/saves.commit",
              std::string("corvin file set\nwrite\tnvram.sav.tmp.99999999-1\tnvram.sav\nend\n"));
    // No record names this file, so it counts as half written and is removed, not moved onto
    // eeprom.sav.
    dir.write("variant/eeprom.sav.tmp.99999999-2", std::string("half"));
    dir.write("settings.ini.tmp.99999998-0", std::string("half"));
    dir.write("settings.ini", std::string("scale = 2\n"));
    // It ends in .tmp but lacks the numbers the saves' temporaries carry after it, so it is the
    // user's and stays.
    dir.write("variant/notes.tmp", std::string("mine"));

    ::testing::internal::CaptureStderr();
    // Two: the temporaries of eeprom.sav and settings.ini. The one of nvram.sav became the save
    // itself and is not counted. Clearing before finishing the set would delete the new bytes its
    // record points to.
    EXPECT_EQ(clear_crashed_saves(saves, {dir.path().string()}), 2u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "saves: finished the save that an earlier run left unfinished in " + saves +
                  "\nsaves: removed 2 temporary files that interrupted saves left behind\n");
    const auto nvram = test_support::read_file(dir / "variant/nvram.sav");
    EXPECT_EQ(std::string(nvram.begin(), nvram.end()), "new");
    std::set<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        left.insert(fs::relative(e.path(), dir.path()).string());
    EXPECT_EQ(left, (std::set<std::string>{"settings.ini", "variant", "variant/nvram.sav", "variant/notes.tmp"}));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(clear_crashed_saves(saves, {dir.path().string()}), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The arcade set's saves, killed after their record, while a course set is
// in play now: their new files stay for the arcade set's next start, which
// finishes the set from them, sets everything aside when the record cannot
// be acted on (a link to nothing stands there, say), or, when the record
// cannot be carried out yet (a folder stands where nvram.sav goes), keeps
// them where they are for a later start.
TEST(crash_cleanup, another_folder_with_an_unfinished_set_keeps_its_temporaries)
{
    const std::string record = "corvin file set\nwrite\tnvram.sav.tmp.99999999-1\tnvram.sav\nend\n";
    struct case_t {
        const char* what;
        std::function<void(test_support::temp_dir&)> plant;
        const char* new_bytes_at;  // after the arcade set's start
    };
    const case_t cases[] = {
        {"its record", [&](test_support::temp_dir& dir) { dir.write("saves.commit", record); }, "nvram.sav"},
        {"a link to nothing as its record",
         [](test_support::temp_dir& dir) { fs::create_symlink("nowhere", dir / "saves.commit"); },
         "nvram.sav.tmp.99999999-1.set-aside"},
        {"its record, with a folder in the way",
         [&](test_support::temp_dir& dir) {
             dir.write("saves.commit", record);
             fs::create_directory(dir / "nvram.sav");
         },
         "nvram.sav.tmp.99999999-1"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::temp_dir dir;
        c.plant(dir);
        dir.write("nvram.sav.tmp.99999999-1", std::string("new"));
        dir.write("packs/velmor/eeprom.sav.tmp.99999999-2", std::string("half"));

        ::testing::internal::CaptureStderr();
        // The course set's own leftover goes, which makes the 1. The folder above is also given
        // for clearing, but something stands under its record's name, so its temporary is kept. A
        // link to nothing must count as well, though a test that follows links would find no file
        // there.
        EXPECT_EQ(clear_crashed_saves((dir / "packs/velmor").string(), {dir.path().string()}), 1u);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(fs::exists(dir / "nvram.sav.tmp.99999999-1"));
        EXPECT_FALSE(fs::exists(dir / "packs/velmor/eeprom.sav.tmp.99999999-2"));

        ::testing::internal::CaptureStderr();
        // Now the arcade set's own start. The answer is 0 in all three cases, as the temporary is
        // moved into place, set aside or kept, but not removed.
        EXPECT_EQ(clear_crashed_saves(dir.path().string(), {}), 0u);
        ::testing::internal::GetCapturedStderr();
        const auto nvram = test_support::read_file(dir / c.new_bytes_at);
        EXPECT_EQ(std::string(nvram.begin(), nvram.end()), "new");
    }
}

}  // namespace
