#include "core/board/corvin.h"
#include "core/link/link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The board decodes 24 address lines into 16-bit little-endian words: the
// byte at an even address is the low byte of its word. Program ROM pages are
// chosen by address bits 20-23; inside a page a short chain of compares finds
// the device.

namespace {

constexpr uint32_t word_mask = 0xFFFFFE;
constexpr uint32_t low_lane = 0x00FF;
constexpr uint32_t high_lane = 0xFF00;
constexpr uint32_t both_lanes = 0xFFFF;

// Address map.
constexpr uint32_t ram_a_base = 0x400000;
constexpr uint32_t ram_b_base = 0x410000;
constexpr uint32_t work_ram_base = 0x500000;
constexpr uint32_t list_bank_base = 0x600000;
constexpr uint32_t list_bank_end = 0x620000;
constexpr uint32_t list_control_base = 0x680000;
constexpr uint32_t list_control_end = 0x680004;
constexpr uint32_t tile_ram_base = 0x700000;
constexpr uint32_t tile_ram_end = 0x710000;
constexpr uint32_t char_ram_base = 0x780000;
constexpr uint32_t palette_base = 0x900000;
constexpr uint32_t palette_end = 0x904000;
constexpr uint32_t colour_base = 0x910000;
constexpr uint32_t colour_end = 0x91C000;
constexpr uint32_t link_ram_base = 0xB00000;
constexpr uint32_t link_ram_end = 0xB01000;
constexpr uint32_t link_control = 0xB01000;
constexpr uint32_t link_status = 0xB01002;
constexpr uint32_t io_window_base = 0xC00000;
constexpr uint32_t io_window_end = 0xC01000;
constexpr uint32_t sound_data = 0xC40000;
constexpr uint32_t sound_status_port = 0xC40002;
constexpr uint32_t gxu_lle_end = 0xDE0000;
constexpr uint32_t gxu_address_end = 0xD20000;
constexpr uint32_t gxu_ram_end = 0xD40000;
constexpr uint32_t gxu_fifo_base = 0xD80000;
constexpr uint32_t gxu_fifo_end = 0xDA0000;
constexpr uint32_t irq_ack_port = 0xE00000;
constexpr uint32_t irq_mask_port = 0xE00002;
constexpr uint32_t rom_bank_port = 0xE00004;
constexpr uint32_t misc_port = 0xE00006;
constexpr uint32_t timer_reload_port = 0xE00008;  // and 0xE0000A
constexpr uint32_t timer_count_port = 0xE0000C;   // and 0xE0000E
constexpr uint32_t high_rom_base = 0xF80000;

// Tile RAM words 0x5002 and 0x5006 (the scroll registers frame smoothing
// follows): byte address & 0xFFFFF6 == 0x70A004 picks exactly these two.
constexpr uint32_t scroll_note_mask = 0xFFFFF6;
constexpr uint32_t scroll_note_address = 0x70A004;

// The link's status reads these bits set; bit 7 is set while no exchange has
// completed since the enable register was written.
constexpr uint32_t link_control_fixed = 0xFFFE;
constexpr uint32_t link_status_fixed = 0xFF7E;
constexpr uint32_t link_status_waiting = 0x80;

inline uint32_t byte_pair(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t byte_quad(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Plain memory pages (see corvin::m_read_pages).
constexpr uint32_t page_size = 0x10000;
constexpr uint32_t page_offset_mask = page_size - 1;
inline uint32_t page_of(uint32_t address) { return (address >> 16) & 0xFF; }
constexpr uint32_t banked_rom_base = 0x100000;
constexpr uint32_t banked_rom_end = 0x200000;
constexpr uint32_t low_rom_end = 0x400000;
constexpr uint32_t address_space_end = 0x1000000;

// An instruction's bytes never reach this far past its first byte: a
// fetch at y belongs to an instruction whose address lies in (y - reach, y].
constexpr uint64_t fetch_reach = 256;
// Every boundary of the map's plain memories is a multiple of this, so a
// stretch of it without memory has none anywhere.
constexpr uint32_t map_grain = 0x2000;

inline void store_lanes(uint8_t* p, uint32_t value, uint32_t mask)
{
    if (mask & low_lane)
        p[0] = uint8_t(value);
    if (mask > low_lane)
        p[1] = uint8_t(value >> 8);
}

inline void merge(uint16_t& word, uint32_t value, uint32_t mask)
{
    word = uint16_t((value & mask) | (word & ~mask));
}

// Palette word: 5 bits each of red, green and blue, bit 15 full brightness;
// without it every channel is halved.
inline uint32_t palette_colour(uint16_t w)
{
    auto channel = [w](int shift) {
        const uint32_t c = (w >> shift) & 31;
        const uint32_t c8 = (c << 3) | (c >> 2);
        return (w & 0x8000) ? c8 : c8 >> 1;
    };
    return channel(0) << 16 | channel(5) << 8 | channel(10);
}

// CV_WATCHW: "addr" or "lo-hi" in hexadecimal; read once for the process.
struct write_watch {
    bool on = false;
    uint32_t lo = 0;
    uint32_t hi = 0;
};

const write_watch& watch_range()
{
    static const write_watch w = [] {
        write_watch r;
        const char* text = std::getenv("CV_WATCHW");
        if (!text)
            return r;
        char* end = nullptr;
        r.lo = uint32_t(std::strtoul(text, &end, 16));
        r.hi = r.lo;
        if (end && *end == '-')
            r.hi = uint32_t(std::strtoul(end + 1, nullptr, 16));
        r.on = end != text;
        return r;
    }();
    return w;
}

}  // namespace

// ---------------------------------------------------------------------------
// The decoder
// ---------------------------------------------------------------------------

uint32_t corvin::rom_word_past_end(uint32_t offset) const
{
    const std::vector<uint8_t>& image = roms.maincpu;
    const uint32_t lo = offset < image.size() ? image[offset] : 0xFF;
    const uint32_t hi = offset + 1 < image.size() ? image[offset + 1] : 0xFF;
    return lo | hi << 8;
}

uint32_t corvin::read_map(uint32_t address)
{
    ++m_bus_effects;
    const uint32_t a = address & word_mask;
    switch (a >> 20) {
    case 0x0:
    case 0x2:
    case 0x3:
        return rom_word(a);
    case 0x1:
        return rom_word(rom_bank + (a & 0xFFFFE));
    case 0x4:
        if (a < ram_b_base)
            return byte_pair(&ram_a[a - ram_a_base]);
        if (a < ram_b_base + ram_b_size)
            return byte_pair(&ram_b[a - ram_b_base]);
        return open_bus;
    case 0x5:
        if (a < work_ram_base + work_ram_size)
            return byte_pair(&work_ram[a - work_ram_base]);
        return open_bus;
    case 0x6:
        if (a < list_bank_end)
            return list_banks[(a >> 16) & 1][(a & 0xFFFF) >> 1];
        if (a >= list_control_base && a < list_control_end)
            return read_list_control((a - list_control_base) >> 1);
        return open_bus;
    case 0x7:
        if (a < tile_ram_end)
            return tiles.tile_ram[(a - tile_ram_base) >> 1];
        if (a >= char_ram_base)
            return tiles.char_ram[(a - char_ram_base) >> 1];
        return open_bus;
    case 0x9:
        if (a < palette_end)
            return palette_ram[(a - palette_base) >> 1];
        if (a >= colour_base && a < colour_end)
            return colour_ram[(a - colour_base) >> 1];
        return open_bus;
    case 0xB:
        if (!link_board)
            return open_bus;
        if (a < link_ram_end)
            return byte_pair(&link_board->link_ram[a - link_ram_base]);
        if (a == link_control)
            return link_control_fixed | (link_board->enabled ? 1 : 0);
        if (a == link_status)
            return link_status_fixed | (link_board->exchanged ? 0 : link_status_waiting) |
                   (link_board->request ? 1 : 0);
        return open_bus;
    case 0xC:
        if (a < io_window_end) {
            // The window sits on the I/O board's slow bus: every read costs
            // the main CPU a cycle.
            --*cpu.m_active_cycles;
            return 0xFF00 | read_io_window((a - io_window_base) >> 1);
        }
        if (a == sound_data)
            return read_sound_reply();
        if (a == sound_status_port)
            return sound_status();
        return open_bus;
    case 0xD:
        // The geometry ports run the game's geometry hooks and dispatcher,
        // which may change the map the CPU fetches from.
        cpu.forget_fetch_window();
        if (gxu_low_level)
            return a < gxu_lle_end ? gxu_lle_read(a) & 0xFFFF : open_bus;
        if (a < gxu_address_end)
            return gxu_read_address();
        if (a < gxu_ram_end)
            return gxu_read_ram((a >> 1) & 1);
        if (a >= gxu_fifo_base && a < gxu_fifo_end)
            return gxu_read_fifo((a >> 1) & 1);
        return open_bus;
    case 0xE:
        if (a == irq_mask_port)
            return irq_mask;
        if (a == timer_count_port || a == timer_count_port + 2)
            return read_timer(int((a - timer_count_port) >> 1));
        return open_bus;
    case 0xF:
        if (a >= high_rom_base)
            return rom_word(a);
        return open_bus;
    default:
        return open_bus;
    }
}

void corvin::write_map(uint32_t address, uint32_t value, uint32_t mask)
{
    ++m_bus_effects;
    const uint32_t a = address & word_mask;
    check_write_watch(a, value, mask);
    value &= 0xFFFF;
    switch (a >> 20) {
    case 0x4:
        if (a < ram_b_base)
            store_lanes(&ram_a[a - ram_a_base], value, mask);
        else if (a < ram_b_base + ram_b_size)
            store_lanes(&ram_b[a - ram_b_base], value, mask);
        return;
    case 0x5:
        if (a < work_ram_base + work_ram_size) {
            store_lanes(&work_ram[a - work_ram_base], value, mask);
            // The watched word is the one holding the watched byte address.
            if (gameplay.watched_write && a == (gameplay.watch_address & word_mask)) {
                gameplay.watched_write(uint16_t(mask));
                cpu.forget_fetch_window();  // the game may have changed its hooks
            }
        }
        return;
    case 0x6:
        if (a < list_bank_end) {
            const int bank = int((a >> 16) & 1);
            const uint32_t word = (a & 0xFFFF) >> 1;
            merge(list_banks[bank][word], value, mask);
            list_last_write[bank] = int64_t(frame_count);
            note_list_write(bank, word);
        } else if (a >= list_control_base && a < list_control_end) {
            write_list_control((a - list_control_base) >> 1, value, mask);
        }
        return;
    case 0x7:
        if (a < tile_ram_end) {
            tiles.write_tile_ram((a - tile_ram_base) >> 1, uint16_t(value), uint16_t(mask));
            if ((a & scroll_note_mask) == scroll_note_address)
                note_scroll_write(a);
        } else if (a >= char_ram_base) {
            tiles.write_char_ram((a - char_ram_base) >> 1, uint16_t(value), uint16_t(mask));
        }
        return;
    case 0x9:
        if (a < palette_end)
            write_palette((a - palette_base) >> 1, value, mask);
        else if (a >= colour_base && a < colour_end)
            merge(colour_ram[(a - colour_base) >> 1], value, mask);
        return;
    case 0xB:
        if (!link_board)
            return;
        if (a < link_ram_end) {
            store_lanes(&link_board->link_ram[a - link_ram_base], value, mask);
        } else if (a == link_control && (mask & low_lane)) {
            link_board->enabled = value & 1;
            link_board->exchanged = false;
            link_board->offline = false;
            link_board->exchanges = 0;
        } else if (a == link_status && (mask & low_lane) && link_board->enabled) {
            link_board->request = value & 1;
        }
        return;
    case 0xC:
        if (!(mask & low_lane))
            return;
        if (a < io_window_end)
            write_io_window((a - io_window_base) >> 1, uint8_t(value));
        else if (a == sound_data)
            write_sound_command(uint8_t(value));
        return;
    case 0xD:
        cpu.forget_fetch_window();  // as for reads: the game's hooks may run
        if (gxu_low_level) {
            if (a < gxu_lle_end)
                gxu_lle_write(a, value, mask);
        } else if (a < gxu_address_end) {
            gxu_write_address(value, mask);
        } else if (a < gxu_ram_end) {
            gxu_write_ram((a >> 1) & 1, value, mask);
        } else if (a >= gxu_fifo_base && a < gxu_fifo_end) {
            gxu_write_fifo((a >> 1) & 1, value, mask);
        }
        return;
    case 0xE:
        switch (a) {
        case irq_ack_port:
            if (mask & low_lane)
                ack_irq(uint8_t(value));
            return;
        case irq_mask_port:
            if (mask & low_lane)
                set_irq_mask(uint8_t(value));
            return;
        case rom_bank_port:
            write_rom_bank(value, mask);
            return;
        case misc_port:
            merge(misc_register, value, mask);
            return;
        case timer_reload_port:
        case timer_reload_port + 2:
            // The reload takes the whole word whatever the lanes.
            write_timer(int((a - timer_reload_port) >> 1), uint16_t(value));
            return;
        default:
            return;
        }
    default:
        // ROM and unmapped addresses ignore writes.
        return;
    }
}

void corvin::write_palette(uint32_t index, uint32_t value, uint32_t mask)
{
    index &= palette_words - 1;
    merge(palette_ram[index], value, mask);
    const uint32_t rgb = palette_colour(palette_ram[index]);
    // Tile maps reach only the first 4,096 entries (bank x 16 + pixel); the
    // layer caches watch those.
    if (index < 4096 && rgb != palette_rgb[index])
        ++palette_changes;
    palette_rgb[index] = rgb;
}

void corvin::check_write_watch(uint32_t address, uint32_t value, uint32_t mask)
{
    const write_watch& w = watch_range();
    if (!w.on || address < w.lo || address > w.hi) [[likely]]
        return;
    std::fprintf(stderr, "frame %llu: write %06x = %04x/%04x pc %06x\n", static_cast<unsigned long long>(frame_count),
                 address, value, mask, cpu.PC());
}

// ---------------------------------------------------------------------------
// The V60's bus operations
// ---------------------------------------------------------------------------

// The page fast paths below give the bytes the decoder would: where no read
// hook applies, a byte, halfword or word inside one page of plain memory is
// read straight from it; a write inside one page of RAM is only stored when
// no write watch prints it and no watched word is among those it touches.
// Everything else takes the decoder's way, byte by byte where the composite
// accesses go that way.

bool corvin::read_hooked() const
{
    if (!gameplay.read16)
        return false;
    const uint32_t pc = cpu.m_regs[v60_reg::PC];
    return pc >= gameplay.read_pc_range.low && pc <= gameplay.read_pc_range.high;
}

bool corvin::plain_write(uint32_t first, uint32_t last) const
{
    if (watch_range().on)
        return false;
    if (!gameplay.watched_write)
        return true;
    const uint32_t watched = gameplay.watch_address & word_mask;
    return watched < first || watched > last;
}

uint8_t corvin::read8(uint32_t address)
{
    uint8_t b;
    if (const uint8_t* page = m_read_pages[page_of(address)])
        b = page[address & page_offset_mask];
    else
        b = uint8_t((address & 1) ? read_map(address & word_mask) >> 8 : read_map(address & word_mask));
    if (read_hooked()) [[unlikely]] {
        ++m_bus_effects;
        b = uint8_t(gameplay.read16(cpu.PC(), address, b));
        cpu.forget_fetch_window();  // the game may have changed its hooks
    }
    return b;
}

void corvin::write8(uint32_t address, uint8_t value)
{
    const uint32_t a = address & word_mask;
    if (uint8_t* page = m_write_pages[page_of(address)]; page && plain_write(a, a)) {
        ++m_bus_effects;
        page[address & page_offset_mask] = value;
        return;
    }
    if (address & 1)
        write_map(a, uint32_t(value) << 8, high_lane);
    else
        write_map(a, value, low_lane);
}

uint16_t corvin::read16(uint32_t address)
{
    const uint8_t* page = m_read_pages[page_of(address)];
    const uint32_t offset = address & page_offset_mask;
    if (address & 1) {
        if (page && offset != page_offset_mask && !read_hooked())
            return uint16_t(byte_pair(page + offset));
        return uint16_t(read8(address) | read8(address + 1) << 8);
    }
    uint16_t w = uint16_t(page ? byte_pair(page + offset) : read_map(address));
    if (read_hooked()) [[unlikely]] {
        ++m_bus_effects;
        w = gameplay.read16(cpu.PC(), address, w);
        cpu.forget_fetch_window();
    }
    return w;
}

void corvin::write16(uint32_t address, uint16_t value)
{
    const uint32_t offset = address & page_offset_mask;
    if (uint8_t* page = m_write_pages[page_of(address)];
        page && offset != page_offset_mask && plain_write(address & word_mask, (address + 1) & word_mask)) {
        ++m_bus_effects;
        page[offset] = uint8_t(value);
        page[offset + 1] = uint8_t(value >> 8);
        return;
    }
    if (address & 1) {
        write8(address, uint8_t(value));
        write8(address + 1, uint8_t(value >> 8));
    } else {
        write_map(address, value, both_lanes);
    }
}

uint32_t corvin::read32(uint32_t address)
{
    const uint8_t* page = m_read_pages[page_of(address)];
    const uint32_t offset = address & page_offset_mask;
    uint32_t v;
    if (page && offset <= page_size - 4 && !read_hooked())
        v = byte_quad(page + offset);
    else
        v = uint32_t(read16(address)) | uint32_t(read16(address + 2)) << 16;
    if (gameplay.read32) [[unlikely]] {
        const uint32_t lo = gameplay.read32_range.low;
        const uint32_t hi = std::max(lo, gameplay.read32_range.high);
        if (address >= lo && address <= hi) {
            ++m_bus_effects;
            v = gameplay.read32(cpu.PC(), address, v);
            cpu.forget_fetch_window();
        }
    }
    return v;
}

void corvin::write32(uint32_t address, uint32_t value)
{
    const uint32_t offset = address & page_offset_mask;
    if (uint8_t* page = m_write_pages[page_of(address)];
        page && offset <= page_size - 4 && plain_write(address & word_mask, (address + 3) & word_mask)) {
        ++m_bus_effects;
        for (int i = 0; i < 4; ++i)
            page[offset + i] = uint8_t(value >> (8 * i));
        return;
    }
    write16(address, uint16_t(value));
    write16(address + 2, uint16_t(value >> 16));
}

// I/O space reaches the same decoder without the game's read hooks. A byte
// written to an I/O port lands in the low half of its even word and clears
// the high half, whichever byte was addressed.

uint8_t corvin::io_read8(uint32_t port)
{
    const uint16_t w = io_read16(port & ~1u);
    return uint8_t((port & 1) ? w >> 8 : w);
}

void corvin::io_write8(uint32_t port, uint8_t value) { write_map(port & ~1u, value, both_lanes); }

uint16_t corvin::io_read16(uint32_t port)
{
    gxu_io_read = true;  // the geometry FIFO may ask this read, an IN's, to run again
    const uint16_t w = uint16_t(read_map(port));
    gxu_io_read = false;
    return w;
}

void corvin::io_write16(uint32_t port, uint16_t value) { write_map(port, value, both_lanes); }

uint32_t corvin::io_read32(uint32_t port)
{
    return uint32_t(io_read16(port)) | uint32_t(io_read16(port + 2)) << 16;
}

void corvin::io_write32(uint32_t port, uint32_t value)
{
    io_write16(port, uint16_t(value));
    io_write16(port + 2, uint16_t(value >> 16));
}

uint8_t* corvin::direct_ptr(uint32_t address, uint32_t length)
{
    if (address >= work_ram_base && length <= work_ram_size && address - work_ram_base <= work_ram_size - length)
        return work_ram.data() + (address - work_ram_base);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Plain memory for the fast paths and the CPU's fetch windows
// ---------------------------------------------------------------------------

void corvin::map_fast_paths()
{
    cpu.m_bus_effects = &m_bus_effects;
    m_read_pages.fill(nullptr);
    m_write_pages.fill(nullptr);
    const std::vector<uint8_t>& image = roms.maincpu;
    auto rom_pages = [&](uint32_t from, uint32_t to) {
        for (uint32_t a = from; a < to && a + page_size <= image.size(); a += page_size)
            m_read_pages[page_of(a)] = image.data() + a;
    };
    rom_pages(0, banked_rom_base);
    rom_pages(banked_rom_end, low_rom_end);
    rom_pages(high_rom_base, address_space_end);
    m_read_pages[page_of(ram_a_base)] = m_write_pages[page_of(ram_a_base)] = ram_a.data();
    for (uint32_t a = 0; a < work_ram_size; a += page_size)
        m_read_pages[page_of(work_ram_base + a)] = m_write_pages[page_of(work_ram_base + a)] = work_ram.data() + a;
}

v60_fetch_window corvin::fetch_window(uint32_t address)
{
    // The plain memory holding the address: board addresses [lo, hi) whose
    // bytes start at `data`.
    const uint32_t a = address & v60_address_mask;
    const std::vector<uint8_t>& image = roms.maincpu;
    const uint8_t* data = nullptr;
    uint32_t lo = 0, hi = 0;
    auto rom = [&](uint32_t from, uint32_t to, uint64_t offset) {
        if (offset >= image.size())
            return;
        data = image.data() + offset;
        lo = from;
        hi = uint32_t(std::min<uint64_t>(to, from + (image.size() - offset)));
    };
    if (a < banked_rom_base)
        rom(0, banked_rom_base, 0);
    else if (a < banked_rom_end)
        rom(banked_rom_base, banked_rom_end, rom_bank);
    else if (a < low_rom_end)
        rom(banked_rom_end, low_rom_end, banked_rom_end);
    else if (a >= high_rom_base)
        rom(high_rom_base, address_space_end, high_rom_base);
    else if (a >= ram_a_base && a < ram_b_base)
        data = ram_a.data(), lo = ram_a_base, hi = ram_b_base;
    else if (a >= ram_b_base && a < ram_b_base + ram_b_size)
        data = ram_b.data(), lo = ram_b_base, hi = ram_b_base + ram_b_size;
    else if (a >= work_ram_base && a < work_ram_base + work_ram_size)
        data = work_ram.data(), lo = work_ram_base, hi = work_ram_base + work_ram_size;
    if (!data || a >= hi)
        return {nullptr, address - (a % map_grain), map_grain};

    // The same stretch in fetch addresses (the upper byte rides along), cut
    // back where a game hook would see a fetch: the 8/16-bit hook sees every
    // fetch of an instruction whose address is in its PC window, the 32-bit
    // hook a word fetched from its address range.
    const uint64_t at = address;
    const uint64_t first = at - (a - lo);
    uint64_t begin = first;
    uint64_t end = first + (hi - lo);
    auto keep_clear_of = [&](uint64_t from, uint64_t to) {  // [from, to)
        if (from >= to)
            return true;
        if (at >= from && at < to) {
            begin = std::max(begin, from);
            end = std::min(end, to);
            return false;
        }
        if (to <= at)
            begin = std::max(begin, to);
        else
            end = std::min(end, from);
        return true;
    };
    bool clear = true;
    if (gameplay.read16) {
        const uint64_t pc_lo = gameplay.read_pc_range.low;
        const uint64_t pc_hi = gameplay.read_pc_range.high;
        clear = keep_clear_of(pc_lo, pc_hi + fetch_reach);
    }
    if (clear && gameplay.read32) {
        const uint32_t lo32 = gameplay.read32_range.low;
        clear = keep_clear_of(lo32, uint64_t(std::max(lo32, gameplay.read32_range.high)) + 1);
    }
    if (!clear)
        return {nullptr, uint32_t(begin), uint32_t(end - begin)};
    return {data + (begin - first), uint32_t(begin), uint32_t(end - begin)};
}
