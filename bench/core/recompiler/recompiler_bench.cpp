// The whole board on the synthetic board program (600 frames, each stepped
// with its scripted input and drawn, headless at scale 1, one worker), once
// with the main CPU on the interpreter and once on native code, side by side
// in each iteration so that both see the same machine load. The target:
// native code never below the interpreter's whole-board speed (ratio >= 1).
//
// Counters: frames a second of each by the wall clock (fps_interp,
// fps_native) and by the process's CPU time (..._cpu, steadier on a busy
// machine), their ratios, and the CPU slices' share of each run's time.
// BM_native_build times the native build of the synthetic program (target:
// under one second). BM_v60_compute runs a loop of everyday instructions
// (moves, arithmetic, compares and branches, a counted loop, a call) on a
// flat memory both ways: the V60's own speed where nothing else runs. The
// target: native code at least 1.8 times the interpreter. Every instruction
// that is not a native operation still runs the interpreter's handler, and
// those handlers are about three quarters of the native run's time, which
// bounds what native code can gain on this loop.

#include "synthetic_board.h"
#include "v60_encoder.h"

#include "core/recompiler/native_code.h"
#include "core/recompiler/runtime.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

using clock_type = std::chrono::steady_clock;

// Before the worker pool is first used.
const bool one_core = [] { return setenv("CV_THREADS", "1", 0) == 0; }();

constexpr int frames_per_run = 600;
int frames_in_run() { return bench_support::run_length(frames_per_run, 60); }

uint64_t ns_since(clock_type::time_point start)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - start).count());
}

std::vector<uint8_t> padded_image(const corvin& board)
{
    std::vector<uint8_t> image(std::max<std::size_t>(0x2000000, board.roms.maincpu.size()), 0);
    std::copy(board.roms.maincpu.begin(), board.roms.maincpu.end(), image.begin());
    return image;
}

struct run_time {
    uint64_t wall = 0, cpu_slices = 0;
    std::clock_t process = 0;
};

// Runs the board's frames, timing the whole and its CPU slices; `slice`
// runs one slice of the main CPU.
template <class Slice>
void run_board(corvin& b, run_time& t, Slice slice)
{
    b.run_hook = [&t, slice](int cycles) {
        const clock_type::time_point start = clock_type::now();
        slice(cycles);
        t.cpu_slices += ns_since(start);
    };
    const clock_type::time_point start = clock_type::now();
    const std::clock_t process_start = std::clock();
    for (int f = 0; f < frames_in_run(); ++f) {
        synth::run_frame(b);
        b.audio.clear();
        b.update_screen();
    }
    t.wall += ns_since(start);
    t.process += std::clock() - process_start;
}

void BM_whole_board_interpreted_and_native(benchmark::State& state)
{
    run_time interp, native;
    uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<corvin> a = synth::make_board();
        std::unique_ptr<corvin> b = synth::make_board();
        rec::runtime runtime;
        runtime.bind(b->cpu, synth::game_key);
        rec::hints h;
        rec::read_code_map(h, synth::code_map());
        if (!rec::build_native(padded_image(*b), h, nullptr)) {
            state.SkipWithError("the native build failed");
            return;
        }
        b->reset_hook = [&runtime] { runtime.restart(); };
        state.ResumeTiming();

        run_board(*a, interp, [&cpu = a->cpu](int cycles) { cpu.run(cycles); });
        run_board(*b, native, [&runtime](int cycles) { runtime.run(cycles); });
        frames += uint64_t(frames_in_run());
    }
    const double f = double(frames);
    const double fps_interp = f / (double(interp.wall) * 1e-9), fps_native = f / (double(native.wall) * 1e-9);
    const double cpu_interp = f / (double(interp.process) / CLOCKS_PER_SEC);
    const double cpu_native = f / (double(native.process) / CLOCKS_PER_SEC);
    state.counters["fps_interp"] = fps_interp;
    state.counters["fps_native"] = fps_native;
    state.counters["ratio"] = fps_native / fps_interp;
    state.counters["fps_interp_cpu"] = cpu_interp;
    state.counters["fps_native_cpu"] = cpu_native;
    state.counters["ratio_cpu"] = cpu_native / cpu_interp;
    state.counters["v60_%_interp"] = 100.0 * double(interp.cpu_slices) / double(interp.wall);
    state.counters["v60_%_native"] = 100.0 * double(native.cpu_slices) / double(native.wall);
    state.counters["v60_ratio"] = double(interp.cpu_slices) / double(native.cpu_slices);
}
BENCHMARK(BM_whole_board_interpreted_and_native)->Unit(benchmark::kMillisecond);

void BM_native_build(benchmark::State& state)
{
    std::unique_ptr<corvin> b = synth::make_board();
    const std::vector<uint8_t> image = padded_image(*b);
    rec::hints h;
    rec::read_code_map(h, synth::code_map());
    rec::runtime runtime;
    runtime.bind(b->cpu, synth::game_key);
    rec::native_stats stats;
    double ms = 0.0;
    for (auto _ : state) {
        if (!rec::build_native(image, h, &stats)) {
            state.SkipWithError("the native build failed");
            return;
        }
        ms = stats.milliseconds;
    }
    state.counters["build_ms"] = ms;
    state.counters["functions"] = double(stats.functions);
    state.counters["instructions"] = double(stats.instructions);
    state.counters["native_ops"] = double(stats.native_ops);
    state.counters["code_KB"] = double(stats.code_bytes) / 1024.0;
}
BENCHMARK(BM_native_build)->Unit(benchmark::kMillisecond);

// A flat 16 MiB memory.
class flat_memory : public v60_bus {
public:
    flat_memory() : m_bytes(std::size_t(1) << 24, 0) {}
    uint8_t read8(uint32_t a) override { return m_bytes[a & mask]; }
    void write8(uint32_t a, uint8_t v) override { m_bytes[a & mask] = v; }
    uint32_t read32(uint32_t a) override
    {
        return uint32_t(read8(a)) | uint32_t(read8(a + 1)) << 8 | uint32_t(read8(a + 2)) << 16 |
               uint32_t(read8(a + 3)) << 24;
    }
    void write32(uint32_t a, uint32_t v) override
    {
        for (int i = 0; i < 4; ++i)
            write8(a + uint32_t(i), uint8_t(v >> (8 * i)));
    }
    // The program's first megabyte read straight from host memory, as the
    // board grants its program ROM to the instruction fetch.
    v60_fetch_window fetch_window(uint32_t a) override
    {
        if (a >= program_bytes)
            return v60_bus::fetch_window(a);
        return {m_bytes.data(), 0, program_bytes};
    }
    void load(const v60enc::assembler& a)
    {
        std::copy(a.code().begin(), a.code().end(), m_bytes.begin() + a.origin());
    }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    static constexpr uint32_t mask = 0xFFFFFF;
    static constexpr uint32_t program_bytes = 0x100000;
    std::vector<uint8_t> m_bytes;
};

constexpr uint32_t compute_code = 0x1000, compute_sub = 0x2000, compute_data = 0x9000;

void compute_program(flat_memory& m)
{
    using namespace v60enc;
    assembler a(compute_code);
    const uint32_t top = a.emit("MOV.W", {imm(20), R(2)});
    const uint32_t loop = a.emit("ADD.W", {R(2), R(0)});
    a.emit("MOV.B", {direct(compute_data), R(3)});
    a.emit("TEST1", {quick(0), R(0)});
    const uint32_t skip = a.branch_forward("BE");
    a.emit("XOR.W", {R(0), R(4)});
    a.bind(skip, a.here());
    a.emit("MOV.W", {R(4), direct(compute_data + 8)});
    a.emit("CMP.W", {imm(12), R(2)});
    const uint32_t skip2 = a.branch_forward("BNE");
    a.branch("BSR", compute_sub);
    a.bind(skip2, a.here());
    a.emit("AND.W", {imm(0xFFFF), R(4)});
    a.loop("DBR", 2, loop);
    a.branch("BR", top);
    m.load(a);
    assembler s(compute_sub);
    s.emit("ADD.W", {quick(1), direct(compute_data + 4)});
    s.emit("RSR");
    m.load(s);
}

void BM_v60_compute(benchmark::State& state)
{
    constexpr int slice = 2000;
    const int slices = bench_support::run_length(5000, 500);
    flat_memory interp_memory, native_memory;
    compute_program(interp_memory);
    compute_program(native_memory);
    v60 a(interp_memory), b(native_memory);
    a.reset();
    b.reset();
    a.SP() = b.SP() = 0x80000;
    a.PC() = b.PC() = compute_code;
    rec::runtime runtime;
    runtime.bind(b, "bench");
    rec::hints h;
    h.entries = {compute_code, compute_sub};
    std::vector<uint8_t> image(native_memory.bytes().begin(), native_memory.bytes().begin() + 0x100000);
    if (!rec::build_native(image, h, nullptr)) {
        state.SkipWithError("the native build failed");
        return;
    }
    uint64_t interp_ns = 0, native_ns = 0;
    for (auto _ : state) {
        clock_type::time_point start = clock_type::now();
        for (int i = 0; i < slices; ++i)
            a.run(slice);
        interp_ns += ns_since(start);
        start = clock_type::now();
        for (int i = 0; i < slices; ++i)
            runtime.run(slice);
        native_ns += ns_since(start);
    }
    const double instructions = double(state.iterations()) * slices * slice / v60::cycles_per_insn;
    state.counters["minsn_s_interp"] = instructions / (double(interp_ns) * 1e-3);
    state.counters["minsn_s_native"] = instructions / (double(native_ns) * 1e-3);
    state.counters["ratio"] = double(interp_ns) / double(native_ns);
    state.counters["same_registers"] = std::equal(a.m_regs, a.m_regs + v60_reg::count, b.m_regs) ? 1.0 : 0.0;
}
BENCHMARK(BM_v60_compute)->Unit(benchmark::kMillisecond);

}  // namespace
