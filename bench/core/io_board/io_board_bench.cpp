// What the I/O boards cost the host per emulated frame: 424 runs of 41
// microseconds, as the board's line step makes them. The programs poll
// the cabinet ports, the analog shift register and RAM like an I/O program's
// main loop; the advanced one also takes a timer interrupt every 1,600 cycles.

#include "core/io_board/io_board.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

constexpr int lines_per_frame = 424;
constexpr double line_us = 41.0;

// loop: ld a,(8001h)      3A 01 80
//       ld (4000h),a      32 00 40
//       ld hl,(4002h)     2A 02 40
//       inc hl            23
//       ld (4002h),hl     22 02 40
//       ld a,(0C000h)     3A 00 C0
//       jr loop           18 EE
const std::vector<uint8_t> standard_loop = {0x3A, 0x01, 0x80, 0x32, 0x00, 0x40, 0x2A, 0x02, 0x40,
                                            0x23, 0x22, 0x02, 0x40, 0x3A, 0x00, 0xC0, 0x18, 0xEE};

//       di                F3
//       ld sp,0           31 00 00
//       im 1              ED 56
//       ld a,85h          3E 85      ; channel 2: interrupts, prescale 16, constant follows
//       out (12h),a       D3 12
//       ld a,100          3E 64      ; 1,600 cycles
//       out (12h),a       D3 12
//       ei                FB
// loop: ld a,(8000h)      3A 00 80
//       ld (0E000h),a     32 00 E0
//       ld a,(8200h)      3A 00 82
//       jr loop           18 F5
//       org 38h
//       ei                FB
//       reti              ED 4D
std::vector<uint8_t> advanced_program()
{
    std::vector<uint8_t> p = {0xF3, 0x31, 0x00, 0x00, 0xED, 0x56, 0x3E, 0x85, 0xD3, 0x12, 0x3E, 0x64, 0xD3,
                              0x12, 0xFB, 0x3A, 0x00, 0x80, 0x32, 0x00, 0xE0, 0x3A, 0x00, 0x82, 0x18, 0xF5};
    p.resize(0x38, 0xFF);
    p.insert(p.end(), {0xFB, 0xED, 0x4D});
    return p;
}

template <class Board>
void run_frames(benchmark::State& state, const std::vector<uint8_t>& program, double clock_hz)
{
    std::array<uint8_t, 2048> window{};
    Board board(program, window.data());
    board.reset();
    for (auto _ : state) {
        for (int line = 0; line < lines_per_frame; ++line)
            board.run(line_us);
        benchmark::DoNotOptimize(board.ram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Emulated Z80 clock per host second, in MHz.
    state.counters["z80_MHz"] = benchmark::Counter(double(state.iterations()) * lines_per_frame * line_us * clock_hz /
                                                       1e12,
                                                   benchmark::Counter::kIsRate);
}

void standard_board_frame(benchmark::State& state) { run_frames<io_board>(state, standard_loop, io_board::clock_hz); }
void advanced_board_frame(benchmark::State& state)
{
    run_frames<io_board2>(state, advanced_program(), io_board2::clock_hz);
}

BENCHMARK(standard_board_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(advanced_board_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
