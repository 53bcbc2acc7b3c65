// Brawlka's machine settings in the EEPROM image, in the board's I/O window
// and on a fitted I/O board, with the check word compared against a CRC-16
// computed here by long division.

#include "bk_board.h"
#include "board_fixture.h"
#include "core/io_board/io_board.h"
#include "game/brawlka/tools/machine_settings.h"

#include <gtest/gtest.h>

namespace {

using namespace game::bk;
using words = std::array<uint16_t, 64>;

// CRC-16 with polynomial 0x1021 and initial value 0 by long division of the
// message, followed by 16 zero bits, by the 17-bit polynomial 0x11021.
uint16_t long_division_crc(const std::vector<uint8_t>& message)
{
    std::vector<int> bits;
    for (uint8_t byte : message)
        for (int b = 7; b >= 0; --b)
            bits.push_back((byte >> b) & 1);
    bits.insert(bits.end(), 16, 0);
    const int poly[17] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (std::size_t i = 0; i + 16 < bits.size(); ++i)
        if (bits[i])
            for (int k = 0; k < 17; ++k)
                bits[i + std::size_t(k)] ^= poly[k];
    uint16_t r = 0;
    for (std::size_t i = bits.size() - 16; i < bits.size(); ++i)
        r = uint16_t(r << 1 | bits[i]);
    return r;
}

// The check word as the game keeps it: over words 8..63, high byte first,
// stored low byte first.
uint16_t expected_check(const words& w)
{
    std::vector<uint8_t> message;
    for (std::size_t k = 8; k < 64; ++k) {
        message.push_back(uint8_t(w[k] >> 8));
        message.push_back(uint8_t(w[k]));
    }
    const uint16_t crc = long_division_crc(message);
    return uint16_t((crc & 0xFF) << 8 | crc >> 8);
}

TEST(bk_crc16, long_division_gives_the_published_check_value)
{
    // CRC-16/XMODEM of "123456789" is 0x31C3.
    EXPECT_EQ(long_division_crc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x31C3);
}

class bk_settings : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        b = bk_test::make_bk_board(GetParam());
        words w{};
        w[0] = 'D' << 8 | 'R';
        w[1] = 'V' << 8 | 'K';
        for (std::size_t k = 5; k < 64; ++k)
            w[k] = uint16_t(0x0101 * k);
        w[16] = 0x0900;
        w[24] = 0x0304;
        store(w);
    }
    // Where the board keeps the image: the I/O board, else the window.
    words image()
    {
        if (board().io)
            return board().io->eeprom;
        words w{};
        for (std::size_t k = 0; k < 64; ++k)
            w[k] = uint16_t(board().io_window[256 + 2 * k] << 8 | board().io_window[257 + 2 * k]);
        return w;
    }
    void store(const words& w)
    {
        if (board().io) {
            board().io->eeprom = w;
            return;
        }
        for (std::size_t k = 0; k < 64; ++k) {
            board().io_window[256 + 2 * k] = uint8_t(w[k] >> 8);
            board().io_window[257 + 2 * k] = uint8_t(w[k]);
        }
    }
    corvin& board() { return *b.board; }
    bk_test::bk_board b;
};

INSTANTIATE_TEST_SUITE_P(where, bk_settings, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "io_board" : "io_window"; });

TEST_P(bk_settings, reads_clamp_each_setting_to_its_range)
{
    ASSERT_EQ(board().io != nullptr, GetParam());
    const struct {
        int index;
        int value;
    } cases[] = {
        {0, 3},   // word 24 high byte 3
        {1, 4},   // word 24 low byte 4
        {2, 3},   // word 16 high byte 9, clamped to 0..3
        {3, 1},   // word 29 high byte 0x1D, clamped to 0..1
        {4, 1},   // word 27 low byte 0x1B
        {5, 1},   // word 13 low byte 0x0D
        {6, -1},  // no such setting
        {-1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_machine_setting(board(), c.index), c.value) << c.index;
    EXPECT_EQ(read_eeprom_pair(board()), 0x080A);
}

TEST_P(bk_settings, writes_clamp_renew_the_check_and_change_only_what_they_name)
{
    const words before = image();
    EXPECT_TRUE(write_machine_setting(board(), 0, 7));
    words after = image();
    EXPECT_EQ(after[24], 0x0504) << "7 clamped to 5 in the high byte";
    EXPECT_EQ(after[4], expected_check(after));
    for (std::size_t k = 0; k < 64; ++k) {
        if (k != 24 && k != 4) {
            EXPECT_EQ(after[k], before[k]) << k;
        }
    }
    EXPECT_FALSE(write_machine_setting(board(), 0, 5)) << "already 5";
    EXPECT_FALSE(write_machine_setting(board(), 6, 1));

    EXPECT_TRUE(write_machine_setting(board(), 4, -3));
    EXPECT_EQ(image()[27] & 0xFF, 0);
    EXPECT_TRUE(write_eeprom_pair(board(), 0x1234));
    after = image();
    EXPECT_EQ(after[8], 0x1208);
    EXPECT_EQ(after[10], 0x340A);
    EXPECT_EQ(after[4], expected_check(after));
    EXPECT_EQ(read_eeprom_pair(board()), 0x1234);
    EXPECT_FALSE(write_eeprom_pair(board(), 0x1234));
}

TEST_P(bk_settings, an_unformatted_image_is_neither_read_nor_written)
{
    words w = image();
    w[1] = 'V' << 8 | 'X';
    store(w);
    EXPECT_EQ(read_machine_setting(board(), 0), -1);
    EXPECT_EQ(read_eeprom_pair(board()), -1);
    EXPECT_FALSE(write_machine_setting(board(), 0, 2));
    EXPECT_FALSE(write_eeprom_pair(board(), 1));
    EXPECT_EQ(image(), w);
}

TEST(bk_settings_other_game, a_board_running_another_game_keeps_its_eeprom)
{
    std::unique_ptr<corvin> other = board_test::make_board(board_test::game8);
    other->io_window[256] = 'D';
    other->io_window[257] = 'R';
    other->io_window[258] = 'V';
    other->io_window[259] = 'K';
    const auto window = other->io_window;
    EXPECT_EQ(read_machine_setting(*other, 0), -1);
    EXPECT_EQ(read_eeprom_pair(*other), -1);
    EXPECT_FALSE(write_machine_setting(*other, 0, 3));
    EXPECT_FALSE(write_eeprom_pair(*other, 0x0102));
    EXPECT_EQ(other->io_window, window);
}

}  // namespace
