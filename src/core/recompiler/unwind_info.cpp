#include "core/recompiler/unwind_info.h"

#include <cstring>

// libgcc's registration of an .eh_frame section (a CIE and its FDEs up to a
// zero length word).
extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace rec {

namespace {

// DWARF call frame instructions and x86-64 register numbers.
constexpr uint8_t cfa_nop = 0x00, cfa_def_cfa = 0x0C, cfa_def_cfa_offset = 0x0E;
constexpr uint8_t cfa_advance_loc = 0x40, cfa_offset = 0x80;  // low six bits: delta or register
constexpr uint8_t reg_rbx = 3, reg_rsp = 7, reg_r12 = 12, reg_return = 16;

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Pads a record (from its length word at `start`) to a multiple of eight
// bytes and fills in its length.
void close_record(std::vector<uint8_t>& out, std::size_t start)
{
    while ((out.size() - start) % 8 != 0)
        out.push_back(cfa_nop);
    const uint32_t length = uint32_t(out.size() - start - 4);
    std::memcpy(out.data() + start, &length, 4);
}

// Moves the table row to `to` from `from` (the deltas are a few bytes).
void advance_row(std::vector<uint8_t>& out, uint32_t from, uint32_t to)
{
    out.push_back(uint8_t(cfa_advance_loc | (to - from)));
}

}  // namespace

void unwind_info::register_function(const void* code, std::size_t size, const prologue_offsets& p)
{
    unregister();
    std::vector<uint8_t>& f = m_frame;
    f.clear();

    // CIE: code alignment 1, data alignment -8, return address in r16;
    // augmentation "zR" with absolute 8-byte addresses. At entry the CFA is
    // rsp + 8 and the return address lies just below it.
    const std::size_t cie = f.size();
    put32(f, 0);
    put32(f, 0);  // CIE id
    f.push_back(1);  // version
    f.insert(f.end(), {'z', 'R', 0});
    f.push_back(1);     // code alignment
    f.push_back(0x78);  // data alignment -8 (SLEB128)
    f.push_back(reg_return);
    f.push_back(1);  // augmentation data length
    f.push_back(0);  // pointer encoding: absolute
    f.insert(f.end(), {cfa_def_cfa, reg_rsp, 8, uint8_t(cfa_offset | reg_return), 1});
    close_record(f, cie);

    // FDE: the prologue's three steps.
    const std::size_t fde = f.size();
    put32(f, 0);
    put32(f, uint32_t(f.size() - cie));  // back to the CIE
    put64(f, reinterpret_cast<uintptr_t>(code));
    put64(f, size);
    f.push_back(0);  // augmentation data length
    advance_row(f, 0, p.after_push_rbx);
    f.insert(f.end(), {cfa_def_cfa_offset, 16, uint8_t(cfa_offset | reg_rbx), 2});
    advance_row(f, p.after_push_rbx, p.after_push_r12);
    f.insert(f.end(), {cfa_def_cfa_offset, 24, uint8_t(cfa_offset | reg_r12), 3});
    advance_row(f, p.after_push_r12, p.after_sub_rsp);
    f.insert(f.end(), {cfa_def_cfa_offset, p.frame_bytes});
    close_record(f, fde);
    put32(f, 0);  // the end of the section

    __register_frame(f.data());
    m_registered = true;
}

void unwind_info::unregister()
{
    if (!m_registered)
        return;
    __deregister_frame(m_frame.data());
    m_registered = false;
}

}  // namespace rec
