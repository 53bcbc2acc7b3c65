// MB86233 ALU: the operation selected by an instruction's ALU field, computed
// from the registers as they stood before the instruction and held pending
// until the instruction commits it. Integer operations commit before the
// instruction's move writes its destination, floating-point ones after it,
// which is why the two commits are separate.

#include "core/mb86233/mb86233.h"

#include <bit>
#include <cfenv>
#include <cmath>

namespace {

enum alu_op : uint32_t {
    op_none = 0,
    op_and = 1, op_or = 2, op_xor = 3, op_not = 4,
    op_fcmp = 5, op_fadd = 6, op_fsub = 7, op_fmul = 8,
    op_fadd_mul = 9, op_fsub_mul = 10, op_fabs = 11, op_fadd_pd = 12, op_move_mul = 13,
    op_itof = 14, op_ftoi = 15, op_fdiv = 16, op_fneg = 17,
    op_fadd_ab = 19, op_fsub_ba = 20,
    op_shr = 22, op_shl = 23, op_sar = 24, op_shl2 = 25,
    op_iadd = 26, op_isub = 27,
};

// How each of the 32 operations commits.
enum class commit_kind : uint8_t {
    none,        // 0, and the unhandled ones
    integer,     // D = r1, flags
    flags_only,  // float compare
    to_d,        // D = r1, flags, extra cycle
    to_d_p,      // D = r1, P = r2, flags, extra cycle
    to_p,        // P = r1, extra cycle, flags untouched
};

constexpr commit_kind kind_of[32] = {
    commit_kind::none,       commit_kind::integer,    commit_kind::integer, commit_kind::integer,
    commit_kind::integer,    commit_kind::flags_only, commit_kind::to_d,    commit_kind::to_d,
    commit_kind::to_p,       commit_kind::to_d_p,     commit_kind::to_d_p,  commit_kind::to_d,
    commit_kind::to_d,       commit_kind::to_d_p,     commit_kind::integer, commit_kind::integer,
    commit_kind::to_d,       commit_kind::to_d,       commit_kind::none,    commit_kind::to_d,
    commit_kind::to_d,       commit_kind::none,       commit_kind::integer, commit_kind::integer,
    commit_kind::integer,    commit_kind::integer,    commit_kind::integer, commit_kind::integer,
    commit_kind::none,       commit_kind::none,       commit_kind::none,    commit_kind::none,
};

constexpr uint32_t sign_bit = 0x80000000;

float f(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t u(float value) { return std::bit_cast<uint32_t>(value); }

uint32_t integer_flags(uint32_t r)
{
    if (r == 0)
        return mb86233::status_z;
    return (r & sign_bit) ? mb86233::status_n : 0;
}

// Floats count as zero with either sign.
uint32_t float_flags(uint32_t r)
{
    if ((r & ~sign_bit) == 0)
        return mb86233::status_z;
    return (r & sign_bit) ? mb86233::status_n : 0;
}

// Float to signed 32-bit integer under the program's rounding mode. Round to
// nearest is half away from zero on this chip, not the host's ties-to-even.
// Values out of range and NaNs give 0x80000000, as the host's conversion
// instruction does, without the undefined behaviour of a C++ cast.
uint32_t float_to_int(uint32_t bits, uint32_t rounding_index)
{
    float v = f(bits);
    switch (rounding_index) {
    case 0: v = std::round(v); break;
    case 1: v = std::ceil(v); break;
    case 2: v = std::floor(v); break;
    default: v = std::trunc(v); break;
    }
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return sign_bit;
    return uint32_t(int32_t(v));
}

}  // namespace

void mb86233::alu_step(uint32_t op)
{
    uint32_t r1 = 0, r2 = 0, set = 0, msk = status_alu_mask;
    const uint32_t s = shift & 31u;
    switch (op) {
    case op_and: r1 = d & a; set = integer_flags(r1); break;
    case op_or: r1 = d | a; set = integer_flags(r1); break;
    case op_xor: r1 = d ^ a; set = integer_flags(r1); break;
    case op_not: r1 = ~d; set = integer_flags(r1); break;
    case op_fcmp:
    case op_fsub: r1 = u(f(d) - f(a)); set = float_flags(r1); break;
    case op_fadd: r1 = u(f(d) + f(a)); set = float_flags(r1); break;
    case op_fmul: r1 = u(f(b) * f(a)); msk = 0; break;
    case op_fadd_mul: r1 = u(f(p) + f(d)); r2 = u(f(b) * f(a)); set = float_flags(r1); break;
    case op_fsub_mul: r1 = u(f(d) - f(p)); r2 = u(f(b) * f(a)); set = float_flags(r1); break;
    case op_fabs: r1 = d & ~sign_bit; set = (r1 == 0) ? status_z : 0; break;
    case op_fadd_pd: r1 = u(f(p) + f(d)); set = float_flags(r1); break;
    case op_move_mul: r1 = p; r2 = u(f(b) * f(a)); set = float_flags(r1); break;
    case op_itof: r1 = u(float(int32_t(d))); set = integer_flags(r1); break;
    case op_ftoi: r1 = float_to_int(d, (mode >> 1) & 3); set = integer_flags(r1); break;
    case op_fdiv: r1 = u(f(d) / f(a)); set = float_flags(r1); break;
    case op_fneg: r1 = (d & ~sign_bit) ? (d ^ sign_bit) : 0; set = float_flags(r1); break;
    case op_fadd_ab: r1 = u(f(a) + f(b)); set = float_flags(r1); break;
    case op_fsub_ba: r1 = u(f(b) - f(a)); set = float_flags(r1); break;
    case op_shr: r1 = d >> s; set = integer_flags(r1); break;
    case op_shl:
    case op_shl2: r1 = d << s; set = integer_flags(r1); break;
    case op_sar: r1 = uint32_t(int32_t(d) >> s); set = integer_flags(r1); break;
    case op_iadd: r1 = d + a; set = integer_flags(r1); break;
    case op_isub: r1 = d - a; set = integer_flags(r1); break;
    case op_none: return;
    default:
        mb86233_log("unhandled alu pre %02x\n", unsigned(op));
        return;
    }
    alu_r1 = r1;
    alu_r2 = r2;
    alu_mask = msk;
    alu_set = set;
}

void mb86233::commit_int(uint32_t op)
{
    if (kind_of[op & 31] != commit_kind::integer)
        return;
    d = alu_r1;
    status = (status & ~alu_mask) | alu_set;
}

void mb86233::commit_float(uint32_t op)
{
    switch (kind_of[op & 31]) {
    case commit_kind::flags_only: break;
    case commit_kind::to_d: d = alu_r1; break;
    case commit_kind::to_d_p:
        d = alu_r1;
        p = alu_r2;
        break;
    case commit_kind::to_p:
        p = alu_r1;
        --budget;
        return;
    default: return;
    }
    // The floating-point unit's result takes one more cycle to land.
    --budget;
    status = (status & ~alu_mask) | alu_set;
}

void mb86233::apply_rounding() const
{
    static constexpr int host_mode[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    std::fesetround(host_mode[(mode >> 1) & 3]);
}
