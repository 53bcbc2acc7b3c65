/*
 * Boils a board down to named 64-bit hashes and assembles the V60 program that keeps the board
 * busy while it is compared. state_of hashes the board's own members, then lets three helpers add
 * the CPU, the low-level geometry processor and the I/O board; the last two add nothing when the
 * board lacks the part. picture_of hashes the drawn tile layers, and everything_of merges both
 * maps. stirring_program lays a reset jump, a main loop and three interrupt handlers into one ROM
 * image. The handlers share counters in work RAM with the main loop, which mixes the timer and
 * sound counts back into its generator.
 */
#include "snapshot_support.h"

#include "core/gxu/gxu_lle.h"
#include "core/io_board/io_board.h"
#include "v60_encoder.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace snapshot_test {

namespace {

// FNV-1a over bytes.
class hasher {
public:
    // Each byte is XORed in before the multiply, so the result depends on order as well as
    // content: 1, 2 and 2, 1 hash differently. Several calls in a row give the same hash as one
    // call over the joined bytes.
    void bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            m_h ^= b[i];
            m_h *= 0x100000001B3ull;
        }
    }
    template <class T>
    hasher& operator<<(const T& v)
    {
        if constexpr (std::is_same_v<T, bool>) {
            const uint8_t b = v ? 1 : 0;
            bytes(&b, 1);
        } else if constexpr (std::is_arithmetic_v<T>) {
            // The object's own bytes are taken, so the width counts: a 16-bit 1 feeds two bytes
            // and a 32-bit 1 feeds four. Floats compare by bits, which makes 0.0 and -0.0
            // different.
            bytes(&v, sizeof v);
        } else {
            // Anything that is not arithmetic must be iterable. Nested containers unfold by
            // recursion until numbers are reached, and no length is mixed in.
            for (const auto& e : v)
                *this << e;
        }
        return *this;
    }
    uint64_t value() const { return m_h; }

private:
    uint64_t m_h = 0xCBF29CE484222325ull;
};

// The fold feeds the parts from left to right into one hasher, so reordering the arguments changes
// the hash.
template <class... T>
uint64_t hash(const T&... parts)
{
    hasher h;
    (h << ... << parts);
    return h.value();
}

// n counts words, not bytes. The result equals feeding the words one by one through operator<<,
// since the same bytes arrive in the same order; the single call just skips the per-element step
// on the large memories.
uint64_t hash_span(const uint32_t* p, std::size_t n)
{
    hasher h;
    h.bytes(p, n * sizeof *p);
    return h.value();
}

// The whole record is hashed as raw bytes, so a field added to v60::state counts without an edit
// here, unlike the hand-listed registers of the two helpers below.
void add_cpu(fingerprint& f, const corvin& b)
{
    v60::state s;
    b.cpu.save_state(s);  // clears the record first, padding included
    hasher h;
    h.bytes(&s, sizeof s);
    f["cpu"] = h.value();
}

void add_gxu_lle(fingerprint& f, const corvin& b)
{
    // No key is added for a board without this processor. Map comparison includes the keys, so
    // fingerprints of boards of different kinds differ by that alone.
    if (!b.gxu_low_level)
        return;
    corvin::gxu_lle_state s;
    b.gxu_low_level->snapshot(s);
    const mb86233_state& c = s.core;
    // The fields are named one by one: a register added to the core state has to be added here
    // too, or a snapshot that loses it goes unnoticed.
    f["gxu lle core"] = hash(c.status, c.a, c.b, c.d, c.p, c.alu_mask, c.alu_set, c.alu_r1, c.alu_r2, c.ppc, c.pc,
                             c.reg08, c.b0, c.b1, c.x0, c.x1, c.i0, c.i1, c.vsm_mask, c.call_stack, c.mask, c.mode,
                             c.repeat, c.reg34, c.c0, c.c1, c.shift, c.vsm, c.budget, c.stalled, c.stall_request,
                             c.inputs);
    f["gxu lle memories"] = hash(s.bank0_ram, s.bank1_ram, s.shared_ram);
    f["gxu lle ports"] = hash(s.ram_latch, s.sine_angle, s.recip_operand, s.isqrt_operand, s.data_window,
                              s.atan_operand);
    f["gxu lle fifos"] = hash(s.input_fifo, s.output_fifo, s.input_pushes, s.input_pops, s.output_pushes,
                              s.output_pops, s.input_underflows, s.output_underflows, s.run_timeouts,
                              s.input_max_depth, s.output_max_depth);
}

void add_io_board(fingerprint& f, const corvin& b)
{
    if (!b.io)
        return;
    const io_board& io = *b.io;
    hasher z;
    // Walks the registers by number, which relies on the enum running without gaps from 0 to iff2.
    // A register placed after iff2 would be skipped.
    for (int r = 0; r <= int(z80_cpu::reg::iff2); ++r)
        z << io.z80.get(z80_cpu::reg(r));
    z << io.z80.cycles << io.z80.halted() << io.z80.irq_pending();
    f["io z80"] = z.value();
    f["io memories"] = hash(io.ram, io.eeprom);
    const eeprom_93c46::protocol& p = io.serial.p;
    f["io registers"] = hash(io.inputs, io.analog, io.output, io.time_carry, io.now, io.latch, io.direction, io.data,
                             io.command, io.address, io.select, io.shift, p.state, p.cs, p.clk, p.di, p.command_bits,
                             p.data_bits, p.bit_count, p.write_all, p.word, p.protect, p.ready_at, p.cs_rose_at);
}

}  // namespace

fingerprint state_of(const corvin& b)
{
    fingerprint f;
    f["ram_a"] = hash(b.ram_a);
    f["ram_b"] = hash(b.ram_b);
    f["work_ram"] = hash(b.work_ram);
    f["list banks"] = hash(b.list_banks[0], b.list_banks[1]);
    f["palette_ram"] = hash(b.palette_ram);
    f["palette_rgb"] = hash(b.palette_rgb);
    f["colour_ram"] = hash(b.colour_ram);
    f["texture_ram"] = hash(b.texture_ram);
    f["polygon_ram"] = hash_span(b.polygon_ram.data(), b.polygon_ram.size());
    // gxu_ram is held by a bare owning pointer that knows no size, so the length has to come from
    // gxu_ram_words.
    f["gxu_ram"] = hash_span(b.gxu_ram.get(), corvin::gxu_ram_words);
    f["char_ram"] = hash(b.tiles.char_ram);
    f["tile_ram"] = hash(b.tiles.tile_ram);
    f["io_window"] = hash(b.io_window);
    f["cabinet"] = hash(b.inputs, b.held_inputs, b.analog, b.output);
    // The carried fraction is compared bit for bit, so the smallest rounding difference in the
    // CPU's share of a line shows up here.
    f["timing"] = hash(b.frame_count, b.line, std::bit_cast<uint64_t>(b.slice_carry), b.gxu_cycle_total);
    // Which bank the 3D draws is not machine state: a restore derives it
    // from the control register (tested on its own).
    f["list control"] = hash(b.list_control);
    f["rom bank"] = hash(b.rom_bank, b.misc_register);
    f["sound latch"] = hash(b.sound_pending, b.sound_in_flight, b.sound_reply, b.sound_hold, b.reply_wait);
    f["io window registers"] = hash(b.io_mode, b.io_busy);
    f["timers"] = hash(b.timer_reload, b.timer_latch, b.timer_count);
    f["interrupts"] = hash(b.irq_pending, b.irq_mask, b.irq_current);
    f["gxu latches"] = hash(b.gxu_address, b.gxu_data_latch, b.gxu_in_latch, b.gxu_out_latch, b.gxu_in_pc);
    f["gxu scalars"] = hash(b.gxu_acc, b.gxu_hit_point, b.gxu_hit_record, b.gxu_cursor, b.gxu_forward_count);
    f["gxu fifos"] = hash(b.gxu_input.words, b.gxu_input.underflow, b.gxu_output.words, b.gxu_output.underflow);
    f["gxu table registers"] = hash(b.gxu_reg_sine, b.gxu_reg_recip, b.gxu_reg_isqrt, b.gxu_reg_atan,
                                    b.gxu_reg_window, b.gxu_reg_address);
    hasher m;
    // The loop below hashes the whole stack container, not just the entries below gxu_stack_depth,
    // so what a pop left behind has to come back as well.
    m << b.gxu_matrix << b.gxu_stack_depth << b.gxu_slots;
    for (const corvin::gxu_transform& t : b.gxu_matrix_stack)
        m << t;
    f["gxu matrix unit"] = m.value();
    add_cpu(f, b);
    add_gxu_lle(f, b);
    add_io_board(f, b);
    return f;
}

fingerprint picture_of(corvin& b)
{
    // This changes the renderer's page bookkeeping, which is why the board is not const here. None
    // of that bookkeeping is hashed by state_of.
    b.tiles.update_tiles(b.palette_rgb.data());
    fingerprint f;
    bitmap_rgb32 picture;
    // The bounds are inclusive, hence the - 1 on the right and bottom edges.
    const rectangle whole{0, tile_renderer::screen_columns - 1, 0, tile_renderer::screen_rows - 1};
    for (int layer = 0; layer < corvin::layer_count; ++layer) {
        picture.resize(tile_renderer::screen_columns, tile_renderer::screen_rows, corvin::layer_transparent);
        b.tiles.draw_layer(picture, whole, layer, 0);
        f["layer " + std::to_string(layer)] = hash_span(picture.pixels.data(), picture.pixels.size());
    }
    return f;
}

fingerprint everything_of(corvin& b)
{
    fingerprint f = state_of(b);
    // merge keeps the existing entry when a key occurs twice, so a state part must not be called
    // "layer N", or that picture would be dropped silently.
    f.merge(picture_of(b));
    return f;
}

// ---------------------------------------------------------------------------
// The stirring program
// ---------------------------------------------------------------------------

namespace {

using namespace v60enc;

// 16 bytes below the end of the 16 MiB image: enough for a jump to the main code and little more.
constexpr uint32_t reset_address = 0xFFFFF0;
constexpr uint32_t main_address = 0x001000;
constexpr uint32_t timer_handler = 0x002000;
constexpr uint32_t vblank_handler = 0x002100;
constexpr uint32_t sound_handler = 0x002200;
// The stack grows down from here, well above the scratch bytes at 0x501000 to 0x501FFF and the
// handlers' counters from 0x500020, so random stores do not hit a return address.
constexpr uint32_t stack_top = 0x50F000;
constexpr uint32_t psw_interrupt_enable = 1u << 18;

// Board addresses.
constexpr uint32_t ram_a = 0x400000;
constexpr uint32_t ram_b = 0x410000;
constexpr uint32_t work_ram_scratch = 0x501000;
constexpr uint32_t list_banks = 0x600000;
constexpr uint32_t list_control = 0x680000;
constexpr uint32_t tile_ram = 0x700000;
constexpr uint32_t char_ram = 0x780000;
constexpr uint32_t palette = 0x900000;
constexpr uint32_t colour_ram = 0x910000;
constexpr uint32_t io_window_byte_16 = 0xC00020;
constexpr uint32_t sound_data = 0xC40000;
constexpr uint32_t sound_status = 0xC40002;
constexpr uint32_t gxu_address = 0xD00000;
constexpr uint32_t gxu_ram_port = 0xD20000;
constexpr uint32_t gxu_fifo = 0xD80000;
constexpr uint32_t irq_ack = 0xE00000;
constexpr uint32_t irq_mask = 0xE00002;
constexpr uint32_t rom_bank = 0xE00004;
constexpr uint32_t timer0_reload = 0xE00008;
constexpr uint32_t timer0_count = 0xE0000C;

constexpr uint8_t ack_current = 0x20;
// 0xF4 is 1111 0100 in binary: the clear bits 0, 1 and 3 open three sources, and stirring_program
// installs a handler for three.
constexpr uint8_t unmask_timer_vblank_sound = 0xF4;  // a set bit masks its source
constexpr uint32_t timer_reload = 23;                // 23 x 2,048 board cycles: about 6 a frame

// Geometry library commands (op number in bits 23-31).
constexpr uint32_t op_rotate_y = 0x15u << 23;
constexpr uint32_t op_transform_point = 0x1Au << 23;

void place(std::vector<uint8_t>& image, const assembler& a)
{
    // Nothing checks the bounds: the image must already be large enough to hold the code from its
    // origin to its end, and code placed later overwrites what was there.
    std::copy(a.code().begin(), a.code().end(), image.begin() + a.origin());
}

void vector_entry(std::vector<uint8_t>& image, int irq_bit, uint32_t handler)
{
    // Four-byte entries starting at vector 64: interrupt bit 1 gives (64 + 1) * 4 = 0x104. The
    // loop stores the address low byte first, so 0x002000 becomes 00 20 00 00.
    const uint32_t entry = (64 + irq_bit) * 4;  // SBR = 0 after reset
    for (int i = 0; i < 4; ++i)
        image[entry + i] = uint8_t(handler >> (8 * i));
}

// Handler: count in work RAM, acknowledge the current source, return.
void counting_handler(std::vector<uint8_t>& image, uint32_t at, uint32_t counter, bool read_sound)
{
    // Every operand is an immediate or a memory address, so a handler can interrupt the main loop
    // anywhere without disturbing the registers the generator and the indices live in.
    assembler h(at);
    // For the sound counter at 0x500028 the status goes to 0x50002C and the reply byte to
    // 0x50002E. Both lie in work RAM, so a wrong latch value after a restore also shows in the
    // "work_ram" hash.
    if (read_sound) {
        h.emit("MOV.H", {direct(sound_status), direct(counter + 4)});
        h.emit("MOV.B", {direct(sound_data), direct(counter + 6)});  // takes a reply if one waits
    }
    h.emit("ADD.W", {quick(1), direct(counter)});
    h.emit("MOV.B", {imm(ack_current), direct(irq_ack)});
    h.emit("RETIS", {quick(0)});
    place(image, h);
}

}  // namespace

std::vector<uint8_t> stirring_program()
{
    std::vector<uint8_t> image(0x1000000, 0xFF);

    assembler boot(reset_address);
    boot.emit("JMP", {direct(main_address)});
    place(image, boot);

    assembler a(main_address);
    // The stack pointer comes first and the PSW enable bit last, because an interrupt pushes its
    // return state as soon as it is let in.
    a.emit("MOV.W", {imm(stack_top), R(31)});
    // A fixed seed: two boards that start alike draw the same sequence of addresses and values.
    a.emit("MOV.W", {imm(0x2468ACE1), R(1)});
    a.emit("MOV.W", {imm(uint32_t(-11)), R(10)});  // shift count: 11 to the right
    a.emit("MOV.H", {imm(timer_reload), direct(timer0_reload)});
    a.emit("MOV.B", {imm(unmask_timer_vblank_sound), direct(irq_mask)});
    // The same constant serves as value and as mask, so just the interrupt enable bit changes.
    a.emit("UPDPSW.W", {imm(psw_interrupt_enable), imm(psw_interrupt_enable)});
    const uint32_t loop = a.here();
    // R1 = R1 x 69069 + 12345; R3 = R1 >> 11.
    a.emit("MULU.W", {imm(69069), R(1)});
    // The low bits of such a generator repeat after few steps; left to itself, bit 0 merely
    // alternates. Indices therefore come from R3, which drops the lowest 11 bits.
    a.emit("ADD.W", {imm(12345), R(1)});
    a.emit("MOV.W", {R(1), R(3)});
    a.emit("SHL.W", {R(10), R(3)});
    // One word or byte into each memory at an index taken from R3.
    struct store {
        const char* mnemonic;
        // Counts elements of the store's size, not bytes: 0xFFFF halfwords from 0x600000 reach
        // 0x61FFFE and so cover both list banks, while 0x3FFFF halfwords from 0x780000 end at
        // 0x7FFFFE.
        uint32_t index_mask;
        uint32_t base;
        int value_reg;
    };
    const store stores[] = {
        // Tile maps, then anywhere in tile RAM: line tables, scroll and
        // mode registers and the window masks (a zero mask hides maps 1
        // and 3 entirely).
        {"MOV.H", 0x3FFF, tile_ram, 1},
        {"MOV.H", 0x7FFF, tile_ram, 3},
        {"MOV.H", 0x3FFFF, char_ram, 3},
        {"MOV.H", 0x1FFF, palette, 1},
        {"MOV.H", 0x3FFF, colour_ram, 1},
        {"MOV.H", 0xFFFF, list_banks, 1},
        {"MOV.B", 0xFFFF, ram_a, 1},
        {"MOV.B", 0x1FFF, ram_b, 3},
        {"MOV.B", 0xFFF, work_ram_scratch, 1},
    };
    // This loop runs while assembling and unrolls the table into straight code. R4 is a fresh copy
    // each time so that R3 keeps its full value. After the last entry R4 still holds the work RAM
    // index, 0 to 0xFFF, which the geometry RAM write below uses as its address.
    for (const store& s : stores) {
        a.emit("MOV.W", {R(3), R(4)});
        a.emit("AND.W", {imm(s.index_mask), R(4)});
        a.emit(s.mnemonic, {R(s.value_reg), direct_idx(s.base, 4)});
    }
    // Geometry RAM window: address latch, then the word as two halves.
    a.emit("MOV.H", {R(4), direct(gxu_address)});
    a.emit("MOV.W", {R(1), direct(gxu_ram_port)});
    // Geometry FIFO: rotate about y by R1's angle, transform the point
    // (f, f, f) with f = 1 + R3's low 23 bits as a fraction, read back.
    a.emit("MOV.W", {R(3), R(5)});
    a.emit("AND.W", {imm(0x007FFFFF), R(5)});
    // Sets the exponent of 1.0 over 23 random fraction bits, so the value is a normal float from 1
    // up to but not including 2: a fraction of 0x400000 gives 0x3FC00000, which is 1.5. Raw random
    // bits could be a NaN or an infinity.
    a.emit("OR.W", {imm(0x3F800000), R(5)});
    a.emit("MOV.W", {imm(op_rotate_y), direct(gxu_fifo)});
    a.emit("MOV.W", {R(1), direct(gxu_fifo)});
    a.emit("MOV.W", {imm(op_transform_point), direct(gxu_fifo)});
    for (int i = 0; i < 3; ++i)
        a.emit("MOV.W", {R(5), direct(gxu_fifo)});
    // Reads as many words as the transform returns. XORing them into R1 lets one wrong result
    // change every later address and value.
    for (int i = 0; i < 3; ++i)
        a.emit("XOR.W", {direct(gxu_fifo), R(1)});
    // Sound latch, I/O window, list control and ROM bank.
    a.emit("MOV.B", {R(3), direct(sound_data)});
    a.emit("MOV.B", {R(1), direct(io_window_byte_16)});
    a.emit("MOV.W", {R(3), R(4)});
    a.emit("AND.W", {imm(0x004C), R(4)});
    a.emit("MOV.H", {R(4), direct(list_control)});
    a.emit("MOV.W", {R(1), R(4)});
    // Bits 4 to 6 stay random and bit 0 is set below, which gives eight possible values: 0x01,
    // 0x11 and so on up to 0x71.
    a.emit("AND.W", {imm(0x70), R(4)});
    a.emit("OR.W", {quick(1), R(4)});
    a.emit("MOV.B", {R(4), direct(rom_bank)});
    // Feedback: the timer's count and the handlers' counts.
    a.emit("XOR.H", {direct(timer0_count), R(1)});
    a.emit("XOR.W", {direct(timer_count_address), R(1)});
    a.emit("XOR.W", {direct(sound_count_address), R(1)});
    a.branch("BR", loop);
    place(image, a);

    counting_handler(image, timer_handler, timer_count_address, false);
    counting_handler(image, vblank_handler, vblank_count_address, false);
    counting_handler(image, sound_handler, sound_count_address, true);
    // The rest of the vector table keeps the 0xFF fill, so opening another source in the mask also
    // needs a handler and an entry here.
    vector_entry(image, corvin::irq_timer, timer_handler);
    vector_entry(image, corvin::irq_vblank, vblank_handler);
    vector_entry(image, corvin::irq_sound, sound_handler);
    return image;
}

}  // namespace snapshot_test
