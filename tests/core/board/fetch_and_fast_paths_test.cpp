// The board's shortcuts past its address decoder must give what the decoder
// gives: the CPU's fetch windows over ROM and RAM (code rewritten in RAM, the
// game's read hooks on the instruction stream, the ROM bank switched under
// the CPU, fetches that run off the end of a memory) and the plain-memory
// fast paths of the data accesses.

#include "board_fixture.h"
#include "v60_encoder.h"

#include <gtest/gtest.h>

namespace {

using namespace board_test;
using namespace v60enc;

constexpr uint32_t spin_marker = 0xAAAAAAAA;

corvin::regions full_rom()
{
    corvin::regions r = tiny_regions(game8);
    r.maincpu.assign(corvin::program_reach, 0xFF);
    return r;
}

// A board with `code` at a board address: program ROM (image offset =
// address, below the banked window), RAM A or work RAM.
std::unique_ptr<corvin> board_with(uint32_t address, const std::vector<uint8_t>& code)
{
    corvin::regions r = full_rom();
    if (address < 0x400000)
        std::copy(code.begin(), code.end(), r.maincpu.begin() + address);
    auto board = make_board(std::move(r));
    if (address >= 0x400000)
        for (std::size_t i = 0; i < code.size(); ++i)
            board->write8(address + uint32_t(i), code[i]);
    return board;
}

void run_instructions(corvin& b, uint32_t pc, int n)
{
    b.cpu.PC() = pc;
    b.cpu.m_cycles = 0;
    b.cpu.run(n * v60::cycles_per_insn);
}

// MOV.W R1, /immediate of the next instruction; MOV.W #spin_marker, R0; BR
// to itself. Returns the address of the immediate.
std::vector<uint8_t> patching_program(uint32_t origin, uint32_t& immediate)
{
    const uint32_t patch_length = uint32_t(encode("MOV.W", {R(1), direct(0)}).size());
    const uint32_t target_length = uint32_t(encode("MOV.W", {imm(spin_marker), R(0)}).size());
    immediate = origin + patch_length + target_length - 4;
    assembler a(origin);
    a.emit("MOV.W", {R(1), direct(immediate)});
    a.emit("MOV.W", {imm(spin_marker), R(0)});
    a.branch("BR", a.here());
    return a.code();
}

// ---------------------------------------------------------------------------
// Code that rewrites itself
// ---------------------------------------------------------------------------

struct memory_case {
    const char* name;
    uint32_t origin;
    bool writable;
};

class rewritten_code : public ::testing::TestWithParam<memory_case> {};

TEST_P(rewritten_code, the_cpu_runs_what_memory_holds_when_it_gets_there)
{
    uint32_t immediate = 0;
    auto board = board_with(GetParam().origin, patching_program(GetParam().origin, immediate));
    corvin& b = *board;

    for (uint32_t value : {0x11223344u, 0x55667788u}) {
        b.cpu.m_regs[1] = value;
        run_instructions(b, GetParam().origin, 3);
        // A write to program ROM is ignored, so there the old immediate runs.
        EXPECT_EQ(b.cpu.m_regs[0], GetParam().writable ? value : spin_marker);
    }
}

INSTANTIATE_TEST_SUITE_P(memories, rewritten_code,
                         ::testing::Values(memory_case{"work_ram", 0x500100, true},
                                           memory_case{"ram_a", 0x40FF00, true},
                                           memory_case{"program_rom", 0x001000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The game's read hooks see the instruction stream
// ---------------------------------------------------------------------------

// MOV.W #0x12345678, R0 at `origin`; BR to itself after it.
std::vector<uint8_t> load_program(uint32_t origin)
{
    assembler a(origin);
    a.emit("MOV.W", {imm(0x12345678), R(0)});
    a.branch("BR", a.here());
    return a.code();
}
constexpr uint32_t immediate_offset = 3;  // opcode, format byte, field byte

enum class hook { pc_window, address_range, installed_by_watched_write };

struct hook_case {
    const char* name;
    uint32_t origin;
    hook kind;
    uint32_t expected;
};

class stream_hooks : public ::testing::TestWithParam<hook_case> {};

TEST_P(stream_hooks, see_the_fetches_of_the_code_they_cover)
{
    const hook_case& c = GetParam();
    // A store to the watched word comes first when the hook is installed by
    // the watched-write hook.
    std::vector<uint8_t> code;
    if (c.kind == hook::installed_by_watched_write)
        code = encode("MOV.W", {R(1), direct(0x500200)});
    const uint32_t load_at = c.origin + uint32_t(code.size());
    const std::vector<uint8_t> load = load_program(load_at);
    code.insert(code.end(), load.begin(), load.end());
    auto board = board_with(c.origin, code);
    corvin& b = *board;

    const uint32_t immediate = load_at + immediate_offset;
    auto pc_hook = [immediate](uint32_t, uint32_t address, uint16_t value) {
        return address == immediate ? uint16_t(0xBEEF) : value;
    };
    switch (c.kind) {
    case hook::pc_window:
        // The window holds only the instruction's own address: its later
        // bytes are still fetched while PC is in it.
        b.gameplay.read_pc_range = {load_at, load_at};
        b.gameplay.read16 = pc_hook;
        break;
    case hook::address_range:
        b.gameplay.read32_range = {immediate, immediate};
        b.gameplay.read32 = [](uint32_t, uint32_t, uint32_t value) { return value + 1; };
        break;
    case hook::installed_by_watched_write:
        b.gameplay.watch_address = 0x500200;
        b.gameplay.watched_write = [&b, pc_hook](uint16_t) {
            b.gameplay.read_pc_range = {0, 0xFFFFFFFF};
            b.gameplay.read16 = pc_hook;
        };
        break;
    }
    run_instructions(b, c.origin, c.kind == hook::installed_by_watched_write ? 3 : 2);
    EXPECT_EQ(b.cpu.m_regs[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    board, stream_hooks,
    // At an even origin the immediate starts at an odd address: its first
    // byte is read on its own, and the hook's answer is cut to that byte.
    // Behind the seven-byte store of the last row it starts at an even one.
    ::testing::Values(hook_case{"pc_window_in_rom", 0x002000, hook::pc_window, 0x123456EF},
                      hook_case{"pc_window_in_work_ram", 0x500100, hook::pc_window, 0x123456EF},
                      hook_case{"address_range_in_rom", 0x002000, hook::address_range, 0x12345679},
                      hook_case{"address_range_in_work_ram", 0x500100, hook::address_range, 0x12345679},
                      hook_case{"installed_mid_slice_in_rom", 0x002000, hook::installed_by_watched_write,
                                0x1234BEEF}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The ROM bank switched under the CPU
// ---------------------------------------------------------------------------

TEST(banked_code, the_instruction_after_a_bank_switch_comes_from_the_new_bank)
{
    constexpr uint32_t bank0 = corvin::rom_bank_base;
    constexpr uint32_t bank1 = corvin::rom_bank_base + corvin::rom_bank_size;
    corvin::regions r = full_rom();
    assembler a(0x100000);
    a.emit("MOV.B", {imm(0x11), direct(0xE00004)});  // select bank 1
    const uint32_t next = a.here();
    a.emit("MOV.W", {imm(0x11111111), R(0)});
    a.branch("BR", a.here());
    std::copy(a.code().begin(), a.code().end(), r.maincpu.begin() + bank0);
    const std::vector<uint8_t> other = encode("MOV.W", {imm(0x22222222), R(0)});
    std::copy(other.begin(), other.end(), r.maincpu.begin() + bank1 + (next - 0x100000));
    auto board = make_board(std::move(r));
    corvin& b = *board;

    run_instructions(b, 0x100000, 2);
    EXPECT_EQ(b.rom_bank, bank1);
    EXPECT_EQ(b.cpu.m_regs[0], 0x22222222u);
}

// ---------------------------------------------------------------------------
// Fetches that run off the end of a memory
// ---------------------------------------------------------------------------

struct edge_case {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> bytes;  // board address, byte
    uint32_t start;
    std::vector<uint32_t> pcs;  // PC after each instruction
};

class fetch_edges : public ::testing::TestWithParam<edge_case> {};

TEST_P(fetch_edges, take_the_next_bytes_from_wherever_the_map_puts_them)
{
    corvin::regions r = full_rom();
    for (const auto& [address, byte] : GetParam().bytes)
        if (address < 0x400000 || address >= 0xF80000)
            r.maincpu[address] = byte;
    auto board = make_board(std::move(r));
    corvin& b = *board;
    for (const auto& [address, byte] : GetParam().bytes)
        if (address >= 0x400000 && address < 0xF80000)
            b.write8(address, byte);

    b.cpu.PC() = GetParam().start;
    b.cpu.m_cycles = 0;
    std::vector<uint32_t> pcs;
    for (std::size_t i = 0; i < GetParam().pcs.size(); ++i) {
        b.cpu.run(v60::cycles_per_insn);
        pcs.push_back(b.cpu.PC());
    }
    EXPECT_EQ(pcs, GetParam().pcs);
}

constexpr uint8_t br8 = 0x6A, br16 = 0x7A, nop = 0xCD;

INSTANTIATE_TEST_SUITE_P(
    board, fetch_edges,
    ::testing::Values(
        // The displacement lies past work RAM: open bus, 0xFF, a branch of -1.
        edge_case{"work_ram_into_open_bus", {{0x53FFFF, br8}, {0x53FFFE, nop}}, 0x53FFFF, {0x53FFFE, 0x53FFFF}},
        // RAM B follows RAM A directly.
        edge_case{"ram_a_into_ram_b",
                  {{0x40FFFF, br16}, {0x410000, 0x10}, {0x410001, 0x00}, {0x41000F, nop}},
                  0x40FFFF,
                  {0x41000F, 0x410010}},
        // The fetch keeps the full address; the map reads its low 24 bits,
        // so the byte after the top of the ROM is the image's first.
        edge_case{"top_of_rom_into_its_start",
                  {{0xFFFFFF, br8}, {0x000000, 0x04}, {0x000003, br8}, {0x000004, 0x10}},
                  0xFFFFFF,
                  {0x1000003, 0x1000013}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Data accesses: fast paths against the decoder
// ---------------------------------------------------------------------------

// One byte as the decoder gives it.
uint8_t decoder_byte(corvin& b, uint32_t address)
{
    const uint32_t word = b.read_map(address & 0xFFFFFE);
    return uint8_t((address & 1) ? word >> 8 : word);
}

// Page ends, memory ends and the joints between memories.
const uint32_t edge_addresses[] = {0x0FFFFC, 0x0FFFFD, 0x0FFFFE, 0x0FFFFF, 0x1FFFFE, 0x3FFFFE, 0x3FFFFF,
                                   0x40FFFC, 0x40FFFD, 0x40FFFE, 0x40FFFF, 0x411FFE, 0x4FFFFE, 0x500000,
                                   0x50FFFD, 0x50FFFE, 0x50FFFF, 0x53FFFC, 0x53FFFE, 0x53FFFF, 0xF7FFFE,
                                   0xFFFFFC, 0xFFFFFE, 0xFFFFFF};

TEST(data_fast_paths, reads_give_the_decoders_bytes)
{
    corvin::regions r = full_rom();
    for (uint32_t i = 0; i < r.maincpu.size(); i += 0x1001)
        r.maincpu[i] = uint8_t(i >> 12);
    auto board = make_board(std::move(r));
    corvin& b = *board;
    for (uint32_t i = 0; i < corvin::work_ram_size; ++i)
        b.work_ram[i] = uint8_t(i * 13);
    for (uint32_t i = 0; i < corvin::ram_a_size; ++i)
        b.ram_a[i] = uint8_t(i * 7);
    for (uint32_t a : edge_addresses) {
        SCOPED_TRACE(::testing::Message() << std::hex << a);
        uint32_t bytes[4];
        for (uint32_t i = 0; i < 4; ++i)
            bytes[i] = decoder_byte(b, a + i);
        EXPECT_EQ(b.read8(a), bytes[0]);
        EXPECT_EQ(b.read16(a), bytes[0] | bytes[1] << 8);
        EXPECT_EQ(b.read32(a), bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
    }
}

TEST(data_fast_paths, writes_land_where_the_decoders_lanes_put_them)
{
    auto fast = make_board(full_rom());
    auto reference = make_board(full_rom());
    uint32_t value = 0x01020304;
    for (uint32_t width : {1u, 2u, 4u}) {
        for (uint32_t a : edge_addresses) {
            switch (width) {
            case 1: fast->write8(a, uint8_t(value)); break;
            case 2: fast->write16(a, uint16_t(value)); break;
            default: fast->write32(a, value); break;
            }
            // The same bytes one at a time through the decoder, each in its lane.
            for (uint32_t i = 0; i < width; ++i) {
                const uint32_t at = a + i;
                const uint32_t byte = (value >> (8 * i)) & 0xFF;
                reference->write_map(at & 0xFFFFFE, (at & 1) ? byte << 8 : byte, (at & 1) ? 0xFF00 : 0x00FF);
            }
            value += 0x11111111;
        }
    }
    EXPECT_EQ(fast->work_ram, reference->work_ram);
    EXPECT_EQ(fast->ram_a, reference->ram_a);
    EXPECT_EQ(fast->ram_b, reference->ram_b);
}

TEST(data_fast_paths, a_long_write_tells_the_watched_word_between_its_halves)
{
    // The watched-write hook of the first half runs before the second half is
    // stored, as with two word writes.
    for (uint32_t watched : {0x500040u, 0x500042u}) {
        auto board = make_board(full_rom());
        corvin& b = *board;
        std::vector<uint32_t> seen;
        b.gameplay.watch_address = watched;
        b.gameplay.watched_write = [&](uint16_t) { seen.push_back(b.read32(0x500040)); };
        b.write32(0x500040, 0x11112222);
        EXPECT_EQ(seen, (std::vector<uint32_t>{watched == 0x500040 ? 0x00002222u : 0x11112222u}));
    }
}

}  // namespace
