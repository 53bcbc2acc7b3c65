// MB86233 interpreter speed: DSP instructions per second on a transform-like
// inner loop, and the cost of a run that finds the DSP waiting for input (the
// common case: every geometry port access runs the DSP first).

#include "core/mb86233/mb86233.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <vector>

namespace {

class bench_bus : public mb86233_bus {
public:
    static constexpr uint16_t fifo_address = 256;

    std::vector<uint32_t> program = std::vector<uint32_t>(0x10000, 0);
    std::vector<uint32_t> data = std::vector<uint32_t>(0x10000, 0);
    std::vector<uint32_t> io = std::vector<uint32_t>(0x10000, 0);
    std::vector<uint32_t> fifo;
    size_t fifo_next = 0;
    mb86233* core = nullptr;

    uint32_t read_program(uint16_t a) override { return program[a]; }
    uint32_t read_data(uint16_t a) override
    {
        if (a != fifo_address)
            return data[a];
        if (fifo_next == fifo.size()) {
            core->stall_request = core->stalled = true;
            return 0;
        }
        return fifo[fifo_next++];
    }
    void write_data(uint16_t a, uint32_t v) override { data[a] = v; }
    uint32_t read_io(uint16_t a) override { return io[a]; }
    void write_io(uint16_t a, uint32_t v) override { io[a] = v; }
};

// Instruction words, field by field.
constexpr uint32_t ldi(uint32_t reg, uint32_t v) { return 0x40000000u | (reg << 24) | (v & 0xFFFFFF); }
constexpr uint32_t lab(uint32_t op, uint32_t s, uint32_t r2, uint32_t r1) { return (op << 21) | (s << 18) | (r2 << 9) | r1; }
constexpr uint32_t ldmov(uint32_t op, uint32_t s, uint32_t r2, uint32_t r1) { return (7u << 26) | lab(op, s, r2, r1); }
constexpr uint32_t rep(uint32_t n) { return (15u << 26) | (2u << 17) | n; }
constexpr uint32_t jmp(uint32_t target, uint32_t cond) { return (47u << 26) | (cond << 20) | target; }

constexpr uint32_t reg_x0 = 0x02, reg_x1 = 0x03, reg_c0 = 0x0C, reg_d = 0x19, reg_p = 0x1C;
constexpr uint32_t cond_c0_running = 0x10, cond_always = 0x16;
constexpr uint32_t step_b_plus_x(int step) { return 0x180 | (uint32_t(step) & 0x1F); }

struct dsp {
    bench_bus bus;
    mb86233 core{&bus};
    dsp()
    {
        bus.core = &core;
        core.reset();
    }
};

// Eight dot products of 16 terms (repeat of a load-multiply-accumulate), each
// stored, in an endless outer loop: the shape of the geometry programs'
// matrix work.
void BM_dot_product_loop(benchmark::State& state)
{
    dsp m;
    const uint32_t words[] = {
        ldi(reg_c0, 8),                                           // 0
        ldi(reg_x0, 0),                                           // 1
        ldi(reg_x1, 0),                                           // 2
        ldi(reg_d, 0),                                            // 3
        ldi(reg_p, 0),                                            // 4
        rep(16),                                                  // 5
        lab(9, 3, step_b_plus_x(1), step_b_plus_x(1)),            // 6: D = P + D, P = B x A, load A, B
        ldmov(12, 7, (0u << 6) | reg_d, 0x70),                    // 7: data[0x70] = D; D = P + D
        jmp(1, cond_c0_running),                                  // 8
        jmp(0, cond_always),                                      // 9
    };
    for (size_t i = 0; i < std::size(words); ++i)
        m.bus.program[i] = words[i];
    for (uint32_t i = 0; i < 32; ++i) {
        m.bus.data[i] = std::bit_cast<uint32_t>(0.5f + float(i) / 64.0f);
        m.bus.data[512 + i] = std::bit_cast<uint32_t>(1.0f - float(i) / 64.0f);
    }
    int64_t cycles = 0;
    for (auto _ : state)
        cycles += m.core.run(100000);
    benchmark::DoNotOptimize(m.bus.data[0x70]);
    state.SetItemsProcessed(cycles);
    state.counters["cycles_per_s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_dot_product_loop)->Unit(benchmark::kMicrosecond);

// A run that stalls on its first instruction: the DSP waiting on an empty
// input FIFO, as every idle geometry port access finds it.
void BM_idle_run(benchmark::State& state)
{
    dsp m;
    m.bus.program[0] = ldi(0x00, bench_bus::fifo_address);  // b0 = the FIFO
    m.bus.program[1] = (47u << 26) | (cond_always << 20) | (6u << 17) | (reg_d << 9) | 0x080;  // D = data[b0 + x0]
    m.core.run(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.core.run(100000));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_idle_run);

}  // namespace
