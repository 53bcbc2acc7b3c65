#include "core/recompiler/compile.h"
#include "core/recompiler/context.h"
#include "core/recompiler/native_code.h"
#include "core/v60_disasm/v60_disasm.h"

#include <asmjit/x86.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>

// The generated function, on x86-64 with the System V convention:
//
//   entry:  push rbx; push r12; sub rsp, 24       (the stack stays 16-byte
//           rbx = &cpu.PC, r12 = &cycle counter    aligned at every call)
//           if PC != start: goto exit
//   label(A) for each instruction A of the body, in the body's order:
//           the atomic-part check, then the instruction: a native
//           operation, or (ROM code) the handler called directly with the
//           charge and the interrupt check inline, or (RAM code) its guard
//           and step_one
//   exit:   rax = find_native_continuation(&record); if rax: jmp rax
//           leave_function(start)
//   return: add rsp, 24; pop r12; pop rbx; ret
//   the out-of-line paths, each to a shared stub with rcx = where to come
//   back; the stubs; the table of routine addresses
//
// The CPU's fields are reached at fixed offsets from rbx, the counter
// through r12: absolute addresses of the bound CPU and of the process-wide
// counter, loaded once into 64-bit registers. Routines are called through
// the function's table of their addresses. Every instruction's code begins
// with an instruction of at least five bytes, so that dropping the function
// (drop_native_code) can overwrite it with a jump to the exit. The prologue
// is described to the unwinder (unwind_info.h).

namespace rec {

// The program's executable memory: two views of the same pages, one that
// can be read and executed and one that can be read and written, so that no
// page of the process is ever writable and executable at once (a write into
// the code, a stray one included, can never land in a page the processor
// runs). The code is written and patched (drop_native_code) through the
// writable view only.
class code_memory {
public:
    code_memory() : runtime(&params()) {}
    asmjit::JitRuntime runtime;

private:
    static const asmjit::JitAllocator::CreateParams& params()
    {
        static asmjit::JitAllocator::CreateParams p = [] {
            asmjit::JitAllocator::CreateParams c{};
            c.options = asmjit::JitAllocatorOptions::kUseDualMapping;
            return c;
        }();
        return p;
    }
};

namespace {

using namespace asmjit;

constexpr uint32_t cycles_per_insn = uint32_t(v60::cycles_per_insn);
constexpr uint32_t jump_size = 5;  // e9 rel32
// The generated function's own stack: two scratch slots and the padding
// that keeps calls 16-byte aligned (with the return address and the two
// saved registers, 48 bytes).
constexpr int frame_locals = 24;

std::size_t g_build_instruction_limit = max_build_instructions;

// Where the areas that may hold code at run time are allowed to lie.
constexpr address_range ram_code_areas[] = {{0x400000, 0x410000}, {0x500000, 0x540000}};

class error_flag : public ErrorHandler {
public:
    void handleError(Error, const char*, BaseEmitter*) override { failed = true; }
    bool failed = false;
};

const std::regex& byte_load_pattern()
{
    static const std::regex r(R"(^mov\.b\s+([0-9A-F]+), R(\d+)$)");
    return r;
}

const std::regex& bit_test_pattern()
{
    static const std::regex r(R"(^test1\s+#([0-9A-F]+), R(\d+)$)");
    return r;
}

template <class T>
uint64_t address_of(T* p)
{
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

template <class F>
uint64_t routine(F* f)
{
    return uint64_t(reinterpret_cast<uintptr_t>(f));
}

// Whether the atomic-part list's first and end pointers lie in its first
// two words, as generated code reads them to see whether the list is empty
// (one compare an instruction); where not, the code asks a routine.
bool vector_words_known()
{
    static const bool known = [] {
        std::vector<v60::atomic_part> probe(2);
        const auto* words = reinterpret_cast<const v60::atomic_part* const*>(&probe);
        return words[0] == probe.data() && words[1] == probe.data() + 2;
    }();
    return known;
}

// One function being compiled.
class compile_job {
public:
    compile_job(native_program& program, const analysis& a, const function_body& body, native_function& out,
                compile_counts& counts, bool native_ops, v60& cpu)
        : m_program(program), m_analysis(a), m_body(body), m_out(out), m_counts(counts), m_native_ops(native_ops),
          m_cpu(cpu)
    {
    }

    bool run();

private:
    // Offsets from rbx (the CPU's PC) to its other fields.
    int32_t offset_of(const void* field) const
    {
        return int32_t(reinterpret_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&m_cpu.PC()));
    }
    x86::Mem reg(int n) const { return x86::dword_ptr(x86::rbx, offset_of(&m_cpu.m_regs[n])); }
    x86::Mem flag(const uint8_t& f) const { return x86::byte_ptr(x86::rbx, offset_of(&f)); }
    x86::Mem pc() const { return x86::dword_ptr(x86::rbx); }

    bool in_function(uint32_t address) const { return m_labels.contains(address); }
    // Routines are called through the function's table of their addresses
    // (one eight-byte slot each, after the code): a six-byte call.
    void call(uint64_t address)
    {
        auto [slot, added] = m_pool.try_emplace(address);
        if (added)
            slot->second = m_as->newLabel();
        m_as->call(x86::qword_ptr(slot->second));
    }
    // The out-of-line path `slow` that goes to the shared `stub` with rcx
    // = where to come back (and edi = `address` when the stub needs it).
    void to_stub(Label slow, Label back, Label stub, std::optional<uint32_t> address = std::nullopt)
    {
        m_paths.push_back({slow, back, stub, address});
    }
    void return_native() { m_as->jmp(m_return); }

    bool compile_instruction(std::size_t index);
    bool native_operation(const instruction_info& in, uint32_t next);
    void generic(const instruction_info& in, uint32_t next);
    void cycle_charge(uint32_t from, bool branch_back, bool always_back);
    void fall_through_check(uint32_t next) { m_as->cmp(pc(), imm(next)); m_as->jne(m_exit); }
    void tail(std::size_t index, uint32_t next);
    void wait_for_host(Label full, Label back);
    bool wait_loop_branch(uint32_t branch) const;
    void jumps_to(const std::vector<uint32_t>& targets);
    void atomic_check();
    void run_handler(const instruction_info& in);
    void stubs();

    native_program& m_program;
    const analysis& m_analysis;
    const function_body& m_body;
    native_function& m_out;
    compile_counts& m_counts;
    bool m_native_ops;
    v60& m_cpu;

    x86::Assembler* m_as = nullptr;
    std::unordered_map<uint32_t, Label> m_labels;
    Label m_exit, m_return;
    // The shared out-of-line stubs, each entered with rcx = where to come
    // back: the yield after a native operation's charge, the settling after
    // a handler (eax = its length), the fetch window, the branch back after
    // a handler that set PC (plain, or closing a proven wait loop), and an
    // atomic part.
    Label m_yield_stub, m_settle_stub, m_window_stub, m_back_stub, m_wait_stub, m_atomic_stub;
    struct out_of_line {
        Label slow, back, stub;
        std::optional<uint32_t> address;
    };
    std::vector<out_of_line> m_paths;
    struct set_pc_path {
        Label slow, back;
        uint32_t address;
        bool closes_wait;
    };
    std::vector<set_pc_path> m_set_pc;
    std::unordered_map<uint64_t, Label> m_pool;
    // Instructions whose code checks the fetch window (see run_handler).
    std::set<uint32_t> m_window_checks;
    prologue_offsets m_prologue;
};

// Before every instruction, as the interpreter's run loop: while the CPU
// has atomic parts, the one that starts here runs whole (atomic_part_here)
// and the code goes on wherever it left PC.
void compile_job::atomic_check()
{
    x86::Assembler& as = *m_as;
    Label slow = as.newLabel(), back = as.newLabel();
    if (vector_words_known()) {
        const auto* parts = reinterpret_cast<const uint8_t*>(&m_cpu.m_atomic_parts);
        as.mov(x86::rax, x86::qword_ptr(x86::rbx, offset_of(parts)));
        as.cmp(x86::rax, x86::qword_ptr(x86::rbx, offset_of(parts + sizeof(void*))));
        as.jne(slow);
    } else {
        call(routine(&atomic_parts_waiting));
        as.test(x86::eax, x86::eax);
        as.jnz(slow);
    }
    as.bind(back);
    to_stub(slow, back, m_atomic_stub);
}

bool compile_job::run()
{
    CodeHolder code;
    error_flag errors;
    code.init(m_program.memory->runtime.environment());
    code.setErrorHandler(&errors);
    x86::Assembler as(&code);
    m_as = &as;

    for (uint32_t address : m_body.instructions)
        m_labels.emplace(address, as.newLabel());
    // The fetch window is checked at the function's start, at the places
    // its branches and jumps lead to, and after calls and wherever the line
    // before does not fall through.
    uint32_t expected = m_body.start;
    for (uint32_t address : m_body.instructions) {
        const instruction_info& in = m_analysis.instructions.at(address);
        if (address != expected)
            m_window_checks.insert(address);
        expected = in.kind == instruction_kind::call || in.kind == instruction_kind::bad ? 0 : address + in.length;
        if (in.kind == instruction_kind::branch || in.kind == instruction_kind::jump) {
            m_window_checks.insert(in.targets.begin(), in.targets.end());
            m_window_checks.insert(in.edge_targets.begin(), in.edge_targets.end());
        }
    }
    m_window_checks.insert(m_body.start);
    m_exit = as.newLabel();
    m_return = as.newLabel();
    for (Label* l : {&m_yield_stub, &m_settle_stub, &m_window_stub, &m_back_stub, &m_wait_stub, &m_atomic_stub})
        *l = as.newLabel();

    // Prologue (its steps are described to the unwinder): two scratch
    // slots at [rsp] and [rsp + 8] for the stubs, the stack 16-byte
    // aligned at every call.
    as.push(x86::rbx);
    m_prologue.after_push_rbx = uint32_t(as.offset());
    as.push(x86::r12);
    m_prologue.after_push_r12 = uint32_t(as.offset());
    as.sub(x86::rsp, frame_locals);
    m_prologue.after_sub_rsp = uint32_t(as.offset());
    as.mov(x86::rbx, imm(address_of(&m_cpu.PC())));
    as.mov(x86::r12, imm(address_of(cycle_counter())));
    as.cmp(pc(), imm(m_body.start));
    as.jne(m_exit);

    for (std::size_t i = 0; i < m_body.instructions.size(); ++i) {
        if (!compile_instruction(i))
            return false;
    }

    // The common exit: go on at PC inside this function when it is one of
    // its instructions, else leave it.
    as.bind(m_exit);
    as.mov(x86::rdi, imm(address_of(&m_out)));
    call(routine(&find_native_continuation));
    Label leave = as.newLabel();
    as.test(x86::rax, x86::rax);
    as.jz(leave);
    as.jmp(x86::rax);
    as.bind(leave);
    as.mov(x86::edi, imm(m_body.start));
    call(routine(&leave_function));
    as.bind(m_return);
    as.add(x86::rsp, frame_locals);
    as.pop(x86::r12);
    as.pop(x86::rbx);
    as.ret();

    for (const out_of_line& o : m_paths) {
        as.bind(o.slow);
        if (o.address)
            as.mov(x86::edi, imm(*o.address));
        as.lea(x86::rcx, x86::ptr(o.back));
        as.jmp(o.stub);
    }
    for (const set_pc_path& p : m_set_pc) {
        as.bind(p.slow);
        as.cmp(pc(), imm(p.address));
        as.ja(p.back);  // eax is 0
        as.mov(x86::edi, imm(p.address));
        call(p.closes_wait ? routine(&wait_loop_back) : routine(&branch_back));
        as.xor_(x86::eax, x86::eax);
        as.jmp(p.back);
    }
    stubs();
    as.align(AlignMode::kData, 8);
    for (const auto& [address, label] : m_pool) {
        as.bind(label);
        as.embedUInt64(address);
    }

    if (errors.failed)
        return false;
    void (*fn)(v60*) = nullptr;
    if (m_program.memory->runtime.add(&fn, &code) != kErrorOk || !fn)
        return false;

    const uint8_t* base = reinterpret_cast<const uint8_t*>(fn);
    m_out.unwind = std::make_unique<unwind_info>();
    m_prologue.frame_bytes = 8 + 16 + frame_locals;
    m_out.unwind->register_function(base, code.codeSize(), m_prologue);
    m_out.start = m_body.start;
    m_out.code = fn;
    m_out.code_bytes = code.codeSize();
    m_out.exit = base + code.labelOffsetFromBase(m_exit);
    for (const auto& [address, label] : m_labels)
        m_out.entries.emplace(address, base + code.labelOffsetFromBase(label));
    m_counts.code_bytes += m_out.code_bytes;
    return true;
}

bool compile_job::compile_instruction(std::size_t index)
{
    x86::Assembler& as = *m_as;
    const uint32_t a = m_body.instructions[index];
    const instruction_info& in = m_analysis.instructions.at(a);
    const uint32_t next = a + in.length;
    as.bind(m_labels.at(a));
    ++m_counts.instructions;
    m_out.instructions.emplace_back(a, in.length);
    const std::size_t code_start = as.offset();
    atomic_check();
    if (as.offset() - code_start < jump_size)
        return false;  // (no room for the jump dropping writes here)

    if (m_out.range_end != 0) {
        // A RAM instruction runs only while its bytes are the ones compiled.
        if (a < m_out.range_start || a >= m_out.range_end || uint64_t(a) + in.length > m_out.range_end) {
            std::fprintf(stderr, "rec: RAM instruction %06x crosses its executable range\n", a);
            return false;
        }
        const uint32_t offset = uint32_t(m_out.source.size());
        const uint32_t from = a - m_out.range_start;
        m_out.source.insert(m_out.source.end(), m_program.image.begin() + (m_out.range_start + from),
                            m_program.image.begin() + (m_out.range_start + from + in.length));
        m_out.lengths[a] = {offset, in.length};
        as.mov(x86::rdi, imm(address_of(&m_out)));
        as.mov(x86::esi, imm(a | in.length << 24));
        as.mov(x86::edx, imm(offset));
        call(routine(&check_source_bytes));
        as.test(x86::eax, x86::eax);
        as.jz(m_exit);
    }

    if (in.kind == instruction_kind::bad) {
        // The disassembler does not know it; the interpreter runs it as the
        // CPU would, and the code goes on wherever it leads.
        as.mov(x86::edi, imm(a));
        call(routine(&reached_undecodable));
        call(routine(&interpret_one));
        as.jmp(m_exit);
        return true;
    }

    if (m_native_ops && native_operation(in, next)) {
        ++m_counts.native_ops;
        if (in.kind != instruction_kind::jump)
            tail(index, next);
        return true;
    }
    generic(in, next);
    if (in.kind != instruction_kind::jump && in.kind != instruction_kind::ret)
        tail(index, next);
    return true;
}

void compile_job::jumps_to(const std::vector<uint32_t>& targets)
{
    for (uint32_t t : targets) {
        if (!in_function(t))
            continue;
        m_as->cmp(x86::eax, imm(t));
        m_as->je(m_labels.at(t));
    }
}

void compile_job::generic(const instruction_info& in, uint32_t next)
{
    x86::Assembler& as = *m_as;
    // interpret_one with its yield inline: the counter and the interrupt
    // line are checked here, and only a slice's end or an interrupt calls
    // out (settle_step), so that the yield is one call below this code.
    if (m_out.range_end == 0)
        run_handler(in);
    else
        call(wait_loop_branch(in.address) ? routine(&step_one_closing_wait) : routine(&step_one));
    Label slow = as.newLabel(), back = as.newLabel();
    as.cmp(x86::dword_ptr(x86::r12), imm(0));
    as.jle(slow);
    as.cmp(flag(m_cpu.m_irq_line), imm(0));
    as.jne(slow);
    as.bind(back);
    to_stub(slow, back, m_settle_stub);
    switch (in.kind) {
    case instruction_kind::normal:
    case instruction_kind::bad:
        as.test(x86::eax, x86::eax);
        as.jz(m_exit);  // the instruction changed PC unexpectedly
        break;
    case instruction_kind::branch:
    case instruction_kind::jump: {
        Label not_taken = as.newLabel();
        as.test(x86::eax, x86::eax);
        if (in.kind == instruction_kind::branch)
            as.jnz(not_taken);
        else
            as.jnz(m_exit);
        as.mov(x86::eax, pc());
        jumps_to(in.targets);
        jumps_to(in.edge_targets);
        as.jmp(m_exit);
        as.bind(not_taken);
        break;
    }
    case instruction_kind::call: {
        Label no_transfer = as.newLabel();
        as.test(x86::eax, x86::eax);
        as.jnz(no_transfer);
        // The callee runs nested; it returns here with its return.
        call(routine(&continue_at_pc));
        fall_through_check(next);
        as.bind(no_transfer);
        break;
    }
    case instruction_kind::ret:
        return_native();
        break;
    }
}

// The instruction's handler called straight from here, as the run loop
// calls it (ROM code only, whose bytes cannot change under the code, or it
// is dropped first: the opcode, and so the handler, are known at build
// time). The fetch window is taken when the instruction lies outside it,
// as the opcode fetch would; the cycles are charged before the handler
// runs; PC moves on by the length it returns, and an instruction that set
// PC at or before its own address is a branch back for the wait-loop check.
// eax holds the length after it.
void compile_job::run_handler(const instruction_info& in)
{
    x86::Assembler& as = *m_as;
    const uint32_t a = in.address;
    // Where the code comes from elsewhere than the instruction before it
    // (the window may lie elsewhere then). Inside a straight line it stays
    // as it was: a slice's start takes it again at once (the stubs), and an
    // instruction that made the bus drop it only costs the rest of the
    // line its bytes from the window.
    if (m_window_checks.contains(a)) {
        Label window = as.newLabel(), window_back = as.newLabel();
        as.mov(x86::eax, imm(a));
        as.sub(x86::eax, x86::dword_ptr(x86::rbx, offset_of(&m_cpu.m_window.base)));
        as.cmp(x86::eax, x86::dword_ptr(x86::rbx, offset_of(&m_cpu.m_window.size)));
        as.jae(window);
        as.bind(window_back);
        to_stub(window, window_back, m_window_stub, a);
    }
    as.mov(x86::dword_ptr(x86::rbx, offset_of(&m_cpu.m_ppc)), imm(a));
    as.sub(x86::dword_ptr(x86::r12), imm(cycles_per_insn));
    as.lea(x86::rdi, x86::ptr(x86::rbx, offset_of(&m_cpu)));
    call(routine(v60_main_table[in.first_byte]));
    Label set_pc = as.newLabel(), back = as.newLabel();
    as.test(x86::eax, x86::eax);
    as.jz(set_pc);
    as.add(pc(), x86::eax);
    as.bind(back);
    if (in.kind == instruction_kind::normal) {
        // Rare (an instruction that set PC unexpectedly): the shared stub.
        to_stub(set_pc, back, m_back_stub, a);
        return;
    }
    // Branches, jumps, calls and returns set PC often: a path of their own,
    // whose way back the processor predicts.
    m_set_pc.push_back({set_pc, back, a, wait_loop_branch(a)});
}

// The shared stubs (see m_yield_stub); each comes back through rcx, or
// through [rsp + 8] where it calls out.
void compile_job::stubs()
{
    x86::Assembler& as = *m_as;
    const x86::Mem length_slot = x86::dword_ptr(x86::rsp), back_slot = x86::qword_ptr(x86::rsp, 8);

    // After a native operation's charge: the host runs (and an interrupt
    // handler, nested).
    // Both take the fetch window for PC again: a new slice dropped it.
    as.bind(m_yield_stub);
    as.mov(back_slot, x86::rcx);
    Label full = as.newLabel(), resume = as.newLabel();
    wait_for_host(full, resume);
    as.bind(full);
    call(routine(&yield_from_native));
    as.bind(resume);
    call(routine(&window_at_pc));
    as.jmp(back_slot);

    // After a handler (eax = its length): as above, and the length is 0
    // when an interrupt handler left PC elsewhere.
    as.bind(m_settle_stub);
    as.mov(length_slot, x86::eax);
    as.mov(back_slot, x86::rcx);
    full = as.newLabel();
    resume = as.newLabel();
    wait_for_host(full, resume);
    as.bind(full);
    as.mov(x86::edi, length_slot);
    call(routine(&settle_step));
    as.mov(length_slot, x86::eax);
    as.bind(resume);
    call(routine(&window_at_pc));
    as.mov(x86::eax, length_slot);
    as.jmp(back_slot);

    // Outside the fetch window (edi = the instruction): nothing to take
    // where the bus has said it has none.
    as.bind(m_window_stub);
    Label no_window = as.newLabel();
    as.mov(x86::eax, x86::edi);
    as.sub(x86::eax, x86::dword_ptr(x86::rbx, offset_of(&m_cpu.m_no_window.base)));
    as.cmp(x86::eax, x86::dword_ptr(x86::rbx, offset_of(&m_cpu.m_no_window.size)));
    as.jb(no_window);
    as.mov(back_slot, x86::rcx);
    call(routine(&take_fetch_window));
    as.jmp(back_slot);
    as.bind(no_window);
    as.jmp(x86::rcx);

    // A handler set PC (edi = the instruction): a branch back when PC is
    // not past it. eax is 0 again on the way back.
    for (const auto& [stub, routine_address] :
         {std::pair<Label, uint64_t>{m_back_stub, routine(&branch_back)}, {m_wait_stub, routine(&wait_loop_back)}}) {
        as.bind(stub);
        Label forward = as.newLabel();
        as.cmp(pc(), x86::edi);
        as.ja(forward);
        as.mov(back_slot, x86::rcx);
        call(routine_address);
        as.mov(x86::rcx, back_slot);
        as.bind(forward);
        as.xor_(x86::eax, x86::eax);
        as.jmp(x86::rcx);
    }

    // The CPU has atomic parts: one that starts here runs whole, and the
    // code goes on wherever it left PC.
    as.bind(m_atomic_stub);
    as.mov(back_slot, x86::rcx);
    call(routine(&atomic_part_here));
    as.test(x86::eax, x86::eax);
    as.jnz(m_exit);
    as.jmp(back_slot);
}

bool compile_job::native_operation(const instruction_info& in, uint32_t next)
{
    x86::Assembler& as = *m_as;
    const uint32_t a = in.address;
    std::smatch m;

    if (std::regex_match(in.text, m, byte_load_pattern())) {
        const unsigned long n = std::stoul(m[2].str());
        if (n <= 31) {
            const uint32_t x = uint32_t(std::stoul(m[1].str(), nullptr, 16));
            as.mov(x86::edi, imm(x));
            call(routine(&read_data_byte));
            as.mov(x86::ecx, reg(int(n)));
            as.and_(x86::ecx, imm(0xFFFFFF00u));
            as.movzx(x86::eax, x86::al);
            as.or_(x86::ecx, x86::eax);
            as.mov(reg(int(n)), x86::ecx);
            as.mov(pc(), imm(next));
            cycle_charge(a, false, false);
            fall_through_check(next);
            return true;
        }
    }
    if (std::regex_match(in.text, m, bit_test_pattern())) {
        const unsigned long n = std::stoul(m[2].str());
        const unsigned long b = std::stoul(m[1].str(), nullptr, 16);
        if (n <= 31 && b <= 31) {
            as.mov(x86::edx, imm(next));
            as.mov(x86::ecx, reg(int(n)));
            if (b != 0)
                as.shr(x86::ecx, imm(b));
            as.and_(x86::ecx, imm(1));
            as.mov(flag(m_cpu.m_cy), x86::cl);
            as.xor_(x86::ecx, imm(1));
            as.mov(flag(m_cpu.m_z), x86::cl);
            as.mov(pc(), x86::edx);
            cycle_charge(a, false, false);
            fall_through_check(next);
            return true;
        }
    }
    const uint8_t shape = in.first_byte & 0xEF;
    if ((shape == 0x64 || shape == 0x65) && in.targets.size() == 1) {
        // be / bne: taken on Z set / clear. The flag bytes count as set when
        // nonzero; they are read as the interpreter reads them and left as
        // they are.
        const uint32_t t = in.targets[0];
        Label skip = as.newLabel();
        as.mov(x86::edx, imm(next));
        as.cmp(flag(m_cpu.m_z), imm(0));
        if (shape == 0x64)
            as.jz(skip);
        else
            as.jnz(skip);
        as.mov(x86::edx, imm(t));
        as.bind(skip);
        as.mov(pc(), x86::edx);
        cycle_charge(a, t <= a, false);
        as.mov(x86::eax, pc());
        if (in_function(t)) {
            as.cmp(x86::eax, imm(t));
            as.je(m_labels.at(t));
        }
        as.cmp(x86::eax, imm(next));
        as.jne(m_exit);
        return true;
    }
    if (shape == 0x6A && in.targets.size() == 1) {  // br
        const uint32_t t = in.targets[0];
        as.mov(pc(), imm(t));
        cycle_charge(a, t <= a, true);
        if (in_function(t)) {
            as.cmp(pc(), imm(t));
            as.je(m_labels.at(t));
        }
        as.jmp(m_exit);
        return true;
    }
    return false;
}

// counter -= 8; the host runs when it is spent or an interrupt is pending.
// After a branch back, the interpreter's wait-loop check runs first, as the
// run loop does it.
void compile_job::cycle_charge(uint32_t from, bool branch_back, bool always_back)
{
    x86::Assembler& as = *m_as;
    Label slow = as.newLabel(), back = as.newLabel();
    as.sub(x86::dword_ptr(x86::r12), imm(cycles_per_insn));
    if (branch_back) {
        Label forward = as.newLabel();
        if (!always_back) {
            as.cmp(pc(), imm(from));
            as.ja(forward);
        }
        as.mov(x86::edi, imm(from));
        call(wait_loop_branch(from) ? routine(&rec::wait_loop_back) : routine(&rec::branch_back));
        as.bind(forward);
        as.cmp(x86::dword_ptr(x86::r12), imm(0));
    }
    as.jle(slow);
    as.cmp(flag(m_cpu.m_irq_line), imm(0));
    as.jne(slow);
    as.bind(back);
    to_stub(slow, back, m_yield_stub);
}

// Whether the branch at `branch` closes a loop that, turn after turn, can
// change nothing but the flags and the decode fields, whatever it reads: a
// branch to itself, or a compare or test just before it whose operands step
// no register (no autoincrement or autodecrement), branched back to. Such a
// loop comes round with the state it had one turn before for as long as
// its reads have no effect (wait_loop_back), which the interpreter's run
// loop finds out by keeping and comparing the whole state. ROM code only:
// a RAM version's bytes are checked one instruction at a time.
bool compile_job::wait_loop_branch(uint32_t branch) const
{
    if (m_out.range_end != 0)
        return false;
    const instruction_info& b = m_analysis.instructions.at(branch);
    const bool is_branch = b.first_byte >= 0x60 && b.first_byte <= 0x7F && (b.first_byte & 0x0F) != 0x0B;
    if (!is_branch || b.targets.size() != 1)
        return false;
    const uint32_t head = b.targets[0];
    if (head == branch)
        return true;
    const auto h = m_analysis.instructions.find(head);
    if (h == m_analysis.instructions.end() || head + h->second.length != branch)
        return false;
    switch (h->second.first_byte) {
    case 0xB8: case 0xBA: case 0xBC:                                   // cmp.b, cmp.h, cmp.w
    case 0xF0: case 0xF1: case 0xF2: case 0xF3: case 0xF4: case 0xF5:  // test.b, test.h, test.w
    case 0x87:                                                         // test1
        break;
    default:
        return false;
    }
    const std::string& text = h->second.text;
    return text.find("+]") == std::string::npos && text.find("[-") == std::string::npos &&
           text.find("ERR") == std::string::npos;
}

// The commonest end of a slice, the budget spent with no interrupt
// pending, switches to the host right here: the switch is then the only
// call between this code and the host, and each frame between them would
// be a return the processor mispredicts after every switch. When the host
// comes back with cycles and no interrupt, the code goes on at `back` (eax
// from [rsp], where the caller keeps it); everything else (an interrupt,
// native code run on the host's side, a host that gave no cycles) takes
// the full yield at `full`. Under AddressSanitizer, which must be told of
// every switch, every slow path takes the full yield.
void compile_job::wait_for_host(Label full, Label back)
{
#if defined(__SANITIZE_ADDRESS__)
    m_as->jmp(full);
    (void)back;
#else
    x86::Assembler& as = *m_as;
    context& c = *g_current;
    as.cmp(flag(m_cpu.m_irq_line), imm(0));
    as.jne(full);
    as.mov(x86::rax, imm(address_of(&c.inside)));
    as.cmp(x86::byte_ptr(x86::rax), imm(0));
    as.je(full);
    as.mov(x86::rdi, imm(address_of(&c.coroutine_sp)));
    as.mov(x86::rsi, imm(address_of(&c.host_sp)));
    call(routine(&fiber_switch));
    as.cmp(flag(m_cpu.m_irq_line), imm(0));
    as.jne(full);
    as.cmp(x86::dword_ptr(x86::r12), imm(0));
    as.jle(full);
    as.jmp(back);
#endif
}

void compile_job::tail(std::size_t index, uint32_t next)
{
    if (index + 1 < m_body.instructions.size() && m_body.instructions[index + 1] == next)
        return;
    if (in_function(next)) {
        m_as->jmp(m_labels.at(next));
        return;
    }
    // Out of the function's body (its walk ended there, or a split): PC is
    // `next`, and the exit leaves the function for it.
    m_as->jmp(m_exit);
}

bool range_allowed(const address_range& r, std::size_t image_size)
{
    if (r.start < 0x400000 || r.start >= r.end || r.end > image_size)
        return false;
    for (const address_range& area : ram_code_areas)
        if (r.start >= area.start && r.end <= area.end)
            return true;
    return false;
}

}  // namespace

bool native_ops_enabled() { return std::getenv("CV_NO_NATIVE_OPS") == nullptr; }

void set_build_instruction_limit(std::size_t instructions) { g_build_instruction_limit = instructions; }

bool compile_function(native_program& program, const analysis& a, const function_body& body, native_function& out,
                      compile_counts& counts, bool native_ops)
{
    v60* cpu = bound_cpu();
    if (!cpu)
        return false;
    compile_job job(program, a, body, out, counts, native_ops, *cpu);
    return job.run();
}

native_program::native_program() : memory(std::make_unique<code_memory>()) {}

native_program::~native_program()
{
    // The records go first, newest first (the unwinder finds the newest
    // registration of its list at once), then the code memory with
    // `memory`.
    while (!functions.empty())
        functions.pop_back();
}

void native_program::free_function(native_function* f)
{
    if (f->unwind)
        f->unwind->unregister();
    if (f->code)
        memory->runtime.release(f->code);
    std::erase_if(functions, [f](const std::unique_ptr<native_function>& p) { return p.get() == f; });
}

native_function* native_program::function_inside(uint32_t address) const
{
    const auto i = inside.find(address);
    return i == inside.end() || i->second->dropped ? nullptr : i->second;
}

void native_program::abandon_frames()
{
    std::vector<native_function*> gone;
    for (const std::unique_ptr<native_function>& f : functions) {
        f->active = 0;
        if (f->retired)
            gone.push_back(f.get());
    }
    for (native_function* f : gone)
        free_function(f);
}

namespace {

// A failed build: the line on standard error, and the same words (without
// the area prefix) for the caller's own message.
bool build_failed(std::string* reason, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool build_failed(std::string* reason, const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "rec: %s\n", text);
    if (reason)
        *reason = text;
    return false;
}

}  // namespace

bool build_native(const std::vector<uint8_t>& image, const hints& h, native_stats* stats, std::string* reason)
{
    const auto started = std::chrono::steady_clock::now();
    if (!bound_cpu())
        return build_failed(reason, "couldn't make native code: no CPU is bound");
    for (std::size_t i = 0; i < h.ram.size(); ++i) {
        const address_range& r = h.ram[i];
        if (!range_allowed(r, image.size()))
            return build_failed(reason, "invalid mutable code range %06x..%06x", r.start, r.end);
        for (std::size_t j = 0; j < i; ++j)
            if (h.ram[j].start < r.end && r.start < h.ram[j].end)
                return build_failed(reason, "overlapping mutable code ranges at %06x", r.start);
    }

    const analysis a = analyse(image, h, true, {});

    auto program = std::make_shared<native_program>();
    program->overlay = std::make_shared<native_overlay_stats>();
    program->mutable_ranges = h.ram;
    if (!h.ram.empty()) {
        // RAM code is analysed in a copy of the ranges, placed at their
        // addresses (the rest of the address space stays zero: decoding
        // never leaves the range it compiles).
        uint32_t top = 0;
        for (const address_range& r : h.ram)
            top = std::max(top, r.end);
        // Room for an instruction that starts in a range and runs past it,
        // so that the compile can tell it crosses.
        program->image.assign(top + v60dasm::k_max_instruction_length, 0);
        for (const address_range& r : h.ram)
            std::copy(image.begin() + r.start, image.begin() + r.end, program->image.begin() + r.start);
    }

    compile_counts counts;
    std::size_t left_out = 0;
    for (const function_body& body : a.functions) {
        // Code reachable from several entries is compiled once for each:
        // the build as a whole is bounded too.
        if (counts.instructions + body.instructions.size() > g_build_instruction_limit) {
            ++left_out;
            continue;
        }
        auto f = std::make_unique<native_function>();
        if (!compile_function(*program, a, body, *f, counts, native_ops_enabled()))
            return build_failed(reason, "couldn't make native code for %06x", body.start);
        program->functions.push_back(std::move(f));
    }
    if (left_out)
        std::fprintf(stderr, "rec: native code stops at %zu instructions; %zu functions are left to the interpreter\n",
                     counts.instructions, left_out);
    for (const std::unique_ptr<native_function>& f : program->functions) {
        program->table.push_back({f->start, f->code});
        for (const auto& [address, length] : f->instructions)
            program->inside.emplace(address, f.get());
    }
    std::sort(program->table.begin(), program->table.end(),
              [](const native_entry& x, const native_entry& y) { return x.address < y.address; });

    const native_entry* table = program->table.data();
    const std::size_t count = program->table.size();
    std::shared_ptr<native_program> keep = program;
    install_native(table, count, std::move(program),
                   [keep = std::move(keep)](uint32_t address) { return compile_ram_code(*keep, address); });

    const double ms =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                   .count()) /
        1e6;
    if (stats) {
        stats->functions = a.functions.size() - left_out;
        stats->instructions = counts.instructions;
        stats->native_ops = counts.native_ops;
        stats->code_bytes = counts.code_bytes;
        stats->milliseconds = ms;
        stats->overlay = h.ram.empty() ? nullptr : installed_program()->overlay;
    }
    return true;
}

std::size_t drop_native_code(uint32_t start, uint32_t end)
{
    native_program* program = installed_program();
    if (!program || start >= end)
        return 0;
    std::size_t dropped = 0;
    for (const std::unique_ptr<native_function>& f : program->functions) {
        if (f->dropped)
            continue;
        bool hit = false;
        for (const auto& [address, length] : f->instructions) {
            if (address >= end || uint64_t(address) + length <= start)
                continue;
            hit = true;
            // The instruction's code becomes a jump to the exit, which now
            // refuses every place to go on in this function.
            uint8_t* at = static_cast<uint8_t*>(const_cast<void*>(f->entries.at(address)));
            void* rx = nullptr;
            void* rw = nullptr;
            std::size_t size = 0;
            if (program->memory->runtime.allocator()->query(reinterpret_cast<void*>(f->code), &rx, &rw, &size) !=
                    kErrorOk ||
                !rw) {
                // Every function lies in the code memory: it has a writable view.
                std::fprintf(stderr, "rec: native code at %p has no writable view\n", reinterpret_cast<void*>(f->code));
                std::abort();
            }
            uint8_t* w = static_cast<uint8_t*>(rw) + (at - static_cast<uint8_t*>(rx));
            const int32_t rel =
                int32_t(static_cast<const uint8_t*>(f->exit) - (at + jump_size));
            w[0] = 0xE9;
            std::memcpy(w + 1, &rel, sizeof rel);
        }
        if (hit) {
            f->dropped = true;
            ++dropped;
        }
    }
    if (dropped) {
        std::erase_if(program->table, [program](const native_entry& e) {
            for (const std::unique_ptr<native_function>& f : program->functions)
                if (f->code == e.code)
                    return f->dropped;
            return false;
        });
        g_current->table = program->table.data();
        g_current->table_count = program->table.size();
    }
    return dropped;
}

}  // namespace rec
