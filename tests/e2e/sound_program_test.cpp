// The synthetic board's sound program on the 68000 core alone, on a bus that
// plays the sound board's map: program ROM at 0, RAM at 0xF00000, the
// command latch at 0xC20001 (reading it drops the interrupt), the FM chip at
// 0xD00001-0xD00007 and the two sample players at 0xC40001 and 0xC60001.
// Device writes are recorded, so each command's answer can be read off.

#include "synthetic_board.h"

#include "core/m68k/m68k.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

using write_list = std::vector<std::pair<uint32_t, uint8_t>>;

constexpr uint32_t command_port = 0xC20001;
constexpr uint32_t fm_address = 0xD00001, fm_data = 0xD00003;
constexpr uint32_t pcm1_data = 0xC40001, pcm2_data = 0xC60001;

struct sound_bus {
    std::vector<uint8_t> program;
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
    int command = -1;
    m68k::cpu* cpu = nullptr;
    write_list writes;          // everything but RAM and replies
    std::vector<uint8_t> replies;

    uint8_t read8(uint32_t a)
    {
        if (a < 0x40000)
            return a < program.size() ? program[a] : 0xFF;
        if (a >= 0xF00000 && a < 0xF10000)
            return ram[a - 0xF00000];
        if (a == command_port) {
            const uint8_t c = command < 0 ? 0 : uint8_t(command);
            command = -1;
            cpu->set_irq(0);
            return c;
        }
        if (a >= 0xD00000 && a < 0xD00008)
            return 0;  // FM status: never busy
        return 0xFF;
    }
    void write8(uint32_t a, uint8_t v)
    {
        if (a >= 0xF00000 && a < 0xF10000)
            ram[a - 0xF00000] = v;
        else if (a == command_port)
            replies.push_back(v);
        else
            writes.push_back({a, v});
    }
};

uint8_t bus_read8(void* u, uint32_t a) { return static_cast<sound_bus*>(u)->read8(a); }
uint16_t bus_read16(void* u, uint32_t a) { return uint16_t(bus_read8(u, a) << 8 | bus_read8(u, a + 1)); }
uint32_t bus_read32(void* u, uint32_t a) { return uint32_t(bus_read16(u, a)) << 16 | bus_read16(u, a + 2); }
void bus_write8(void* u, uint32_t a, uint8_t v) { static_cast<sound_bus*>(u)->write8(a, v); }
void bus_write16(void* u, uint32_t a, uint16_t v)
{
    bus_write8(u, a, uint8_t(v >> 8));
    bus_write8(u, a + 1, uint8_t(v));
}
void bus_write32(void* u, uint32_t a, uint32_t v)
{
    bus_write16(u, a, uint16_t(v >> 16));
    bus_write16(u, a + 2, uint16_t(v));
}

class sound_program : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(std::filesystem::path(synth::rom_folder()) / "sndcpu.bin", std::ios::binary);
        bus.program.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(bus.program.size(), 0x100u);
        m68k::bus b;
        b.user = &bus;
        b.read8 = bus_read8;
        b.read16 = bus_read16;
        b.read32 = bus_read32;
        b.write8 = bus_write8;
        b.write16 = bus_write16;
        b.write32 = bus_write32;
        cpu = std::make_unique<m68k::cpu>(b);
        bus.cpu = cpu.get();
        cpu->init();
        cpu->pulse_reset();
        cpu->execute(20000);
    }

    // Hands the program one command as the sound board does (level 2) and
    // returns the device writes it answers with.
    write_list send(uint8_t command)
    {
        bus.writes.clear();
        bus.command = command;
        cpu->set_irq(2);
        cpu->execute(20000);
        return bus.writes;
    }

    sound_bus bus;
    std::unique_ptr<m68k::cpu> cpu;
};

TEST_F(sound_program, reset_sets_up_the_fm_channel_and_sleeps)
{
    const write_list& w = bus.writes;
    ASSERT_GE(w.size(), 4u);
    // The last setting is the pitch: block 4, F-number 1038 (440 Hz), high
    // byte first; the key stays off.
    EXPECT_EQ(w[w.size() - 4], (std::pair<uint32_t, uint8_t>{fm_address, 0xA0}));
    EXPECT_EQ(w[w.size() - 3], (std::pair<uint32_t, uint8_t>{fm_data, 0x0E}));
    EXPECT_NE(std::find(w.begin(), w.end(), std::pair<uint32_t, uint8_t>{fm_address, 0xA4}), w.end());
    EXPECT_TRUE(cpu->is_stopped());
    EXPECT_TRUE(bus.replies.empty());
}

TEST_F(sound_program, each_command_is_answered_and_acknowledged)
{
    const write_list key_on = {{fm_address, 0x28}, {fm_data, 0xF0}};
    const write_list key_off = {{fm_address, 0x28}, {fm_data, 0x00}};
    // Voice 0, then register/value pairs: pan, sample 0, pitch (octave 1),
    // level 0 at once, key on.
    auto sample_on = [](uint32_t data) {
        write_list w{{data + 2, 0}};
        for (auto [r, v] : {std::pair{0, 0x00}, {1, 0x00}, {2, 0x00}, {3, 0x10}, {5, 0x01}, {4, 0x80}}) {
            w.push_back({data + 4, uint8_t(r)});
            w.push_back({data, uint8_t(v)});
        }
        return w;
    };
    const struct {
        const char* what;
        uint8_t command;
        write_list writes;
    } cases[] = {
        {"FM note on", synth::sound_fm_note_on, key_on},
        {"FM note off", synth::sound_fm_note_off, key_off},
        {"first player's sample", synth::sound_pcm1_sample, sample_on(pcm1_data)},
        {"second player's sample", synth::sound_pcm2_sample, sample_on(pcm2_data)},
        {"unknown command", 0x7F, {}},
    };
    uint32_t taken = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(send(c.command), c.writes) << c.what;
        ++taken;
        ASSERT_FALSE(bus.replies.empty()) << c.what;
        EXPECT_EQ(bus.replies.back(), uint8_t(c.command | synth::sound_reply_bit)) << c.what;
        EXPECT_EQ(bus.command, -1) << c.what << ": the command was read";
        EXPECT_TRUE(cpu->is_stopped()) << c.what << ": back to sleep";
        const uint32_t count = bus_read32(&bus, synth::sound_var_commands);
        EXPECT_EQ(count, taken) << c.what;
        EXPECT_EQ(bus.ram[synth::sound_var_last - 0xF00000], c.command) << c.what;
    }
    EXPECT_EQ(bus.replies.size(), std::size(cases));
}

}  // namespace
