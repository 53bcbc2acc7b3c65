// V60 interpreter throughput, in instructions per second, on a flat
// little-endian memory. Each runs with the instruction stream fetched through
// the bus byte by byte (fetch_window 0) and straight from the memory
// (fetch_window 1), as the board grants it for its ROM and RAM.
//
//   dispatch      a run of HALTs: the run loop's own cost per instruction
//                 (one opcode fetch, one indirect call)
//   addressing    operand decoding alone, over a mix of addressing modes
//   mixed         register and memory moves, ALU operations, branches and
//                 subroutine calls in a loop; it needs the instruction
//                 families, and reports itself skipped while they stop the
//                 program

#include "core/v60/v60.h"
#include "v60_encoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Flat 16 MiB memory; the board's bus will be slower, this one measures the
// interpreter.
class bench_bus final : public v60_bus {
public:
    bench_bus() : m_mem(size_t(1) << 24, 0) {}

    uint8_t read8(uint32_t a) override { return m_mem[a & mask]; }
    void write8(uint32_t a, uint8_t v) override { m_mem[a & mask] = v; }
    uint16_t read16(uint32_t a) override
    {
        a &= mask;
        if (a + 2 > m_mem.size())
            return v60_bus::read16(a);
        uint16_t v;
        std::memcpy(&v, &m_mem[a], 2);
        return v;
    }
    void write16(uint32_t a, uint16_t v) override
    {
        a &= mask;
        if (a + 2 > m_mem.size())
            return v60_bus::write16(a, v);
        std::memcpy(&m_mem[a], &v, 2);
    }
    uint32_t read32(uint32_t a) override
    {
        a &= mask;
        if (a + 4 > m_mem.size())
            return v60_bus::read32(a);
        uint32_t v;
        std::memcpy(&v, &m_mem[a], 4);
        return v;
    }
    void write32(uint32_t a, uint32_t v) override
    {
        a &= mask;
        if (a + 4 > m_mem.size())
            return v60_bus::write32(a, v);
        std::memcpy(&m_mem[a], &v, 4);
    }

    // The whole memory is one window; fetches at 0x1000000 and above take
    // the bus, which cuts them back to 24 bits.
    v60_fetch_window fetch_window(uint32_t a) override
    {
        if (m_windows && a <= mask)
            return {m_mem.data(), 0, mask + 1};
        return v60_bus::fetch_window(a);
    }

    void load(uint32_t a, const std::vector<uint8_t>& bytes) { std::memcpy(&m_mem[a], bytes.data(), bytes.size()); }

private:
    static constexpr uint32_t mask = 0xFFFFFF;
    std::vector<uint8_t> m_mem;

public:
    bool m_windows = true;
};

constexpr int32_t insns_per_run = 100000;

void BM_dispatch(benchmark::State& state)
{
    bench_bus bus;
    bus.m_windows = state.range(0) != 0;
    v60 cpu(bus);
    cpu.reset();
    cpu.PC() = 0;
    for (auto _ : state) {
        cpu.run(insns_per_run * v60::cycles_per_insn);
        cpu.PC() &= 0xFFFFF;  // stay on the zeroed page run
    }
    state.SetItemsProcessed(state.iterations() * insns_per_run);
}
BENCHMARK(BM_dispatch)->ArgName("fetch_window")->Arg(0)->Arg(1);

// Decodes a spread of fields the way instructions do: a value read, an
// address, a write.
void BM_addressing(benchmark::State& state)
{
    using namespace v60enc;
    bench_bus bus;
    v60 cpu(bus);
    cpu.reset();
    const std::vector<operand> ops = {R(1), ind(2), disp(2, 8), disp_ind(2, 4), idx(2, 4, 3), inc(4),
                                      quick(3), imm(0x1234), pc(0x100), direct(0x3000)};
    std::vector<std::pair<uint32_t, bool>> fields;
    uint32_t at = 0x1000;
    for (const operand& op : ops) {
        const field f = encode_field(op, 2);
        bus.load(at, f.bytes);
        fields.push_back({at, f.m});
        at += 16;
    }
    cpu.m_regs[2] = 0x2000;
    cpu.m_regs[3] = 1;
    bus.m_windows = state.range(0) != 0;
    cpu.set_fetch_window(bus.fetch_window(0x1000));
    for (auto _ : state) {
        for (const auto& [addr, m] : fields) {
            cpu.m_regs[4] = 0x2100;
            cpu.m_fieldaddr = addr;
            cpu.m_fieldm = m;
            cpu.m_opsize = 2;
            cpu.read_operand();
            cpu.m_fieldm = m;
            cpu.operand_address();
        }
        benchmark::DoNotOptimize(cpu.m_amresult);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(fields.size()) * 2);
}
BENCHMARK(BM_addressing)->ArgName("fetch_window")->Arg(0)->Arg(1);

// The mixed program: a loop of 14 instructions with a call, repeated.
std::vector<uint8_t> mixed_program(uint32_t origin)
{
    using namespace v60enc;
    assembler a(origin);
    const uint32_t start = a.emit("MOV.W", {imm(1000), R(10)});
    a.emit("MOV.W", {imm(0x8000), R(20)});
    const uint32_t loop = a.emit("MOV.W", {R(1), R(2)});
    a.emit("MOV.W", {disp(20, 8), R(3)});
    a.emit("MOV.W", {R(3), disp(20, 12)});
    a.emit("ADD.W", {quick(5), R(4)});
    a.emit("SUB.W", {R(5), R(4)});
    a.emit("AND.W", {imm(0xFF0F), R(6)});
    a.emit("CMP.W", {R(4), R(7)});
    const uint32_t skip = a.branch_forward("BGT");
    a.emit("XOR.W", {R(1), R(8)});
    a.bind(skip, a.here());
    const uint32_t call = a.branch_forward("BSR");
    a.loop("DBR", 10, loop);
    a.branch("BR", start);
    a.bind(call, a.here());
    a.emit("PUSH", {R(1)});
    a.emit("INC.W", {R(9)});
    a.emit("POP", {R(1)});
    a.emit("RSR");
    return a.code();
}

constexpr uint32_t program_at = 0x1000;

void setup_mixed(bench_bus& bus, v60& cpu)
{
    bus.load(program_at, mixed_program(program_at));
    cpu.reset();
    cpu.PC() = program_at;
    cpu.SP() = 0x10000;
    cpu.m_regs[1] = 0x11;
    cpu.m_regs[5] = 3;
    cpu.m_regs[7] = 50;
}

// Runs the program in a child process first: while the instruction families
// it needs are placeholders, it stops the program, and the benchmark says so.
bool mixed_program_runs()
{
    static const bool runs = [] {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            bench_bus bus;
            v60 cpu(bus);
            setup_mixed(bus, cpu);
            cpu.run(insns_per_run * v60::cycles_per_insn);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return runs;
}

void BM_mixed(benchmark::State& state)
{
    if (!mixed_program_runs()) {
        state.SkipWithError("the mixed program needs MOV, ADD, SUB, AND, CMP, XOR, BGT, BR, BSR, "
                            "DBR, PUSH, INC, POP and RSR, which are not built yet");
        for (auto _ : state) {
        }
        return;
    }
    bench_bus bus;
    bus.m_windows = state.range(0) != 0;
    v60 cpu(bus);
    setup_mixed(bus, cpu);
    for (auto _ : state)
        cpu.run(insns_per_run * v60::cycles_per_insn);
    state.SetItemsProcessed(state.iterations() * insns_per_run);
}
BENCHMARK(BM_mixed)->ArgName("fetch_window")->Arg(0)->Arg(1);

}  // namespace
