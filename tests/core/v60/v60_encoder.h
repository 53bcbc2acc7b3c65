#pragma once

// A small V60 encoder for tests: mnemonic and operands in, instruction bytes
// out. It is written from the V60's encoding rules (formats I to VII and the
// addressing-field layouts), not from the interpreter's tables, so that a
// wrong table in the interpreter shows up as a failing test instead of
// agreeing with itself.
//
// Addressing field: a first byte whose bits 7-5 select the mode together
// with an m bit that the instruction format carries elsewhere (format byte,
// opcode bit 0, sub-operation byte), bits 4-0 a register; the indexed modes
// add a second byte. Then displacements, addresses or the immediate follow,
// little-endian.
//
//   m=0  000 disp8[Rn]        m=1  000 disp8[disp8[Rn]]  (double displacement)
//        001 disp16[Rn]            001 disp16[disp16[Rn]]
//        010 disp32[Rn]            010 disp32[disp32[Rn]]
//        011 [Rn]                  011 Rn                (register)
//        100 [disp8[Rn]]           100 [Rn+]             (autoincrement)
//        101 [disp16[Rn]]          101 [-Rn]             (autodecrement)
//        110 [disp32[Rn]]          110 indexed: byte 1 names Rx, byte 2 the mode
//        111 bits 4-0 below        111 reserved
//
//   m=0, 111 and bits 4-0: 0x00-0x0F #quick, 0x10-0x12 disp[PC], 0x13 /abs,
//        0x14 #immediate, 0x18-0x1A [disp[PC]], 0x1B [/abs],
//        0x1C-0x1E disp[disp[PC]]
//   indexed byte 2, bits 7-5 mode, 4-0 Rb: 0-2 disp[Rb](Rx), 3 [Rb](Rx),
//        4-6 [disp[Rb]](Rx), 7 with bit 4 set: the PC and absolute indexed
//        forms in bits 3-0: 0-2 disp[PC](Rx), 3 /direct(Rx),
//        8-10 [disp[PC]](Rx), 11 [/abs](Rx)

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace v60enc {

enum class kind {
    reg,
    reg_indirect,
    disp,
    disp_indirect,
    double_disp,
    autoinc,
    autodec,
    disp_indexed,
    reg_indirect_indexed,
    disp_indirect_indexed,
    quick,
    immediate,
    pc_disp,
    direct,
    pc_disp_indirect,
    direct_deferred,
    pc_double_disp,
    pc_disp_indexed,
    direct_indexed,
    pc_disp_indirect_indexed,
    direct_deferred_indexed,
    // operands that are not addressing fields
    length,      // format VII length byte, 0-127
    length_reg,  // format VII length taken from a register
    pcrel,       // branch displacement
    raw,         // an addressing field given byte by byte (for reserved encodings)
};

// One operand. Widths are 8, 16 or 32 bits; 0 picks the smallest that holds
// the displacement.
struct operand {
    kind k = kind::reg;
    int r = 0;           // Rn, or the base register Rb of the indexed modes
    int rx = 0;          // index register
    int64_t d1 = 0;      // displacement (the inner one of double displacements)
    int64_t d2 = 0;      // outer displacement of double displacements
    int width = 0;       // displacement width
    uint32_t value = 0;  // immediate, absolute address, length
    bool raw_m = false;
    std::vector<uint8_t> raw_bytes;
};

operand R(int n);                                       // Rn
operand ind(int n);                                     // [Rn]
operand disp(int n, int64_t d, int width = 0);          // d[Rn]
operand disp_ind(int n, int64_t d, int width = 0);      // [d[Rn]]
operand dbl(int n, int64_t d1, int64_t d2, int width = 0);  // d2[d1[Rn]]
operand inc(int n);                                     // [Rn+]
operand dec(int n);                                     // [-Rn]
operand idx(int rb, int64_t d, int rx, int width = 0);  // d[Rb](Rx)
operand ind_idx(int rb, int rx);                        // [Rb](Rx)
operand disp_ind_idx(int rb, int64_t d, int rx, int width = 0);  // [d[Rb]](Rx)
operand quick(int v);                                   // #v, 0-15 in the field byte
operand imm(uint32_t v);                                // #v, width from the operand size
operand pc(int64_t d, int width = 0);                   // d[PC]
operand direct(uint32_t a);                                // /a
operand pc_ind(int64_t d, int width = 0);               // [d[PC]]
operand direct_ind(uint32_t a);                            // [/a]
operand pc_dbl(int64_t d1, int64_t d2, int width = 0);  // d2[d1[PC]]
operand pc_idx(int64_t d, int rx, int width = 0);       // d[PC](Rx)
operand direct_idx(uint32_t a, int rx);                    // /a(Rx)
operand pc_ind_idx(int64_t d, int rx, int width = 0);   // [d[PC]](Rx)
operand direct_ind_idx(uint32_t a, int rx);                // [/a](Rx)
operand len(uint32_t n);                                // format VII length 0-127
operand len_reg(int n);                                 // format VII length in Rn
operand rel(int64_t d, int width = 0);                  // branch displacement from the opcode
operand raw_field(bool m, std::vector<uint8_t> bytes);  // any field, byte by byte

// An addressing field on its own: its m bit and its bytes. `size` is the
// operand size code (0 byte, 1 halfword, 2 word, 3 double word), which only
// the immediate's width depends on.
struct field {
    bool m = false;
    std::vector<uint8_t> bytes;
};
field encode_field(const operand& op, int size);

// Format I (one register named in the format byte) or II (two fields) for
// the two-operand instructions. `automatic` takes format I when an operand
// is a register (the destination when both are) and format II otherwise.
enum class form { automatic, I, II };

// Encodes one instruction. Throws std::invalid_argument for an unknown
// mnemonic, a wrong operand count or kind, or a value that does not fit.
std::vector<uint8_t> encode(std::string_view mnemonic, const std::vector<operand>& ops = {},
                            form f = form::automatic);

// True when the encoder knows the mnemonic.
bool known(std::string_view mnemonic);

// A straight-line program at a fixed address, with labels for branches.
class assembler {
public:
    explicit assembler(uint32_t origin) : m_origin(origin) {}

    uint32_t here() const { return m_origin + uint32_t(m_code.size()); }
    // Appends one instruction and returns its address.
    uint32_t emit(std::string_view mnemonic, const std::vector<operand>& ops = {}, form f = form::automatic);
    void bytes(const std::vector<uint8_t>& b) { m_code.insert(m_code.end(), b.begin(), b.end()); }
    // A branch (or BSR, DBcc, TB) to an absolute address: the displacement
    // counts from the opcode.
    uint32_t branch(std::string_view mnemonic, uint32_t target, int width = 0);
    uint32_t loop(std::string_view mnemonic, int reg, uint32_t target);
    // Forward branches: emit with a 16-bit placeholder, then bind it.
    uint32_t branch_forward(std::string_view mnemonic);
    uint32_t loop_forward(std::string_view mnemonic, int reg);
    void bind(uint32_t insn_address, uint32_t target);

    uint32_t origin() const { return m_origin; }
    const std::vector<uint8_t>& code() const { return m_code; }

private:
    uint32_t m_origin;
    std::vector<uint8_t> m_code;
};

}  // namespace v60enc
