// The 68000's memory map: program ROM (and its mirror of the upper half at
// 0x80000), 64 KB of RAM, the latch to the main board, the serial mode port
// of the MPEG link, the two sample players with their bank registers and the
// FM chip. Devices sit on the odd bytes of the 16-bit bus.

#include "core/m68k/m68k.h"
#include "core/multipcm/multipcm.h"
#include "core/sound_board/cvaudio.h"
#include "core/sound_board/mpeg_board.h"
#include "core/sound_board/ym_glue.h"

#include <algorithm>

namespace {

constexpr uint32_t address_mask = 0xFFFFFF;
constexpr uint32_t program_size = 0x40000;
constexpr uint32_t program_mirror = 0x080000;      // 0x80000-0x9FFFF reads program 0x20000-0x3FFFF
constexpr uint32_t program_mirror_end = 0x0A0000;
constexpr uint32_t program_mirror_offset = 0x60000;

constexpr uint32_t latch_data = 0xC20001;    // read: the command; write: a reply
constexpr uint32_t latch_status = 0xC20003;  // read: status; write: serial mode port
constexpr uint8_t status_idle = 0x85;
constexpr uint8_t status_command = 0x87;     // a command waits to be read
constexpr uint8_t serial_mode_again = 0x40;  // a serial command with this bit makes the next byte a mode byte

constexpr uint32_t pcm1_ports = 0xC40000;
constexpr uint32_t pcm2_ports = 0xC60000;
constexpr uint32_t pcm1_bank = 0xC50000;
constexpr uint32_t pcm2_bank = 0xC70000;
constexpr uint32_t fm_ports = 0xD00000;
constexpr uint32_t port_window = 8;  // four ports on odd bytes

constexpr uint8_t open_byte = 0xFF;
constexpr int command_irq_level = 0;

bool in_window(uint32_t a, uint32_t base) { return a >= base && a < base + port_window; }
int port_of(uint32_t a) { return int((a >> 1) & 3); }

uint8_t bus_read8(void* u, uint32_t a) { return static_cast<cvaudio*>(u)->read8(a); }
uint16_t bus_read16(void* u, uint32_t a) { return static_cast<cvaudio*>(u)->read16(a); }
uint32_t bus_read32(void* u, uint32_t a)
{
    auto* s = static_cast<cvaudio*>(u);
    const uint32_t high = s->read16(a);
    return high << 16 | s->read16(a + 2);
}
void bus_write8(void* u, uint32_t a, uint8_t v) { static_cast<cvaudio*>(u)->write8(a, v); }
void bus_write16(void* u, uint32_t a, uint16_t v) { static_cast<cvaudio*>(u)->write16(a, v); }
void bus_write32(void* u, uint32_t a, uint32_t v)
{
    auto* s = static_cast<cvaudio*>(u);
    s->write16(a, uint16_t(v >> 16));
    s->write16(a + 2, uint16_t(v));
}

}  // namespace

m68k::bus cvaudio::bus_of(cvaudio& board)
{
    m68k::bus b;
    b.user = &board;
    b.read8 = bus_read8;
    b.read16 = bus_read16;
    b.read32 = bus_read32;
    b.write8 = bus_write8;
    b.write16 = bus_write16;
    b.write32 = bus_write32;
    return b;
}

void cvaudio::build_program_mirror()
{
    // Past the image's end the program space reads as an open bus.
    m_program_view.assign(program_size, open_byte);
    std::copy_n(m_program.begin(), std::min<std::size_t>(m_program.size(), program_size), m_program_view.begin());
}

void cvaudio::map_memory()
{
    // Reads of ROM and RAM have no side effects: the core takes them
    // straight from memory. Writes still come through write8/16.
    m68k::cpu& c = *m_cpu;
    c.map_read(0, program_size, m_program_view.data());
    c.map_read(program_mirror, program_mirror_end - program_mirror,
               m_program_view.data() + (program_mirror - program_mirror_offset));
    c.map_read(ram_base, ram_size, m_ram.data());
}

uint8_t cvaudio::read8(uint32_t address)
{
    const uint32_t a = address & address_mask;
    if (a < program_size)
        return m_program_view[a];
    if (a >= program_mirror && a < program_mirror_end)
        return m_program_view[a - program_mirror_offset];
    if (a - ram_base < ram_size)
        return m_ram[a - ram_base];
    return read_io(a);
}

uint8_t cvaudio::read_io(uint32_t a)
{
    if (!(a & 1))
        return open_byte;
    if (a == latch_data) {
        const int command = pending_command;
        pending_command = -1;
        m_cpu->set_irq(command_irq_level);
        return command < 0 ? 0 : uint8_t(command);
    }
    if (a == latch_status)
        return pending_command >= 0 ? status_command : status_idle;
    if (in_window(a, pcm1_ports) || in_window(a, pcm2_ports))
        return 0;
    if (in_window(a, fm_ports))
        return m_fm->chip.read(uint32_t(port_of(a)));
    return open_byte;
}

uint16_t cvaudio::read16(uint32_t address)
{
    const uint32_t a = address & address_mask & ~1u;
    if (a < program_size || (a >= program_mirror && a < program_mirror_end) || a - ram_base < ram_size)
        return uint16_t(read8(a) << 8 | read8(a + 1));
    // Devices answer on the odd byte only; the even byte floats high.
    return uint16_t(0xFF00 | read_io(a | 1));
}

void cvaudio::write8(uint32_t address, uint8_t value)
{
    ++m_writes;
    const uint32_t a = address & address_mask;
    if (a - ram_base < ram_size) {
        m_ram[a - ram_base] = value;
        return;
    }
    write_io(a, value);
}

void cvaudio::write_io(uint32_t a, uint8_t value)
{
    if (!(a & 1))
        return;
    if (a == latch_data) {
        replies.push_back(value);
        if (m_mpeg)
            m_mpeg->receive(value);
    } else if (a == latch_status) {
        write_serial_mode(value);
    } else if (in_window(a, pcm1_ports)) {
        m_pcm1->write(port_of(a), value);
    } else if (in_window(a, pcm2_ports)) {
        m_pcm2->write(port_of(a), value);
    } else if (a == (pcm1_bank | 1)) {
        m_bank1 = value & 3;
    } else if (a == (pcm2_bank | 1)) {
        m_bank2 = value & 3;
    } else if (in_window(a, fm_ports)) {
        m_fm->chip.write(uint32_t(port_of(a)), value);
    }
}

void cvaudio::write_serial_mode(uint8_t value)
{
    // The first byte after reset (and after a command with bit 6) sets the
    // serial line's mode; the bytes after it are commands.
    if (m_serial_mode) {
        m_serial_mode = false;
        return;
    }
    m_serial_command = value;
    if (value & serial_mode_again)
        m_serial_mode = true;
}

void cvaudio::write16(uint32_t address, uint16_t value)
{
    const uint32_t a = address & address_mask & ~1u;
    if (a - ram_base < ram_size) {
        ++m_writes;
        m_ram[a - ram_base] = uint8_t(value >> 8);
        m_ram[a - ram_base + 1] = uint8_t(value);
        return;
    }
    // A word write reaches a device through its low byte on the odd lane.
    write8(a | 1, uint8_t(value));
}
