#include "block_gen.h"

#include <cstdio>
#include <functional>
#include <sstream>

namespace m68k_test {
namespace {

// Register roles inside a block, so that every memory access stays inside
// the scratch memory and every word access stays even (qemu's user mode
// does not raise address errors):
//   D0-D7   anything
//   A0, A1  byte pointers into the scratch memory (may turn odd)
//   A2, A3  even pointers into the scratch memory
//   A4      a small even index (0-30), never written
//   A5, A6  anything, never used as a base
//   A7      the program's own stack, used in balanced pairs only
// Pointers start in the middle of the scratch memory; a block moves them
// by at most a few hundred bytes.

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

std::string num(int32_t v)
{
    return std::to_string(v);
}

char suffix(int size)
{
    return size == 1 ? 'b' : size == 2 ? 'w' : 'l';
}

uint32_t size_mask(int size)
{
    return size == 4 ? 0xFFFFFFFFu : (1u << (size * 8)) - 1;
}

class block_writer {
public:
    block_writer(rng& r, int block) : r(r), m_block(block) {}

    std::vector<std::string> lines;

    void emit(const std::string& s) { lines.push_back(s); }

    // A value with the edges that matter more often than chance gives them.
    uint32_t value()
    {
        switch (r.below(10)) {
        case 0: return 0;
        case 1: return r.below(16);
        case 2: return 0x80000000u >> (r.below(4) * 8);
        case 3: return 0xFFFFFFFFu >> (r.below(4) * 8);
        case 4: return 0x7FFFFFFFu >> (r.below(4) * 8);
        case 5: return 0x99999999u & r.u32();  // often valid decimal digits
        default: return r.u32();
        }
    }

    std::string dreg() { return "%d" + num(int32_t(r.below(8))); }
    std::string free_areg() { return r.chance(50) ? "%a5" : "%a6"; }
    std::string imm(int size) { return "#" + hex(value() & size_mask(size)); }

    // A pointer register able to address an operand of this size.
    std::string base(int size, bool incdec)
    {
        if (size == 1 && incdec)
            return "%a" + num(int32_t(r.below(2)));
        if (size == 1)
            return "%a" + num(int32_t(r.below(4)));
        return "%a" + num(2 + int32_t(r.below(2)));
    }

    int32_t disp(int size, int32_t span)
    {
        int32_t d = r.range(-span, span);
        return size == 1 ? d : d & ~1;
    }

    // A memory operand; `pc` allows the read-only PC-relative modes.
    std::string memory(int size, bool pc)
    {
        const int choices = pc ? 9 : 7;
        switch (r.below(uint32_t(choices))) {
        case 0: return "(" + base(size, false) + ")";
        case 1: return "(" + base(size, true) + ")+";
        case 2: return "-(" + base(size, true) + ")";
        case 3: return "(" + num(disp(size, 64)) + "," + base(size, false) + ")";
        case 4: return "(" + num(disp(size, 32)) + "," + base(size, false) + (r.chance(50) ? ",%a4.w)" : ",%a4.l)");
        case 5: return "(" + num(disp(size, 32)) + "," + base(size, false) + "," + "%a4.w)";
        case 6: {
            uint32_t off = r.below(work_size - 4);
            if (size > 1)
                off &= ~1u;
            return "(work+" + num(int32_t(off)) + ").l";
        }
        case 7: return "(b" + num(m_block) + ",%pc)";
        default:
            m_pc_index_label = true;
            return "(9b,%pc,%a4.w)";
        }
    }

    std::string data_alterable(int size) { return r.chance(40) ? dreg() : memory(size, false); }
    std::string data_source(int size)
    {
        switch (r.below(4)) {
        case 0: return dreg();
        case 1: return imm(size);
        default: return memory(size, true);
        }
    }
    std::string any_source(int size)
    {
        if (size > 1 && r.chance(15))
            return "%a" + num(int32_t(r.below(8)));
        return data_source(size);
    }

    int size() { return 1 << r.below(3); }
    int size_wl() { return 2 << r.below(2); }

    // Adds an instruction; a PC-relative indexed operand needs a label on
    // its own instruction.
    void instr(const std::string& s)
    {
        emit(m_pc_index_label ? "9: " + s : s);
        m_pc_index_label = false;
    }

    // Clears condition codes whose value the manuals leave undefined, so
    // the comparison only looks at defined behaviour.
    void clear_undefined(uint32_t ccr_bits) { instr("andi.b #" + hex(~ccr_bits & 0xFF) + ",%ccr"); }

    // A simple data-register instruction used inside branch shapes.
    void filler()
    {
        static const char* ops[] = {"add", "sub", "and", "or", "eor"};
        const int s = size();
        instr(std::string(ops[r.below(5)]) + "." + suffix(s) + " " + dreg() + "," + dreg());
    }

    void one();

    rng& r;

private:
    int m_block;
    bool m_pc_index_label = false;
};

const char* const conditions[] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                  "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};

void block_writer::one()
{
    switch (r.below(34)) {
    case 0:
    case 1:
    case 2: {  // MOVE
        const int s = size();
        instr("move." + std::string(1, suffix(s)) + " " + any_source(s) + "," + data_alterable(s));
        break;
    }
    case 3: {  // MOVEA
        const int s = size_wl();
        instr("movea." + std::string(1, suffix(s)) + " " + any_source(s) + "," + free_areg());
        break;
    }
    case 4: instr("moveq #" + num(r.range(-128, 127)) + "," + dreg()); break;
    case 5:
    case 6: {  // <ea>,Dn
        static const char* ops[] = {"add", "sub", "and", "or", "cmp"};
        const int op = int(r.below(5));
        const int s = size();
        const std::string src = op >= 2 && op <= 3 ? data_source(s) : any_source(s);
        instr(std::string(ops[op]) + "." + suffix(s) + " " + src + "," + dreg());
        break;
    }
    case 7: {  // Dn,<ea>
        static const char* ops[] = {"add", "sub", "and", "or", "eor"};
        const int op = int(r.below(5));
        const int s = size();
        const std::string dst = op == 4 ? data_alterable(s) : memory(s, false);
        instr(std::string(ops[op]) + "." + suffix(s) + " " + dreg() + "," + dst);
        break;
    }
    case 8: {  // ADDA SUBA CMPA
        static const char* ops[] = {"adda", "suba", "cmpa"};
        const int op = int(r.below(3));
        const int s = size_wl();
        const std::string dst = op == 2 ? "%a" + num(int32_t(r.below(8))) : free_areg();
        instr(std::string(ops[op]) + "." + suffix(s) + " " + any_source(s) + "," + dst);
        break;
    }
    case 9:
    case 10: {  // immediate forms
        static const char* ops[] = {"addi", "subi", "andi", "ori", "eori", "cmpi"};
        const int s = size();
        instr(std::string(ops[r.below(6)]) + "." + suffix(s) + " " + imm(s) + "," + data_alterable(s));
        break;
    }
    case 11: {  // ADDQ SUBQ
        const char* op = r.chance(50) ? "addq" : "subq";
        const int s = size();
        const int q = r.range(1, 8);
        const uint32_t pick = r.below(10);
        if (pick < 2 && s > 1)
            instr(std::string(op) + "." + suffix(s) + " #" + num(q) + "," + free_areg());
        else if (pick == 2 && s > 1)
            instr(std::string(op) + "." + suffix(s) + " #" + num(q & ~1 ? q & ~1 : 2) + ",%a" + num(2 + int32_t(r.below(2))));
        else
            instr(std::string(op) + "." + suffix(s) + " #" + num(q) + "," + data_alterable(s));
        break;
    }
    case 12: {  // ADDX SUBX NEGX
        const bool add = r.chance(50);
        const char* op = add ? "addx" : "subx";
        const int s = size();
        const std::string sx = std::string(".") + suffix(s);
        switch (r.below(4)) {
        case 0: instr(std::string(op) + sx + " " + dreg() + "," + dreg()); break;
        case 1: instr(std::string(op) + sx + " -(" + base(s, true) + "),-(" + base(s, true) + ")"); break;
        case 2: {
            // A zero result with Z clear going in: Z must stay clear.
            const std::string src = dreg();
            std::string dst = dreg();
            while (dst == src)
                dst = dreg();
            instr("move.l " + src + "," + dst);
            if (add)
                instr("neg.l " + dst);
            instr("andi.b #0xEB,%ccr");
            instr(std::string(op) + sx + " " + src + "," + dst);
            break;
        }
        default: {
            const std::string d = dreg();
            instr("moveq #0," + d);
            instr(r.chance(50) ? "andi.b #0xEB,%ccr" : "andi.b #0xEF,%ccr");
            instr("negx" + sx + " " + d);
            break;
        }
        }
        break;
    }
    case 13: {  // CMPM
        const int s = size();
        instr("cmpm." + std::string(1, suffix(s)) + " (" + base(s, true) + ")+,(" + base(s, true) + ")+");
        break;
    }
    case 14:
    case 15: {  // NEG NEGX NOT CLR TST
        static const char* ops[] = {"neg", "negx", "not", "clr", "tst"};
        const int s = size();
        instr(std::string(ops[r.below(5)]) + "." + suffix(s) + " " + data_alterable(s));
        break;
    }
    case 16:  // EXT SWAP EXG
        switch (r.below(5)) {
        case 0: instr("ext.w " + dreg()); break;
        case 1: instr("ext.l " + dreg()); break;
        case 2: instr("swap " + dreg()); break;
        case 3: instr("exg " + dreg() + "," + dreg()); break;
        default: instr("exg " + dreg() + "," + free_areg()); break;
        }
        break;
    case 17: {  // MULU MULS
        const char* op = r.chance(50) ? "mulu.w" : "muls.w";
        instr(std::string(op) + " " + data_source(2) + "," + dreg());
        break;
    }
    case 18: {  // DIVU DIVS with a non-zero divisor
        // DIVS never gets -1 as divisor: qemu dies of a host division
        // fault on 0x80000000 / -1 (the 68000 just reports an overflow).
        const bool is_signed = r.chance(50);
        const char* op = is_signed ? "divs.w" : "divu.w";
        const std::string d = dreg();
        const bool no_overflow = r.chance(50);
        if (no_overflow)
            instr(is_signed ? "ext.l " + d : "andi.l #0xFFFF," + d);
        std::string src;
        switch (r.below(3)) {
        case 0: {
            uint32_t v = value() & 0xFFFF;
            if (v == 0 || (is_signed && v == 0xFFFF))
                v = 7;
            src = "#" + hex(v);
            break;
        }
        case 1: {
            std::string s = dreg();
            while (s == d)
                s = dreg();
            instr("ori.w #0x10," + s);
            if (is_signed)
                instr("bclr #1," + s);
            src = s;
            break;
        }
        default: {
            const std::string ptr = base(2, false);
            src = "(" + ptr + ")";
            instr("ori.w #0x10," + src);
            if (is_signed)
                instr("bclr #1,(1," + ptr + ")");
            break;
        }
        }
        instr(std::string(op) + " " + src + "," + d);
        // N and Z after an overflow are undefined.
        if (!no_overflow)
            clear_undefined(0x0C);
        break;
    }
    case 19: {  // ABCD SBCD NBCD on decimal operands (see qemu_diff_test.cpp)
        static const char* masks[] = {"#0x77", "#0x97", "#0x79", "#0x99"};
        auto mask = [&](const std::string& operand) { instr("andi.b " + std::string(masks[r.below(4)]) + "," + operand); };
        const char* op = r.chance(50) ? "abcd" : "sbcd";
        switch (r.below(3)) {
        case 0: {
            const std::string s = dreg(), d = dreg();
            mask(s);
            mask(d);
            instr(std::string(op) + " " + s + "," + d);
            break;
        }
        case 1: {
            const std::string s = base(1, true), d = base(1, true);
            mask("(-1," + s + ")");
            mask("(-1," + d + ")");
            mask("(-2," + d + ")");
            instr(std::string(op) + " -(" + s + "),-(" + d + ")");
            break;
        }
        default: {
            const std::string d = dreg();
            mask(d);
            instr("nbcd " + d);
            break;
        }
        }
        clear_undefined(0x0A);  // N and V
        break;
    }
    case 20:
    case 21: {  // shifts and rotates on registers
        static const char* ops[] = {"asl", "asr", "lsl", "lsr", "rol", "ror", "roxl", "roxr"};
        const int s = size();
        const std::string count = r.chance(50) ? "#" + num(r.range(1, 8)) : dreg();
        instr(std::string(ops[r.below(8)]) + "." + suffix(s) + " " + count + "," + dreg());
        break;
    }
    case 22: {  // rotates on memory words; not the shifts (see qemu_diff_test.cpp)
        static const char* ops[] = {"rol", "ror", "roxl", "roxr"};
        // A TST first (it keeps X): qemu loses C of a memory rotate that
        // directly follows NEGX.
        instr("tst.b " + dreg());
        instr(std::string(ops[r.below(4)]) + ".w " + memory(2, false));
        break;
    }
    case 23: {  // bit operations
        static const char* ops[] = {"btst", "bchg", "bclr", "bset"};
        const int op = int(r.below(4));
        const std::string number = r.chance(50) ? "#" + num(int32_t(r.below(40))) : dreg();
        std::string dst;
        if (r.chance(40))
            dst = dreg();
        else if (op == 0)
            dst = memory(1, number[0] != '#' || true);
        else
            dst = memory(1, false);
        instr(std::string(ops[op]) + " " + number + "," + dst);
        break;
    }
    case 24: instr("s" + std::string(conditions[r.below(16)]) + " " + data_alterable(1)); break;
    case 25: {  // Bcc over one instruction
        const int cc = int(r.range(2, 15));
        instr("b" + std::string(conditions[cc]) + (r.chance(50) ? ".s" : ".w") + " 1f");
        filler();
        emit("1:");
        break;
    }
    case 26: {  // DBcc over one instruction
        instr("db" + std::string(conditions[r.below(16)]) + " " + dreg() + ",1f");
        filler();
        emit("1:");
        break;
    }
    case 27: {  // subroutine call and return
        switch (r.below(4)) {
        case 0: instr(std::string("bsr") + (r.chance(50) ? ".s" : ".w") + " 2f"); break;
        case 1: instr("jsr (2f,%pc)"); break;
        case 2: instr("jsr (2f).l"); break;
        default: instr("bra.s 4f"); break;
        }
        instr("bra.s 3f");
        emit("2:");
        filler();
        instr("rts");
        emit("4:");
        instr("jmp (3f,%pc)");
        filler();
        emit("3:");
        break;
    }
    case 28: {  // LEA PEA
        std::string src;
        switch (r.below(5)) {
        case 0: src = "(" + num(r.range(-1000, 1000)) + ",%a" + num(int32_t(r.below(8))) + ")"; break;
        case 1: src = "(" + num(r.range(-128, 127)) + ",%a" + num(int32_t(r.below(7))) + "," + dreg() + (r.chance(50) ? ".w)" : ".l)"); break;
        case 2: src = "(" + hex(r.below(0x8000)) + ").w"; break;
        case 3: src = "(b" + num(m_block) + ",%pc)"; break;
        default: src = "(" + hex(r.u32() & 0x00FFFFFF) + ").l"; break;
        }
        if (r.chance(50)) {
            instr("lea " + src + "," + free_areg());
        } else {
            instr("pea " + src);
            instr("move.l (%sp)+," + dreg());
        }
        break;
    }
    case 29: {  // MOVEM
        const int s = size_wl();
        const char sx = suffix(s);
        std::string list;
        auto add = [&](const std::string& reg) { list += (list.empty() ? "" : "/") + reg; };
        const bool store = r.chance(50);
        for (int i = 0; i < 8; ++i)
            if (r.chance(30))
                add("%d" + num(i));
        if (store) {
            for (int i = 0; i < 7; ++i)
                if (r.chance(20))
                    add("%a" + num(i));
        } else {
            if (r.chance(30))
                add("%a5");
            if (r.chance(30))
                add("%a6");
        }
        if (list.empty())
            add("%d" + num(int32_t(r.below(8))));
        const std::string ptr = "%a" + num(2 + int32_t(r.below(2)));
        if (store) {
            std::string dst;
            switch (r.below(3)) {
            case 0: dst = "-(" + ptr + ")"; break;
            case 1: dst = "(" + ptr + ")"; break;
            default: dst = "(" + num(disp(2, 32)) + "," + ptr + ")"; break;
            }
            instr("movem." + std::string(1, sx) + " " + list + "," + dst);
        } else {
            std::string src;
            switch (r.below(4)) {
            case 0: src = "(" + ptr + ")+"; break;
            case 1: src = "(" + ptr + ")"; break;
            case 2: src = "(b" + num(m_block) + ",%pc)"; break;
            default: src = "(" + num(disp(2, 32)) + "," + ptr + ",%a4.w)"; break;
            }
            instr("movem." + std::string(1, sx) + " " + src + "," + list);
        }
        break;
    }
    case 30: {  // MOVEP
        const int s = size_wl();
        const std::string mem = "(" + num(r.range(-32, 32)) + ",%a" + num(int32_t(r.below(4))) + ")";
        if (r.chance(50))
            instr("movep." + std::string(1, suffix(s)) + " " + dreg() + "," + mem);
        else
            instr("movep." + std::string(1, suffix(s)) + " " + mem + "," + dreg());
        break;
    }
    case 31: instr("tas " + data_alterable(1)); break;
    case 32:  // condition codes and SR
        switch (r.below(6)) {
        case 0: instr("move.w " + data_source(2) + ",%ccr"); break;
        case 1: instr("andi.b #" + hex(r.below(256)) + ",%ccr"); break;
        case 2: instr("ori.b #" + hex(r.below(256)) + ",%ccr"); break;
        case 3: instr("eori.b #" + hex(r.below(256)) + ",%ccr"); break;
        case 4:
            // ANDI #0xFF leaves CCR as it is; it is there because qemu can
            // lose the Z of a BSET that follows MOVE from SR.
            instr("move.w %sr," + data_alterable(2));
            instr("andi.b #0xFF,%ccr");
            break;
        default:
            instr("andi.b #0xFD,%ccr");
            instr("trapv");
            break;
        }
        break;
    default:  // LINK/UNLK, CHK, byte and word stack traffic, NOP
        switch (r.below(4)) {
        case 0:
            instr("link %a6,#" + num(-2 * r.range(0, 16)));
            filler();
            instr("unlk %a6");
            break;
        case 1: {
            const std::string d = dreg();
            instr("andi.w #0x7F," + d);
            instr("chk.w #" + hex(0x80 + r.below(0x7F00)) + "," + d);
            clear_undefined(0x0F);
            break;
        }
        case 2: {
            // A byte pushed on A7 moves it by two; the copy of SP shows it.
            const int s = r.chance(50) ? 1 : 2;
            instr("move." + std::string(1, suffix(s)) + " " + dreg() + ",-(%sp)");
            instr("move.l %sp," + dreg());
            instr("move." + std::string(1, suffix(s)) + " (%sp)+," + dreg());
            break;
        }
        default: instr("nop"); break;
        }
        break;
    }
}

const char* const program_head = R"(
    .text
    .globl _start
_start:
    lea     stack_top,%sp
    move.l  #outbuf,outp
)";

// fill: scratch memory from the xorshift32 generator seeded with D0.
// record: appends D0-D7, A0-A7 (A7 as it was at the call), SR and the
// scratch memory to the output buffer. Neither changes what it records
// before recording it.
const char* const program_tail = R"(
    move.l  #4,%d0
    moveq   #1,%d1
    move.l  #outbuf,%d2
    move.l  outp,%d3
    sub.l   %d2,%d3
    trap    #0
    moveq   #1,%d0
    moveq   #0,%d1
    trap    #0

fill:
    lea     work,%a0
    move.w  #255,%d1
    moveq   #13,%d3
    moveq   #17,%d4
    moveq   #5,%d5
1:  move.l  %d0,%d2
    lsl.l   %d3,%d2
    eor.l   %d2,%d0
    move.l  %d0,%d2
    lsr.l   %d4,%d2
    eor.l   %d2,%d0
    move.l  %d0,%d2
    lsl.l   %d5,%d2
    eor.l   %d2,%d0
    move.l  %d0,(%a0)+
    dbra    %d1,1b
    rts

record:
    move.w  %sr,-(%sp)
    movem.l %d0-%d7/%a0-%a6,saved
    move.l  %sp,%d0
    addq.l  #6,%d0
    move.l  %d0,saved+60
    move.w  (%sp)+,saved+64
    move.l  outp,%a1
    lea     saved,%a0
    moveq   #32,%d1
1:  move.w  (%a0)+,(%a1)+
    dbra    %d1,1b
    lea     work,%a0
    move.w  #255,%d1
2:  move.l  (%a0)+,(%a1)+
    dbra    %d1,2b
    move.l  %a1,outp
    rts

    .data
    .even
)";

}  // namespace

generated_program generate_program(uint32_t seed, int block_count)
{
    rng r(seed);
    generated_program out;
    std::ostringstream code, data;
    code << program_head;
    for (int b = 0; b < block_count; ++b) {
        block_writer w(r, b);
        const int n = r.range(3, 9);
        for (int i = 0; i < n; ++i)
            w.one();

        code << "b" << b << ":\n";
        code << "    move.l  #" << hex(r.u32() | 1) << ",%d0\n";
        code << "    jsr     fill\n";
        code << "    movem.l regs" << b << ",%d0-%d7/%a0-%a6\n";
        code << "    move.w  #" << hex(r.below(32)) << ",%ccr\n";
        for (const auto& line : w.lines)
            code << "    " << line << "\n";
        code << "    jsr     record\n";

        data << "regs" << b << ":\n";
        for (int i = 0; i < 8; ++i)
            data << "    .long " << hex(w.value()) << "\n";
        for (int i = 0; i < 2; ++i)
            data << "    .long work+" << (384 + r.below(256)) << "\n";
        for (int i = 0; i < 2; ++i)
            data << "    .long work+" << ((384 + r.below(256)) & ~1u) << "\n";
        data << "    .long " << (r.below(16) * 2) << "\n";
        for (int i = 0; i < 2; ++i)
            data << "    .long " << hex(w.value()) << "\n";
        out.blocks.push_back(std::move(w.lines));
    }
    code << program_tail << data.str();
    code << "\n    .bss\n    .even\n";
    code << "outp:  .space 4\n";
    code << "saved: .space 68\n";
    code << "work:  .space " << work_size << "\n";
    code << "stack: .space 4096\nstack_top:\n";
    code << "outbuf: .space " << uint64_t(record_size) * uint64_t(block_count) << "\n";
    out.assembly = code.str();
    return out;
}

}  // namespace m68k_test
