// The two I/O boards' memory maps, register files, port wiring, analog
// shift register, run loop and reset, driven directly through the maps the
// Z80 sees.

#include "io_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace io_test;

// Builds each board in a rig, which resets it and lends it a 2 KB window, then pokes public fields
// or calls the read, write and run methods and compares the state that results. Behaviour both
// boards share is tested through templates or a reference to io_board_common; where the wiring
// differs, a table gives the expected value for each board. Many cases rely on what reset leaves
// behind, above all a direction of 0, which makes the ports outputs. Tests share no board, so they
// can run in any order.
std::vector<uint8_t> rom_pattern(std::size_t size)
{
    std::vector<uint8_t> v(size);
    // The page number is added so that equal offsets in different pages differ: 0x3FFF holds 0x32
    // and 0x7FFF holds 0x72. A read that lands in the wrong page therefore shows up.
    for (std::size_t i = 0; i < size; ++i)
        v[i] = uint8_t(i * 13 + (i >> 8));
    return v;
}

// ---------------------------------------------------------------------------
// Memory maps
// ---------------------------------------------------------------------------

struct map_case {
    // Also becomes the test's name suffix, so it must be unique within its suite and use only
    // letters, digits and underscores.
    const char* name;
    uint16_t address;
    int expect;  // -1: the ROM pattern's byte at that address
};
// GoogleTest finds this overload by argument lookup and prints the name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const map_case& c, std::ostream* os) { *os << c.name; }

class standard_map : public ::testing::TestWithParam<map_case> {};
class advanced_map : public ::testing::TestWithParam<map_case> {};

template <class Board>
void check_read(Board& b, const map_case& c)
{
    const auto rom = rom_pattern(0x10000);
    // The pattern is a pure function of the size, so this copy equals the image the rig was built
    // from.
    const int expect = c.expect >= 0 ? c.expect : rom[c.address];
    EXPECT_EQ(b.read_memory(c.address), expect);
}

TEST_P(standard_map, reads)
{
    rig<io_board> r(rom_pattern(0x10000));
    r->ram[0] = 0x11;
    r->ram[0x1FFF] = 0x22;
    // With every port an output, register 2 reads back latch[2]; as an input it would show a
    // cabinet byte instead.
    r->direction = 0;
    r->latch[2] = 0x33;
    check_read(*r, GetParam());
}

// The standard board maps only the first 16 KB of its 64 KB program.
INSTANTIATE_TEST_SUITE_P(cases, standard_map,
                         ::testing::Values(map_case{"rom_first", 0x0000, -1}, map_case{"rom_last", 0x3FFF, -1},
                                           map_case{"ram_first", 0x4000, 0x11}, map_case{"ram_last", 0x5FFF, 0x22},
                                           map_case{"above_ram", 0x6000, 0x00}, map_case{"rom_image_beyond_16k", 0x7FFF, 0x00},
                                           map_case{"register_2", 0x8002, 0x33}, map_case{"register_13", 0x800D, 0x08},
                                           map_case{"past_registers", 0x8010, 0x00}, map_case{"analog_after", 0xC004, 0x00},
                                           map_case{"top", 0xFFFF, 0x00}),
                         [](const auto& info) { return std::string(info.param.name); });

// Direction is not set here: the rig's reset has already left it at 0, which the register_2 case
// needs.
TEST_P(advanced_map, reads)
{
    rig<io_board2> r(rom_pattern(0x10000));
    r->ram[0] = 0x11;
    r->ram[0x1FFF] = 0x22;
    r->latch[2] = 0x33;
    check_read(*r, GetParam());
}

// Addresses nothing answers read 0xFF on this board, where the standard one gives 0x00. The busy
// window reads 0x80 because no write has been counted yet.
INSTANTIATE_TEST_SUITE_P(cases, advanced_map,
                         ::testing::Values(map_case{"rom_first", 0x0000, -1}, map_case{"rom_last", 0x7FFF, -1},
                                           map_case{"register_2", 0x8002, 0x33}, map_case{"register_13", 0x800D, 0x08},
                                           map_case{"past_registers", 0x8010, 0xFF},
                                           map_case{"eeprom_status_idle", 0x8040, 0xFF},
                                           map_case{"next_to_status", 0x8041, 0xFF}, map_case{"open_8080", 0x8080, 0xFF},
                                           map_case{"busy_first", 0x8100, 0x80}, map_case{"busy_last", 0x810F, 0x80},
                                           map_case{"past_busy", 0x8110, 0xFF}, map_case{"past_analog", 0x8208, 0xFF},
                                           map_case{"below_ram", 0xDFFF, 0xFF}, map_case{"ram_first", 0xE000, 0x11},
                                           map_case{"ram_last", 0xFFFF, 0x22}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(io_maps, program_rom_writes_are_ignored_and_ram_writes_land)
{
    rig<io_board> s(rom_pattern(0x10000));
    const uint8_t before = s->read_memory(0x1234);
    // The complement differs from the stored byte in every bit, so a write that got through could
    // not go unnoticed.
    s->write_memory(0x1234, uint8_t(~before));
    s->write_memory(0x4567, 0xAB);
    s->write_memory(0x7000, 0xCD);  // unmapped
    EXPECT_EQ(s->read_memory(0x1234), before);
    EXPECT_EQ(s->ram[0x0567], 0xAB);

    rig<io_board2> a(rom_pattern(0x10000));
    const uint8_t before2 = a->read_memory(0x7ABC);
    a->write_memory(0x7ABC, uint8_t(~before2));
    // RAM starts at 0xE000 on this board, so 0xF00D is offset 0x100D. On the standard board it
    // starts at 0x4000, which puts 0x4567 at offset 0x0567.
    a->write_memory(0xF00D, 0xEF);
    EXPECT_EQ(a->read_memory(0x7ABC), before2);
    EXPECT_EQ(a->ram[0x100D], 0xEF);
}

TEST(io_maps, the_program_is_padded_with_ff_or_cut_to_the_board_s_size)
{
    rig<io_board> s(std::vector<uint8_t>(10, 0x00));
    EXPECT_EQ(s->rom.size(), 0x10000u);
    // Byte 9 is the last of the ten supplied and byte 10 the first of the padding, so the two
    // reads pin the exact boundary.
    EXPECT_EQ(s->read_memory(9), 0x00);
    EXPECT_EQ(s->read_memory(10), 0xFF);

    rig<io_board2> a(std::vector<uint8_t>(0x9000, 0x12));
    EXPECT_EQ(a->rom.size(), 0x8000u);
    EXPECT_EQ(a->read_memory(0x7FFF), 0x12);
}

TEST(io_maps, advanced_busy_status_turns_ready_after_5120_writes)
{
    // The count is of writes to the window as a whole, not per address. The loop cycles through
    // the sixteen addresses and stops after 5,119 writes, one short; the write to 0x810F is the
    // 5,120th and turns every address read here to 0xFF.
    rig<io_board2> a;
    for (uint32_t i = 0; i < 5119; ++i)
        a->write_memory(uint16_t(0x8100 + (i & 0xF)), 0);
    EXPECT_EQ(a->read_memory(0x8100), 0x80);
    a->write_memory(0x810F, 0);
    EXPECT_EQ(a->read_memory(0x8100), 0xFF);
    EXPECT_EQ(a->read_memory(0x8107), 0xFF);
    a->write_memory(0x8110, 0);  // outside the window: not counted
    EXPECT_EQ(a->busy_writes, 5120u);
}

TEST(io_maps, only_the_advanced_board_decodes_z80_ports)
{
    rig<io_board2> a;
    a->write_port(0x120A, 0x5A);  // low byte 0x0A: register 10, whatever the high byte
    EXPECT_EQ(a->data, 0x5A);
    EXPECT_EQ(a->read_port(0xFF0A), 0x5A);
    EXPECT_EQ(a->read_port(0x0014), 0xFF);  // past the timers
    EXPECT_EQ(a->read_port(0x001A), 0xFF);
}

// ---------------------------------------------------------------------------
// The register file
// ---------------------------------------------------------------------------

struct register_case {
    const char* name;
    int reg;
    int expect;  // after the setup below
};
void PrintTo(const register_case& c, std::ostream* os) { *os << c.name; }

class register_reads : public ::testing::TestWithParam<register_case> {};

// Same on both boards: data 0x5A, command 0x23 written, window address 0x0105
// holding 0x77, port 4 latched 0x44 while an output.
template <class Board>
void register_setup(Board& b, std::array<uint8_t, 2048>& window)
{
    window[0x105] = 0x77;
    // Commands 0 and 1 copy the data latch into the low and high byte of the window address, so
    // each byte must be in register 10 before its command goes to register 9. Here 0x05 and then
    // 0x01 make 0x0105.
    b.write_register(10, 0x05);
    b.write_register(9, 0x00);
    b.write_register(10, 0x01);
    b.write_register(9, 0x01);
    b.write_register(4, 0x44);
    // Written last because setting the address uses both registers; earlier values would be
    // overwritten. Command 0x23 leaves the window byte at 0x77, as the register 12 case expects.
    b.write_register(10, 0x5A);
    b.write_register(9, 0x23);
}

TEST_P(register_reads, read_the_same_on_both_boards)
{
    const register_case& c = GetParam();
    rig<io_board> s;
    register_setup(*s, s.window);
    EXPECT_EQ(s->read_register(c.reg), c.expect) << "standard";
    rig<io_board2> a;
    register_setup(*a, a.window);
    EXPECT_EQ(a->read_register(c.reg), c.expect) << "advanced";
}

// The command register is write-only at 9 and reads back at 11, so the two cases for the same 0x23
// expect different values.
INSTANTIATE_TEST_SUITE_P(cases, register_reads,
                         ::testing::Values(register_case{"latched_output_port", 4, 0x44},
                                           register_case{"register_7_is_open", 7, 0xFF},
                                           register_case{"direction", 8, 0x00},
                                           register_case{"command_register_reads_open", 9, 0xFF},
                                           register_case{"data_latch", 10, 0x5A},
                                           register_case{"last_command", 11, 0x23},
                                           register_case{"window_at_address", 12, 0x77},
                                           register_case{"board_id", 13, 0x08},
                                           register_case{"register_14", 14, 0xFF},
                                           register_case{"register_15", 15, 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(io_registers, window_commands_store_the_data_latch)
{
    rig<io_board> r;
    auto& b = *r;
    b.write_register(10, 0xBC);
    b.write_register(9, 0x00);
    b.write_register(10, 0x0F);  // high byte 0x0F: the window is 2 KB, so 0x0FBC is 0x7BC
    b.write_register(9, 0x01);
    EXPECT_EQ(b.address, 0x0FBC);
    // Changing the data latch does not disturb the address, which moves only on commands 0 and 1.
    // Command 7 then stores 0x99 at 0x0FBC & 0x7FF = 0x7BC.
    b.write_register(10, 0x99);
    b.write_register(9, 0x07);
    b.write_register(9, 0x75);  // short form: window[5]
    b.write_register(9, 0x70);  // window[0]
    // 0x78 and 0x6F sit just outside the short form's range, one above 0x77 and one below 0x70.
    b.write_register(9, 0x78);  // no command
    b.write_register(9, 0x6F);  // no command

    std::array<uint8_t, 2048> expect{};
    expect[0x7BC] = 0x99;
    expect[5] = 0x99;
    expect[0] = 0x99;
    // Comparing all 2,048 bytes also catches a store to a wrong address, not just a missing one.
    EXPECT_EQ(r.window, expect);
}

// The live inputs each board wires to its ports when their direction bit is
// set, with the analog bank select at 0 and at 1.
struct live_case {
    const char* name;
    bool advanced;
    uint8_t select;
    // One value per port, 0 to 6, as read while all seven are inputs.
    std::array<int, 7> expect;
};
void PrintTo(const live_case& c, std::ostream* os) { *os << c.name; }

class live_inputs : public ::testing::TestWithParam<live_case> {};

TEST_P(live_inputs, ports_set_as_inputs_read_the_cabinet)
{
    const live_case& c = GetParam();
    rig<io_board> s;
    rig<io_board2> a;
    // The cast gives both arms of the conditional a common type; without it the two unrelated
    // board classes would not convert to each other. Both boards are built, but only the chosen
    // one is used.
    io_board_common& b = c.advanced ? static_cast<io_board_common&>(*a) : *s;
    // Three distinct bytes reveal the wiring: the standard board shows them on ports 1 to 3, the
    // advanced one on ports 0 to 2.
    b.inputs = {0x11, 0x22, 0x33};
    // A value found in no expected list, so a port that returned its latch while set as an input
    // would fail.
    b.latch.fill(0x5A);
    // The analog bank select is bit 0 of port 0 on the standard board and bit 6 of port 6 on the
    // advanced one. It is written while the ports are still outputs.
    if (c.advanced)
        b.write_register(6, c.select ? 0x40 : 0x00);
    else
        b.write_register(0, c.select);
    // One direction bit per port, 1 meaning input; 0x7F covers all seven.
    b.write_register(8, 0x7F);
    for (int port = 0; port < 7; ++port)
        EXPECT_EQ(b.read_register(port), c.expect[port]) << "port " << port;
    // The expected value is the latch itself rather than 0x5A, because the bank select write above
    // has replaced one latch.
    b.write_register(8, 0x00);
    for (int port = 0; port < 7; ++port)  // outputs read their latches
        EXPECT_EQ(b.read_register(port), b.latch[port]) << "port " << port;
}

// Port 6 of the standard board is the EEPROM's data out in bit 7: idle high.
INSTANTIATE_TEST_SUITE_P(cases, live_inputs,
                         ::testing::Values(live_case{"standard_bank_0", false, 0,
                                                     {0xFF, 0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF}},
                                           live_case{"standard_bank_1_hides_the_inputs", false, 1,
                                                     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                           live_case{"advanced_bank_0", true, 0,
                                                     {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF}},
                                           live_case{"advanced_bank_1", true, 1,
                                                     {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(io_registers, standard_port_6_shows_eeprom_data_out_in_bit_7)
{
    rig<io_board> r;
    // Bit 6 makes port 6 an input, so the read shows the chip's pin and not the latch.
    r->write_register(8, 0x40);
    r->write_register(0, 0x40);  // CS up: the chip shows ready (1)
    EXPECT_EQ(r->read_register(6), 0xFF);
    // No cycle has run since reset, so a ready time of 1000 is still ahead and data out goes low:
    // 0xFF without bit 7 is 0x7F.
    r->serial.p.ready_at = 1000;  // busy programming
    EXPECT_EQ(r->read_register(6), 0x7F);
}

// The output byte hangs on port 5 of the standard board and port 3 of the advanced one. Each half
// also writes the other board's port to show that it leaves the byte alone.
TEST(io_registers, output_ports_reach_the_output_byte)
{
    rig<io_board> s;
    s->write_register(5, 0x42);
    EXPECT_EQ(s->output, 0x42);
    s->write_register(3, 0x43);
    EXPECT_EQ(s->output, 0x42);

    rig<io_board2> a;
    a->write_register(3, 0x24);
    EXPECT_EQ(a->output, 0x24);
    a->write_register(5, 0x00);
    EXPECT_EQ(a->output, 0x24);
}

// Only a direction bit going from 1 to 0 drives the latch out again. The output byte is zeroed by
// hand before each step, so that any drive is visible.
TEST(io_registers, clearing_a_direction_bit_drives_the_latched_value_again)
{
    rig<io_board> s;
    s->write_register(5, 0x42);
    s->output = 0x00;            // the byte has gone elsewhere
    s->write_register(8, 0x20);  // port 5 an input: nothing driven
    EXPECT_EQ(s->output, 0x00);
    s->write_register(8, 0x00);  // an output again: 0x42 is driven
    EXPECT_EQ(s->output, 0x42);
    s->output = 0x00;
    s->write_register(8, 0x00);  // no bit changed: nothing driven
    EXPECT_EQ(s->output, 0x00);

    // After its reset the advanced board's port latches hold 0xFF while the
    // EEPROM's pins are low: turning port 5 into an output again raises CS
    // and the clock.
    rig<io_board2> a;
    // Port 5 must become an input first, since without a 1 to 0 change nothing would be driven.
    // This step itself leaves CS low.
    a->write_register(8, 0x20);
    EXPECT_FALSE(a->serial.p.cs);
    a->write_register(8, 0x00);
    EXPECT_TRUE(a->serial.p.cs);
    EXPECT_TRUE(a->serial.p.clk);
    // CS rising has selected the chip, which now waits for a start bit.
    EXPECT_EQ(a->serial.p.state, eeprom_93c46::wait_start);
}

// ---------------------------------------------------------------------------
// Analog serial shift register
// ---------------------------------------------------------------------------

struct analog_case {
    const char* name;
    bool advanced;
    uint8_t select;
    // The low two bits pick one of four channels and the bank select adds 4: 0x8206 in bank 0
    // gives channel 2, and 0x8205 in bank 1 gives 1 + 4 = 5.
    uint16_t load_address;
    int channel;
};
void PrintTo(const analog_case& c, std::ostream* os) { *os << c.name; }

class analog_shift : public ::testing::TestWithParam<analog_case> {};

// A write to the analog range loads a channel into the shift register; each read then hands out
// one bit and shifts. Channel 1 holds 0x23, so its reads are FE FE FF FE FE FE FF FF.
TEST_P(analog_shift, eight_reads_return_the_channel_most_significant_bit_first)
{
    const analog_case& c = GetParam();
    rig<io_board> s;
    rig<io_board2> a;
    io_board_common& b = c.advanced ? static_cast<io_board_common&>(*a) : *s;
    // All eight bytes differ, so the value read back identifies the channel that was loaded.
    b.analog = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    if (c.advanced)
        b.write_register(6, c.select ? 0x40 : 0x00);
    else
        b.write_register(0, c.select);
    // Reads go to the base address whatever address did the loading, since the channel is fixed at
    // the write.
    const uint16_t read_address = c.advanced ? io_board2::analog_base : io_board::analog_base;
    auto read = [&] { return c.advanced ? a->read_memory(read_address) : s->read_memory(read_address); };
    if (c.advanced)
        a->write_memory(c.load_address, 0);
    else
        s->write_memory(c.load_address, 0);

    uint8_t got = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t v = read();
        // Data arrives in bit 0 alone; the upper seven bits read as ones.
        ASSERT_EQ(v & 0xFE, 0xFE);
        got = uint8_t(got << 1 | (v & 1));
    }
    EXPECT_EQ(got, b.analog[c.channel]);
    EXPECT_EQ(read(), 0xFE);  // emptied: zeros follow
}

INSTANTIATE_TEST_SUITE_P(
    cases, analog_shift,
    ::testing::Values(analog_case{"standard_channel_0", false, 0, 0xC000, 0},
                      analog_case{"standard_bank_1_channel_6", false, 1, 0xC002, 6},
                      analog_case{"standard_bank_1_channel_7", false, 1, 0xC003, 7},
                      analog_case{"advanced_channel_1", true, 0, 0x8201, 1},
                      analog_case{"advanced_upper_addresses_repeat", true, 0, 0x8206, 2},
                      analog_case{"advanced_bank_1_channel_5", true, 1, 0x8205, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Run loop
// ---------------------------------------------------------------------------

TEST(io_run, standard_board_runs_whole_instructions_and_carries_the_overshoot)
{
    // 0x3E 0x3E ...: LD A,3Eh over and over, 7 cycles each.
    rig<io_board> r(std::vector<uint8_t>(0x4000, 0x3E));
    r->run(41.0);  // 164 cycles: 24 instructions
    EXPECT_EQ(r->z80.cycles, 168u);
    // The carry is cycles due minus cycles run: 164 - 168 = -4. The next call subtracts that debt,
    // so 160 are due and 23 instructions take 161, leaving -1.
    EXPECT_EQ(r->time_carry, -4.0);
    r->run(41.0);  // 160 cycles due: 23 instructions
    EXPECT_EQ(r->z80.cycles, 168u + 161u);
    EXPECT_EQ(r->time_carry, -1.0);
}

TEST(io_run, advanced_board_runs_at_9_8304_mhz)
{
    rig<io_board2> r(std::vector<uint8_t>(0x8000, 0x00));  // NOPs, 4 cycles
    r->run(41.0);                                          // 403.0464 cycles due
    EXPECT_EQ(r->z80.cycles, 404u);
    // 403.0464 has no exact binary form, hence the tolerance; the standard board's 4 cycles per
    // microsecond allow exact comparison.
    EXPECT_NEAR(r->time_carry, -0.9536, 1e-9);
    // With the call above this makes 424 lines. Were the carry dropped and each line to take 404
    // cycles, the total would be 171,296, some 404 more than the 170,891.67 due.
    for (int i = 0; i < 423; ++i)
        r->run(41.0);
    // A whole frame of 424 lines keeps within one instruction of its due.
    const double due = 424 * 41.0 * 9.8304;
    EXPECT_LT(std::abs(double(r->z80.cycles) - due), 4.0);
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

template <class Board>
void dirty(Board& b)
{
    // Runs first, to move the clock off zero and so that the program cannot disturb the values set
    // below.
    b.run(10.0);
    b.inputs = {1, 2, 3};
    b.analog.fill(0x44);
    b.output = 0x55;
    b.eeprom[3] = 0x0303;
    b.ram[7] = 0x77;
    // Fields are set directly and not through write_register, which would drive the ports and
    // change the output byte or the EEPROM pins.
    b.latch.fill(0x66);
    b.direction = 0x12;
    b.data = 0x34;
    b.command = 0x56;
    b.address = 0x789;
    b.select = 1;
    b.shift = 0x9A;
    // Writes enabled, the opposite of the protected state a reset must restore.
    b.serial.p.protect = false;
    b.serial.p.state = eeprom_93c46::reading;
    b.serial.p.ready_at = 99;
    b.time_carry = -2.5;
}

// Checks only what both boards do alike after dirty(). RAM, output and latches differ between them
// and are left to each board's own test.
template <class Board>
void expect_common_reset(Board& b)
{
    EXPECT_EQ(b.z80.cycles, 0u);
    EXPECT_EQ(b.z80.get(z80_cpu::reg::pc), 0u);
    EXPECT_EQ(b.time_carry, 0.0);
    EXPECT_EQ(b.now, 0u);
    EXPECT_EQ(b.direction, 0);
    EXPECT_EQ(b.data, 0);
    EXPECT_EQ(b.command, 0);
    EXPECT_EQ(b.address, 0);
    EXPECT_EQ(b.select, 0);
    EXPECT_EQ(b.shift, 0);
    EXPECT_TRUE(b.serial.p.protect);
    EXPECT_EQ(b.serial.p.state, eeprom_93c46::idle);
    // A programming time left over from before would lie ahead of the restarted clock and make the
    // chip look busy.
    EXPECT_EQ(b.serial.p.ready_at, 0u);
    // Kept: the EEPROM and the cabinet bytes.
    EXPECT_EQ(b.eeprom[3], 0x0303);
    EXPECT_EQ(b.inputs, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(b.analog[0], 0x44);
}

TEST(io_reset, standard_board_keeps_its_ram_and_output_and_zeroes_its_latches)
{
    rig<io_board> r;
    dirty(*r);
    r->reset();
    expect_common_reset(*r);
    EXPECT_EQ(r->ram[7], 0x77);
    // Zeroing the latches must not drive them: port 5 feeds this byte, and a drive would have
    // turned 0x55 into 0.
    EXPECT_EQ(r->output, 0x55);
    EXPECT_EQ(r->latch, (std::array<uint8_t, 7>{}));
}

TEST(io_reset, advanced_board_clears_ram_output_and_timers_and_sets_its_latches)
{
    rig<io_board2> r;
    dirty(*r);
    // As in a Z80 CTC, a channel 0 write with bit 0 clear sets the vector base, here 0x10.
    r->write_channel(0, 0x10);
    // Bit 0 marks a control word and bit 2 says a time constant follows, so the next write, 0x10,
    // is taken as the constant and starts channel 1.
    r->write_channel(1, 0x85);
    r->write_channel(1, 0x10);
    r->busy_writes = 77;
    r->z80.request_irq(0x10);
    r->reset();
    expect_common_reset(*r);
    EXPECT_EQ(r->ram[7], 0);
    EXPECT_EQ(r->output, 0);
    // The latches go to 0xFF while the output byte stays 0, so this reset does not drive them
    // either.
    EXPECT_EQ(r->latch, (std::array<uint8_t, 7>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(r->vector_base, 0);
    EXPECT_EQ(r->busy_writes, 0u);
    EXPECT_EQ(r->next_deadline, io_board2::no_deadline);
    EXPECT_FALSE(r->channels[1].running);
    // 256 is the longest period, the one a CTC constant byte of 0 stands for.
    EXPECT_EQ(r->channels[1].constant, 256);
    EXPECT_FALSE(r->z80.irq_pending());
}

TEST(io_construction, initial_values_of_each_board)
{
    rig<io_board> s;
    // The rig has already called reset, but reset keeps the analog and input bytes, so these are
    // still the constructor's values.
    EXPECT_EQ(s->analog, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    rig<io_board2> a;
    EXPECT_EQ(a->analog, (std::array<uint8_t, 8>{0x80, 0x80, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    for (io_board_common* b : {static_cast<io_board_common*>(s.board.get()), static_cast<io_board_common*>(a.board.get())}) {
        EXPECT_EQ(b->inputs, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(b->output, 0);
        for (uint16_t w : b->eeprom)
            ASSERT_EQ(w, 0xFFFF);
        EXPECT_EQ(b->ram.size(), 0x2000u);
        EXPECT_TRUE(b->serial.p.protect);
    }
}

TEST(io_eeprom_image, the_save_image_is_the_words_little_endian)
{
    rig<io_board> r;
    // Word i has low byte 0x80 + i and high byte i, so swapped bytes or words would show. Word 63
    // is 0x3FBF, giving 0xBF at image[126] and 0x3F at image[127].
    for (int i = 0; i < 64; ++i)
        r->eeprom[i] = uint16_t(0x0100 * i + 0x80 + i);
    const auto image = r->eeprom_image();
    EXPECT_EQ(image[0], 0x80);
    EXPECT_EQ(image[1], 0x00);
    EXPECT_EQ(image[126], 0x80 + 63);
    EXPECT_EQ(image[127], 63);

    // Loading into the other board type shows that the image format does not depend on the board
    // that saved it.
    rig<io_board2> other;
    other->load_eeprom_image(image);
    EXPECT_EQ(other->eeprom, r->eeprom);
}

}  // namespace
