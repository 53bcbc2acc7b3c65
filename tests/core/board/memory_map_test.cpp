// The board's address decoder and the V60 bus operations built on it: byte
// lanes, odd addresses, ROM windows, open bus, the I/O-space rules, the
// tile, palette and list memories, the link window and the game's bus hooks.

#include "board_fixture.h"
#include "core/link/link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace board_test;

// Gives each test a board of its own, so contents, marks and counters left by one test cannot
// reach the next. Members initialise in declaration order, so `board` has to stay above `b`, which
// is bound to the object it owns.
class memory_map : public ::testing::Test {
protected:
    std::unique_ptr<corvin> board = make_board();
    corvin& b = *board;
};

// ---------------------------------------------------------------------------
// Read/write memories and their byte lanes
// ---------------------------------------------------------------------------

struct ram_case {
    // Becomes the test's name suffix, so it has to be unique within the list and hold only
    // letters, digits and underscores.
    const char* name;
    uint32_t first;  // first and last word address of the memory
    // Address of the last word, not of the last byte: the memory ends at last + 1.
    uint32_t last;
};

// WithParamInterface is used rather than TestWithParam because memory_map already derives from
// ::testing::Test, and a second Test base would be ambiguous.
class ram_lanes : public memory_map, public ::testing::WithParamInterface<ram_case> {};

// Checks one memory through all three access widths. Later expectations build on the bytes left by
// earlier writes, so the order of the steps matters.
TEST_P(ram_lanes, bytes_words_and_long_words_land_little_endian)
{
    // Testing both ends catches a decoded range that starts too late or stops too early.
    for (uint32_t a : {GetParam().first, GetParam().last}) {
        SCOPED_TRACE(::testing::Message() << std::hex << a);
        b.write16(a, 0x1234);
        EXPECT_EQ(b.read16(a), 0x1234);
        EXPECT_EQ(b.read8(a), 0x34);  // the even byte is the low byte
        EXPECT_EQ(b.read8(a + 1), 0x12);

        // Each byte write has to leave the other lane alone: 0x1234 becomes 0x12AB, then 0xCDAB.
        b.write8(a, 0xAB);  // low lane only
        EXPECT_EQ(b.read16(a), 0x12AB);
        b.write8(a + 1, 0xCD);  // high lane only
        EXPECT_EQ(b.read16(a), 0xCDAB);
    }
    // Long words are tried at the first address only, since at the last word the upper half would
    // fall outside the memory.
    const uint32_t a = GetParam().first;
    b.write32(a, 0x89ABCDEF);
    EXPECT_EQ(b.read16(a), 0xCDEF);
    EXPECT_EQ(b.read16(a + 2), 0x89AB);
    EXPECT_EQ(b.read32(a), 0x89ABCDEFu);
    // A word at an odd address: the high byte of one word and the low byte
    // of the next.
    EXPECT_EQ(b.read16(a + 1), 0xABCD);
    // The four bytes are EF CD AB 89 before this write. It puts 66 at a + 1 and 55 at a + 2,
    // giving EF 66 55 89, so both neighbouring bytes must survive.
    b.write16(a + 1, 0x5566);
    EXPECT_EQ(b.read32(a), 0x895566EFu);
    EXPECT_EQ(b.read8(a + 1), 0x66);
    EXPECT_EQ(b.read8(a + 2), 0x55);
}

INSTANTIATE_TEST_SUITE_P(memories, ram_lanes,
                         ::testing::Values(ram_case{"ram_a", 0x400000, 0x40FFFE}, ram_case{"ram_b", 0x410000, 0x411FFE},
                                           ram_case{"work_ram", 0x500000, 0x53FFFE},
                                           ram_case{"list_bank_0", 0x600000, 0x60FFFE},
                                           ram_case{"list_bank_1", 0x610000, 0x61FFFE},
                                           ram_case{"tile_ram", 0x700000, 0x70FFFE},
                                           ram_case{"char_ram", 0x780000, 0x7FFFFE},
                                           ram_case{"palette_ram", 0x900000, 0x903FFE},
                                           ram_case{"colour_ram", 0x910000, 0x91BFFE}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two RAMs at 0x400000 and 0x410000 power up as all ones, the other memories sampled here as
// zeros. All ones is also what open bus reads, so it is the ram_lanes tests that show these two
// addresses are backed by storage.
TEST_F(memory_map, memories_start_with_their_power_on_contents)
{
    EXPECT_EQ(b.read16(0x400000), 0xFFFF);
    EXPECT_EQ(b.read16(0x411FFE), 0xFFFF);
    EXPECT_EQ(b.read16(0x500000), 0x0000);
    EXPECT_EQ(b.read16(0x610000), 0x0000);
    EXPECT_EQ(b.read16(0x903FFE), 0x0000);
}

// Ties bus addresses to the members that other tests access directly. ram_a, ram_b and work_ram
// are indexed by byte, list_banks and colour_ram by word: 0x610006 is word 3 of bank 1, and
// 0x91BFFE is word 0xBFFE / 2 = 0x5FFF.
TEST_F(memory_map, memories_are_stored_where_their_members_say)
{
    b.write16(0x400002, 0xBEEF);
    b.write16(0x410004, 0x1122);
    b.write16(0x53FFFE, 0x3344);
    b.write16(0x610006, 0x5566);
    b.write16(0x91BFFE, 0x7788);
    EXPECT_EQ(b.ram_a[2], 0xEF);
    EXPECT_EQ(b.ram_a[3], 0xBE);
    EXPECT_EQ(b.ram_b[4], 0x22);
    EXPECT_EQ(b.work_ram[0x3FFFF], 0x33);
    EXPECT_EQ(b.list_banks[1][3], 0x5566);
    EXPECT_EQ(b.colour_ram[0x5FFF], 0x7788);
}

// ---------------------------------------------------------------------------
// Program ROM windows
// ---------------------------------------------------------------------------

class rom_windows : public ::testing::Test {
protected:
    // A 24 MiB image whose every word holds bits 1-16 of its own offset, and
    // whose bank area words hold the bank number in the high byte.
    static corvin::regions image()
    {
        corvin::regions r = tiny_regions();
        // 24 MiB is 16 MiB of directly numbered image plus eight banks of 1 MiB.
        r.maincpu.assign(0x1800000, 0);
        for (uint32_t o = 0; o < r.maincpu.size(); o += 2) {
            // Half the offset, cut to 16 bits, repeats every 0x20000 bytes, so all banks would
            // look alike without their number in the high byte. Offset 0x1200246 holds 0x0223:
            // bank 2, and 0x23 from the low byte of 0x900123.
            const uint16_t w = o >= 0x1000000 ? uint16_t(((o - 0x1000000) >> 20) << 8 | ((o >> 1) & 0xFF))
                                              : uint16_t(o >> 1);
            // Stored low byte first, the order in which the bus assembles a word.
            r.maincpu[o] = uint8_t(w);
            r.maincpu[o + 1] = uint8_t(w >> 8);
        }
        return r;
    }
    std::unique_ptr<corvin> board = make_board(image());
    corvin& b = *board;
};

TEST_F(rom_windows, fixed_windows_read_the_image_at_the_same_offset)
{
    // The addresses are the first and last words of three windows. The gap from 0x100000 to
    // 0x1FFFFF is the banked window, tested separately.
    for (uint32_t a : {0x000000u, 0x0FFFFEu, 0x200000u, 0x3FFFFEu, 0xF80000u, 0xFFFFFEu})
        EXPECT_EQ(b.read16(a), uint16_t(a >> 1)) << std::hex << a;
}

TEST_F(rom_windows, bank_register_selects_a_megabyte_above_16_mib)
{
    // Before any write to the register the window shows bank 0, which begins 16 MiB into the
    // image.
    EXPECT_EQ(b.rom_bank, 0x1000000u);
    EXPECT_EQ(b.read16(0x100000) >> 8, 0);
    // The rows run in order on one board. A row whose low nibble is not 1 expects the bank
    // selected by the row before it, so rows cannot be moved freely. For 0x71 the bank is (0x71 >>
    // 4) & 7 = 7, at 0x1000000 + 7 * 0x100000 = 0x1700000.
    struct {
        uint8_t value;
        uint32_t bank;
    } const cases[] = {
        {0x21, 0x1200000},  // low nibble 1 selects bank (value >> 4) & 7
        {0x20, 0x1200000},  // other low nibbles are ignored
        {0x71, 0x1700000},
        {0x09, 0x1700000},  // the whole low nibble is the command, not its low three bits
        {0x19, 0x1700000},
        {0xF1, 0x1700000},  // bit 7 is not part of the bank number
        {0x01, 0x1000000},
        {0x12, 0x1000000},
    };
    for (const auto& c : cases) {
        b.write8(0xE00004, c.value);
        EXPECT_EQ(b.rom_bank, c.bank) << std::hex << int(c.value);
        // Reads through the window as well as checking the member, so a register that changes
        // without moving the window fails. With bank 7 the word at offset 0x246 is 0x0723.
        EXPECT_EQ(b.read16(0x100000 + 0x246) >> 8, (c.bank - 0x1000000) >> 20);
        EXPECT_EQ(b.read16(0x100000 + 0x246) & 0xFF, ((c.bank + 0x246) >> 1) & 0xFF);
    }
    // The high lane alone does not reach the register.
    b.write16(0xE00004, 0x0031);
    // The word write carries 0x31 in its low lane and so selects bank 3. The byte write that
    // follows would select bank 5 if the odd address reached the register.
    EXPECT_EQ(b.rom_bank, 0x1300000u);
    b.write8(0xE00005, 0x51);
    EXPECT_EQ(b.rom_bank, 0x1300000u);
}

TEST_F(rom_windows, writes_to_rom_are_ignored)
{
    b.write16(0x000010, 0xDEAD);
    b.write8(0x200011, 0x55);
    b.write32(0xF80020, 0xFFFFFFFF);
    // The image pattern makes the expected word half the address, 0x10 >> 1 = 8, so a write that
    // got through would show.
    EXPECT_EQ(b.read16(0x000010), 0x0008);
    EXPECT_EQ(b.read16(0x200010), uint16_t(0x200010 >> 1));
    EXPECT_EQ(b.read16(0xF80020), uint16_t(0xF80020 >> 1));
}

TEST_F(memory_map, a_short_program_image_reads_open_bus_past_its_end)
{
    // The fixture's image is 64 bytes long.
    EXPECT_NE(b.read16(0x00003E), 0xFFFF);
    // The first word past the 64 bytes. The later addresses sample the other fixed windows, which
    // lie wholly beyond so short an image.
    EXPECT_EQ(b.read16(0x000040), 0xFFFF);
    EXPECT_EQ(b.read16(0x0FFFFE), 0xFFFF);
    EXPECT_EQ(b.read16(0x3FFFFE), 0xFFFF);
    EXPECT_EQ(b.read16(0xFFFFF0), 0xFFFF);
    // Selects bank 7, which puts 0x1FFFFE at image offset 0x17FFFFE, the last word the banked
    // window can reach.
    b.write8(0xE00004, 0x71);
    EXPECT_EQ(b.read16(0x1FFFFE), 0xFFFF);
}

TEST(short_program, an_odd_sized_image_keeps_its_last_byte)
{
    corvin::regions r = tiny_regions();
    // 0x41 bytes end in the middle of a word. The word at 0x40 takes its low byte from the image
    // and its high byte from the fill, 0xFF5A, so rounding the size down to whole words would lose
    // the 0x5A.
    r.maincpu.assign(0x41, 0x00);
    r.maincpu[0x40] = 0x5A;
    auto board = make_board(std::move(r));
    EXPECT_EQ(board->read16(0x000040), 0xFF5A);
    EXPECT_EQ(board->read8(0x000041), 0xFF);
    EXPECT_EQ(board->read32(0x00003E), 0xFF5A0000u);
}

TEST_F(memory_map, instruction_fetch_addresses_above_24_bits_wrap)
{
    // The fetch bus passes full 32-bit addresses; the board decodes 24 lines.
    b.write16(0x500010, 0x4321);
    // Only the low 24 bits count: 0xFF500010 and 0x01500011 land on 0x500010 and 0x500011.
    EXPECT_EQ(b.read16(0xFF500010), 0x4321);
    EXPECT_EQ(b.read8(0x01500011), 0x43);
}

// ---------------------------------------------------------------------------
// Open bus
// ---------------------------------------------------------------------------

TEST_F(memory_map, unmapped_addresses_read_all_ones_and_ignore_writes)
{
    // Many entries sit right at the edge of a mapped range, such as 0x412000 just after ram_b.
    // 0xB00000 and 0xB01000 are here because no link is attached, and 0xE00004 and 0xE00006
    // because those registers can be written but not read back.
    for (uint32_t a : {0x412000u, 0x4FFFFEu, 0x540000u, 0x620000u, 0x67FFFEu, 0x680004u, 0x710000u, 0x77FFFEu,
                       0x800000u, 0x904000u, 0x90FFFEu, 0x91C000u, 0xA00000u, 0xB00000u, 0xB01000u, 0xC01000u,
                       0xC40004u, 0xC3FFFEu, 0xD40000u, 0xDA0000u, 0xDC0000u, 0xE00000u, 0xE00004u, 0xE00006u,
                       0xE00008u, 0xE00010u, 0xF7FFFEu}) {
        // Zero is written first because a location that stored it would then read back 0 instead
        // of all ones.
        b.write16(a, 0x0000);
        EXPECT_EQ(b.read16(a), 0xFFFF) << std::hex << a;
    }
}

TEST_F(memory_map, misc_register_takes_writes_by_lane_but_reads_open)
{
    b.write16(0xE00006, 0x1234);
    b.write8(0xE00007, 0xAB);
    // The word write leaves 0x1234, then the odd byte replaces the high lane only, giving 0xAB34.
    EXPECT_EQ(b.misc_register, 0xAB34);
    EXPECT_EQ(b.read16(0xE00006), 0xFFFF);
}

// ---------------------------------------------------------------------------
// I/O space
// ---------------------------------------------------------------------------

TEST_F(memory_map, io_byte_write_fills_the_low_half_and_clears_the_high_half)
{
    // Filling the word with ones first makes the cleared high half visible. The odd and the even
    // address give the same result, so bit 0 of the address does not choose a lane for I/O byte
    // writes.
    b.write16(0x400000, 0xFFFF);
    b.io_write8(0x400001, 0xAB);
    EXPECT_EQ(b.read16(0x400000), 0x00AB);
    b.write16(0x400000, 0xFFFF);
    b.io_write8(0x400000, 0xCD);
    EXPECT_EQ(b.read16(0x400000), 0x00CD);
}

TEST_F(memory_map, io_reads_see_the_same_map)
{
    // The bytes in memory are D4 C3 B2 A1. At 0x500101 the I/O halfword drops address bit 0 and
    // returns 0xC3D4, where an ordinary read16 would cross words and return 0xB2C3.
    b.write32(0x500100, 0xA1B2C3D4);
    EXPECT_EQ(b.io_read8(0x500100), 0xD4);
    EXPECT_EQ(b.io_read8(0x500101), 0xC3);
    EXPECT_EQ(b.io_read16(0x500102), 0xA1B2);
    EXPECT_EQ(b.io_read16(0x500101), 0xC3D4);  // an I/O halfword reads the aligned word
    EXPECT_EQ(b.io_read32(0x500100), 0xA1B2C3D4u);
    b.io_write32(0x500104, 0x01020304);
    EXPECT_EQ(b.read32(0x500104), 0x01020304u);
    // The odd address is aligned down for writes too, so the whole halfword lands on 0x500108.
    b.io_write16(0x500109, 0x7788);
    EXPECT_EQ(b.read16(0x500108), 0x7788);
}

// ---------------------------------------------------------------------------
// Direct pointer into work RAM
// ---------------------------------------------------------------------------

TEST_F(memory_map, direct_pointer_covers_work_ram_only)
{
    // A span is granted only if it lies wholly inside work RAM. A zero length is allowed at the
    // end address itself, where the pointer is one past the last byte and must not be
    // dereferenced. The 0xFFFFFFFF row guards against address + length wrapping round to 1 and
    // passing an upper-bound check.
    struct {
        uint32_t address, length;
        bool granted;
    } const cases[] = {
        {0x500000, 4, true},      {0x53FFFE, 2, true},  {0x53FFFF, 2, false}, {0x53FFFF, 1, true},
        {0x500000, 0x40000, true}, {0x500000, 0x40001, false}, {0x4FFFFE, 2, false}, {0x540000, 0, true},
        {0x540000, 1, false},      {0x400000, 2, false}, {0xFFFFFFFF, 2, false},
    };
    for (const auto& c : cases) {
        uint8_t* p = b.direct_ptr(c.address, c.length);
        EXPECT_EQ(p != nullptr, c.granted) << std::hex << c.address << " " << c.length;
        if (p) {
            EXPECT_EQ(p, b.work_ram.data() + (c.address - 0x500000));
        }
    }
}

// ---------------------------------------------------------------------------
// Palette
// ---------------------------------------------------------------------------

TEST_F(memory_map, palette_words_convert_to_rgb)
{
    // Red is in bits 0-4, green in bits 5-9 and blue in bits 10-14. Five bits c widen to (c << 3)
    // | (c >> 2), so 31 becomes 0xFF, and with bit 15 clear the result is halved, rounding down to
    // 0x7F.
    struct {
        uint16_t word;
        uint32_t rgb;
    } const cases[] = {
        {0xFFFF, 0x00FFFFFF}, {0x7FFF, 0x007F7F7F},  // half brightness without bit 15
        {0x801F, 0x00FF0000}, {0x83E0, 0x0000FF00}, {0xFC00, 0x000000FF},
        {0x8421, 0x00080808},  // channel 1: (1 << 3) | (1 >> 2)
        {0x8C63, 0x00181818},  // channel 3
        {0x0000, 0x00000000}, {0x0010, 0x00420000},  // red 16 -> 0x84, halved
    };
    for (const auto& c : cases) {
        // Byte offset 0x10 is palette entry 8, as each entry is one 16-bit word.
        b.write16(0x900010, c.word);
        EXPECT_EQ(b.palette_rgb[8], c.rgb) << std::hex << c.word;
        EXPECT_EQ(b.palette_ram[8], c.word);
    }
}

TEST_F(memory_map, palette_changes_count_only_new_colours_of_the_tile_entries)
{
    // Counts are compared with this starting value, so the test does not depend on what building
    // the board added.
    const uint64_t before = b.palette_changes;
    b.write16(0x900000, 0x801F);
    EXPECT_EQ(b.palette_changes, before + 1);
    b.write16(0x900000, 0x801F);  // same colour again
    EXPECT_EQ(b.palette_changes, before + 1);
    // The word goes from 0x801F to 0x001F. Red stays at 31 but its output drops from 0xFF to 0x7F,
    // so a write to one lane alone counts as a new colour.
    b.write8(0x900001, 0x00);  // high byte: bit 15 clear halves the colour
    EXPECT_EQ(b.palette_rgb[0], 0x007F0000u);
    EXPECT_EQ(b.palette_changes, before + 2);
    // Entry 4095 is the last one that counts. Entry 4096 below still gets its converted colour but
    // leaves the counter alone.
    b.write16(0x900000 + 2 * 4095, 0xFFFF);
    EXPECT_EQ(b.palette_changes, before + 3);
    b.write16(0x900000 + 2 * 4096, 0xFFFF);  // beyond what tile maps can reach
    EXPECT_EQ(b.palette_rgb[4096], 0x00FFFFFFu);
    EXPECT_EQ(b.palette_changes, before + 3);
}

// ---------------------------------------------------------------------------
// Tile and character RAM change marks
// ---------------------------------------------------------------------------

TEST_F(memory_map, tile_writes_mark_only_real_changes)
{
    tile_renderer& t = b.tiles;
    b.write16(0x700000 + 2 * 0x123, 0x4567);
    EXPECT_TRUE(t.tiles_dirty);
    EXPECT_EQ(t.tile_dirty[0x123], 1);
    // Both marks are cleared by hand so that the repeated write would be seen if it set either
    // again.
    t.tile_dirty[0x123] = 0;
    t.tiles_dirty = false;
    b.write16(0x700000 + 2 * 0x123, 0x4567);
    EXPECT_FALSE(t.tiles_dirty);
    EXPECT_EQ(t.tile_dirty[0x123], 0);

    // Each row pairs a tile RAM word index with the version stamp its table should receive.
    struct {
        const char* what;
        uint32_t word;
        uint64_t* version;
    } const tables[] = {
        {"line table of map 0", 0x4000, &t.line_table_version[0]},
        {"line table of map 3", 0x47FF, &t.line_table_version[3]},
        {"scroll register 2", 0x5002, &t.scroll_version[2]},
        {"scroll register 7", 0x5007, &t.scroll_version[7]},
        {"mask table 0", 0x6000, &t.mask_version[0]},
        {"mask table 1", 0x6FFF, &t.mask_version[1]},
    };
    for (const auto& c : tables) {
        SCOPED_TRACE(c.what);
        // All tables share one counter. A real change raises it by one and copies the new value
        // into the stamp of the table concerned, so stamps also show which table changed last.
        const uint64_t counter = t.version_counter;
        b.write16(0x700000 + 2 * c.word, 0x1111);
        EXPECT_EQ(t.version_counter, counter + 1);
        EXPECT_EQ(*c.version, counter + 1);
        b.write8(0x700000 + 2 * c.word, 0x11);  // unchanged byte
        EXPECT_EQ(t.version_counter, counter + 1);
    }
    // Words outside the tables are stored without marks.
    const uint64_t counter = t.version_counter;
    // 0x5008 is the word after scroll register 7, and 0x7000 the word after the end of mask table
    // 1.
    b.write16(0x700000 + 2 * 0x5008, 0x2222);
    b.write16(0x700000 + 2 * 0x7000, 0x3333);
    EXPECT_EQ(t.version_counter, counter);
    EXPECT_EQ(b.read16(0x700000 + 2 * 0x7000), 0x3333);
}

TEST_F(memory_map, character_writes_mark_their_character)
{
    tile_renderer& t = b.tiles;
    // A character takes 32 bytes, so byte offset 32 * 5 + 30 is still in character 5, and the next
    // word would belong to character 6.
    b.write16(0x780000 + 32 * 5 + 30, 0x00F0);  // last word of character 5
    EXPECT_EQ(t.char_dirty[5], 1);
    EXPECT_EQ(t.char_dirty[6], 0);
    EXPECT_TRUE(t.chars_dirty);
    EXPECT_EQ(t.char_ram_changes, 1u);
    b.write8(0x780000 + 32 * 5 + 30, 0xF0);  // same byte
    EXPECT_EQ(t.char_ram_changes, 1u);
    // Offset 0x7FFFF is the high lane of word 0x3FFFF, hence 0x1200, and 0x7FFFF / 32 gives
    // character 16383.
    b.write8(0x7FFFFF, 0x12);  // last byte of the last character
    EXPECT_EQ(t.char_dirty[16383], 1);
    EXPECT_EQ(t.char_ram[0x3FFFF], 0x1200);
    EXPECT_EQ(t.char_ram_changes, 2u);
}

// ---------------------------------------------------------------------------
// Display lists
// ---------------------------------------------------------------------------

TEST_F(memory_map, list_writes_note_the_frame_of_their_bank)
{
    // -1 stands until a bank receives its first write. Each bank keeps its own value, so writing
    // one must not disturb the other.
    EXPECT_EQ(b.list_last_write[0], -1);
    EXPECT_EQ(b.list_last_write[1], -1);
    b.frame_count = 41;
    b.write16(0x610010, 0xAAAA);
    EXPECT_EQ(b.list_last_write[0], -1);
    EXPECT_EQ(b.list_last_write[1], 41);
    b.frame_count = 42;
    b.write8(0x600001, 0x55);
    EXPECT_EQ(b.list_last_write[0], 42);
    EXPECT_EQ(b.list_banks[0][0], 0x5500);
}

TEST_F(memory_map, list_control_word_0_reads_with_bits_4_and_5_set)
{
    // The two bits are merged in on reading, whatever was stored: 0x0044 reads back as 0x0044 |
    // 0x0030 = 0x0074. The second control word reads back exactly as written.
    EXPECT_EQ(b.read16(0x680000), 0x0030);
    EXPECT_EQ(b.read16(0x680002), 0x0000);
    b.write16(0x680000, 0x0044);
    b.write16(0x680002, 0x001F);
    EXPECT_EQ(b.read16(0x680000), 0x0074);
    EXPECT_EQ(b.read16(0x680002), 0x001F);
    b.write8(0x680003, 0x80);
    EXPECT_EQ(b.read16(0x680002), 0x801F);
}

// ---------------------------------------------------------------------------
// Link window
// ---------------------------------------------------------------------------

TEST_F(memory_map, link_window_answers_only_with_a_link)
{
    b.link_board = std::make_unique<corvin::link>();
    // The board owns the link, so this reference dangles once link_board is reset at the end of
    // the test.
    corvin::link& l = *b.link_board;

    b.write16(0xB00000, 0x0201);
    b.write8(0xB00FFF, 0x77);
    EXPECT_EQ(l.link_ram[0], 0x01);
    EXPECT_EQ(l.link_ram[1], 0x02);
    EXPECT_EQ(l.link_ram[0xFFF], 0x77);
    EXPECT_EQ(b.read16(0xB00FFE), 0x7700);

    // Bit 0 of this register reads as the enabled state, 0xFFFE while off and 0xFFFF once on; the
    // other bits read as ones.
    EXPECT_EQ(b.read16(0xB01000), 0xFFFE);
    EXPECT_EQ(b.read16(0xB01002), 0xFFFE);  // waiting bit set, no request
    b.write16(0xB01002, 1);                 // ignored while the link is disabled
    EXPECT_FALSE(l.request);

    // Sets leftovers of an earlier session, so the checks below show that enabling the link clears
    // them.
    l.exchanged = true;
    l.offline = true;
    l.exchanges = 9;
    b.write8(0xB01000, 0x01);
    EXPECT_TRUE(l.enabled);
    EXPECT_FALSE(l.exchanged);
    EXPECT_FALSE(l.offline);
    EXPECT_EQ(l.exchanges, 0u);
    EXPECT_EQ(b.read16(0xB01000), 0xFFFF);

    b.write8(0xB01002, 0x01);
    EXPECT_TRUE(l.request);
    // In the second register bit 0 reflects the request and bit 7 means still waiting. With a
    // request made and the exchange done, bit 0 is set and bit 7 clear: 0xFF7F.
    l.exchanged = true;
    EXPECT_EQ(b.read16(0xB01002), 0xFF7F);
    b.write8(0xB01003, 0x00);  // high lane: no effect
    EXPECT_TRUE(l.request);

    b.link_board.reset();
    EXPECT_EQ(b.read16(0xB00000), 0xFFFF);
    EXPECT_EQ(b.read16(0xB01002), 0xFFFF);
}

// ---------------------------------------------------------------------------
// The game's hooks on the bus
// ---------------------------------------------------------------------------

class bus_hooks : public ::testing::Test {
protected:
    // One recorded hook call. `value` is what the hook was given, before its own change, and is
    // wide enough for both read sizes.
    struct seen {
        uint32_t pc, address, value;
    };
    // These have to stay above `board`: its hooks append to them, so they must be constructed
    // before it and destroyed after it.
    std::vector<seen> reads16, reads32;
    std::vector<uint16_t> watched;

    std::unique_ptr<corvin> build()
    {
        // The board's game hooks come from this shared factory, so it has to be set before
        // make_board runs. The lambdas hold `this`, which is why it is cleared again once the
        // board exists: a later board must not call into a finished fixture.
        next_gameplay = [this](corvin&) {
            game::gameplay_callbacks g;
            g.read_pc_range = {0x1000, 0x1FFF};
            g.read16 = [this](uint32_t pc, uint32_t address, uint16_t value) {
                reads16.push_back({pc, address, value});
                // Flipping the low byte makes a hooked result differ from the stored word, so the
                // tests can tell which one the bus returned.
                return uint16_t(value ^ 0x00FF);
            };
            g.read32_range = {0x500020, 0x500010};  // high below low: only low itself
            g.read32 = [this](uint32_t pc, uint32_t address, uint32_t value) {
                reads32.push_back({pc, address, value});
                return value + 1;
            };
            g.watch_address = 0x500040;
            g.watched_write = [this](uint16_t mask) { watched.push_back(mask); };
            return g;
        };
        auto board = make_board(game_hooks);
        next_gameplay = nullptr;
        return board;
    }
    std::unique_ptr<corvin> board = build();
    corvin& b = *board;
};

TEST_F(bus_hooks, read16_hook_sees_reads_while_the_pc_is_in_its_window)
{
    b.write16(0x500000, 0x1234);
    b.cpu.PC() = 0x0FFF;
    EXPECT_EQ(b.read16(0x500000), 0x1234);
    EXPECT_TRUE(reads16.empty());

    b.cpu.PC() = 0x1000;
    // The hook replaces what the CPU sees: 0x1234 ^ 0x00FF = 0x12CB. 0x1000 and 0x1FFF both
    // trigger it while 0x0FFF and 0x2000 do not, so both bounds are inclusive.
    EXPECT_EQ(b.read16(0x500000), 0x12CB);
    b.cpu.PC() = 0x1FFF;
    EXPECT_EQ(b.read8(0x500001), 0xED);  // bytes pass through the same hook
    ASSERT_EQ(reads16.size(), 2u);
    EXPECT_EQ(reads16[0].pc, 0x1000u);
    EXPECT_EQ(reads16[0].address, 0x500000u);
    EXPECT_EQ(reads16[0].value, 0x1234u);
    EXPECT_EQ(reads16[1].address, 0x500001u);
    EXPECT_EQ(reads16[1].value, 0x12u);

    // An odd word read is two byte reads, each through the hook.
    reads16.clear();
    // The bytes are 0x12 and 0x00, and each has its low byte flipped separately, giving 0xED and
    // 0xFF, so the word is 0xFFED. A single hook call on the assembled word 0x0012 would give
    // 0x00ED.
    EXPECT_EQ(b.read16(0x500001), uint16_t((0x12 ^ 0xFF) | (0x00 ^ 0xFF) << 8));
    EXPECT_EQ(reads16.size(), 2u);

    // The I/O space never calls the game's hooks.
    reads16.clear();
    EXPECT_EQ(b.io_read16(0x500000), 0x1234);
    EXPECT_EQ(b.io_read8(0x500001), 0x12);
    EXPECT_TRUE(reads16.empty());

    b.cpu.PC() = 0x2000;
    EXPECT_EQ(b.read16(0x500000), 0x1234);
    EXPECT_TRUE(reads16.empty());
}

TEST_F(bus_hooks, read32_hook_with_a_reversed_range_fires_only_at_its_low_bound)
{
    b.cpu.PC() = 0x8000;  // outside the 16-bit hook's window
    b.write32(0x500020, 0x11112222);
    b.write32(0x500010, 0x33334444);
    // Only the address at the low bound gets the hook's + 1. 0x500010 lies between the two bounds
    // numerically yet reads unchanged.
    EXPECT_EQ(b.read32(0x500020), 0x11112223u);
    EXPECT_EQ(b.read32(0x500010), 0x33334444u);
    EXPECT_EQ(b.read32(0x500024), 0u);
    ASSERT_EQ(reads32.size(), 1u);
    EXPECT_EQ(reads32[0].pc, 0x8000u);
    EXPECT_EQ(reads32[0].address, 0x500020u);
    EXPECT_EQ(reads32[0].value, 0x11112222u);
    EXPECT_EQ(b.io_read32(0x500020), 0x11112222u);
    EXPECT_EQ(reads32.size(), 1u);
}

TEST_F(bus_hooks, watched_write_fires_after_writes_to_its_word_with_the_lane_mask)
{
    b.write8(0x500040, 0x01);
    EXPECT_EQ(b.work_ram[0x40], 0x01);
    b.write8(0x500041, 0x02);
    b.write16(0x500040, 0x0304);
    // The low half, 0x0708, goes to 0x50003E and the high half, 0x0506, to 0x500040, so the watch
    // reports one full-word write.
    b.write32(0x50003E, 0x05060708);  // the high half lands on the watched word
    b.write16(0x500042, 0x0000);      // the next word
    b.write16(0x500044, 0x0000);
    b.io_write8(0x500041, 0x09);  // an I/O write is a bus write with both lanes
    // Five entries for five hits, in order: low byte, high byte, word, upper half of the long
    // word, I/O byte. The writes to 0x500042 and 0x500044 add none.
    EXPECT_EQ(watched, (std::vector<uint16_t>{0x00FF, 0xFF00, 0xFFFF, 0xFFFF, 0xFFFF}));
}

TEST(bus_hooks_in_other_ram, watched_write_only_covers_work_ram)
{
    std::vector<uint16_t> watched;
    next_gameplay = [&watched](corvin&) {
        game::gameplay_callbacks g;
        g.watch_address = 0x400040;  // not a work-RAM address
        g.watched_write = [&watched](uint16_t mask) { watched.push_back(mask); };
        return g;
    };
    auto board = make_board(game_hooks);
    next_gameplay = nullptr;
    // The first write hits the watched address itself, the second the same offset, 0x40, inside
    // work RAM. A match on the offset alone would fire on the second.
    board->write16(0x400040, 1);
    board->write16(0x500040, 1);
    EXPECT_TRUE(watched.empty());
}

// ---------------------------------------------------------------------------
// CV_WATCHW: the environment is read once per process, so each case runs in
// a fresh process.
// ---------------------------------------------------------------------------

void watch_and_write(const char* range)
{
    // Has to come before make_board so that the variable is in place when the process first reads
    // it; the 1 overwrites any inherited value.
    setenv("CV_WATCHW", range, 1);
    auto board = make_board();
    board->frame_count = 7;
    board->cpu.PC() = 0x001234;
    // The report uses the aligned address and puts the byte in its lane, so 0xAB at an odd address
    // prints as ab00 with mask ff00.
    board->write8(0x500011, 0xAB);    // aligned address 0x500010, high lane
    board->write16(0x500020, 0x1234);  // outside a single-address watch
    board->write16(0x000010, 0x5678);  // ROM: watched even though ignored
    // Ends the child with the status EXPECT_EXIT looks for, before control can return to the test
    // body.
    std::exit(0);
}

TEST(write_watch, prints_each_write_in_its_range)
{
    // The threadsafe style starts the test program afresh for the child. A plain fork would
    // inherit a setting already read by an earlier board in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(watch_and_write("500010"), ::testing::ExitedWithCode(0),
                "^frame 7: write 500010 = ab00/ff00 pc 001234\n$");
    // Range bounds are hexadecimal and inclusive: the write at 500020 is printed although it is
    // the upper bound.
    EXPECT_EXIT(watch_and_write("0-500020"), ::testing::ExitedWithCode(0),
                "^frame 7: write 500010 = ab00/ff00 pc 001234\n"
                "frame 7: write 500020 = 1234/ffff pc 001234\n"
                "frame 7: write 000010 = 5678/ffff pc 001234\n$");
    // The anchored empty pattern demands that nothing at all is printed when no write falls in the
    // range.
    EXPECT_EXIT(watch_and_write("600000"), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
