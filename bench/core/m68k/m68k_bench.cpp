// Instructions per second of the 68000 core on a mixed program: moves,
// arithmetic, shifts, compares, bit tests, branches and a DBRA loop over
// memory, laid out like the sound board (program ROM at 0, RAM at
// 0xF00000, writes through callbacks).

#include "core/m68k/m68k.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t rom_base = 0x000000;
constexpr uint32_t ram_base = 0xF00000;
constexpr uint32_t ram_size = 0x10000;

struct board {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x40000, 0);
    std::vector<uint8_t> ram = std::vector<uint8_t>(ram_size, 0);
    uint64_t writes = 0;

    uint8_t* at(uint32_t a)
    {
        if (a >= ram_base && a < ram_base + ram_size)
            return &ram[a - ram_base];
        if (a < rom.size())
            return &rom[a];
        return nullptr;
    }
    static uint8_t r8(void* u, uint32_t a)
    {
        const uint8_t* p = static_cast<board*>(u)->at(a);
        return p ? *p : 0xFF;
    }
    static uint16_t r16(void* u, uint32_t a) { return uint16_t(r8(u, a) << 8 | r8(u, a + 1)); }
    static uint32_t r32(void* u, uint32_t a) { return uint32_t(r16(u, a)) << 16 | r16(u, a + 2); }
    static void w8(void* u, uint32_t a, uint8_t v)
    {
        auto* b = static_cast<board*>(u);
        ++b->writes;
        if (a >= ram_base && a < ram_base + ram_size)
            b->ram[a - ram_base] = v;
    }
    static void w16(void* u, uint32_t a, uint16_t v)
    {
        w8(u, a, uint8_t(v >> 8));
        w8(u, a + 1, uint8_t(v));
    }
    static void w32(void* u, uint32_t a, uint32_t v)
    {
        w16(u, a, uint16_t(v >> 16));
        w16(u, a + 2, uint16_t(v));
    }
    m68k::bus bus()
    {
        m68k::bus b;
        b.user = this;
        b.read8 = r8;
        b.read16 = r16;
        b.read32 = r32;
        b.write8 = w8;
        b.write16 = w16;
        b.write32 = w32;
        return b;
    }
    void code(uint32_t a, std::initializer_list<uint16_t> words)
    {
        for (uint16_t w : words) {
            rom[a] = uint8_t(w >> 8);
            rom[a + 1] = uint8_t(w);
            a += 2;
        }
    }
};

// The program (hand-assembled):
//   0x400  lea     $F00000,a0
//          lea     $F08000,a1
//          moveq   #63,d6
//   loop:  move.l  (a0)+,d0
//          add.l   d0,d1
//          move.w  d1,(a1)
//          lsl.l   #2,d1
//          eor.w   d0,d2
//          cmpi.w  #$1234,d2
//          beq.s   skip
//          addq.w  #1,d3
//   skip:  btst    #3,d3
//          sne     d4
//          move.b  d4,(2,a1)
//          add.w   (4,a1),d5
//          tst.l   d1
//          bmi.s   neg
//          subq.l  #1,d5
//   neg:   dbra    d6,loop
//          bra.s   0x400
void load_program(board& b)
{
    b.code(0, {0x00F0, 0x8000, 0x0000, 0x0400});  // reset: SSP, PC
    b.code(0x400, {
        0x41F9, 0x00F0, 0x0000,  // lea $F00000,a0
        0x43F9, 0x00F0, 0x8000,  // lea $F08000,a1
        0x7C3F,                  // moveq #63,d6
        0x2018,                  // loop: move.l (a0)+,d0
        0xD280,                  // add.l d0,d1
        0x3281,                  // move.w d1,(a1)
        0xE589,                  // lsl.l #2,d1
        0xB142,                  // eor.w d0,d2
        0x0C42, 0x1234,          // cmpi.w #$1234,d2
        0x6702,                  // beq.s skip
        0x5243,                  // addq.w #1,d3
        0x0803, 0x0003,          // skip: btst #3,d3
        0x56C4,                  // sne d4
        0x1344, 0x0002,          // move.b d4,(2,a1)
        0xDA69, 0x0004,          // add.w (4,a1),d5
        0x4A81,                  // tst.l d1
        0x6B02,                  // bmi.s neg
        0x5385,                  // subq.l #1,d5
        0x51CE, 0xFFD8,          // neg: dbra d6,loop
        0x60C6,                  // bra.s 0x400
    });
}

constexpr int slice_cycles = 1'000'000;

void run(benchmark::State& state, bool read_map, bool filtered_hook = false)
{
    board b;
    load_program(b);
    for (size_t i = 0; i < b.ram.size(); ++i)
        b.ram[i] = uint8_t(i * 37 + 11);
    m68k::cpu cpu(b.bus());
    if (read_map) {
        cpu.map_read(rom_base, uint32_t(b.rom.size()), b.rom.data());
        cpu.map_read(ram_base, ram_size, b.ram.data());
    }
    cpu.pulse_reset();
    const m68k::context start = cpu.get_context();

    // Count the instructions of one slice once, with the hook; the timed
    // slices run without it from the same state and do the same work.
    uint64_t per_slice = 0;
    cpu.set_instruction_hook([](void* u, uint32_t) { ++*static_cast<uint64_t*>(u); }, &per_slice);
    cpu.execute(slice_cycles);
    cpu.set_instruction_hook(nullptr, nullptr);
    // As the sound board hooks its idle loops: a byte per instruction word
    // of the program ROM, none of them marked here.
    static uint8_t hook_calls = 0;
    std::vector<uint8_t> filter(b.rom.size() / 2, 0);
    if (filtered_hook)
        cpu.set_instruction_hook([](void*, uint32_t) { ++hook_calls; }, nullptr, filter.data(), uint32_t(b.rom.size()));

    for (auto _ : state) {
        cpu.set_context(start);
        benchmark::DoNotOptimize(cpu.execute(slice_cycles));
    }
    state.SetItemsProcessed(int64_t(state.iterations() * per_slice));
    state.counters["instr_per_s"] =
        benchmark::Counter(double(state.iterations() * per_slice), benchmark::Counter::kIsRate);
    state.counters["cycles_per_instr"] = double(slice_cycles) / double(per_slice);
}

void BM_mixed_program_read_map(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_mixed_program_read_map)->Unit(benchmark::kMillisecond);

void BM_mixed_program_read_map_filtered_hook(benchmark::State& state)
{
    run(state, true, true);
}
BENCHMARK(BM_mixed_program_read_map_filtered_hook)->Unit(benchmark::kMillisecond);

void BM_mixed_program_callbacks_only(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_mixed_program_callbacks_only)->Unit(benchmark::kMillisecond);

}  // namespace
