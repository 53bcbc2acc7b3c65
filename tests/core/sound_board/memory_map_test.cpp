// The 68000's view of the sound board: program, mirror and RAM, the command
// latch and its status, the serial mode port, the players' ports and bank
// registers, and the FM chip's status. The 68000 itself stays halted here
// (an empty program has no reset vector), so only the test touches the bus.

#include "core/m68k/m68k.h"
#include "core/multipcm/multipcm.h"
#include "core/sound_board/cvaudio.h"
#include "core/ym2612/ym2612.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace sound_test;

struct bus_fixture : ::testing::Test {
    std::vector<uint8_t> program;
    std::vector<uint8_t> samples1 = sample_rom(16);
    std::vector<uint8_t> samples2 = sample_rom(40);
    std::unique_ptr<cvaudio> b;

    void build()
    {
        b = std::make_unique<cvaudio>(program, samples1, samples2);
        b->reset();
    }
    int irq_level() { return b->cpu().get_context().irq_level; }
};

TEST_F(bus_fixture, program_mirror_ram_and_open_addresses)
{
    program.resize(0x30000);
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 7 ^ (i >> 8));
    build();

    struct row {
        const char* why;
        uint32_t address;
        int width;
        uint32_t expected;
    };
    const row rows[] = {
        {"program byte", 0x000011, 8, program[0x11]},
        {"program word, big-endian", 0x012340, 16, uint32_t(program[0x12340] << 8 | program[0x12341])},
        {"0x80000 mirrors 0x20000", 0x080123, 8, program[0x20123]},
        {"mirror word", 0x08FFFE, 16, uint32_t(program[0x2FFFE] << 8 | program[0x2FFFF])},
        {"past the image: open", 0x030000, 8, 0xFF},
        {"mirror past the image: open", 0x090000, 16, 0xFFFF},
        {"after the mirror: open", 0x0A0001, 8, 0xFF},
        {"top address byte ignored", 0xFF000011, 8, program[0x11]},
        {"even byte of a device: open", 0xC40000, 8, 0xFF},
        {"player port reads 0", 0xC40003, 8, 0x00},
        {"player 2 port reads 0", 0xC60007, 8, 0x00},
        {"player port word: high byte open", 0xC40002, 16, 0xFF00},
        {"bank register reads open", 0xC50001, 8, 0xFF},
        {"unmapped odd byte", 0xE00001, 8, 0xFF},
        {"unmapped word", 0xE00000, 16, 0xFFFF},
    };
    for (const row& r : rows) {
        const uint32_t got = r.width == 8 ? b->read8(r.address) : b->read16(r.address);
        EXPECT_EQ(got, r.expected) << r.why;
    }

    // RAM is big-endian and writable both ways; program space is not.
    b->write16(0xF01234, 0xBEEF);
    b->write8(0xF0FFFF, 0x5A);
    b->write8(0x000011, 0x00);
    EXPECT_EQ(b->read8(0xF01234), 0xBE);
    EXPECT_EQ(b->read16(0xF01234), 0xBEEF);
    EXPECT_EQ(b->read8(0xF0FFFF), 0x5A);
    EXPECT_EQ(b->read8(0x000011), program[0x11]);
    EXPECT_EQ(b->ram()[0x1235], 0xEF);
}

TEST_F(bus_fixture, one_command_at_a_time_with_its_interrupt_until_read)
{
    build();
    std::vector<int16_t> out;
    b->commands = {0x11, 0x22};
    EXPECT_EQ(b->read8(0xC20003), 0x85);
    b->run(slice_us, out);
    EXPECT_EQ(b->pending_command, 0x11);
    EXPECT_EQ(irq_level(), 2);
    EXPECT_EQ(b->read8(0xC20003), 0x87);

    // Not read yet: the second stays queued.
    b->run(slice_us, out);
    EXPECT_EQ(b->pending_command, 0x11);
    EXPECT_EQ(b->commands.size(), 1u);

    EXPECT_EQ(b->read8(0xC20001), 0x11);
    EXPECT_EQ(b->pending_command, -1);
    EXPECT_EQ(irq_level(), 0);
    EXPECT_EQ(b->read8(0xC20003), 0x85);
    EXPECT_EQ(b->read8(0xC20001), 0x00);  // nothing pending

    b->run(slice_us, out);
    EXPECT_EQ(b->pending_command, 0x22);
    EXPECT_EQ(irq_level(), 2);
    EXPECT_EQ(b->read16(0xC20000), 0xFF22);  // the word read takes the command too
    EXPECT_EQ(b->pending_command, -1);
}

TEST_F(bus_fixture, replies_queue_for_the_main_board)
{
    build();
    b->write8(0xC20001, 0xA5);
    b->write16(0xC20000, 0x1234);  // a word write answers with its low byte
    EXPECT_EQ(b->replies, (std::deque<uint8_t>{0xA5, 0x34}));
}

TEST_F(bus_fixture, serial_port_takes_a_mode_byte_first_and_after_bit_6)
{
    build();
    const struct {
        uint8_t write;
        uint8_t command_after;
    } steps[] = {
        {0x12, 0x00},  // the mode byte
        {0x34, 0x34},
        {0x44, 0x44},  // bit 6: the next byte is a mode byte again
        {0x55, 0x44},
        {0x66, 0x66},
    };
    for (const auto& s : steps) {
        b->write8(0xC20003, s.write);
        EXPECT_EQ(b->serial_command(), s.command_after) << "after writing " << int(s.write);
    }
    b->reset();
    b->write8(0xC20003, 0x77);
    EXPECT_EQ(b->serial_command(), 0x00) << "reset makes the next byte a mode byte";
}

TEST(sound_bus, sample_addresses_with_bits_20_and_21_go_through_the_bank)
{
    const struct {
        uint32_t address, bank, offset;
    } rows[] = {
        {0x000123, 3, 0x000123}, {0x0FFFFF, 3, 0x0FFFFF}, {0x100123, 0, 0x000123},
        {0x100123, 2, 0x200123}, {0x200123, 1, 0x100123}, {0x3FFFFF, 3, 0x3FFFFF},
    };
    for (const auto& r : rows)
        EXPECT_EQ(cvaudio::sample_offset(r.address, r.bank), r.offset) << std::hex << r.address << " bank " << r.bank;
}

// Voice 0 of player `player` plays sample 0, written through the bus.
void key_on_voice0(cvaudio& b, uint32_t ports)
{
    const uint8_t regs[][2] = {{0, 0x00}, {1, 0x00}, {2, 0x00}, {3, 0x10}, {5, 0x01}, {4, 0x80}};
    b.write8(ports + 2, 0);  // voice 0
    for (const auto& r : regs) {
        b.write8(ports + 4, r[0]);
        b.write8(ports, r[1]);
    }
}

int peak(multipcm_device& pcm)
{
    int16_t l[64], r[64];
    pcm.generate(l, r, 64);
    int p = 0;
    for (int i = 0; i < 64; ++i)
        p = std::max({p, std::abs(int(l[i])), std::abs(int(r[i]))});
    return p;
}

TEST_F(bus_fixture, bank_registers_steer_each_player_to_its_rom_megabyte)
{
    // Sample 0 starts at 0x100100: bit 20 set, so its bytes come from the
    // bank's megabyte. Only bank 2 of each ROM holds a wave.
    auto banked = [](int period) {
        std::vector<uint8_t> rom = sample_rom(period, 0x300000);
        rom[0] = 0x10;
        std::copy_n(rom.begin() + 0x100, 256, rom.begin() + 0x200100);
        std::fill_n(rom.begin() + 0x100, 256, 0);
        return rom;
    };
    samples1 = banked(16);
    samples2 = banked(40);
    build();

    const struct {
        uint32_t ports, bank;
        int player;
        bool word;
    } players[] = {{0xC40001, 0xC50001, 0, false}, {0xC60001, 0xC70000, 1, true}};
    for (const auto& p : players) {
        key_on_voice0(*b, p.ports);
        EXPECT_EQ(peak(b->pcm(p.player)), 0) << "player " << p.player << " bank 0";
        if (p.word)
            b->write16(p.bank, 0xFF02);
        else
            b->write8(p.bank, 0x02);
        key_on_voice0(*b, p.ports);
        EXPECT_GT(peak(b->pcm(p.player)), 1000) << "player " << p.player << " bank 2";
    }
    // Player 1's bank did not move player 2's, nor the other way round.
    b->write8(0xC50001, 0x00);
    key_on_voice0(*b, 0xC60001);
    EXPECT_GT(peak(b->pcm(1)), 1000);
}

TEST_F(bus_fixture, fm_ports_sit_on_the_odd_bytes_at_0xd00000)
{
    build();
    // Timer A at 1023 (one sample), loaded with its flag enabled.
    b->write8(0xD00001, 0x24);
    b->write8(0xD00003, 0xFF);
    b->write8(0xD00001, 0x25);
    b->write8(0xD00003, 0x03);
    b->write8(0xD00001, 0x27);
    b->write8(0xD00003, 0x05);
    EXPECT_EQ(b->fm().get_state().timer_a_value, 1023);
    std::vector<int16_t> out;
    b->run(slice_us, out);
    for (uint32_t port = 0xD00001; port <= 0xD00007; port += 2)
        EXPECT_EQ(b->read8(port) & ym2612::status_timer_a, ym2612::status_timer_a) << std::hex << port;
    EXPECT_EQ(b->read16(0xD00000), 0xFF00 | b->fm().status());
}

}  // namespace
