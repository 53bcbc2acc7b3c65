#include "core/v60_disasm/v60_disasm.h"

#include <cstdio>

#include "core/v60_disasm/text_line.h"
#include "core/v60_disasm/v60_opcodes.h"
#include "core/v60_disasm/v60_operands.h"

namespace v60dasm {
namespace {

// Format byte (second byte) of formats I and II, and the sub-operation byte
// of the group instructions.
constexpr uint8_t k_fb_format2 = 0x80;   // format II: two general fields
constexpr uint8_t k_fb_m1 = 0x40;        // m bit of the first field
constexpr uint8_t k_fb_m2 = 0x20;        // m bit of the second field
constexpr uint8_t k_fb_reg_second = 0x20;  // format I: the register is operand 2
constexpr uint8_t k_fb_register = 0x1F;

// A length byte of format VII: bit 7 names a register holding the length.
constexpr uint8_t k_len_in_register = 0x80;

void put_mnemonic(text_line* text, const char* mnemonic)
{
    if (text)
        text->fmt("%-8s", mnemonic);
}

void put(text_line* text, const char* s)
{
    if (text)
        text->put(s);
}

void put_length_byte(text_line* text, uint8_t l)
{
    if (!text)
        return;
    if (l & k_len_in_register)
        text->put(register_name(l & 0x1F));
    else
        text->fmt("#%X", l);
}

uint16_t read16(const util::byte_reader& read, uint32_t a) { return uint16_t(read(a) | read(a + 1) << 8); }

// Decodes one instruction; text may be null. Returns the result word.
uint32_t decode(const util::byte_reader& read, uint32_t pc, text_line* text)
{
    const uint8_t op = read(pc);
    const opcode_entry& main = main_entry(op);
    const bool grouped = main.fmt == format::group_5x || main.fmt == format::group_loop;
    const uint8_t b1 = grouped ? read(pc + 1) : 0;
    const opcode_entry& e = grouped ? lookup(op, b1) : main;

    uint32_t length = 0;
    switch (e.fmt) {
    case format::undefined:
    case format::group_5x:
    case format::group_loop:
        // Undefined sub-operations print their main opcode too.
        if (text)
            text->fmt("$%02X", op);
        length = 1;
        break;

    case format::plain:
        put(text, e.mnemonic);
        length = 1;
        break;

    case format::short_branch:
        if (text)
            text->fmt("%-8s%X", e.mnemonic, pc + uint32_t(int32_t(int8_t(read(pc + 1)))));
        length = 2;
        break;

    case format::long_branch:
        if (text)
            text->fmt("%-8s%X", e.mnemonic, pc + uint32_t(int32_t(int16_t(read16(read, pc + 1)))));
        length = 3;
        break;

    case format::loop:
        if (text)
            text->fmt("%-8s%s, %X[PC]", e.mnemonic, register_name(b1), pc + uint32_t(int32_t(int16_t(read16(read, pc + 2)))));
        length = 4;
        break;

    case format::f1:
    case format::f1f2:
    case format::f2: {
        const uint8_t fb = read(pc + 1);
        put_mnemonic(text, e.mnemonic);
        if (e.fmt == format::f2 || (e.fmt == format::f1f2 && (fb & k_fb_format2))) {
            uint32_t l1 = decode_operand(read, pc, pc + 2, fb & k_fb_m1, e.desc1, e.size1, text);
            put(text, ", ");
            uint32_t l2 = decode_operand(read, pc, pc + 2 + l1, fb & k_fb_m2, e.desc2, e.size2, text);
            length = 2 + l1 + l2;
        } else if (fb & k_fb_reg_second) {
            uint32_t l1 = decode_operand(read, pc, pc + 2, fb & k_fb_m1, e.desc1, e.size1, text);
            put(text, ", ");
            put(text, register_name(fb & k_fb_register));
            length = 2 + l1;
        } else {
            put(text, register_name(fb & k_fb_register));
            put(text, ", ");
            length = 2 + decode_operand(read, pc, pc + 2, fb & k_fb_m1, e.desc2, e.size2, text);
        }
        break;
    }

    case format::f3:
        put_mnemonic(text, e.mnemonic);
        length = 1 + decode_operand(read, pc, pc + 1, op & 1, e.desc1, e.size1, text);
        break;

    case format::f7a:
    case format::f7b: {
        // Field 1, its length, field 2; VII-a adds field 2's length.
        put_mnemonic(text, e.mnemonic);
        uint32_t l1 = decode_operand(read, pc, pc + 2, b1 & k_fb_m1, e.desc1, e.size1, text);
        put(text, ", ");
        put_length_byte(text, read(pc + 2 + l1));
        put(text, ", ");
        uint32_t l2 = decode_operand(read, pc, pc + 3 + l1, b1 & k_fb_m2, e.desc2, e.size2, text);
        length = 3 + l1 + l2;
        if (e.fmt == format::f7a) {
            put(text, ", ");
            put_length_byte(text, read(pc + 3 + l1 + l2));
            ++length;
        }
        break;
    }

    case format::f7c: {
        put_mnemonic(text, e.mnemonic);
        uint32_t l1 = decode_operand(read, pc, pc + 2, b1 & k_fb_m1, e.desc1, e.size1, text);
        put(text, ", ");
        uint32_t l2 = decode_operand(read, pc, pc + 2 + l1, b1 & k_fb_m2, e.desc2, e.size2, text);
        put(text, ", ");
        put_length_byte(text, read(pc + 2 + l1 + l2));
        length = 3 + l1 + l2;
        break;
    }
    }

    return (length & util::disasm_interface::k_length_mask) | util::disasm_interface::k_supported | e.flags;
}

}  // namespace

buffer_instruction instruction_at(std::span<const uint8_t> code, uint32_t base, uint32_t pc, std::string* text)
{
    bool outside = false;
    auto read = [&](uint32_t address) -> uint8_t {
        uint32_t offset = address - base;
        if (offset >= code.size()) {
            outside = true;
            return 0;
        }
        return code[offset];
    };

    buffer_instruction r;
    if (text) {
        text_line line;
        r.result = decode(read, pc, &line);
        text->assign(line.c_str(), line.size());
        // The text may show bytes the CPU does not consume (an immediate
        // printed wider than it is decoded); only the length's bytes count.
        outside = false;
        decode(read, pc, nullptr);
    } else {
        r.result = decode(read, pc, nullptr);
    }
    r.length = r.result & util::disasm_interface::k_length_mask;
    // Measuring reads only the bytes that decide the layout, not every
    // displacement byte, so the span itself must fit too.
    r.complete = !outside && uint64_t(pc - base) + r.length <= code.size();
    return r;
}

void write_listing(std::ostream& out, std::span<const uint8_t> code, uint32_t base, uint32_t start, uint32_t end)
{
    constexpr uint32_t k_bytes_column = 8;  // bytes shown on the instruction's own line
    std::string text;
    uint32_t pc = start;
    while (pc - start < end - start) {
        buffer_instruction in = instruction_at(code, base, pc, &text);
        if (!in.complete) {
            util::format_to_stream(out, "%06X  (instruction runs past the end of the data)\n", pc);
            return;
        }
        text_line line;
        line.fmt("%06X ", pc);
        for (uint32_t i = 0; i < k_bytes_column; ++i) {
            if (i < in.length)
                line.fmt(" %02X", code[pc + i - base]);
            else
                line.put("   ");
        }
        line.put("  ");
        out << line.c_str() << text << '\n';
        // Long instructions continue their bytes on following lines.
        for (uint32_t i = k_bytes_column; i < in.length; i += k_bytes_column) {
            text_line more;
            more.put("       ");
            for (uint32_t j = i; j < in.length && j < i + k_bytes_column; ++j)
                more.fmt(" %02X", code[pc + j - base]);
            out << more.c_str() << '\n';
        }
        pc += in.length;
    }
}

}  // namespace v60dasm

uint32_t v60_disassembler::disassemble(std::ostream& stream, uint32_t pc, const util::byte_reader& read) const
{
    v60dasm::text_line line;
    uint32_t result = v60dasm::decode(read, pc, &line);
    stream.write(line.c_str(), std::streamsize(line.size()));
    return result;
}

uint32_t v60_disassembler::measure(uint32_t pc, const util::byte_reader& read) { return v60dasm::decode(read, pc, nullptr); }
