// MB86233 instruction types, decoded from the top six bits of the word.

#include "core/mb86233/address.h"
#include "core/mb86233/mb86233.h"

#include <cstddef>

namespace {

enum instruction_type : uint32_t {
    type_lab = 0,      // ALU step with a load of A and B
    type_ldmov = 7,    // ALU step with one move
    type_mode = 13,    // mode register
    type_immediate = 14,
    type_control = 15,  // ALU step with clears or repeat
    type_branch = 47,
    type_branch_inverted = 63,
};

// Fields shared by types 0 and 7.
uint32_t alu_field(uint32_t w) { return (w >> 21) & 0x1F; }
uint32_t sub_field(uint32_t w) { return (w >> 18) & 7; }
uint32_t r2_field(uint32_t w) { return (w >> 9) & 0x1FF; }
uint32_t r1_field(uint32_t w) { return w & 0x1FF; }

uint32_t sign_extend_24(uint32_t v) { return uint32_t(int32_t(v << 8) >> 8); }

// Branch conditions.
enum : uint32_t {
    cond_zero = 0x00,
    cond_not_negative = 0x01,
    cond_zero_or_negative = 0x02,
    cond_input0 = 0x0A,
    cond_input1 = 0x0B,
    cond_input2 = 0x0C,
    cond_c0_running = 0x10,
    cond_c1_running = 0x11,
    cond_input3 = 0x12,
    cond_always = 0x16,
};

// Branch kinds.
enum : uint32_t {
    br_jump = 0,
    br_jump_indirect = 1,
    br_call = 2,
    br_call_indirect = 3,
    br_return = 5,
    br_load = 6,
};

constexpr uint32_t branch_target_in_register = 0x4000;

}  // namespace

bool mb86233::execute(uint32_t word)
{
    const uint32_t type = word >> 26;
    if (type >= 16 && type <= 31) {
        write_reg((word >> 24) & 0x3F, sign_extend_24(word & 0xFFFFFF));
        return true;
    }
    switch (type) {
    case type_lab: op_lab(word); break;
    case type_ldmov: op_ldmov(word); break;
    case type_mode: op_mode(word); break;
    case type_immediate: op_immediate(word); break;
    case type_control:
        op_control(word);
        // The repeat instruction sets the count for the next one and is not
        // repeated itself.
        return ((word >> 17) & 7) != 2;
    case type_branch:
    case type_branch_inverted: op_branch(word); break;
    default:
        mb86233_log("unimplemented opcode type %02x (%x)\n", unsigned(type), unsigned(ppc));
        break;
    }
    return true;
}

// Type 0: ALU step, then A and B loaded in parallel. The ALU has already
// taken the old A and B, so a program can load the next operands while it
// computes with the current ones.
void mb86233::op_lab(uint32_t word)
{
    const uint32_t op = alu_field(word);
    const uint32_t s = sub_field(word);
    const uint32_t r1 = r1_field(word);
    const uint32_t r2 = r2_field(word);
    alu_step(op);

    uint32_t new_a, new_b;
    switch (s) {
    case 0:
    case 1:
        new_a = bus->read_data(unit_address(0, r1));
        if (stall_request)
            return;
        new_b = bus->read_io(unit_address(1, r2));
        break;
    case 3:
        new_a = bus->read_data(unit_address(0, r1));
        if (stall_request)
            return;
        new_b = bus->read_data(uint16_t(unit_address(1, r2) + bank1_offset));
        break;
    case 4:
        new_a = bus->read_data(uint16_t(unit_address(0, r1) + bank1_offset));
        if (stall_request)
            return;
        new_b = bus->read_data(unit_address(1, r2));
        break;
    default:
        mb86233_log("unhandled lab subop %x\n", unsigned(s));
        mb86233_log("%x\n", unsigned(ppc));
        commit_int(op);
        commit_float(op);
        return;
    }
    if (stall_request)
        return;
    unit_post_modify(0, r1);
    unit_post_modify(1, r2);
    a = new_a;
    b = new_b;
    commit_int(op);
    commit_float(op);
}

// Type 7: ALU step and one move. Order inside the instruction: source read,
// source unit update, integer commit, destination write and its unit update,
// floating-point commit. So a register source sees D before this
// instruction's integer result, a move into D beats an integer result and
// loses to a floating-point one.
void mb86233::op_ldmov(uint32_t word)
{
    const uint32_t op = alu_field(word);
    const uint32_t s = sub_field(word);
    const uint32_t r1 = r1_field(word);
    const uint32_t r2 = r2_field(word);
    alu_step(op);

    uint32_t v;
    switch (s) {
    case 0:
    case 1:  // io[u1(r2)] = data[u0(r1)]
        v = bus->read_data(unit_address(0, r1));
        if (stall_request)
            return;
        unit_post_modify(0, r1);
        commit_int(op);
        bus->write_io(unit_address(1, r2), v);
        unit_post_modify(1, r2);
        break;
    case 2:  // data[u1(r2)] = io[u0(r1)]
        v = bus->read_io(unit_address(0, r1));
        if (stall_request)
            return;
        unit_post_modify(0, r1);
        commit_int(op);
        bus->write_data(unit_address(1, r2), v);
        unit_post_modify(1, r2);
        break;
    case 3:  // bank 1 = bank 0
        v = bus->read_data(unit_address(0, r1));
        if (stall_request)
            return;
        unit_post_modify(0, r1);
        commit_int(op);
        bus->write_data(uint16_t(unit_address(1, r2) + bank1_offset), v);
        unit_post_modify(1, r2);
        break;
    case 4:  // bank 0 = bank 1
        v = bus->read_data(uint16_t(unit_address(0, r1) + bank1_offset));
        if (stall_request)
            return;
        unit_post_modify(0, r1);
        commit_int(op);
        bus->write_data(unit_address(1, r2), v);
        unit_post_modify(1, r2);
        break;
    case 5:  // data from program memory (constant tables in the program)
        v = bus->read_program(unit_address(0, r1));
        if (stall_request)
            return;
        unit_post_modify(0, r1);
        commit_int(op);
        bus->write_data(unit_address(1, r2), v);
        unit_post_modify(1, r2);
        break;
    case 6:
        mb86233_log("unhandled ld/mov subop %x (%x)\n", 6u, unsigned(ppc));
        commit_int(op);
        break;
    default: {
        // Register moves; the register is r2 & 0x3F, the memory side uses r1.
        const uint32_t kind = r2 >> 6;
        switch (kind) {
        case 0:
        case 1:  // memory or port = register
            v = read_reg(r2);
            if (stall_request)
                return;
            commit_int(op);
            if (kind == 0)
                bus->write_data(unit_address(1, r1), v);
            else
                bus->write_io(unit_address(1, r1), v);
            unit_post_modify(1, r1);
            break;
        case 2:
        case 3:
        case 4:
        case 5:  // register = bank 1, bank 0, port or program word
            if (kind == 2)
                v = bus->read_data(uint16_t(unit_address(1, r1) + bank1_offset));
            else if (kind == 3)
                v = bus->read_data(unit_address(1, r1));
            else if (kind == 4)
                v = bus->read_io(unit_address(1, r1));
            else
                v = bus->read_program(unit_address(0, r1));
            if (stall_request)
                return;
            unit_post_modify(kind == 5 ? 0 : 1, r1);
            commit_int(op);
            write_reg(r2, v);
            break;
        case 6:  // register = register
            v = read_reg(r1);
            if (stall_request)
                return;
            commit_int(op);
            write_reg(r2, v);
            break;
        default:
            mb86233_log("unhandled ld/mov subop 7/%x (%x)\n", 7u, unsigned(ppc));
            commit_int(op);
            break;
        }
        break;
    }
    }
    commit_float(op);
}

// Type 13: control registers. Sub-op 5 loads the mode register, whose bits
// 1-2 choose the rounding of every floating-point result from here on.
void mb86233::op_mode(uint32_t word)
{
    const uint32_t s = (word >> 17) & 7;
    if (s == 5) {
        mode = uint16_t(word);
        apply_rounding();
        return;
    }
    mb86233_log("unimplemented opcode 0d/%x (%x)\n", unsigned(s), unsigned(ppc));
}

// Type 14: 24-bit immediates. P keeps its top byte.
void mb86233::op_immediate(uint32_t word)
{
    const uint32_t value = word & 0xFFFFFF;
    switch ((word >> 24) & 3) {
    case 0: p = (p & 0xFF000000) | value; break;
    case 1: a = sign_extend_24(value); break;
    case 2: b = sign_extend_24(value); break;
    default: d = sign_extend_24(value); break;
    }
}

// Type 15: ALU step with clears or the repeat count. Only integer results
// commit here; a floating-point operation in this type has no effect.
void mb86233::op_control(uint32_t word)
{
    const uint32_t op = (word >> 20) & 0x1F;
    const uint32_t s = (word >> 17) & 7;
    alu_step(op);
    switch (s) {
    case 0:
        if (word & 0x04)
            a = 0;
        if (word & 0x08)
            b = 0;
        if (word & 0x10)
            d = 0;
        break;
    case 1:
    case 3: break;
    case 2: {
        // The next instruction runs count times; 0 means 256.
        const uint32_t count = (word & 0x8000) ? read_reg(word & 0x3F) : word;
        repeat = uint8_t(count);
        return;
    }
    default:
        mb86233_log("unimplemented opcode 0f/%x (%x)\n", unsigned(s), unsigned(ppc));
        break;
    }
    commit_int(op);
}

bool mb86233::condition(uint32_t cond) const
{
    switch (cond) {
    case cond_zero: return status & status_z;
    case cond_not_negative: return !(status & status_n);
    case cond_zero_or_negative: return status & (status_z | status_n);
    case cond_input0: return inputs[0];
    case cond_input1: return inputs[1];
    case cond_input2: return inputs[2];
    case cond_input3: return inputs[3];
    case cond_c0_running: return !(status & status_c0_at_1);
    case cond_c1_running: return !(status & status_c1_at_1);
    case cond_always: return true;
    default:
        mb86233_log("unimplemented condition %x (%x)\n", unsigned(cond), unsigned(ppc));
        return false;
    }
}

// Four return addresses; a fifth call pushes the oldest one out.
void mb86233::push(uint16_t target)
{
    for (int i = call_stack_depth - 1; i > 0; --i)
        call_stack[std::size_t(i)] = call_stack[std::size_t(i - 1)];
    call_stack[0] = uint16_t(ppc + 1);
    pc = target;
}

// Types 47 and 63 (63 inverts the condition).
void mb86233::op_branch(uint32_t word)
{
    const uint32_t cond = (word >> 20) & 0x1F;
    const uint32_t kind = (word >> 17) & 7;
    bool taken = condition(cond);
    if (word & 0x40000000)
        taken = !taken;

    if (taken) {
        switch (kind) {
        case br_jump: pc = uint16_t(word); break;
        case br_call: push(uint16_t(word)); break;
        case br_jump_indirect:
        case br_call_indirect: {
            uint16_t target;
            if (word & branch_target_in_register) {
                target = uint16_t(read_reg(word & 0x3F));
            } else {
                target = uint16_t(bus->read_data(unit_address(0, word & 0x1FF)));
                if (stall_request)
                    return;
                unit_post_modify(0, word & 0x1FF);
            }
            if (kind == br_call_indirect)
                push(target);
            else
                pc = target;
            break;
        }
        case br_return:
            pc = call_stack[0];
            for (int i = 0; i < call_stack_depth - 1; ++i)
                call_stack[std::size_t(i)] = call_stack[std::size_t(i + 1)];
            break;
        case br_load: {
            const uint32_t v = bus->read_data(unit_address(0, word & 0x1FF));
            if (stall_request)
                return;
            unit_post_modify(0, word & 0x1FF);
            write_reg((word >> 9) & 0x3F, v);
            break;
        }
        default:
            mb86233_log("unimplemented branch subtype %x (%x)\n", unsigned(kind), unsigned(ppc));
            break;
        }
    }

    // Loop counters count down on the jumps that test them, taken or not, so
    // a loop closed by such a jump runs its body c0 (c1) times.
    if (kind == br_jump || kind == br_jump_indirect) {
        if (cond == cond_c0_running && c0 != 1) {
            if (--c0 == 1)
                status |= status_c0_at_1;
        } else if (cond == cond_c1_running && c1 != 1) {
            if (--c1 == 1)
                status |= status_c1_at_1;
        }
    }
}
