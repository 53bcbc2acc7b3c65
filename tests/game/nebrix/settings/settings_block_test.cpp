// Nebrix's settings block in the 0x400000 RAM: its checksum against an
// independent polynomial division, the getters and setters with their
// write-back (checksum, mirror, EEPROM copy), and the module's switches.

#include "nbx_board.h"

#include "core/io_board/io_board.h"
#include "game/nebrix/settings/settings_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace nbx_test;
namespace nbx = game::nbx;

// The game's checksum is the remainder of the byte string DE BD EB followed
// by the data, read as one polynomial over GF(2) with its first bit
// highest, divided by x^16 + x^12 + x^5 + 1 (no augmentation, no final
// xor): long division bit by bit.
uint16_t reference_checksum(const std::vector<uint8_t>& data)
{
    // The three seed bytes go in front of the data, so even empty data gives 24 bits and the
    // 16-bit remainder read at the end stays within the vector.
    std::vector<uint8_t> message = {0xDE, 0xBD, 0xEB};
    message.insert(message.end(), data.begin(), data.end());
    std::vector<int> bits;
    for (uint8_t b : message)
        for (int k = 7; k >= 0; --k)
            bits.push_back(b >> k & 1);
    const int divisor[17] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A set bit at i is cancelled by the divisor's 17 bits, which reach to i + 16, so the loop
    // must stop 16 bits before the end. For the one-byte input 0x42 the message has 32 bits: i
    // runs from 0 to 15, and bits 16 to 31 are left as the remainder.
    for (std::size_t i = 0; i + 16 < bits.size(); ++i)
        if (bits[i])
            for (int k = 0; k < 17; ++k)
                bits[i + std::size_t(k)] ^= divisor[k];
    uint16_t r = 0;
    for (std::size_t i = bits.size() - 16; i < bits.size(); ++i)
        r = uint16_t(r << 1 | bits[i]);
    return r;
}

TEST(nebrix_settings, the_checksum_matches_an_independent_division)
{
    std::vector<uint8_t> data(58);
    // The factor is odd, so the 58 bytes all differ and a swapped or skipped byte changes the
    // input; for example i = 7 gives 270, stored as 14.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37 + 11);
    EXPECT_EQ(nbx::settings_checksum(data.data(), data.size()), reference_checksum(data));
    const std::vector<uint8_t> zeros(58, 0), ones(58, 0xFF), one = {0x42};
    EXPECT_EQ(nbx::settings_checksum(zeros.data(), zeros.size()), reference_checksum(zeros));
    EXPECT_EQ(nbx::settings_checksum(ones.data(), ones.size()), reference_checksum(ones));
    EXPECT_EQ(nbx::settings_checksum(one.data(), one.size()), reference_checksum(one));
}

// A valid block: the tag, settings 3, 1, 5 and 0 as stored, a 40-bit value.
void put_block(corvin& board, bool valid = true)
{
    // Offsets in the block count from 0xFC80 in ram_a. The clearing takes in bytes 68 to 127, so
    // the mirror starts out as zeros and a later match shows that a setter wrote it.
    uint8_t* b = board.ram_a.data() + 0xFC80;
    std::memset(b, 0, 128);
    std::memcpy(b, "KQ4B", 4);
    // Settings 0, 1 and 2 are stored one higher than their value, so 3, 1 and 5 read back as 2, 0
    // and 4. Setting 3, in byte 14, is stored as it is.
    b[29] = 3;
    b[30] = 1;
    b[31] = 5;
    b[14] = 0;
    const uint8_t value[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    std::memcpy(b + 15, value, 5);
    for (int i = 40; i < 68; ++i)
        b[i] = uint8_t(i);
    // The sum covers bytes 10 to 67 and must be taken after they are all written. It goes low byte
    // first into bytes 8 and 9, outside its own range; for an invalid block one bit of the high
    // byte is flipped.
    const uint16_t sum = nbx::settings_checksum(b + 10, 58);
    b[8] = uint8_t(sum);
    b[9] = uint8_t((sum >> 8) ^ (valid ? 0 : 1));
}

TEST(nebrix_settings, getters_of_a_valid_block)
{
    auto board = make_board();
    put_block(*board);
    EXPECT_NE(nbx::find_settings_block(*board), nullptr);
    const int expected[] = {2, 0, 4, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(nbx::setting(*board, i), expected[i]) << i;
    // Indexes run from 0 to 3; one step past either end answers -1, the same as an unreadable
    // setting.
    EXPECT_EQ(nbx::setting(*board, 4), -1);
    EXPECT_EQ(nbx::setting(*board, -1), -1);
    EXPECT_EQ(nbx::stored_value40(*board), int64_t(0x0102030405));
    board->ram_a[0xFC80 + 31] = 6;  // stored 6 minus bias 1: setting 2 has five values
    // The sum is renewed for the changed byte, so the -1 comes from the value's range and not from
    // a block that fails its checksum.
    const uint16_t sum = nbx::settings_checksum(board->ram_a.data() + 0xFC8A, 58);
    board->ram_a[0xFC88] = uint8_t(sum);
    board->ram_a[0xFC89] = uint8_t(sum >> 8);
    EXPECT_EQ(nbx::setting(*board, 2), -1);
}

TEST(nebrix_settings, a_block_with_a_wrong_checksum_or_tag_is_not_valid)
{
    // Each pass breaks one thing only. With false, put_block spoils the checksum under a good tag;
    // with true, the checksum is right and the tag is changed afterwards, which leaves the sum
    // correct because bytes 0 to 3 are not part of it.
    for (bool tag_wrong : {false, true}) {
        auto board = make_board();
        put_block(*board, tag_wrong);
        if (tag_wrong)
            board->ram_a[0xFC80] = 'X';
        EXPECT_EQ(nbx::find_settings_block(*board), nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(nbx::setting(*board, i), -1);
        EXPECT_EQ(nbx::stored_value40(*board), -1);
        EXPECT_FALSE(nbx::set_setting(*board, 0, 1));
        EXPECT_FALSE(nbx::set_stored_value40(*board, 7));
    }
}

// After a write-back: the mirror equals bytes 8..67 and the EEPROM image
// without an I/O board (the board's window from byte 256) holds the block.
void expect_written_back(corvin& board)
{
    // The block lookup shows that the setter renewed the checksum. The mirror's 60 bytes fill the
    // block from 68 up to its end at 128, and the EEPROM copy takes all 128 bytes, mirror
    // included.
    const uint8_t* b = board.ram_a.data() + 0xFC80;
    EXPECT_NE(nbx::find_settings_block(board), nullptr);
    EXPECT_EQ(std::memcmp(b + 68, b + 8, 60), 0);
    EXPECT_EQ(std::memcmp(board.io_window.data() + 256, b, 128), 0);
}

TEST(nebrix_settings, setters_store_with_the_bias_and_write_back)
{
    auto board = make_board();
    // With either I/O board fitted the window would be the wrong place for expect_written_back to
    // look.
    ASSERT_FALSE(board->io || board->io2);
    put_block(*board);
    EXPECT_TRUE(nbx::set_setting(*board, 3, 1));
    EXPECT_EQ(board->ram_a[0xFC80 + 14], 1);
    expect_written_back(*board);
    EXPECT_TRUE(nbx::set_setting(*board, 0, 4));
    EXPECT_EQ(board->ram_a[0xFC80 + 29], 5);
    EXPECT_EQ(nbx::setting(*board, 0), 4);
    // Each pair is just outside a limit: setting 0 took 4 above but refuses 5, setting 3 took 1
    // but refuses 2, and the indexes 4 and -1 have no setting.
    const struct {
        int index, value;
    } refused[] = {{0, 5}, {0, -1}, {3, 2}, {4, 0}, {-1, 0}};
    for (const auto& r : refused)
        EXPECT_FALSE(nbx::set_setting(*board, r.index, r.value)) << r.index << " " << r.value;

    // The largest value 40 bits can hold is accepted and reads back positive in the signed 64-bit
    // result; one more, 2^40, is refused.
    EXPECT_TRUE(nbx::set_stored_value40(*board, 0xFFFFFFFFFFull));
    EXPECT_EQ(nbx::stored_value40(*board), int64_t(0xFFFFFFFFFF));
    expect_written_back(*board);
    EXPECT_FALSE(nbx::set_stored_value40(*board, uint64_t(1) << 40));
}

TEST(nebrix_settings, the_40_bit_value_is_stored_big_endian_in_bytes_15_to_19)
{
    auto board = make_board();
    put_block(*board);
    uint8_t* b = board->ram_a.data() + 0xFC80;
    // Both neighbours of the value get non-zero bytes, so a store one byte too early or too long
    // would show. They lie in the summed range, hence the new checksum, without which the setter
    // would refuse the block.
    b[14] = 1;  // setting 3, just before the value
    b[20] = 0x77;
    const uint16_t sum = nbx::settings_checksum(b + 10, 58);
    b[8] = uint8_t(sum);
    b[9] = uint8_t(sum >> 8);
    ASSERT_TRUE(nbx::set_stored_value40(*board, 0x0A0B0C0D0E));
    const std::vector<uint8_t> bytes(b + 14, b + 21);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x77}));
    EXPECT_EQ(nbx::stored_value40(*board), int64_t(0x0A0B0C0D0E));
    EXPECT_EQ(nbx::setting(*board, 3), 1);
    expect_written_back(*board);
}

TEST(nebrix_settings, with_an_io_board_the_eeprom_words_take_the_bytes_in_pairs)
{
    program p;
    p.io_board = true;
    auto board = make_board(p);
    ASSERT_TRUE(board->io);
    put_block(*board);
    // The value has to differ from the stored one, here 2 instead of 0, so that there is a change
    // to write back.
    ASSERT_TRUE(nbx::set_setting(*board, 1, 2));
    const uint8_t* b = board->ram_a.data() + 0xFC80;
    // The 128 bytes make 64 words with the even byte high: 'K' (0x4B) and 'Q' (0x51) become
    // 0x4B51.
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(board->io->eeprom[i], uint16_t(b[2 * i] << 8 | b[2 * i + 1])) << i;
    EXPECT_EQ(board->io->eeprom[0], 0x4B51);  // "KQ"
}

TEST(nebrix_settings, storing_the_value_already_there_leaves_the_eeprom_alone)
{
    auto board = make_board();
    put_block(*board);
    // The marker bytes show whether anything was written: a copy of the block would start with
    // 0x4B instead of 0x5A. The value passed next is the one put_block stored, and false here
    // means nothing changed rather than a bad block.
    std::fill(board->io_window.begin() + 256, board->io_window.begin() + 384, uint8_t(0x5A));
    EXPECT_FALSE(nbx::set_stored_value40(*board, 0x0102030405));
    for (int i = 256; i < 384; ++i)
        EXPECT_EQ(board->io_window[std::size_t(i)], 0x5A);
}

TEST(nebrix_settings, the_switches_change_the_running_state)
{
    auto board = make_board();
    game::nbx::gameplay_state& s = state(*board);
    nbx::set_fill_layer3(*board, false);
    nbx::set_patches_off(*board, false);
    nbx::set_object_capture(*board, true);
    EXPECT_FALSE(s.fill_layer3);
    EXPECT_FALSE(s.patches_off);
    EXPECT_TRUE(s.object_capture);
    // A capture under way is set up by hand, since switching off must also end the scene and drop
    // the three stored objects, not just clear the switch.
    s.capture_scene = true;
    s.capture_store.objects.resize(3);
    nbx::set_object_capture(*board, false);
    EXPECT_FALSE(s.object_capture);
    EXPECT_FALSE(s.capture_scene);
    EXPECT_TRUE(s.capture_store.objects.empty());
}

}  // namespace
