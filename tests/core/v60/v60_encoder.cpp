/*
 * Turns a mnemonic and a list of operands into V60 machine bytes, and lays such instructions out
 * in a buffer where forward branches are patched later. The operand constructors mostly just
 * record a kind and its numbers. encode() looks the mnemonic up in a table whose format decides
 * operand count, order and byte layout, and encode_field() yields each addressing field together
 * with its m bit. Errors surface as std::invalid_argument. The assembler methods sit on top: they
 * derive displacements from an instruction's own address, and bind() can only patch a branch that
 * has already been emitted.
 */
#include "v60_encoder.h"

#include <algorithm>
#include <array>

namespace v60enc {

namespace {

// Callers depend on this not returning: length_byte() ends in it without a return statement, and
// encode() dereferences its lookup result right after the call.
[[noreturn]] void fail(const std::string& what)
{
    throw std::invalid_argument("v60enc: " + what);
}

// A range test only; the value is not changed. At 8 bits both 200 and -56 pass and both become the
// byte 0xC8, so a caller that needs the signed reading has to add its own limit, as the branch
// case in encode() does.
bool fits(int64_t v, int width)
{
    // Accept both readings of a displacement: signed, and unsigned for the
    // bit displacements that count upwards.
    switch (width) {
    // 8 bits take -128 to 255, the union of the signed and unsigned ranges; the wider cases follow
    // the same pattern.
    case 8: return v >= -128 && v <= 255;
    case 16: return v >= -32768 && v <= 65535;
    case 32: return v >= -2147483648LL && v <= 4294967295LL;
    default: return false;
    }
}

// Narrowest width that holds v as a signed number. 200 therefore needs 16 bits here, although
// fits() would accept it in 8. Values beyond 32 bits also return 32 and are left for pick_width()
// to reject.
int signed_width(int64_t v)
{
    if (v >= -128 && v <= 127)
        return 8;
    if (v >= -32768 && v <= 32767)
        return 16;
    return 32;
}

// Settles one width for all the values of a field, because a double displacement has a single size
// code for both. A request of 0 means choose: {5, 300} needs 8 and 16 bits, so both are written as
// 16. An explicit width is kept as given, provided each value fits it.
int pick_width(int requested, std::initializer_list<int64_t> values)
{
    int w = requested;
    if (w == 0) {
        w = 8;
        for (int64_t v : values)
            w = std::max(w, signed_width(v));
    }
    // Only an explicit request can fail here, since the automatic choice yields 8, 16 or 32.
    if (w != 8 && w != 16 && w != 32)
        fail("displacement width must be 8, 16 or 32");
    // The automatic choice needs this check too: signed_width() answers 32 for 5000000000, which
    // does not fit.
    for (int64_t v : values)
        if (!fits(v, w))
            fail("displacement " + std::to_string(v) + " does not fit " + std::to_string(w) + " bits");
    return w;
}

// Writes the low bits of v, least significant byte first. Negative displacements arrive converted
// to uint64_t, so -2 at 16 bits gives FE FF. Higher bits are dropped silently, which is why the
// range checks come before the call.
void put(std::vector<uint8_t>& out, uint64_t v, int width)
{
    // One byte per 8 bits of width, so width has to be a multiple of 8.
    for (int i = 0; i < width / 8; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Displacement-size code of the modes that come in 8/16/32-bit triples.
uint8_t width_code(int w)
{
    // Anything other than 8 or 16 counts as 32, so w should already have been through
    // pick_width().
    return w == 8 ? 0 : w == 16 ? 1 : 2;
}

// The register check happens here, at encoding time, and not in the operand constructors: R(40)
// can be built but throws once it is encoded. The result fits in five bits, so it can be ORed
// below mode or flag bits without disturbing them.
uint8_t reg(int n)
{
    if (n < 0 || n > 31)
        fail("register number out of range: " + std::to_string(n));
    return uint8_t(n);
}

// Field bytes.
constexpr uint8_t sel(int mode, int low)
{
    // Mode in bits 7-5, register or selector in bits 4-0. Nothing is masked, so low must stay
    // within 0-31. The m bit is not part of this byte: sel(3, 5) is 0x65 both for register 5 (m =
    // 1) and for indirection through it (m = 0).
    return uint8_t(mode << 5 | low);
}
constexpr int indexed_mode = 6;  // m=1, bits 7-5 = 110
constexpr int group7_mode = 7;   // m=0, bits 7-5 = 111
constexpr int ext_mode = 7;      // indexed byte 2, bits 7-5 = 111 with bit 4 set

}  // namespace

// ---------------------------------------------------------------------------
// operands

operand R(int n)
{
    // Like most constructors here, this records the number unchecked; reg() tests it during
    // encoding.
    operand o;
    o.k = kind::reg;
    o.r = n;
    return o;
}
operand ind(int n)
{
    operand o;
    o.k = kind::reg_indirect;
    o.r = n;
    return o;
}
operand disp(int n, int64_t d, int width)
{
    // A width of 0 leaves the size to pick_width(); 8, 16 or 32 forces it, which lets a caller ask
    // for a longer encoding than the value needs.
    operand o;
    o.k = kind::disp;
    o.r = n;
    o.d1 = d;
    o.width = width;
    return o;
}
operand disp_ind(int n, int64_t d, int width)
{
    // Carries the same data as disp(); only the kind differs, so the kind must be overwritten
    // after the call.
    operand o = disp(n, d, width);
    o.k = kind::disp_indirect;
    return o;
}
operand dbl(int n, int64_t d1, int64_t d2, int width)
{
    // The single width applies to both displacements.
    operand o = disp(n, d1, width);
    o.k = kind::double_disp;
    o.d2 = d2;
    return o;
}
operand inc(int n)
{
    operand o;
    o.k = kind::autoinc;
    o.r = n;
    return o;
}
operand dec(int n)
{
    operand o;
    o.k = kind::autodec;
    o.r = n;
    return o;
}
operand idx(int rb, int64_t d, int rx, int width)
{
    // The base register goes in r and the index register in rx. In the encoded bytes the order is
    // reversed: the index byte comes first.
    operand o = disp(rb, d, width);
    o.k = kind::disp_indexed;
    o.rx = rx;
    return o;
}
operand ind_idx(int rb, int rx)
{
    operand o;
    o.k = kind::reg_indirect_indexed;
    o.r = rb;
    o.rx = rx;
    return o;
}
operand disp_ind_idx(int rb, int64_t d, int rx, int width)
{
    operand o = idx(rb, d, rx, width);
    o.k = kind::disp_indirect_indexed;
    return o;
}
operand quick(int v)
{
    // Has to be checked here, because encode_field() ORs the value straight into the mode byte. A
    // 16 would produce 0xF0, the selector byte of an 8-bit PC displacement.
    if (v < 0 || v > 15)
        fail("quick immediate must be 0-15");
    operand o;
    o.k = kind::quick;
    o.value = uint32_t(v);
    return o;
}
operand imm(uint32_t v)
{
    // The width is not known yet. It comes from the instruction's operand size, so the same imm(5)
    // takes one byte in MOV.B and four in MOV.W.
    operand o;
    o.k = kind::immediate;
    o.value = v;
    return o;
}
operand pc(int64_t d, int width)
{
    // d is stored as given. Unlike assembler::branch(), nothing here subtracts the instruction
    // address, so the caller supplies a finished displacement.
    operand o;
    o.k = kind::pc_disp;
    o.d1 = d;
    o.width = width;
    return o;
}
operand direct(uint32_t a)
{
    // The address is kept in value and written as 32 bits in full, so no width applies to the
    // direct modes.
    operand o;
    o.k = kind::direct;
    o.value = a;
    return o;
}
operand pc_ind(int64_t d, int width)
{
    operand o = pc(d, width);
    o.k = kind::pc_disp_indirect;
    return o;
}
operand direct_ind(uint32_t a)
{
    operand o = direct(a);
    o.k = kind::direct_deferred;
    return o;
}
operand pc_dbl(int64_t d1, int64_t d2, int width)
{
    operand o = pc(d1, width);
    o.k = kind::pc_double_disp;
    o.d2 = d2;
    return o;
}
operand pc_idx(int64_t d, int rx, int width)
{
    operand o = pc(d, width);
    o.k = kind::pc_disp_indexed;
    o.rx = rx;
    return o;
}
operand direct_idx(uint32_t a, int rx)
{
    operand o = direct(a);
    o.k = kind::direct_indexed;
    o.rx = rx;
    return o;
}
operand pc_ind_idx(int64_t d, int rx, int width)
{
    operand o = pc_idx(d, rx, width);
    o.k = kind::pc_disp_indirect_indexed;
    return o;
}
operand direct_ind_idx(uint32_t a, int rx)
{
    operand o = direct_idx(a, rx);
    o.k = kind::direct_deferred_indexed;
    return o;
}
operand len(uint32_t n)
{
    // Bit 7 of a length byte marks the register form, so 128 would be encoded as 0x80, meaning a
    // length held in register 0.
    if (n > 127)
        fail("a length byte holds 0-127");
    operand o;
    o.k = kind::length;
    o.value = n;
    return o;
}
operand len_reg(int n)
{
    // A kind of its own, distinct from R(n): length_byte() refuses a plain register operand, which
    // catches a length given in the wrong position.
    operand o;
    o.k = kind::length_reg;
    o.r = n;
    return o;
}
operand rel(int64_t d, int width)
{
    // Meant for branches and loops, which write the displacement themselves. encode_field()
    // rejects this kind; pc() is the one for PC-relative addressing fields.
    operand o;
    o.k = kind::pcrel;
    o.d1 = d;
    o.width = width;
    return o;
}
operand raw_field(bool m, std::vector<uint8_t> bytes)
{
    // The bytes and the m bit are copied to the output unchecked, so a caller can build fields
    // that the other constructors refuse or cannot express.
    operand o;
    o.k = kind::raw;
    o.raw_m = m;
    o.raw_bytes = std::move(bytes);
    return o;
}

// ---------------------------------------------------------------------------
// addressing fields

field encode_field(const operand& op, int size)
{
    // Cases that do not assign f.m depend on a new field starting with m clear. Since the mode
    // numbers are reused with m set and m clear, a wrong m selects a different addressing mode and
    // not just a variant. The size argument matters only to the immediate case.
    field f;
    auto& b = f.bytes;
    switch (op.k) {
    case kind::reg:
        f.m = true;
        b.push_back(sel(3, reg(op.r)));
        break;
    case kind::reg_indirect:
        b.push_back(sel(3, reg(op.r)));
        break;
    case kind::disp: {
        const int w = pick_width(op.width, {op.d1});
        // Modes 0-2 with m clear. For disp(3, -2) the width is 8, so the field is 03 FE.
        b.push_back(sel(width_code(w), reg(op.r)));
        put(b, uint64_t(op.d1), w);
        break;
    }
    case kind::disp_indirect: {
        const int w = pick_width(op.width, {op.d1});
        // Modes 4-6 with m clear. For disp_ind(3, 300) the width is 16, giving mode 5 and the
        // bytes A3 2C 01.
        b.push_back(sel(4 + width_code(w), reg(op.r)));
        put(b, uint64_t(op.d1), w);
        break;
    }
    case kind::double_disp: {
        const int w = pick_width(op.width, {op.d1, op.d2});
        // The first byte matches that of a plain displacement; m alone tells the decoder that a
        // second displacement follows.
        f.m = true;
        b.push_back(sel(width_code(w), reg(op.r)));
        put(b, uint64_t(op.d1), w);
        put(b, uint64_t(op.d2), w);
        break;
    }
    case kind::autoinc:
        // With m clear, mode 4 would be an 8-bit displacement indirect, and mode 5 below a 16-bit
        // one.
        f.m = true;
        b.push_back(sel(4, reg(op.r)));
        break;
    case kind::autodec:
        f.m = true;
        b.push_back(sel(5, reg(op.r)));
        break;
    case kind::disp_indexed: {
        const int w = pick_width(op.width, {op.d1});
        f.m = true;
        // An index byte comes first, then a second byte whose modes are numbered as for an
        // unindexed field with m clear. For idx(2, 8, 5) the result is C5 02 08 with m set.
        b.push_back(sel(indexed_mode, reg(op.rx)));
        b.push_back(sel(width_code(w), reg(op.r)));
        put(b, uint64_t(op.d1), w);
        break;
    }
    case kind::reg_indirect_indexed:
        f.m = true;
        b.push_back(sel(indexed_mode, reg(op.rx)));
        b.push_back(sel(3, reg(op.r)));
        break;
    case kind::disp_indirect_indexed: {
        const int w = pick_width(op.width, {op.d1});
        f.m = true;
        b.push_back(sel(indexed_mode, reg(op.rx)));
        // The second byte again uses 4-6 for the indirect forms; the m bit is already spent on
        // marking the field as indexed.
        b.push_back(sel(4 + width_code(w), reg(op.r)));
        put(b, uint64_t(op.d1), w);
        break;
    }
    case kind::quick:
        // Quick values fill selectors 0x00-0x0F of this group; the other selectors used below
        // start at 0x10.
        b.push_back(sel(group7_mode, int(op.value)));
        break;
    case kind::immediate: {
        static constexpr std::array<int, 3> widths = {8, 16, 32};
        // Also guards the array index that follows. D and X operands end up here, so neither a
        // doubleword operand nor a position that is no sized field can take an immediate.
        if (size < 0 || size > 2)
            fail("an immediate needs a byte, halfword or word operand");
        const int w = widths[size_t(size)];
        // The w < 32 test must come first, because shifting a 32-bit value by 32 is undefined. The
        // value must be zero-extended: for a byte operand -1 is written imm(0xFF), while
        // imm(0xFFFFFFFF) is refused.
        if (w < 32 && op.value >> w)
            fail("immediate does not fit the operand size");
        // The selector byte is 0xF4 at every size; the decoder learns the length from the
        // instruction. A halfword imm(0x1234) becomes F4 34 12.
        b.push_back(sel(group7_mode, 0x14));
        put(b, op.value, w);
        break;
    }
    case kind::pc_disp: {
        const int w = pick_width(op.width, {op.d1});
        // Selectors 0x10-0x12 cover the three widths; 0x13, next in line, is the direct address.
        b.push_back(sel(group7_mode, 0x10 + width_code(w)));
        put(b, uint64_t(op.d1), w);
        break;
    }
    case kind::direct:
        b.push_back(sel(group7_mode, 0x13));
        put(b, op.value, 32);
        break;
    case kind::pc_disp_indirect: {
        const int w = pick_width(op.width, {op.d1});
        // The same layout 8 higher: 0x18-0x1A for the widths and 0x1B for the deferred direct
        // address.
        b.push_back(sel(group7_mode, 0x18 + width_code(w)));
        put(b, uint64_t(op.d1), w);
        break;
    }
    case kind::direct_deferred:
        b.push_back(sel(group7_mode, 0x1B));
        put(b, op.value, 32);
        break;
    case kind::pc_double_disp: {
        const int w = pick_width(op.width, {op.d1, op.d2});
        b.push_back(sel(group7_mode, 0x1C + width_code(w)));
        put(b, uint64_t(op.d1), w);
        put(b, uint64_t(op.d2), w);
        break;
    }
    case kind::pc_disp_indexed: {
        const int w = pick_width(op.width, {op.d1});
        f.m = true;
        b.push_back(sel(indexed_mode, reg(op.rx)));
        // With the PC as base no base register is named, so the second byte holds a selector
        // instead. For pc_idx(4, 7) at 8 bits the field is C7 F0 04.
        b.push_back(sel(ext_mode, 0x10 | width_code(w)));
        put(b, uint64_t(op.d1), w);
        break;
    }
    case kind::direct_indexed:
        f.m = true;
        b.push_back(sel(indexed_mode, reg(op.rx)));
        b.push_back(sel(ext_mode, 0x13));
        put(b, op.value, 32);
        break;
    case kind::pc_disp_indirect_indexed: {
        const int w = pick_width(op.width, {op.d1});
        f.m = true;
        b.push_back(sel(indexed_mode, reg(op.rx)));
        b.push_back(sel(ext_mode, 0x18 | width_code(w)));
        put(b, uint64_t(op.d1), w);
        break;
    }
    case kind::direct_deferred_indexed:
        f.m = true;
        b.push_back(sel(indexed_mode, reg(op.rx)));
        b.push_back(sel(ext_mode, 0x1B));
        put(b, op.value, 32);
        break;
    case kind::raw:
        f.m = op.raw_m;
        b = op.raw_bytes;
        break;
    case kind::length:
    case kind::length_reg:
    case kind::pcrel:
        // These kinds have encodings of their own: lengths go through length_byte(), and
        // displacements are written by the branch, BSR and loop cases of encode().
        fail("not an addressing field");
    }
    return f;
}

// ---------------------------------------------------------------------------
// instructions

namespace {

// The layout fixes the number and order of operands as well as the bytes. encode() has one case
// for each value and no default, so a value added here without a case there would yield an empty
// encoding.
enum class fmt {
    two,     // formats I and II
    one,     // format III: opcode pair, bit 0 = m
    branch,  // format IV: 0x6n disp8 / 0x7n disp16
    bsr,     // BSR: opcode, disp16
    none,    // format V: opcode alone
    loop,    // format VI: opcode, sub(3) reg(5), disp16
    ext2,    // two-byte opcode with two fields: 5C/5E/5F
    vii_a,   // field1 len1 field2 len2
    vii_b,   // field1 len field2
    vii_c,   // field1 field2 len
};

// One row per mnemonic. size1 and size2 belong to the first and second addressing field, which in
// formats VII-a and VII-b are operands 1 and 3. They only decide whether an immediate is allowed
// and how wide it is; register and memory fields ignore them.
struct insn {
    std::string_view name;
    fmt f;
    uint8_t opcode;
    uint8_t sub;    // group entry / loop condition
    int8_t size1;   // operand sizes (immediate width); -1: not a field
    int8_t size2;
};

// The values 0-2 index the width list in encode_field(), so their order matters. D and X lie
// outside that list and make an immediate fail.
constexpr int8_t B = 0, H = 1, W = 2, D = 3, X = -1;

// Every instruction of the architecture that the encoder knows, named as
// the assembler names them.
constexpr insn table[] = {
    // Format V: no operand
    {"HALT", fmt::none, 0x00, 0, X, X},
    {"CLRTLBA", fmt::none, 0x10, 0, X, X},
    {"BRK", fmt::none, 0xC8, 0, X, X},
    {"BRKV", fmt::none, 0xC9, 0, X, X},
    {"RSR", fmt::none, 0xCA, 0, X, X},
    {"TRAPFL", fmt::none, 0xCB, 0, X, X},
    {"DISPOSE", fmt::none, 0xCC, 0, X, X},
    {"NOP", fmt::none, 0xCD, 0, X, X},

    // Formats I and II: data moves and conversions
    {"RVBIT", fmt::two, 0x08, 0, B, B},
    {"MOV.B", fmt::two, 0x09, 0, B, B},
    {"MOVS.BH", fmt::two, 0x0A, 0, B, H},
    {"MOVZ.BH", fmt::two, 0x0B, 0, B, H},
    {"MOVS.BW", fmt::two, 0x0C, 0, B, W},
    {"MOVZ.BW", fmt::two, 0x0D, 0, B, W},
    {"MOVT.HB", fmt::two, 0x19, 0, H, B},
    {"MOV.H", fmt::two, 0x1B, 0, H, H},
    {"MOVS.HW", fmt::two, 0x1C, 0, H, W},
    {"MOVZ.HW", fmt::two, 0x1D, 0, H, W},
    {"MOVT.WB", fmt::two, 0x29, 0, W, B},
    {"MOVT.WH", fmt::two, 0x2B, 0, W, H},
    {"RVBYT", fmt::two, 0x2C, 0, W, W},
    {"MOV.W", fmt::two, 0x2D, 0, W, W},
    {"MOV.D", fmt::two, 0x3F, 0, D, D},
    {"MOVEA.B", fmt::two, 0x40, 0, B, W},
    {"XCH.B", fmt::two, 0x41, 0, B, B},
    {"MOVEA.H", fmt::two, 0x42, 0, H, W},
    {"XCH.H", fmt::two, 0x43, 0, H, H},
    {"MOVEA.W", fmt::two, 0x44, 0, W, W},
    {"XCH.W", fmt::two, 0x45, 0, W, W},
    // system and I/O
    {"LDTASK", fmt::two, 0x01, 0, W, W},
    {"STPR", fmt::two, 0x02, 0, W, W},
    {"GETRA", fmt::two, 0x03, 0, W, W},
    {"GETPTE", fmt::two, 0x04, 0, W, W},
    {"GETATE", fmt::two, 0x05, 0, W, W},
    {"LDPR", fmt::two, 0x12, 0, W, W},
    {"UPDPSW.W", fmt::two, 0x13, 0, W, W},
    {"UPDPTE", fmt::two, 0x14, 0, W, W},
    {"UPDATE", fmt::two, 0x15, 0, W, W},
    {"IN.B", fmt::two, 0x20, 0, B, B},
    {"OUT.B", fmt::two, 0x21, 0, B, W},
    {"IN.H", fmt::two, 0x22, 0, H, H},
    {"OUT.H", fmt::two, 0x23, 0, H, W},
    {"IN.W", fmt::two, 0x24, 0, W, W},
    {"OUT.W", fmt::two, 0x25, 0, W, W},
    {"SETF", fmt::two, 0x47, 0, B, B},
    {"CALL", fmt::two, 0x49, 0, B, W},
    {"UPDPSW.H", fmt::two, 0x4A, 0, W, W},
    {"CHLVL", fmt::two, 0x4B, 0, B, B},
    {"CAXI", fmt::two, 0x4C, 0, W, W},
    {"CHKAR", fmt::two, 0x4D, 0, B, B},
    {"CHKAW", fmt::two, 0x4E, 0, B, B},
    {"CHKAE", fmt::two, 0x4F, 0, B, B},
    // arithmetic and logic
    {"NOT.B", fmt::two, 0x38, 0, B, B},
    {"NEG.B", fmt::two, 0x39, 0, B, B},
    {"NOT.H", fmt::two, 0x3A, 0, H, H},
    {"NEG.H", fmt::two, 0x3B, 0, H, H},
    {"NOT.W", fmt::two, 0x3C, 0, W, W},
    {"NEG.W", fmt::two, 0x3D, 0, W, W},
    {"REM.B", fmt::two, 0x50, 0, B, B},
    {"REMU.B", fmt::two, 0x51, 0, B, B},
    {"REM.H", fmt::two, 0x52, 0, H, H},
    {"REMU.H", fmt::two, 0x53, 0, H, H},
    {"REM.W", fmt::two, 0x54, 0, W, W},
    {"REMU.W", fmt::two, 0x55, 0, W, W},
    {"ADD.B", fmt::two, 0x80, 0, B, B},
    {"MUL.B", fmt::two, 0x81, 0, B, B},
    {"ADD.H", fmt::two, 0x82, 0, H, H},
    {"MUL.H", fmt::two, 0x83, 0, H, H},
    {"ADD.W", fmt::two, 0x84, 0, W, W},
    {"MUL.W", fmt::two, 0x85, 0, W, W},
    {"MULX", fmt::two, 0x86, 0, W, D},
    {"TEST1", fmt::two, 0x87, 0, W, W},
    {"OR.B", fmt::two, 0x88, 0, B, B},
    {"ROT.B", fmt::two, 0x89, 0, B, B},
    {"OR.H", fmt::two, 0x8A, 0, H, H},
    {"ROT.H", fmt::two, 0x8B, 0, B, H},
    {"OR.W", fmt::two, 0x8C, 0, W, W},
    {"ROT.W", fmt::two, 0x8D, 0, B, W},
    {"ADDC.B", fmt::two, 0x90, 0, B, B},
    {"MULU.B", fmt::two, 0x91, 0, B, B},
    {"ADDC.H", fmt::two, 0x92, 0, H, H},
    {"MULU.H", fmt::two, 0x93, 0, H, H},
    {"ADDC.W", fmt::two, 0x94, 0, W, W},
    {"MULU.W", fmt::two, 0x95, 0, W, W},
    {"MULUX", fmt::two, 0x96, 0, W, D},
    {"SET1", fmt::two, 0x97, 0, W, W},
    {"SUBC.B", fmt::two, 0x98, 0, B, B},
    {"ROTC.B", fmt::two, 0x99, 0, B, B},
    {"SUBC.H", fmt::two, 0x9A, 0, H, H},
    {"ROTC.H", fmt::two, 0x9B, 0, B, H},
    {"SUBC.W", fmt::two, 0x9C, 0, W, W},
    {"ROTC.W", fmt::two, 0x9D, 0, B, W},
    {"AND.B", fmt::two, 0xA0, 0, B, B},
    {"DIV.B", fmt::two, 0xA1, 0, B, B},
    {"AND.H", fmt::two, 0xA2, 0, H, H},
    {"DIV.H", fmt::two, 0xA3, 0, H, H},
    {"AND.W", fmt::two, 0xA4, 0, W, W},
    {"DIV.W", fmt::two, 0xA5, 0, W, W},
    {"DIVX", fmt::two, 0xA6, 0, W, D},
    {"CLR1", fmt::two, 0xA7, 0, W, W},
    {"SUB.B", fmt::two, 0xA8, 0, B, B},
    {"SHL.B", fmt::two, 0xA9, 0, B, B},
    {"SUB.H", fmt::two, 0xAA, 0, H, H},
    {"SHL.H", fmt::two, 0xAB, 0, B, H},
    {"SUB.W", fmt::two, 0xAC, 0, W, W},
    {"SHL.W", fmt::two, 0xAD, 0, B, W},
    {"XOR.B", fmt::two, 0xB0, 0, B, B},
    {"DIVU.B", fmt::two, 0xB1, 0, B, B},
    {"XOR.H", fmt::two, 0xB2, 0, H, H},
    {"DIVU.H", fmt::two, 0xB3, 0, H, H},
    {"XOR.W", fmt::two, 0xB4, 0, W, W},
    {"DIVU.W", fmt::two, 0xB5, 0, W, W},
    {"DIVUX", fmt::two, 0xB6, 0, W, D},
    {"NOT1", fmt::two, 0xB7, 0, W, W},
    {"CMP.B", fmt::two, 0xB8, 0, B, B},
    {"SHA.B", fmt::two, 0xB9, 0, B, B},
    {"CMP.H", fmt::two, 0xBA, 0, H, H},
    {"SHA.H", fmt::two, 0xBB, 0, B, H},
    {"CMP.W", fmt::two, 0xBC, 0, W, W},
    {"SHA.W", fmt::two, 0xBD, 0, B, W},

    // Format IV: branches (the 8-bit form; the 16-bit form is 0x10 higher)
    {"BV", fmt::branch, 0x60, 0, X, X},
    {"BNV", fmt::branch, 0x61, 0, X, X},
    {"BL", fmt::branch, 0x62, 0, X, X},
    {"BNL", fmt::branch, 0x63, 0, X, X},
    {"BE", fmt::branch, 0x64, 0, X, X},
    {"BNE", fmt::branch, 0x65, 0, X, X},
    {"BNH", fmt::branch, 0x66, 0, X, X},
    {"BH", fmt::branch, 0x67, 0, X, X},
    {"BN", fmt::branch, 0x68, 0, X, X},
    {"BP", fmt::branch, 0x69, 0, X, X},
    {"BR", fmt::branch, 0x6A, 0, X, X},
    {"BLT", fmt::branch, 0x6C, 0, X, X},
    {"BGE", fmt::branch, 0x6D, 0, X, X},
    {"BLE", fmt::branch, 0x6E, 0, X, X},
    {"BGT", fmt::branch, 0x6F, 0, X, X},
    {"BSR", fmt::bsr, 0x48, 0, X, X},

    // Format VI: counted loops
    {"DBV", fmt::loop, 0xC6, 0, X, X},
    {"DBL", fmt::loop, 0xC6, 1, X, X},
    {"DBE", fmt::loop, 0xC6, 2, X, X},
    {"DBNH", fmt::loop, 0xC6, 3, X, X},
    {"DBN", fmt::loop, 0xC6, 4, X, X},
    {"DBR", fmt::loop, 0xC6, 5, X, X},
    {"DBLT", fmt::loop, 0xC6, 6, X, X},
    {"DBLE", fmt::loop, 0xC6, 7, X, X},
    {"DBNV", fmt::loop, 0xC7, 0, X, X},
    {"DBNL", fmt::loop, 0xC7, 1, X, X},
    {"DBNE", fmt::loop, 0xC7, 2, X, X},
    {"DBH", fmt::loop, 0xC7, 3, X, X},
    {"DBP", fmt::loop, 0xC7, 4, X, X},
    {"TB", fmt::loop, 0xC7, 5, X, X},
    {"DBGE", fmt::loop, 0xC7, 6, X, X},
    {"DBGT", fmt::loop, 0xC7, 7, X, X},

    // Format III: one operand (even opcode; the odd one has m = 1)
    {"DEC.B", fmt::one, 0xD0, 0, B, X},
    {"DEC.H", fmt::one, 0xD2, 0, H, X},
    {"DEC.W", fmt::one, 0xD4, 0, W, X},
    {"JMP", fmt::one, 0xD6, 0, B, X},
    {"INC.B", fmt::one, 0xD8, 0, B, X},
    {"INC.H", fmt::one, 0xDA, 0, H, X},
    {"INC.W", fmt::one, 0xDC, 0, W, X},
    {"PREPARE", fmt::one, 0xDE, 0, W, X},
    {"TASI", fmt::one, 0xE0, 0, B, X},
    {"RET", fmt::one, 0xE2, 0, W, X},
    {"POPM", fmt::one, 0xE4, 0, W, X},
    {"POP", fmt::one, 0xE6, 0, W, X},
    {"JSR", fmt::one, 0xE8, 0, B, X},
    {"RETIU", fmt::one, 0xEA, 0, H, X},
    {"PUSHM", fmt::one, 0xEC, 0, W, X},
    {"PUSH", fmt::one, 0xEE, 0, W, X},
    {"TEST.B", fmt::one, 0xF0, 0, B, X},
    {"TEST.H", fmt::one, 0xF2, 0, H, X},
    {"TEST.W", fmt::one, 0xF4, 0, W, X},
    {"GETPSW", fmt::one, 0xF6, 0, W, X},
    {"TRAP", fmt::one, 0xF8, 0, B, X},
    {"RETIS", fmt::one, 0xFA, 0, H, X},
    {"STTASK", fmt::one, 0xFC, 0, W, X},
    {"CLRTLB", fmt::one, 0xFE, 0, W, X},

    // Floating point: two-byte opcode, two fields
    {"CMPF.S", fmt::ext2, 0x5C, 0x00, W, W},
    {"MOVF.S", fmt::ext2, 0x5C, 0x08, W, W},
    {"NEGF.S", fmt::ext2, 0x5C, 0x09, W, W},
    {"ABSF.S", fmt::ext2, 0x5C, 0x0A, W, W},
    {"SCLF.S", fmt::ext2, 0x5C, 0x10, H, W},
    {"ADDF.S", fmt::ext2, 0x5C, 0x18, W, W},
    {"SUBF.S", fmt::ext2, 0x5C, 0x19, W, W},
    {"MULF.S", fmt::ext2, 0x5C, 0x1A, W, W},
    {"DIVF.S", fmt::ext2, 0x5C, 0x1B, W, W},
    {"CMPF.L", fmt::ext2, 0x5E, 0x00, D, D},
    {"MOVF.L", fmt::ext2, 0x5E, 0x08, D, D},
    {"NEGF.L", fmt::ext2, 0x5E, 0x09, D, D},
    {"ABSF.L", fmt::ext2, 0x5E, 0x0A, D, D},
    {"SCLF.L", fmt::ext2, 0x5E, 0x10, H, D},
    {"ADDF.L", fmt::ext2, 0x5E, 0x18, D, D},
    {"SUBF.L", fmt::ext2, 0x5E, 0x19, D, D},
    {"MULF.L", fmt::ext2, 0x5E, 0x1A, D, D},
    {"DIVF.L", fmt::ext2, 0x5E, 0x1B, D, D},
    {"CVT.WS", fmt::ext2, 0x5F, 0x00, W, W},
    {"CVT.SW", fmt::ext2, 0x5F, 0x01, W, W},
    {"CVT.LS", fmt::ext2, 0x5F, 0x08, D, W},
    {"CVT.LW", fmt::ext2, 0x5F, 0x09, D, W},
    {"CVT.SL", fmt::ext2, 0x5F, 0x10, W, D},
    {"CVT.WL", fmt::ext2, 0x5F, 0x11, W, D},

    // Format VII-a: character strings, two fields each with a length
    {"CMPC.B", fmt::vii_a, 0x58, 0x00, B, B},
    {"CMPCF.B", fmt::vii_a, 0x58, 0x01, B, B},
    {"CMPCS.B", fmt::vii_a, 0x58, 0x02, B, B},
    {"MOVCU.B", fmt::vii_a, 0x58, 0x08, B, B},
    {"MOVCD.B", fmt::vii_a, 0x58, 0x09, B, B},
    {"MOVCFU.B", fmt::vii_a, 0x58, 0x0A, B, B},
    {"MOVCFD.B", fmt::vii_a, 0x58, 0x0B, B, B},
    {"MOVCS.B", fmt::vii_a, 0x58, 0x0C, B, B},
    {"CMPC.H", fmt::vii_a, 0x5A, 0x00, B, B},
    {"CMPCF.H", fmt::vii_a, 0x5A, 0x01, B, B},
    {"CMPCS.H", fmt::vii_a, 0x5A, 0x02, B, B},
    {"MOVCU.H", fmt::vii_a, 0x5A, 0x08, H, H},
    {"MOVCD.H", fmt::vii_a, 0x5A, 0x09, H, H},
    {"MOVCFU.H", fmt::vii_a, 0x5A, 0x0A, H, H},
    {"MOVCFD.H", fmt::vii_a, 0x5A, 0x0B, H, H},
    {"MOVCS.H", fmt::vii_a, 0x5A, 0x0C, H, H},
    // Format VII-b: field, length, field
    {"SCHCU.B", fmt::vii_b, 0x58, 0x18, B, B},
    {"SCHCD.B", fmt::vii_b, 0x58, 0x19, B, B},
    {"SKPCU.B", fmt::vii_b, 0x58, 0x1A, B, B},
    {"SKPCD.B", fmt::vii_b, 0x58, 0x1B, B, B},
    {"SCHCU.H", fmt::vii_b, 0x5A, 0x18, H, H},
    {"SCHCD.H", fmt::vii_b, 0x5A, 0x19, H, H},
    {"SKPCU.H", fmt::vii_b, 0x5A, 0x1A, H, H},
    {"SKPCD.H", fmt::vii_b, 0x5A, 0x1B, H, H},
    {"SCH0BSU", fmt::vii_b, 0x5B, 0x00, X, W},
    {"SCH0BSD", fmt::vii_b, 0x5B, 0x01, X, W},
    {"SCH1BSU", fmt::vii_b, 0x5B, 0x02, X, W},
    {"SCH1BSD", fmt::vii_b, 0x5B, 0x03, X, W},
    {"MOVBSU", fmt::vii_b, 0x5B, 0x08, X, X},
    {"MOVBSD", fmt::vii_b, 0x5B, 0x09, X, X},
    {"NOTBSU", fmt::vii_b, 0x5B, 0x0A, X, X},
    {"NOTBSD", fmt::vii_b, 0x5B, 0x0B, X, X},
    {"ANDBSU", fmt::vii_b, 0x5B, 0x10, X, X},
    {"ANDBSD", fmt::vii_b, 0x5B, 0x11, X, X},
    {"ANDNBSU", fmt::vii_b, 0x5B, 0x12, X, X},
    {"ANDNBSD", fmt::vii_b, 0x5B, 0x13, X, X},
    {"ORBSU", fmt::vii_b, 0x5B, 0x14, X, X},
    {"ORBSD", fmt::vii_b, 0x5B, 0x15, X, X},
    {"ORNBSU", fmt::vii_b, 0x5B, 0x16, X, X},
    {"ORNBSD", fmt::vii_b, 0x5B, 0x17, X, X},
    {"XORBSU", fmt::vii_b, 0x5B, 0x18, X, X},
    {"XORBSD", fmt::vii_b, 0x5B, 0x19, X, X},
    {"XORNBSU", fmt::vii_b, 0x5B, 0x1A, X, X},
    {"XORNBSD", fmt::vii_b, 0x5B, 0x1B, X, X},
    {"EXTBFS", fmt::vii_b, 0x5D, 0x08, X, W},
    {"EXTBFZ", fmt::vii_b, 0x5D, 0x09, X, W},
    {"EXTBFL", fmt::vii_b, 0x5D, 0x0A, X, W},
    // Format VII-c: field, field, length
    {"INSBFR", fmt::vii_c, 0x5D, 0x18, W, X},
    {"INSBFL", fmt::vii_c, 0x5D, 0x19, W, X},
    {"ADDDC", fmt::vii_c, 0x59, 0x00, B, B},
    {"SUBDC", fmt::vii_c, 0x59, 0x01, B, B},
    {"SUBRDC", fmt::vii_c, 0x59, 0x02, B, B},
    {"CVTD.PZ", fmt::vii_c, 0x59, 0x10, B, H},
    {"CVTD.ZP", fmt::vii_c, 0x59, 0x18, H, B},
};

// Linear search with an exact, case-sensitive match; nullptr when the name is absent. The pointer
// refers to the constant table and stays valid.
const insn* find(std::string_view name)
{
    for (const insn& i : table)
        if (i.name == name)
            return &i;
    return nullptr;
}

bool is_length(const operand& op)
{
    return op.k == kind::length || op.k == kind::length_reg;
}

// A fixed length is stored as it is, already limited to 7 bits by len(). A register sets bit 7:
// len(5) gives 05, len_reg(5) gives 85. Every other kind throws.
uint8_t length_byte(const operand& op)
{
    if (op.k == kind::length)
        return uint8_t(op.value);
    if (op.k == kind::length_reg)
        return uint8_t(0x80 | reg(op.r));
    fail("expected a length operand");
}

// Has to run before a case indexes ops, since the vector access itself is unchecked.
void need(const std::vector<operand>& ops, size_t n, std::string_view name)
{
    if (ops.size() != n)
        fail(std::string(name) + " takes " + std::to_string(n) + " operand(s)");
}

void append(std::vector<uint8_t>& out, const field& f)
{
    out.insert(out.end(), f.bytes.begin(), f.bytes.end());
}

// The sub-operation byte of the two-byte opcodes: bits 4-0 the entry, bits 6
// and 5 the m bits of the two fields. Bit 7 is set for the floating-point
// forms (laid out like format II) and clear for format VII.
uint8_t sub_byte(const insn& i, bool m1, bool m2, bool format2)
{
    // m1 and m2 refer to the fields in encoding order. MOVF.S between two registers gives 0x80 |
    // 0x40 | 0x20 | 0x08 = 0xE8; MOVCU.B with both m bits clear is just 0x08.
    return uint8_t((format2 ? 0x80 : 0) | (m1 ? 0x40 : 0) | (m2 ? 0x20 : 0) | i.sub);
}

}  // namespace

bool known(std::string_view mnemonic)
{
    return find(mnemonic) != nullptr;
}

// Fields are encoded before the byte that holds their m bits is written, because that byte
// precedes them in the output. The output is a local vector, so an exception never leaves the
// caller with part of an instruction.
std::vector<uint8_t> encode(std::string_view mnemonic, const std::vector<operand>& ops, form fm)
{
    const insn* ip = find(mnemonic);
    if (!ip)
        fail("unknown mnemonic " + std::string(mnemonic));
    const insn& i = *ip;
    std::vector<uint8_t> out;

    switch (i.f) {
    case fmt::none:
        need(ops, 0, i.name);
        out.push_back(i.opcode);
        break;

    case fmt::two: {
        need(ops, 2, i.name);
        const bool r1 = ops[0].k == kind::reg, r2 = ops[1].k == kind::reg;
        form use = fm;
        if (use == form::automatic)
            use = (r1 || r2) ? form::I : form::II;
        out.push_back(i.opcode);
        if (use == form::II) {
            const field f1 = encode_field(ops[0], i.size1), f2 = encode_field(ops[1], i.size2);
            out.push_back(uint8_t(0x80 | (f1.m ? 0x40 : 0) | (f2.m ? 0x20 : 0)));
            append(out, f1);
            append(out, f2);
        } else {
            // Format I: the register goes into the format byte; d = 1 when it
            // is operand 2.
            const bool d = r2;
            if (!r1 && !r2)
                fail("format I needs a register operand");
            // With two registers, operand 2 goes into the format byte and operand 1 becomes the
            // field.
            const operand& r = d ? ops[1] : ops[0];
            // The size must follow the operand that becomes the field, as the two can differ.
            // SHL.W imm(3), R(4) uses the byte size of operand 1 and gives AD 24 F4 03.
            const field f = encode_field(d ? ops[0] : ops[1], d ? i.size1 : i.size2);
            out.push_back(uint8_t((f.m ? 0x40 : 0) | (d ? 0x20 : 0) | reg(r.r)));
            append(out, f);
        }
        break;
    }

    case fmt::one: {
        need(ops, 1, i.name);
        const field f = encode_field(ops[0], i.size1);
        // The table holds the even opcode, so m can be ORed into bit 0. PUSH of register 4 gives
        // EF 64.
        out.push_back(uint8_t(i.opcode | (f.m ? 1 : 0)));
        append(out, f);
        break;
    }

    case fmt::branch: {
        need(ops, 1, i.name);
        if (ops[0].k != kind::pcrel)
            fail("a branch takes a displacement");
        const int w = pick_width(ops[0].width, {ops[0].d1});
        if (w == 32)
            fail("branch displacements are 8 or 16 bits");
        // pick_width() also lets unsigned values through, so an explicit 8-bit request for 200
        // gets this far. It has to be stopped here, because branch() produces signed distances and
        // the byte C8 equally stands for -56.
        if (ops[0].d1 > (w == 8 ? 127 : 32767))
            fail("branch displacement out of range");
        // The width selects the opcode. BE with an automatic displacement of 200 needs 16 bits and
        // becomes 74 C8 00.
        out.push_back(uint8_t(w == 8 ? i.opcode : i.opcode + 0x10));
        put(out, uint64_t(ops[0].d1), w);
        break;
    }

    case fmt::bsr:
        need(ops, 1, i.name);
        // BSR has no short form, so pick_width() is bypassed: a small displacement must still take
        // two bytes.
        if (ops[0].k != kind::pcrel || (ops[0].width != 0 && ops[0].width != 16) || ops[0].d1 < -32768 ||
            ops[0].d1 > 32767)
            fail("BSR takes a 16-bit displacement");
        out.push_back(i.opcode);
        put(out, uint64_t(ops[0].d1), 16);
        break;

    case fmt::loop:
        need(ops, 2, i.name);
        if (ops[0].k != kind::reg || ops[1].k != kind::pcrel || ops[1].d1 < -32768 || ops[1].d1 > 32767)
            fail(std::string(i.name) + " takes a register and a 16-bit displacement");
        out.push_back(i.opcode);
        // The condition sits in bits 7-5 above the register. DBR with register 3 has sub 5, giving
        // C6 A3 and then the displacement.
        out.push_back(uint8_t(i.sub << 5 | reg(ops[0].r)));
        put(out, uint64_t(ops[1].d1), 16);
        break;

    case fmt::ext2: {
        need(ops, 2, i.name);
        const field f1 = encode_field(ops[0], i.size1), f2 = encode_field(ops[1], i.size2);
        out.push_back(i.opcode);
        out.push_back(sub_byte(i, f1.m, f2.m, true));
        append(out, f1);
        append(out, f2);
        break;
    }

    case fmt::vii_a: {
        need(ops, 4, i.name);
        // Operands alternate field, length, field, length, so the second field is ops[2] and the
        // bytes keep that order.
        const field f1 = encode_field(ops[0], i.size1), f2 = encode_field(ops[2], i.size2);
        out.push_back(i.opcode);
        out.push_back(sub_byte(i, f1.m, f2.m, false));
        append(out, f1);
        out.push_back(length_byte(ops[1]));
        append(out, f2);
        out.push_back(length_byte(ops[3]));
        break;
    }

    case fmt::vii_b: {
        need(ops, 3, i.name);
        // The length sits between the two fields, as the second operand and also in the bytes.
        const field f1 = encode_field(ops[0], i.size1), f2 = encode_field(ops[2], i.size2);
        out.push_back(i.opcode);
        out.push_back(sub_byte(i, f1.m, f2.m, false));
        append(out, f1);
        out.push_back(length_byte(ops[1]));
        append(out, f2);
        break;
    }

    case fmt::vii_c: {
        need(ops, 3, i.name);
        // Checked up front so that the error names the instruction and the operand position, which
        // length_byte() could not do. A caller used to the VII-b order, with the length in the
        // middle, is told where it belongs.
        if (!is_length(ops[2]))
            fail(std::string(i.name) + ": the third operand is a length");
        const field f1 = encode_field(ops[0], i.size1), f2 = encode_field(ops[1], i.size2);
        out.push_back(i.opcode);
        out.push_back(sub_byte(i, f1.m, f2.m, false));
        append(out, f1);
        append(out, f2);
        out.push_back(length_byte(ops[2]));
        break;
    }
    }
    return out;
}

// ---------------------------------------------------------------------------
// assembler

uint32_t assembler::emit(std::string_view mnemonic, const std::vector<operand>& ops, form f)
{
    // Read before the bytes are added, so the result is the start of the instruction, which is
    // what bind() expects. If encode() throws, nothing has been added.
    const uint32_t at = here();
    bytes(encode(mnemonic, ops, f));
    return at;
}

uint32_t assembler::branch(std::string_view mnemonic, uint32_t target, int width)
{
    // Measured from the start of the branch, not its end. The unsigned difference is reinterpreted
    // as signed, so from 0x1000 back to 0x0FF0 gives -16, and distances that wrap past address
    // zero also come out right.
    const int64_t d = int64_t(int32_t(target - here()));
    return emit(mnemonic, {rel(d, width)});
}

uint32_t assembler::loop(std::string_view mnemonic, int reg_n, uint32_t target)
{
    const int64_t d = int64_t(int32_t(target - here()));
    return emit(mnemonic, {R(reg_n), rel(d)});
}

uint32_t assembler::branch_forward(std::string_view mnemonic)
{
    const insn* i = find(mnemonic);
    // bind() fills in two bytes and cannot lengthen an instruction, while an automatic width would
    // pick the short form for 0. BSR keeps width 0 because it is always 16-bit. An unknown
    // mnemonic also passes 0 and is then reported by encode(). Until it is bound, the displacement
    // of 0 points at the branch itself.
    return emit(mnemonic, {rel(0, (i && i->f == fmt::branch) ? 16 : 0)});
}

uint32_t assembler::loop_forward(std::string_view mnemonic, int reg_n)
{
    // No width is needed, since the loop format always stores 16 bits.
    return emit(mnemonic, {R(reg_n), rel(0)});
}

// Overwrites the two displacement bytes of an instruction already in the buffer. insn_address must
// be the start of one with a 16-bit displacement, such as the value returned by branch_forward()
// or loop_forward(). The instruction length does not change, so later addresses stay valid.
void assembler::bind(uint32_t insn_address, uint32_t target)
{
    // An address below the origin wraps to a huge offset, so the single comparison below rejects
    // both ends.
    const size_t at = insn_address - m_origin;
    if (at >= m_code.size())
        fail("bind: no instruction at that address");
    const uint8_t op = m_code[at];
    // The displacement sits after the opcode (long branches, BSR) or after
    // the loop's selector byte (DBcc, TB).
    const size_t disp_at = (op == 0xC6 || op == 0xC7) ? at + 2 : at + 1;
    // Uses the same base as branch(), the start of the instruction: a branch at 0x1000 bound to
    // 0x1020 stores 20 00.
    const int32_t d = int32_t(target - insn_address);
    if (d < -32768 || d > 32767)
        fail("bind: displacement out of range");
    // Low byte first, matching put(). A distance of -2 is stored as FE FF.
    m_code[disp_at] = uint8_t(d);
    m_code[disp_at + 1] = uint8_t(d >> 8);
}

}  // namespace v60enc
