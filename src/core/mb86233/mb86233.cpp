// MB86233 core: reset, the execution loop, snapshots and the diagnostic log.

#include "core/mb86233/mb86233.h"

#include <cfenv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void mb86233_log(const char* format, ...)
{
    if (!std::getenv("MB86233_LOG"))
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// Leaves budget and the condition inputs alone: the owner may reset in the
// middle of a run, and the inputs belong to the pins, not to the core.
void mb86233::reset()
{
    status = status_reset;
    a = b = d = p = 0;
    alu_mask = alu_set = alu_r1 = alu_r2 = 0;
    ppc = pc = 0;
    reg08 = 0;
    b0 = b1 = x0 = x1 = i0 = i1 = 0;
    call_stack = {};
    mask = 0;
    shift = 0;
    vsm = 0;
    vsm_mask = 7;
    mode = 1;
    repeat = 1;
    reg34 = 1;
    c0 = c1 = 1;
    stall_request = false;
    stalled = false;
}

namespace {

// Puts the caller's rounding mode back however the run ends.
class rounding_guard {
public:
    rounding_guard() : m_saved(std::fegetround()) {}
    ~rounding_guard() { std::fesetround(m_saved); }
    rounding_guard(const rounding_guard&) = delete;
    rounding_guard& operator=(const rounding_guard&) = delete;

private:
    int m_saved;
};

}  // namespace

int32_t mb86233::run(int32_t cycles)
{
    budget = cycles;
    stalled = false;
    const rounding_guard caller_rounding;
    apply_rounding();

    while (budget > 0) {
        ppc = pc;
        pc = uint16_t(pc + 1);
        const bool repeatable = execute(bus->read_program(ppc));
        if (stall_request) {
            // The bus had no data: abandon the instruction so that the next
            // run starts it again from the beginning.
            pc = ppc;
            --budget;
            stall_request = false;
            break;
        }
        if (repeatable && repeat != 1) {
            pc = ppc;
            --repeat;
        }
        --budget;
    }
    return cycles - budget;
}

void mb86233::get_state(mb86233_state& out) const
{
    out.status = status;
    out.a = a;
    out.b = b;
    out.d = d;
    out.p = p;
    out.alu_mask = alu_mask;
    out.alu_set = alu_set;
    out.alu_r1 = alu_r1;
    out.alu_r2 = alu_r2;
    out.ppc = ppc;
    out.pc = pc;
    out.reg08 = reg08;
    out.b0 = b0;
    out.b1 = b1;
    out.x0 = x0;
    out.x1 = x1;
    out.i0 = i0;
    out.i1 = i1;
    out.vsm_mask = vsm_mask;
    out.call_stack = call_stack;
    out.mask = mask;
    out.mode = mode;
    out.repeat = repeat;
    out.reg34 = reg34;
    out.c0 = c0;
    out.c1 = c1;
    out.shift = shift;
    out.vsm = vsm;
    out.budget = budget;
    out.stalled = stalled;
    out.stall_request = stall_request;
    out.inputs = inputs;
}

void mb86233::set_state(const mb86233_state& in)
{
    status = in.status;
    a = in.a;
    b = in.b;
    d = in.d;
    p = in.p;
    alu_mask = in.alu_mask;
    alu_set = in.alu_set;
    alu_r1 = in.alu_r1;
    alu_r2 = in.alu_r2;
    ppc = in.ppc;
    pc = in.pc;
    reg08 = in.reg08;
    b0 = in.b0;
    b1 = in.b1;
    x0 = in.x0;
    x1 = in.x1;
    i0 = in.i0;
    i1 = in.i1;
    vsm_mask = in.vsm_mask;
    call_stack = in.call_stack;
    mask = in.mask;
    mode = in.mode;
    repeat = in.repeat;
    reg34 = in.reg34;
    c0 = in.c0;
    c1 = in.c1;
    shift = in.shift;
    vsm = in.vsm;
    budget = in.budget;
    stalled = in.stalled;
    stall_request = in.stall_request;
    inputs = in.inputs;
}
