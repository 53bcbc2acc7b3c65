/*
 * Tests the reading and writing of the game's settings in a 64-word EEPROM image that can live in
 * the board's window or on either of two I/O boards. Helpers choose the place, load and fetch the
 * raw image, and work out its checksum independently of the code under test. Most tests load a
 * known image, make one call and compare the whole image afterwards, so a stray change anywhere
 * shows up. Return values and the exact text on standard error are checked as well, since a
 * refusal can be silent or reported.
 */
#include "game/kartova/settings/machine_settings.h"

#include "board_fixture.h"
#include "core/io_board/io_board.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kv = game::kv;

namespace {

// The three places the image may live.
enum class storage { window, io_board, io_board2 };

// Gives each parameter a readable test name. GoogleTest needs these to be unique and made of
// letters, digits and underscores, so a new place needs its own case here; the question mark would
// not be accepted.
std::string storage_name(const testing::TestParamInfo<storage>& info)
{
    switch (info.param) {
    case storage::window: return "window";
    case storage::io_board: return "io_board";
    case storage::io_board2: return "io_board2";
    }
    return "?";
}

// The place follows from the ROM regions: a board given code for an I/O processor keeps the image
// there, and one with neither region falls back to the window.
std::unique_ptr<corvin> board_with(storage where)
{
    corvin::regions r = board_test::tiny_regions();
    if (where == storage::io_board)
        r.ioboard.assign(0x100, 0);  // Z80 NOPs
    if (where == storage::io_board2)
        r.ioboard2.assign(0x100, 0);
    return board_test::make_board(std::move(r));
}

// Fetches the image from wherever this board keeps it, trying the I/O boards before the window.
// The window holds bytes with the high one first, from offset 256: word 17 is at 290 and 291.
kv::eeprom_settings get_image(corvin& b)
{
    if (b.io)
        return b.io->eeprom;
    if (b.io2)
        return b.io2->eeprom;
    kv::eeprom_settings w{};
    for (std::size_t k = 0; k < w.size(); ++k)
        w[k] = uint16_t(b.io_window[256 + 2 * k] << 8 | b.io_window[257 + 2 * k]);
    return w;
}

// Stores the words as they are, in the same order of places as get_image, and leaves the checksum
// to the caller; this lets tests load blank or damaged images.
void set_image(corvin& b, const kv::eeprom_settings& w)
{
    if (b.io) {
        b.io->eeprom = w;
    } else if (b.io2) {
        b.io2->eeprom = w;
    } else {
        for (std::size_t k = 0; k < w.size(); ++k) {
            b.io_window[256 + 2 * k] = uint8_t(w[k] >> 8);
            b.io_window[257 + 2 * k] = uint8_t(w[k]);
        }
    }
}

// The checksum the game expects, computed over the big-endian byte image.
uint16_t stored_crc_of(const kv::eeprom_settings& w)
{
    uint8_t bytes[128];
    for (std::size_t k = 0; k < 64; ++k) {
        bytes[2 * k] = uint8_t(w[k] >> 8);
        bytes[2 * k + 1] = uint8_t(w[k]);
    }
    // The sum covers bytes 10 to 127, which are words 5 to 63. Word 4 holds the sum itself and,
    // like the words before it, does not count, so it may have any value when this is called.
    const uint16_t crc = kv::crc16_xmodem(bytes + 10, 118);
    // The two bytes are stored swapped: a sum of 0x31C3 would be kept as 0xC331.
    return uint16_t(crc << 8 | crc >> 8);
}

// A formatted image: car colour 5, race type 1, course select 1, difficulty
// 2, monitor 4:3, link byte 0x0042, coin setting 3, country U.S.; the other
// words carry a pattern the codec must leave alone.
kv::eeprom_settings formatted()
{
    kv::eeprom_settings w{};
    // The remainder keeps the multiplier at 14 or less, so the pattern stops at 0xEEEE and never
    // gives 0xFFFF, the word a blank image is filled with.
    for (std::size_t k = 0; k < w.size(); ++k)
        w[k] = uint16_t(0x1111 * (k % 15));
    w[0] = uint16_t('D' << 8 | 'R');
    w[1] = uint16_t('V' << 8 | 'K');
    w[5] = 0xAB00;
    w[6] = 0x0042;
    w[8] = 0x0307;
    w[13] = 0x5501;
    w[16] = 0x0201;
    w[17] = 0x0501;
    // Must stay last, because a field set after it would leave the checksum out of date.
    w[4] = stored_crc_of(w);
    return w;
}

kv::eeprom_settings blank()
{
    kv::eeprom_settings w;
    w.fill(0xFFFF);
    return w;
}

class machine_settings_at : public testing::TestWithParam<storage> {};

TEST(machine_settings, crc_has_the_xmodem_check_value)
{
    const std::string check = "123456789";
    EXPECT_EQ(kv::crc16_xmodem(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
}

TEST_P(machine_settings_at, blank_image_answers_nothing_and_stays_blank)
{
    auto board = board_with(GetParam());
    set_image(*board, blank());
    // Taken after the image is loaded, so it also shows that boards with their own I/O processor
    // leave the window untouched.
    const auto window_before = board->io_window;

    // A blank image is a normal state and not an error: reads give -1 and writes give false, and
    // nothing may be printed.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(kv::read_machine_setting(*board, i), -1);
    EXPECT_EQ(kv::read_monitor_type(*board), -1);
    EXPECT_EQ(kv::read_coin_setting(*board), -1);
    EXPECT_EQ(kv::read_language(*board), -1);
    EXPECT_FALSE(kv::write_machine_setting(*board, 0, 1));
    EXPECT_FALSE(kv::set_link_player(*board, 1));
    EXPECT_FALSE(kv::set_link_mode3(*board));
    EXPECT_FALSE(kv::clear_link_mode(*board));
    EXPECT_FALSE(kv::write_monitor_type(*board, 1));
    EXPECT_FALSE(kv::write_coin_setting(*board, 0));
    EXPECT_FALSE(kv::write_language(*board, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(get_image(*board), blank());
    EXPECT_EQ(board->io_window, window_before);
}

TEST_P(machine_settings_at, write_changes_the_field_and_the_checksum_only)
{
    auto board = board_with(GetParam());
    set_image(*board, formatted());
    const auto window_before = board->io_window;

    EXPECT_EQ(kv::read_machine_setting(*board, 1), 1);
    ASSERT_TRUE(kv::write_machine_setting(*board, 1, 0));
    EXPECT_EQ(kv::read_machine_setting(*board, 1), 0);

    kv::eeprom_settings expected = formatted();
    // Two settings share this word, so a write has to merge its byte: 0x0501 becomes 0x0500, with
    // the 5 of the car colour kept.
    expected[17] = 0x0500;  // byte 35 only; byte 34 keeps the car colour
    expected[4] = stored_crc_of(expected);
    EXPECT_EQ(get_image(*board), expected);
    // Guards the comparison above: if both checksums were equal, it could not tell whether the
    // checksum had been updated.
    EXPECT_NE(expected[4], formatted()[4]);

    // The board's own copy changes exactly where the encoding changed.
    for (std::size_t i = 0; i < board->io_window.size(); ++i) {
        // Bytes 8 and 9 are the checksum word and byte 35 is the race type. With the image on an
        // I/O board, no byte of the window may differ.
        const bool changed = GetParam() == storage::window && (i == 256 + 35 || i == 256 + 8 || i == 256 + 9);
        if (!changed) {
            EXPECT_EQ(board->io_window[i], window_before[i]) << "window byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(places, machine_settings_at,
                         testing::Values(storage::window, storage::io_board, storage::io_board2), storage_name);

TEST(machine_settings, reads_a_formatted_image)
{
    auto board = board_with(storage::window);
    set_image(*board, formatted());
    EXPECT_EQ(kv::read_machine_setting(*board, 0), 5);
    EXPECT_EQ(kv::read_machine_setting(*board, 1), 1);
    EXPECT_EQ(kv::read_machine_setting(*board, 2), 1);
    EXPECT_EQ(kv::read_machine_setting(*board, 3), 2);
    EXPECT_EQ(kv::read_monitor_type(*board), 0);
    EXPECT_EQ(kv::read_coin_setting(*board), 3);
    // The stored country is 1, U.S., and it reads as language 1, English; the language has no
    // field of its own.
    EXPECT_EQ(kv::read_language(*board), 1);
}

TEST(machine_settings, writes_by_field)
{
    struct write_case {
        const char* name;
        std::function<bool(corvin&)> write;
        uint16_t country;  // word 13 before the write
        uint16_t link;     // word 6 before the write
        // Index of the one word, besides the checksum, that the write should change.
        int word;          // -1: nothing may change
        uint16_t value;
    };
    // A language is stored through the country. English keeps a U.S. setting but turns Japan, or a
    // country out of range, into 2 for Export; Japanese stores 0. The link role is the high byte
    // of word 6, so role 2 turns 0x0042 into 0x0242 and clearing it brings 0x0042 back.
    const write_case cases[] = {
        {"car colour 7", [](corvin& b) { return kv::write_machine_setting(b, 0, 7); }, 0x5501, 0x0042, 17, 0x0701},
        {"course select 3", [](corvin& b) { return kv::write_machine_setting(b, 2, 3); }, 0x5501, 0x0042, 16, 0x0203},
        {"difficulty 0", [](corvin& b) { return kv::write_machine_setting(b, 3, 0); }, 0x5501, 0x0042, 16, 0x0001},
        {"same race type", [](corvin& b) { return kv::write_machine_setting(b, 1, 1); }, 0x5501, 0x0042, -1, 0},
        {"slave", [](corvin& b) { return kv::set_link_player(b, 2); }, 0x5501, 0x0042, 6, 0x0242},
        {"role 3", [](corvin& b) { return kv::set_link_mode3(b); }, 0x5501, 0x0042, 6, 0x0342},
        {"clear unlinked", [](corvin& b) { return kv::clear_link_mode(b); }, 0x5501, 0x0042, -1, 0},
        {"clear slave", [](corvin& b) { return kv::clear_link_mode(b); }, 0x5501, 0x0242, 6, 0x0042},
        {"16:9", [](corvin& b) { return kv::write_monitor_type(b, 1); }, 0x5501, 0x0042, 5, 0xAB01},
        {"same 4:3", [](corvin& b) { return kv::write_monitor_type(b, 0); }, 0x5501, 0x0042, -1, 0},
        {"U.S. stays English", [](corvin& b) { return kv::write_language(b, 1); }, 0x5501, 0x0042, -1, 0},
        {"U.S. to Japanese", [](corvin& b) { return kv::write_language(b, 0); }, 0x5501, 0x0042, 13, 0x5500},
        {"Japan to English is Export", [](corvin& b) { return kv::write_language(b, 1); }, 0x5500, 0x0042, 13, 0x5502},
        {"bad country to Japanese", [](corvin& b) { return kv::write_language(b, 0); }, 0x5505, 0x0042, 13, 0x5500},
        {"bad country to English", [](corvin& b) { return kv::write_language(b, 1); }, 0x5505, 0x0042, 13, 0x5502},
    };
    // Each case writes its whole image first.
    auto board = board_with(storage::window);
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::eeprom_settings before = formatted();
        before[13] = c.country;
        before[6] = c.link;
        // The country and link words have just been replaced, so the sum is worked out again to
        // start each case from a consistent image.
        before[4] = stored_crc_of(before);
        set_image(*board, before);

        // The result says whether the image changed, not whether the request was valid: writing
        // the value already stored gives false.
        EXPECT_EQ(c.write(*board), c.word >= 0);
        kv::eeprom_settings expected = before;
        if (c.word >= 0) {
            expected[std::size_t(c.word)] = c.value;
            expected[4] = stored_crc_of(expected);
        }
        EXPECT_EQ(get_image(*board), expected);
    }
}

// A write that finds its value already stored returns before the checksum is touched, so it does
// not repair a wrong one as a side effect.
TEST(machine_settings, unchanged_value_leaves_a_wrong_checksum_alone)
{
    auto board = board_with(storage::io_board);
    kv::eeprom_settings image = formatted();
    image[4] = 0x1234;
    set_image(*board, image);
    EXPECT_FALSE(kv::write_machine_setting(*board, 0, 5));
    EXPECT_EQ(get_image(*board), image);
}

TEST(machine_settings, bad_arguments_print_and_change_nothing)
{
    struct bad_case {
        std::function<bool(corvin&)> write;
        const char* message;
    };
    // The setting number is printed as an unsigned 64-bit value, which is why -1 appears as
    // 18446744073709551615, while the value -1 is printed with its sign. The bad values 8 and 27
    // lie just past the highest accepted ones, 7 and 26.
    const bad_case cases[] = {
        {[](corvin& b) { return kv::write_machine_setting(b, 4, 0); }, "KV: invalid machine setting 4\n"},
        {[](corvin& b) { return kv::write_machine_setting(b, -1, 0); },
         "KV: invalid machine setting 18446744073709551615\n"},
        {[](corvin& b) { return kv::write_machine_setting(b, 0, 8); }, "KV: invalid value 8 for machine setting 0\n"},
        {[](corvin& b) { return kv::write_machine_setting(b, 3, -1); },
         "KV: invalid value -1 for machine setting 3\n"},
        {[](corvin& b) { return kv::set_link_player(b, 3); }, "KV: link player must be 1 (master) or 2 (slave)\n"},
        {[](corvin& b) { return kv::write_monitor_type(b, 2); },
         "KV: invalid monitor type 2; expected 0 (4:3) or 1 (16:9)\n"},
        {[](corvin& b) { return kv::write_coin_setting(b, 27); },
         "KV: invalid coin setting 27; expected 0 through 26\n"},
        {[](corvin& b) { return kv::write_language(b, 2); },
         "KV: invalid language 2; expected 0 (Japanese) or 1 (English)\n"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new board for each case keeps a wrongly accepted write from affecting the next one.
        auto board = board_with(storage::window);
        set_image(*board, formatted());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.write(*board));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(get_image(*board), formatted());
    }
    auto board = board_with(storage::window);
    testing::internal::CaptureStderr();
    // No image was loaded on this board, yet the bad number is still reported, unlike the silent
    // -1 for a valid setting on a blank image.
    EXPECT_EQ(kv::read_machine_setting(*board, 7), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KV: invalid machine setting 7\n");
}

TEST(machine_settings, stored_values_out_of_range_read_as_minus_one)
{
    struct stored_case {
        int word;
        uint16_t value;
        std::function<int(corvin&)> read;
        const char* message;
    };
    // The byte numbers in the first two messages are hexadecimal: the high byte of word 17 is byte
    // 34, or 0x22, and the low byte of word 16 is byte 33, or 0x21. Each value is one past the
    // highest allowed, apart from the country 5.
    const stored_case cases[] = {
        {17, 0x0901, [](corvin& b) { return kv::read_machine_setting(b, 0); },
         "KV: invalid machine setting at EEPROM byte 22: 9\n"},
        {16, 0x0204, [](corvin& b) { return kv::read_machine_setting(b, 2); },
         "KV: invalid machine setting at EEPROM byte 21: 4\n"},
        {5, 0xAB02, [](corvin& b) { return kv::read_monitor_type(b); },
         "KV: invalid EEPROM monitor type 2; expected 4:3 or 16:9\n"},
        {8, 0x1B07, [](corvin& b) { return kv::read_coin_setting(b); }, "KV: invalid EEPROM coin setting 27\n"},
        {13, 0x5505, [](corvin& b) { return kv::read_language(b); },
         "KV: invalid EEPROM country 5; expected Japan, U.S. or Export\n"},
    };
    auto board = board_with(storage::window);
    for (const stored_case& c : cases) {
        SCOPED_TRACE(c.message);
        kv::eeprom_settings image = formatted();
        // The checksum is left as it was and no longer matches, yet the expected message is about
        // the value alone, so a read does not depend on the checksum.
        image[std::size_t(c.word)] = c.value;
        set_image(*board, image);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.read(*board), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST(machine_settings, coin_setting_copies_the_coinage_entry_from_the_program)
{
    auto board = board_with(storage::window);
    set_image(*board, formatted());
    std::vector<uint8_t>& program = board->roms.maincpu;
    // Ends the program exactly after the four bytes at 0xFC698C, the entry for setting 26, so
    // reading even one byte more would go past the end.
    program.resize(0xFC6990);
    const uint8_t entry[4] = {0xE0, 0xE1, 0xE2, 0xE3};
    std::copy(entry, entry + 4, program.begin() + 0xFC698C);

    ASSERT_TRUE(kv::write_coin_setting(*board, 26));
    kv::eeprom_settings expected = formatted();
    // The setting, 26 or 0x1A, goes into byte 16, followed by the entry's bytes in the order E0,
    // E2, E3, E1. The last one takes just the high byte of word 10, whose low byte has to survive.
    expected[8] = 0x1AE0;
    expected[9] = 0xE2E3;
    expected[10] = uint16_t(0xE100 | (expected[10] & 0xFF));
    expected[4] = stored_crc_of(expected);
    EXPECT_EQ(get_image(*board), expected);
    EXPECT_EQ(kv::read_coin_setting(*board), 26);
    EXPECT_FALSE(kv::write_coin_setting(*board, 26));  // already there

    // One byte shorter, so the entry is cut off. Setting 26 is already stored, but the message is
    // still expected: the table is checked before the values are compared, and the image stays as
    // it was.
    program.resize(0xFC698F);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kv::write_coin_setting(*board, 26));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KV: coinage table is missing from the program ROM\n");
    EXPECT_EQ(get_image(*board), expected);
}

}  // namespace
