// The save images: which memory each file holds (checked through the main
// CPU's addresses and the EEPROM's word organisation), their exact sizes on
// the way in, when the extra image exists, and the background writer.

#include "board_fixture.h"
#include "core/common/file_set.h"
#include "core/common/file_util.h"
#include "core/io_board/io_board.h"
#include "core/workers/bg_saver.h"
#include "core/workers/flag.h"
#include "temp_dir.h"
#include "z80_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <ostream>
#include <thread>

namespace {

using namespace board_test;
using test_support::read_file;
namespace fs = std::filesystem;

enum class io_kind { none, standard, advanced };

std::unique_ptr<corvin> board_with(io_kind k)
{
    corvin::regions r = tiny_regions();
    if (k == io_kind::standard)
        r.ioboard = z80_program("echo_standard");
    if (k == io_kind::advanced)
        r.ioboard2 = z80_program("echo_advanced");
    return make_board(std::move(r));
}

eeprom_93c46::cells* eeprom_of(corvin& b)
{
    if (b.io)
        return &b.io->eeprom;
    if (b.io2)
        return &b.io2->eeprom;
    return nullptr;
}

// ---------------------------------------------------------------------------
// What each image holds
// ---------------------------------------------------------------------------

struct kind_case {
    const char* name;
    io_kind io;
    const char* eeprom_file;
    const char* other_eeprom_file;
};
void PrintTo(const kind_case& c, std::ostream* os) { *os << c.name; }

class save_images_by_board : public test_support::temp_dir_test, public ::testing::WithParamInterface<kind_case> {};

TEST_P(save_images_by_board, each_file_holds_its_memory_byte_for_byte_at_its_size)
{
    const kind_case& c = GetParam();
    auto board = board_with(c.io);
    corvin& b = *board;
    // Through the main CPU: byte i of an image is address base + i.
    b.write8(0x400000, 0x01);
    b.write8(0x40ABCD, 0x02);
    b.write8(0x40FFFF, 0x03);
    b.write8(0x410000, 0x04);
    b.write8(0x411FFF, 0x05);
    std::vector<uint8_t> eeprom_expected(128);
    if (eeprom_93c46::cells* cells = eeprom_of(b)) {
        // The 93C46's sixteen-bit words, each stored low byte first.
        for (int w = 0; w < 64; ++w) {
            (*cells)[w] = uint16_t(0x1000 * (w & 0xF) + 0x0101 * w);
            eeprom_expected[2 * w] = uint8_t((*cells)[w]);
            eeprom_expected[2 * w + 1] = uint8_t((*cells)[w] >> 8);
        }
    } else {
        // Without an I/O board: the low bytes of the words at 0xC00200-0xC002FE.
        for (uint32_t k = 0; k < 128; ++k) {
            b.write8(0xC00200 + 2 * k, uint8_t(0x80 + k));
            eeprom_expected[k] = uint8_t(0x80 + k);
        }
    }

    ASSERT_TRUE(b.write_save_images(dir.path().string()));
    const std::vector<uint8_t> nvram = read_file(dir / "nvram.sav");
    const std::vector<uint8_t> extra = read_file(dir / "nvram_extra.sav");
    const std::vector<uint8_t> eeprom = read_file(dir / c.eeprom_file);
    ASSERT_EQ(nvram.size(), 65536u);
    ASSERT_EQ(extra.size(), 8192u);
    EXPECT_EQ(nvram[0], 0x01);
    EXPECT_EQ(nvram[0xABCD], 0x02);
    EXPECT_EQ(nvram[0xFFFF], 0x03);
    EXPECT_EQ(nvram[1], 0xFF);  // power-on contents elsewhere
    EXPECT_EQ(extra[0], 0x04);
    EXPECT_EQ(extra[0x1FFF], 0x05);
    EXPECT_EQ(eeprom, eeprom_expected);
    EXPECT_FALSE(fs::exists(dir / c.other_eeprom_file));
    for (const char* name : {"nvram.sav.tmp", "nvram_extra.sav.tmp"})
        EXPECT_FALSE(fs::exists(dir / name)) << name;

    // A fresh board of the same kind takes them all back.
    auto fresh = board_with(c.io);
    const corvin::save_images_loaded taken = fresh->load_save_images(dir.path().string());
    EXPECT_TRUE(taken.nvram && taken.nvram_extra && taken.eeprom);
    EXPECT_EQ(fresh->ram_a, b.ram_a);
    EXPECT_EQ(fresh->ram_b, b.ram_b);
    EXPECT_EQ(fresh->save_image_bytes(corvin::save_image::eeprom), eeprom_expected);
    if (c.io == io_kind::none) {
        // The game reads its settings back where it left them.
        EXPECT_EQ(fresh->read16(0xC00200 + 2 * 5), 0xFF00 | (0x80 + 5));
    }
}

// A save cut short leaves its record, and the next start finishes it with
// the names a save folder's set may hold: whichever EEPROM file the board
// writes is one of them.
TEST_P(save_images_by_board, a_save_cut_short_is_finished_at_the_next_start)
{
    const kind_case& c = GetParam();
    auto board = board_with(c.io);
    const std::string folder = dir.path().string();
    board->write8(0x400000, 0x42);
    // A folder in the EEPROM file's place: its new bytes can't be put there.
    fs::create_directory(dir / c.eeprom_file);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(board->write_save_images(folder));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fs::exists(dir / "saves.commit"));

    fs::remove(dir / c.eeprom_file);
    EXPECT_EQ(finish_file_set(corvin::save_set_record_path(folder), corvin::save_set_names()),
              file_set_recovery::finished);
    EXPECT_EQ(read_file(dir / "nvram.sav").at(0), 0x42);
    EXPECT_EQ(read_file(dir / c.eeprom_file), board->save_image_bytes(corvin::save_image::eeprom));
    EXPECT_FALSE(fs::exists(dir / "saves.commit"));
}

INSTANTIATE_TEST_SUITE_P(kinds, save_images_by_board,
                         ::testing::Values(kind_case{"no_io_board", io_kind::none, "eeprom.sav", "eeprom_93c46.sav"},
                                           kind_case{"standard_io_board", io_kind::standard, "eeprom_93c46.sav",
                                                     "eeprom.sav"},
                                           kind_case{"advanced_io_board", io_kind::advanced, "eeprom_93c46.sav",
                                                     "eeprom.sav"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sizes on the way in
// ---------------------------------------------------------------------------

struct size_case {
    const char* name;
    const char* file;
    std::size_t size;
    bool taken;
};
void PrintTo(const size_case& c, std::ostream* os) { *os << c.name; }

class save_image_sizes : public test_support::temp_dir_test, public ::testing::WithParamInterface<size_case> {};

TEST_P(save_image_sizes, only_a_file_of_the_exact_size_is_taken)
{
    const size_case& c = GetParam();
    dir.write(c.file, std::vector<uint8_t>(c.size, 0x5A));
    auto board = make_board();
    corvin& b = *board;
    const corvin::save_images_loaded taken = b.load_save_images(dir.path().string());
    const std::string file = c.file;
    EXPECT_EQ(taken.nvram, file == "nvram.sav" && c.taken);
    EXPECT_EQ(taken.nvram_extra, file == "nvram_extra.sav" && c.taken);
    EXPECT_EQ(taken.eeprom, file == "eeprom.sav" && c.taken);

    // What construction gave stays where nothing was taken: the battery
    // RAMs all ones, the window zero.
    const auto all = [](const auto& bytes, uint8_t v) {
        return std::all_of(bytes.begin(), bytes.end(), [v](uint8_t x) { return x == v; });
    };
    EXPECT_TRUE(all(b.ram_a, taken.nvram ? 0x5A : 0xFF));
    EXPECT_TRUE(all(b.ram_b, taken.nvram_extra ? 0x5A : 0xFF));
    EXPECT_TRUE(all(b.save_image_bytes(corvin::save_image::eeprom), taken.eeprom ? 0x5A : 0x00));
}

INSTANTIATE_TEST_SUITE_P(sizes, save_image_sizes,
                         ::testing::Values(size_case{"nvram_one_short", "nvram.sav", 65535, false},
                                           size_case{"nvram_exact", "nvram.sav", 65536, true},
                                           size_case{"nvram_one_long", "nvram.sav", 65537, false},
                                           size_case{"nvram_empty", "nvram.sav", 0, false},
                                           size_case{"extra_one_short", "nvram_extra.sav", 8191, false},
                                           size_case{"extra_exact", "nvram_extra.sav", 8192, true},
                                           size_case{"extra_one_long", "nvram_extra.sav", 8193, false},
                                           size_case{"eeprom_one_short", "eeprom.sav", 127, false},
                                           size_case{"eeprom_exact", "eeprom.sav", 128, true},
                                           size_case{"eeprom_one_long", "eeprom.sav", 129, false},
                                           size_case{"other_boards_eeprom_name", "eeprom_93c46.sav", 128, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(save_image_bytes, a_wrong_size_changes_nothing)
{
    auto board = board_with(io_kind::standard);
    corvin& b = *board;
    const auto before = b.io->eeprom;
    EXPECT_FALSE(b.load_save_image_bytes(corvin::save_image::eeprom, std::vector<uint8_t>(127, 0)));
    EXPECT_FALSE(b.load_save_image_bytes(corvin::save_image::nvram, std::vector<uint8_t>(8192, 0)));
    EXPECT_EQ(b.io->eeprom, before);
    EXPECT_EQ(b.ram_a, std::vector<uint8_t>(65536, 0xFF));
}

// ---------------------------------------------------------------------------
// The extra image
// ---------------------------------------------------------------------------

using save_images_extra = test_support::temp_dir_test;

TEST_F(save_images_extra, is_written_when_one_byte_differs_from_all_ones)
{
    auto board = make_board();
    board->write8(0x410ABC, 0xFE);
    ASSERT_TRUE(board->write_save_images(dir.path().string()));
    const std::vector<uint8_t> extra = read_file(dir / "nvram_extra.sav");
    ASSERT_EQ(extra.size(), 8192u);
    EXPECT_EQ(extra[0xABC], 0xFE);
}

TEST_F(save_images_extra, all_ones_writes_none_and_removes_one_left_from_an_earlier_run)
{
    // An older image of data the game has since erased would come back at
    // the next start if it stayed.
    dir.write("nvram_extra.sav", std::vector<uint8_t>(8192, 0x00));
    auto board = make_board();
    ASSERT_TRUE(board->write_save_images(dir.path().string()));
    EXPECT_FALSE(fs::exists(dir / "nvram_extra.sav"));
    EXPECT_TRUE(fs::exists(dir / "nvram.sav"));
    EXPECT_TRUE(fs::exists(dir / "eeprom.sav"));

    auto next_start = make_board();
    EXPECT_FALSE(next_start->load_save_images(dir.path().string()).nvram_extra);
    EXPECT_EQ(next_start->ram_b, std::vector<uint8_t>(8192, 0xFF));
}

TEST_F(save_images_extra, a_folder_that_cannot_be_written_reports_failure)
{
    auto board = make_board();
    EXPECT_FALSE(board->write_save_images((dir / "missing").string()));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// ---------------------------------------------------------------------------
// Through the background writer
// ---------------------------------------------------------------------------

using save_images_queued = test_support::temp_dir_test;

TEST_F(save_images_queued, the_writer_leaves_the_same_files_as_writing_at_once)
{
    auto board = board_with(io_kind::standard);
    board->write8(0x400010, 0x10);
    board->write8(0x410020, 0x20);
    board->io->eeprom[1] = 0xBEEF;
    {
        bg_saver saver;
        board->queue_save_images(saver, dir.path().string());
        saver.stop();
    }
    test_support::temp_dir direct;
    ASSERT_TRUE(board->write_save_images(direct.path().string()));
    for (const char* name : {"nvram.sav", "nvram_extra.sav", "eeprom_93c46.sav"}) {
        const std::vector<uint8_t> queued = read_file(dir / name);
        EXPECT_FALSE(queued.empty()) << name;
        EXPECT_EQ(queued, read_file(direct / name)) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "eeprom.sav"));
}

TEST_F(save_images_queued, an_erased_extra_ram_removes_the_image_even_while_an_older_one_is_still_queued)
{
    // A slow disk: the older extra image is still on its way when the game
    // erases the extra RAM and the next save comes.
    bg_saver saver([](const std::string& path, const uint8_t* bytes, std::size_t count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return write_file_atomically(path, bytes, count);
    });
    auto board = make_board();
    board->write8(0x410000, 0x00);
    board->queue_save_images(saver, dir.path().string());
    board->write8(0x410000, 0xFF);
    board->queue_save_images(saver, dir.path().string());
    saver.stop();
    EXPECT_FALSE(fs::exists(dir / "nvram_extra.sav"));
    EXPECT_EQ(read_file(dir / "nvram.sav").size(), 65536u);
}

// The frame loop queues saves; a disk write in progress, however slow, must
// not hold it up, also when the extra image is to be removed.
TEST_F(save_images_queued, queueing_never_waits_for_a_write_in_progress)
{
    workers_test::flag entered, release;
    bg_saver saver([&](const std::string& path, const uint8_t* bytes, std::size_t count) {
        entered.raise();
        release.wait();
        return write_file_atomically(path, bytes, count);
    });
    auto board = make_board();
    board->write8(0x410000, 0x00);
    board->queue_save_images(saver, dir.path().string());
    ASSERT_TRUE(entered.wait());

    board->write8(0x410000, 0xFF);
    auto queued = std::async(std::launch::async, [&] { board->queue_save_images(saver, dir.path().string()); });
    const bool returned = queued.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.raise();
    queued.get();
    EXPECT_TRUE(returned) << "queueing waited for the writer";
    saver.stop();
    EXPECT_FALSE(fs::exists(dir / "nvram_extra.sav"));
}

}  // namespace
