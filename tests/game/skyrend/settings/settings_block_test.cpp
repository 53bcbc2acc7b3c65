// Skyrend's settings block in backup RAM and the cabinet EEPROM: validity,
// the machine settings, the write counter, the 48-bit value, the pair
// setting and the factory block. The check word is computed here as
// CRC-16/XMODEM (the usual byte-wise loop, initial value 0), which the
// game's register form equals when the register's first three bytes lead the
// message and its last two data bytes are XORed on:
//   game(0x000DEB00, d0..d57) = xmodem([0x00, 0x0D, 0xEB, d0..d55]) ^ (d56 << 8 | d57).

#include "core/io_board/io_board.h"
#include "game/skyrend/settings/settings_block.h"
#include "sky_board.h"

#include <gtest/gtest.h>

namespace {

using namespace sky_test;
using game::skyrend::settings_bytes;

uint16_t xmodem(uint16_t crc, const uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= uint16_t(bytes[i] << 8);
        for (int k = 0; k < 8; ++k)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint16_t reference_check(const settings_bytes& b)
{
    std::vector<uint8_t> m{0x00, 0x0D, 0xEB};
    m.insert(m.end(), b.begin() + 10, b.begin() + 66);
    return uint16_t(xmodem(0, m.data(), m.size()) ^ (b[66] << 8 | b[67]));
}

settings_bytes make_block(uint32_t counter = 5)
{
    settings_bytes b{};
    const char tag[] = "KQ4BF0";
    std::copy(tag, tag + 6, b.begin());
    for (int k = 0; k < 4; ++k)
        b[std::size_t(10 + k)] = uint8_t(counter >> (8 * k));
    for (std::size_t i = 14; i < 68; ++i)
        b[i] = uint8_t(i * 7);
    const uint8_t settings[7] = {3, 1, 12, 0, 5, 6, 16};  // bytes 23..29
    std::copy(settings, settings + 7, b.begin() + 23);
    b[36] = 1;
    b[37] = 2;
    const uint16_t check = reference_check(b);
    b[8] = uint8_t(check);
    b[9] = uint8_t(check >> 8);
    std::copy_n(b.begin() + 8, 60, b.begin() + 68);
    return b;
}

struct skyrend_settings : ::testing::Test {
    std::unique_ptr<corvin> board = make_board();

    void put_ram(const settings_bytes& b) { std::copy(b.begin(), b.end(), board->ram_a.begin() + 0xF800); }
    void put_eeprom(const settings_bytes& b)
    {
        // No I/O board: the window holds each word high byte first.
        for (std::size_t i = 0; i < 64; ++i) {
            board->io_window[256 + 2 * i] = b[2 * i + 1];
            board->io_window[257 + 2 * i] = b[2 * i];
        }
    }
    settings_bytes ram() { return game::skyrend::ram_block(*board); }
    uint32_t counter() { const settings_bytes b = ram(); return uint32_t(b[10] | b[11] << 8 | b[12] << 16 | b[13] << 24); }
};

TEST_F(skyrend_settings, check_word_matches_the_reference_crc)
{
    settings_bytes b = make_block();
    EXPECT_EQ(game::skyrend::settings_checksum(b.data() + 10), uint16_t(b[8] | b[9] << 8));
    EXPECT_TRUE(game::skyrend::settings_valid(b));
    b[40] ^= 1;
    EXPECT_FALSE(game::skyrend::settings_valid(b));
}

TEST_F(skyrend_settings, settings_read_from_a_valid_block_only)
{
    put_ram(make_block());
    // Table order: difficulty 23, game time 29, then 25..28, sound 24.
    const int expected[7] = {3, 16, 12, 0, 5, 6, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(game::skyrend::setting(*board, i), expected[i]) << i;
    EXPECT_EQ(game::skyrend::setting(*board, 7), -1);
    EXPECT_EQ(game::skyrend::setting(*board, -1), -1);

    // Tag right, check word wrong.
    settings_bytes bad = make_block();
    bad[8] ^= 0xFF;
    put_ram(bad);
    EXPECT_EQ(game::skyrend::setting(*board, 0), -1);
    const int values[7] = {0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(game::skyrend::set_settings(*board, values));
    EXPECT_EQ(ram(), bad);
}

TEST_F(skyrend_settings, set_settings_stores_counts_mirrors_and_copies_to_the_eeprom)
{
    put_ram(make_block());
    int values[7] = {7, 17, 12, 11, 10, 9, 1};
    EXPECT_FALSE(game::skyrend::set_settings(*board, values));  // 17 game times: 0..16
    EXPECT_EQ(counter(), 5u);
    values[1] = 16;
    ASSERT_TRUE(game::skyrend::set_settings(*board, values));
    const settings_bytes b = ram();
    const uint8_t stored[7] = {7, 1, 12, 11, 10, 9, 16};  // bytes 23..29
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(b[std::size_t(23 + k)], stored[k]) << k;
    EXPECT_EQ(counter(), 6u);
    EXPECT_EQ(uint16_t(b[8] | b[9] << 8), reference_check(b));
    EXPECT_TRUE(std::equal(b.begin() + 8, b.begin() + 68, b.begin() + 68));
    EXPECT_EQ(game::skyrend::eeprom_block(*board), b);
    EXPECT_EQ(board->io_window[256 + 2 * 4], b[9]);  // word 4: the check word, high byte first
    EXPECT_EQ(board->io_window[257 + 2 * 4], b[8]);
}

TEST_F(skyrend_settings, write_counter_stops_after_10000)
{
    put_ram(make_block(9999));
    const int values[7] = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(game::skyrend::set_settings(*board, values));
    EXPECT_EQ(counter(), 10000u);
    const settings_bytes before = ram();
    EXPECT_FALSE(game::skyrend::set_settings(*board, values));
    EXPECT_EQ(ram(), before);
}

TEST_F(skyrend_settings, value48_rules)
{
    const struct {
        uint64_t value;
        bool valid;
    } cases[] = {{0x000001010100, false}, {0x000101010019, true}, {0x00010101001A, false},
                 {0x000101000019, false}, {0x1000101010019, false}, {0xFF0101010000, true}};
    for (const auto& c : cases)
        EXPECT_EQ(game::skyrend::value48_valid(c.value), c.valid) << std::hex << c.value;
    EXPECT_EQ(game::skyrend::mark_value48(0x4000), 0x8019u);
    EXPECT_EQ(game::skyrend::mark_value48(0x12345678C0FF), 0x1234567880 << 8 | 0x19);
}

TEST_F(skyrend_settings, value48_is_stored_once)
{
    settings_bytes b = make_block();
    put_ram(b);
    EXPECT_EQ(game::skyrend::stored_value48(*board), -1);  // bytes 14.. of the test block are not well formed
    EXPECT_FALSE(game::skyrend::set_stored_value48(*board, 0x000001010100));
    ASSERT_TRUE(game::skyrend::set_stored_value48(*board, 0x000101010019));
    EXPECT_EQ(game::skyrend::stored_value48(*board), 0x000101010019);
    EXPECT_EQ(ram()[14], 0x19);
    EXPECT_EQ(ram()[18], 0x01);
    EXPECT_FALSE(game::skyrend::set_stored_value48(*board, 0x000101010019));  // already stored
    EXPECT_EQ(counter(), 6u);
}

TEST_F(skyrend_settings, pair_setting_from_the_first_valid_block)
{
    const struct {
        uint8_t on, choice;
        int answer;
    } cases[] = {{1, 3, -2}, {0, 7, 0}, {1, 2, 2}, {1, 1, 1}, {2, 1, -2}};
    for (const auto& c : cases) {
        settings_bytes b = make_block();
        b[36] = c.on;
        b[37] = c.choice;
        const uint16_t check = reference_check(b);
        b[8] = uint8_t(check);
        b[9] = uint8_t(check >> 8);
        put_ram(b);
        EXPECT_EQ(game::skyrend::pair_setting(*board), c.answer) << int(c.on) << int(c.choice);
    }
    // Without a valid RAM block the EEPROM's copy answers; without both, -1.
    settings_bytes bad{};
    put_ram(bad);
    EXPECT_EQ(game::skyrend::pair_setting(*board), -1);
    put_eeprom(make_block());
    EXPECT_EQ(game::skyrend::pair_setting(*board), 2);
}

TEST_F(skyrend_settings, set_pair_setting_changes_only_what_differs)
{
    put_ram(make_block());  // on, choice 2
    EXPECT_FALSE(game::skyrend::set_pair_setting(*board, 3));
    EXPECT_FALSE(game::skyrend::set_pair_setting(*board, 2));
    EXPECT_TRUE(game::skyrend::set_pair_setting(*board, 1));
    EXPECT_EQ(game::skyrend::pair_setting(*board), 1);
    EXPECT_TRUE(game::skyrend::set_pair_setting(*board, 0));
    EXPECT_EQ(game::skyrend::pair_setting(*board), 0);
    EXPECT_EQ(ram()[37], 1);  // the choice is kept
    EXPECT_FALSE(game::skyrend::set_pair_setting(*board, 0));
    EXPECT_EQ(counter(), 7u);

    // From the EEPROM's block when the RAM's is not valid; both are written.
    board = make_board();
    put_eeprom(make_block());
    EXPECT_TRUE(game::skyrend::set_pair_setting(*board, 0));
    EXPECT_TRUE(game::skyrend::settings_valid(ram()));
    EXPECT_EQ(ram(), game::skyrend::eeprom_block(*board));
    EXPECT_EQ(game::skyrend::pair_setting(*board), 0);
}

TEST(skyrend_default_block, factory_block_from_the_program_image)
{
    program p;
    const settings_bytes image = make_block(77);
    std::copy_n(image.begin(), 68, p.image.begin() + 0x3DAB4);
    auto board = make_board(p);
    const std::vector<uint8_t> block = game::skyrend::default_settings_block(*board);
    ASSERT_EQ(block.size(), 128u);
    settings_bytes b{};
    std::copy(block.begin(), block.end(), b.begin());
    EXPECT_EQ(b[23], 0);
    EXPECT_EQ(b[10], 1);
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(b[29], image[29]);
    EXPECT_TRUE(game::skyrend::settings_valid(b));
    EXPECT_TRUE(std::equal(b.begin() + 8, b.begin() + 68, b.begin() + 68));

    program untagged;
    EXPECT_TRUE(game::skyrend::default_settings_block(*make_board(untagged)).empty());
    board->roms.maincpu.resize(0x3DAF8);  // the block's last byte is the image's last
    EXPECT_EQ(game::skyrend::default_settings_block(*board).size(), 128u);
    board->roms.maincpu.resize(0x3DAF7);
    EXPECT_TRUE(game::skyrend::default_settings_block(*board).empty());

    // A program loaded one byte short of the block: the board pads the
    // image with 0xFF, but the padding is not the program's.
    for (const std::size_t loaded : {std::size_t(0x3DAF7), std::size_t(0x3DAF8)}) {
        program shorter;
        std::copy_n(image.begin(), 68, shorter.image.begin() + 0x3DAB4);
        shorter.image.resize(loaded);
        const std::vector<uint8_t> b = game::skyrend::default_settings_block(*make_board(shorter));
        EXPECT_EQ(b.size(), loaded == 0x3DAF8 ? 128u : 0u) << std::hex << loaded;
    }
}

// With an I/O board of either kind the block lives in its EEPROM's 64
// words, block byte 2i in the low byte of word i.
TEST(skyrend_settings_io_board, eeprom_words_take_the_even_byte_low)
{
    for (const bool advanced : {false, true}) {
        corvin::regions r = board_test::program_regions("skyrend", program{});
        (advanced ? r.ioboard2 : r.ioboard).assign(0x10000, 0xFF);
        auto board = std::make_unique<corvin>(std::move(r));
        board->run_hook = [](int) {};
        board->reset();
        eeprom_93c46::cells& words = advanced ? board->io2->eeprom : board->io->eeprom;
        const settings_bytes b = make_block();
        for (std::size_t i = 0; i < 64; ++i)
            words[i] = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
        EXPECT_EQ(words[0], 0x514B) << "'K' low, 'Q' high";
        EXPECT_EQ(game::skyrend::eeprom_block(*board), b) << advanced;
        EXPECT_EQ(game::skyrend::pair_setting(*board), 2) << "read from the EEPROM's copy";
        ASSERT_TRUE(game::skyrend::set_pair_setting(*board, 1)) << advanced;
        const settings_bytes written = game::skyrend::ram_block(*board);
        EXPECT_EQ(written[37], 1);
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_EQ(words[i], uint16_t(written[2 * i] | written[2 * i + 1] << 8)) << advanced << " word " << i;
    }
}

}  // namespace
