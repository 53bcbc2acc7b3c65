#pragma once

// NEC V60 interpreter: the board's main CPU.
//
// The CPU reaches memory and I/O only through `v60_bus`, which the board
// implements. Instruction-stream bytes are read through `m_fetch_bus` with the
// full 32-bit address; every data access goes through the `v60_bus_read*` /
// `v60_bus_write*` functions below, which cut the address to the 24 bits the
// board's address bus has.
//
// Layout of the component:
//   v60.cpp            object, run loop, interrupts, atomic parts, reset, state
//   report.cpp         v60_fatal / v60_log
//   dispatch.h/.cpp    main opcode table, group tables, unhandled opcodes, HALT
//   am_common.h        the addressing-mode shapes shared by the five handler sets
//   am_read.cpp        AM1 (operand value) and BAM1 (bit operand value)
//   am_address.cpp     AM2 (effective address) and BAM2 (bit address)
//   am_write.cpp       AM3 (result write)
//   format12.h         format I / II operand decoders used by two-operand handlers
//   format7.h          format VII sub-operation byte and length bytes
//   operand_access.h   sized reads and writes of operands taken by address
//   condition.h        the sixteen conditions TRAP and SETF select by number
//   op_*.cpp           instruction families: op_branch, op_move, op_alu,
//                      op_control, op_system, op_float, op_string,
//                      op_bitfield, op_decimal

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A stretch of fetch addresses [base, base + size) whose bytes are, for as
// long as the bus does not take the grant back, exactly what read8 would
// return for them: `data` points at the byte of `base`, and every byte is
// read through it at the moment it is fetched, so writes to that memory are
// seen by the next fetch. A null `data` says the opposite: the bus has no
// such pointer for any address in the stretch, and the CPU reads them
// through the bus without asking again. Addresses wrap modulo 2^32.
struct v60_fetch_window {
    const uint8_t* data = nullptr;
    uint32_t base = 0;
    uint32_t size = 0;
};

// The memory and I/O interface of the V60. Multi-byte defaults are
// little-endian, low part first. A bus that does not override the I/O
// operations reads all ones from the I/O space and ignores I/O writes.
class v60_bus {
public:
    virtual ~v60_bus() = default;

    virtual uint8_t read8(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint8_t value) = 0;
    virtual uint16_t read16(uint32_t address);
    virtual void write16(uint32_t address, uint16_t value);
    virtual uint32_t read32(uint32_t address);
    virtual void write32(uint32_t address, uint32_t value);

    virtual uint8_t io_read8(uint32_t port);
    virtual void io_write8(uint32_t port, uint8_t value);
    virtual uint16_t io_read16(uint32_t port);
    virtual void io_write16(uint32_t port, uint16_t value);
    virtual uint32_t io_read32(uint32_t port);
    virtual void io_write32(uint32_t port, uint32_t value);

    // A host pointer through which `length` bytes from `address` can be
    // reached directly, or null. The interpreter never calls it; the board's
    // native-code runner does.
    virtual uint8_t* direct_ptr(uint32_t address, uint32_t length);

    // Where the instruction stream around `address` (a full 32-bit fetch
    // address) may be read straight from host memory; see v60_fetch_window.
    // The default grants none anywhere, so every fetch reaches read8, read16
    // and read32.
    virtual v60_fetch_window fetch_window(uint32_t address);
};

// One of the CPU's two address spaces on a bus: program memory (io false) or
// the I/O ports (io true).
struct v60_space {
    v60_bus* bus = nullptr;
    bool io = false;
};

// The board decodes 24 address lines; data accesses drop the upper byte.
inline constexpr uint32_t v60_address_mask = 0xFFFFFF;

inline uint8_t v60_bus_read8(const v60_space& s, uint32_t a)
{
    a &= v60_address_mask;
    return s.io ? s.bus->io_read8(a) : s.bus->read8(a);
}
inline uint16_t v60_bus_read16(const v60_space& s, uint32_t a)
{
    a &= v60_address_mask;
    return s.io ? s.bus->io_read16(a) : s.bus->read16(a);
}
inline uint32_t v60_bus_read32(const v60_space& s, uint32_t a)
{
    a &= v60_address_mask;
    return s.io ? s.bus->io_read32(a) : s.bus->read32(a);
}
inline void v60_bus_write8(const v60_space& s, uint32_t a, uint32_t v)
{
    a &= v60_address_mask;
    if (s.io)
        s.bus->io_write8(a, uint8_t(v));
    else
        s.bus->write8(a, uint8_t(v));
}
inline void v60_bus_write16(const v60_space& s, uint32_t a, uint32_t v)
{
    a &= v60_address_mask;
    if (s.io)
        s.bus->io_write16(a, uint16_t(v));
    else
        s.bus->write16(a, uint16_t(v));
}
inline void v60_bus_write32(const v60_space& s, uint32_t a, uint32_t v)
{
    a &= v60_address_mask;
    if (s.io)
        s.bus->io_write32(a, v);
    else
        s.bus->write32(a, v);
}

// Something the CPU cannot run: an opcode or encoding the chip has no
// meaning for, or a state working code never reaches. Raised by v60_fatal
// and caught by v60::run and v60::step, which stop the CPU with the text as
// its fault; the host then ends the run with that text.
class v60_fault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stops the CPU: throws v60_fault with the formatted text (a newline at the
// end of the text is dropped). Nothing of the instruction after the call
// runs.
[[noreturn]] void v60_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Diagnostic line, written to standard error only while the environment
// variable "V60_LOG" is set (looked up at every call). No newline is added.
void v60_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Indices into v60::m_regs.
namespace v60_reg {
inline constexpr int R0 = 0;
inline constexpr int AP = 29;  // argument pointer
inline constexpr int FP = 30;  // frame pointer
inline constexpr int SP = 31;  // working copy of the selected stack bank
inline constexpr int PC = 32;  // follows R31, so a register pair from R31 reaches it
inline constexpr int PSW = 33;
inline constexpr int PRIV = 36;  // privileged register n is m_regs[PRIV + n]
inline constexpr int ISP = PRIV + 0;
inline constexpr int L0SP = PRIV + 1;  // L0SP..L3SP are consecutive
inline constexpr int L1SP = PRIV + 2;
inline constexpr int L2SP = PRIV + 3;
inline constexpr int L3SP = PRIV + 4;
inline constexpr int SBR = PRIV + 5;
inline constexpr int TR = PRIV + 6;
inline constexpr int SYCW = PRIV + 7;
inline constexpr int TKCW = PRIV + 8;
inline constexpr int PIR = PRIV + 9;
inline constexpr int PSW2 = PRIV + 15;
inline constexpr int ATBR0 = PRIV + 16;
inline constexpr int TRMODE = PRIV + 24;
inline constexpr int ADTR0 = PRIV + 25;
inline constexpr int ADTMR1 = PRIV + 28;
inline constexpr int last_priv = 28;
inline constexpr int count = 68;
}  // namespace v60_reg

// PSW bits the core gives meaning to.
namespace v60_psw {
inline constexpr uint32_t Z = 1u << 0;
inline constexpr uint32_t S = 1u << 1;
inline constexpr uint32_t OV = 1u << 2;
inline constexpr uint32_t CY = 1u << 3;
inline constexpr uint32_t flags = Z | S | OV | CY;
inline constexpr uint32_t IE = 1u << 18;  // maskable interrupts enabled
inline constexpr int level_shift = 24;    // bits 24-25: execution level
inline constexpr uint32_t level = 3u << level_shift;
inline constexpr uint32_t IS = 1u << 28;  // interrupt stack (ISP) in use
inline constexpr uint32_t bit31 = 1u << 31;
}  // namespace v60_psw

class v60 {
public:
    // A stretch of game code that must run without interruption: from `start`
    // until PC reaches `end` or the instruction at `alt_end` has executed.
    struct atomic_part {
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t alt_end = 0;
    };

    // Snapshot of the CPU for the board's in-memory state record. Never
    // written to a file, so its layout is free.
    struct state {
        uint32_t regs[v60_reg::count];
        uint8_t cy, ov, s, z;
        uint8_t irq_line;
        uint8_t nmi_line;
        uint32_t ppc;
        int32_t cycles;
        uint32_t io_retry;
        int32_t active_cycles;
        // decode state
        uint32_t op1, op2;
        uint8_t flag1, flag2, formatbyte;
        uint32_t strlen1, strlen2;
        uint8_t subop;
        uint32_t bitoffset1, bitoffset2;
        uint8_t amflag;
        uint32_t amresult;
        int32_t bitoffset;
        uint32_t length1, length2, fieldaddr;
        uint8_t fieldm, fieldbyte, fieldbyte2, writebyte;
        uint16_t writehalf;
        uint32_t writeword;
        uint8_t opsize;
        uint8_t irq_taken;
    };

    // An instruction or addressing-mode handler: returns how far PC advances
    // (0 when it loaded PC itself or wants to run again).
    using handler = uint32_t (*)(v60&);
    // Addressing-field entries (read_operand, operand_address, ...), passed
    // to the format I/II decoders.
    using am_entry = uint32_t (v60::*)();

    // Instruction timing is flat: every instruction costs this many cycles,
    // charged before it runs.
    static constexpr int32_t cycles_per_insn = 8;
    static constexpr uint32_t default_reset_pc = 0xFFFFFFF0;
    static constexpr int atomic_part_limit = 4096;
    static constexpr uint32_t nmi_vector = 2;
    static constexpr uint32_t irq_vector_base = 64;

    v60();
    explicit v60(v60_bus& bus);
    v60(const v60&) = delete;  // m_data_space points into the object itself
    v60& operator=(const v60&) = delete;

    // Points the fetch bus and both spaces at `bus`.
    void attach(v60_bus& bus);

    void reset();
    // Both end early, and run nothing from then on, once the CPU met a
    // fault (fault()); the cycles asked for count as run.
    int32_t run(int32_t cycles);
    uint32_t step();

    // ---- single steps for a runner of its own (the recompiler) ----
    // What `run` does at the start of each slice: the fetch windows and the
    // wait-loop record are dropped, since the units stepped between slices
    // may have changed the map or what a loop waits for.
    void begin_slice();
    // One instruction at PC as the run loop executes it: the opcode fetched
    // (taking a fetch window), its handler run and PC advanced by the length
    // it returns, which is also the result (0: the instruction set PC itself
    // or runs again). No cycles are charged and no interrupt is taken; the
    // instruction's address is left in m_ppc and its opcode in `opcode`.
    inline uint32_t execute_one(uint8_t& opcode);
    // After an instruction (or a branch carried out elsewhere) from m_ppc left
    // PC at or before m_ppc, with its cycles already charged to the active
    // counter: the run loop's wait-loop check (see m_bus_effects).
    void note_branch_back() { note_backward_branch(); }

    // What stopped the CPU (v60_fault's text), or empty while it runs. A
    // reset clears it.
    const std::string& fault() const { return m_fault; }
    // Stops the CPU with the fault's text, as run and step do when they
    // catch one (for a runner of its own, the recompiler).
    void stop_on(const v60_fault& fault);
    void set_irq_line(int state);
    void set_nmi_line(int state);
    void service_irq();
    void take_interrupt(uint32_t vector);
    bool run_atomic_part();
    void save_state(state& out) const;
    void load_state(const state& in);
    uint32_t get_psw();
    void set_psw(uint32_t new_psw);
    void save_sp();
    void load_sp();

    uint32_t& PC() { return m_regs[v60_reg::PC]; }
    uint32_t& SP() { return m_regs[v60_reg::SP]; }

    // ---- instruction-stream reads (full 32-bit address) ----
    // Bytes inside the fetch window come straight from host memory, the rest
    // through `m_fetch_bus`; both give the same bytes (v60_fetch_window).
    uint8_t fetch8(uint32_t a)
    {
        const uint32_t off = a - m_window.base;
        if (off < m_window.size) [[likely]]
            return m_window.data[off];
        return m_fetch_bus->read8(a);
    }
    uint16_t fetch16(uint32_t a)
    {
        const uint32_t off = a - m_window.base;
        if (off < m_window_size16) [[likely]] {
            const uint8_t* p = m_window.data + off;
            return uint16_t(p[0] | p[1] << 8);
        }
        return m_fetch_bus->read16(a);
    }
    uint32_t fetch32(uint32_t a)
    {
        const uint32_t off = a - m_window.base;
        if (off < m_window_size32) [[likely]] {
            const uint8_t* p = m_window.data + off;
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        return m_fetch_bus->read32(a);
    }

    // Drops what the CPU knows of the fetch bus's windows; the next opcode
    // fetch asks again. The CPU does so itself at the start of `run` and
    // `step` and after each of its hooks; a bus calls it when a grant no
    // longer holds (its mapping changed, or it ran code that might change it).
    // Takes a window granted by the fetch bus (fetch_window), or a stretch
    // it has none for (null data).
    void set_fetch_window(const v60_fetch_window& w)
    {
        if (w.data) {
            m_window = w;
            m_window_size16 = w.size >= 2 ? w.size - 1 : 0;
            m_window_size32 = w.size >= 4 ? w.size - 3 : 0;
        } else {
            m_no_window = w;
        }
    }

    void forget_fetch_window()
    {
        m_window = {};
        m_window_size16 = m_window_size32 = 0;
        m_no_window = {};
    }

    // ---- data accesses in m_data_space (24-bit) ----
    uint32_t read8(uint32_t a) { return v60_bus_read8(*m_data_space, a); }
    uint32_t read16(uint32_t a) { return v60_bus_read16(*m_data_space, a); }
    uint32_t read32(uint32_t a) { return v60_bus_read32(*m_data_space, a); }
    void write8(uint32_t a, uint32_t v) { v60_bus_write8(*m_data_space, a, v); }
    void write16(uint32_t a, uint32_t v) { v60_bus_write16(*m_data_space, a, v); }
    void write32(uint32_t a, uint32_t v) { v60_bus_write32(*m_data_space, a, v); }
    void push32(uint32_t v)
    {
        SP() -= 4;
        write32(SP(), v);
    }
    uint32_t pop32()
    {
        uint32_t v = read32(SP());
        SP() += 4;
        return v;
    }

    // Rewrites every flag byte to 0 or 1 (a loaded PSW leaves 8, 4, 2, 1).
    void normalize_flags()
    {
        m_cy = m_cy != 0;
        m_ov = m_ov != 0;
        m_s = m_s != 0;
        m_z = m_z != 0;
    }

    // Internal consistency check that holds in every build type: stops the
    // program naming the condition and the instruction's address.
    void require(bool ok, const char* condition)
    {
        if (!ok) [[unlikely]]
            failed_check(condition);
    }
    [[noreturn]] void failed_check(const char* condition);

    // ---- addressing fields ----
    // Inputs m_fieldaddr, m_fieldm, m_opsize; each returns the field length.
    uint32_t read_operand();         // AM1: value into m_amresult
    uint32_t read_bit_operand();     // BAM1: word into m_amresult, bit in m_bitoffset
    uint32_t operand_address();      // AM2: address (or register number, m_amflag 1)
    uint32_t bit_operand_address();  // BAM2: byte address and signed bit offset
    uint32_t write_operand();        // AM3: stores m_writebyte/half/word

    // ---- format I / II decoding (defined in format12.h) ----
    inline void decode_operands(am_entry first, uint8_t size1, am_entry second, uint8_t size2);
    inline void decode_first_operand(am_entry first, uint8_t size1);
    inline void write_second_operand(uint8_t size2);

    // ---- opcode handlers (main table) ----
    uint32_t op_halt();
    uint32_t op_unhandled();
    // group dispatchers
    uint32_t op_58();
    uint32_t op_59();
    uint32_t op_5A();
    uint32_t op_5B();
    uint32_t op_5C();
    uint32_t op_5D();
    uint32_t op_5F();
    uint32_t op_58_unhandled();
    uint32_t op_59_unhandled();
    uint32_t op_5A_unhandled();
    uint32_t op_5B_unhandled();
    uint32_t op_5C_unhandled();
    uint32_t op_5D_unhandled();
    uint32_t op_5F_unhandled();
    uint32_t loop_group_c6();
    uint32_t loop_group_c7();

    // Part of op_move.cpp: data moves and conversions.
    uint32_t op_mov_b();
    uint32_t op_mov_h();
    uint32_t op_mov_w();
    uint32_t op_mov_d();
    uint32_t op_movea_b();
    uint32_t op_movea_h();
    uint32_t op_movea_w();
    uint32_t op_movs_bh();
    uint32_t op_movs_bw();
    uint32_t op_movs_hw();
    uint32_t op_movz_bh();
    uint32_t op_movz_bw();
    uint32_t op_movz_hw();
    uint32_t op_movt_hb();
    uint32_t op_movt_wb();
    uint32_t op_movt_wh();
    uint32_t op_rvbit();
    uint32_t op_rvbyt();
    uint32_t op_xch_b();
    uint32_t op_xch_h();
    uint32_t op_xch_w();

    // op_alu.cpp: integer arithmetic and logic.
    uint32_t op_add_b();
    uint32_t op_add_h();
    uint32_t op_add_w();
    uint32_t op_addc_b();
    uint32_t op_addc_h();
    uint32_t op_addc_w();
    uint32_t op_sub_b();
    uint32_t op_sub_h();
    uint32_t op_sub_w();
    uint32_t op_subc_b();
    uint32_t op_subc_h();
    uint32_t op_subc_w();
    uint32_t op_cmp_b();
    uint32_t op_cmp_h();
    uint32_t op_cmp_w();
    uint32_t op_and_b();
    uint32_t op_and_h();
    uint32_t op_and_w();
    uint32_t op_or_b();
    uint32_t op_or_h();
    uint32_t op_or_w();
    uint32_t op_xor_b();
    uint32_t op_xor_h();
    uint32_t op_xor_w();
    uint32_t op_not_b();
    uint32_t op_not_h();
    uint32_t op_not_w();
    uint32_t op_neg_b();
    uint32_t op_neg_h();
    uint32_t op_neg_w();
    uint32_t op_mul_b();
    uint32_t op_mul_h();
    uint32_t op_mul_w();
    uint32_t op_mulu_b();
    uint32_t op_mulu_h();
    uint32_t op_mulu_w();
    uint32_t op_mulx();
    uint32_t op_mulux();
    uint32_t op_div_b();
    uint32_t op_div_h();
    uint32_t op_div_w();
    uint32_t op_divu_b();
    uint32_t op_divu_h();
    uint32_t op_divu_w();
    uint32_t op_divx();
    uint32_t op_divux();
    uint32_t op_rem_b();
    uint32_t op_rem_h();
    uint32_t op_rem_w();
    uint32_t op_remu_b();
    uint32_t op_remu_h();
    uint32_t op_remu_w();
    uint32_t op_shl_b();
    uint32_t op_shl_h();
    uint32_t op_shl_w();
    uint32_t op_sha_b();
    uint32_t op_sha_h();
    uint32_t op_sha_w();
    uint32_t op_rot_b();
    uint32_t op_rot_h();
    uint32_t op_rot_w();
    uint32_t op_rotc_b();
    uint32_t op_rotc_h();
    uint32_t op_rotc_w();
    uint32_t op_test1();
    uint32_t op_set1();
    uint32_t op_clr1();
    uint32_t op_not1();

    // op_branch.cpp: branches (0x6n 8-bit, 0x7n 16-bit displacement) and
    // the counted loops of groups C6 and C7, which receive the register
    // number from bits 4-0 of the selector byte.
    uint32_t op_bv8();
    uint32_t op_bnv8();
    uint32_t op_bl8();
    uint32_t op_bnl8();
    uint32_t op_be8();
    uint32_t op_bne8();
    uint32_t op_bnh8();
    uint32_t op_bh8();
    uint32_t op_bn8();
    uint32_t op_bp8();
    uint32_t op_br8();
    uint32_t op_blt8();
    uint32_t op_bge8();
    uint32_t op_ble8();
    uint32_t op_bgt8();
    uint32_t op_bv16();
    uint32_t op_bnv16();
    uint32_t op_bl16();
    uint32_t op_bnl16();
    uint32_t op_be16();
    uint32_t op_bne16();
    uint32_t op_bnh16();
    uint32_t op_bh16();
    uint32_t op_bn16();
    uint32_t op_bp16();
    uint32_t op_br16();
    uint32_t op_blt16();
    uint32_t op_bge16();
    uint32_t op_ble16();
    uint32_t op_bgt16();
    uint32_t branch16();     // taken long branch: PC += disp16 at PC + 1
    uint32_t loop_branch();  // taken counted loop: PC += disp16 at PC + 2
    using loop_handler = uint32_t (v60::*)(uint32_t reg);
    uint32_t op_dbv(uint32_t reg);
    uint32_t op_dbl(uint32_t reg);
    uint32_t op_dbe(uint32_t reg);
    uint32_t op_dbnh(uint32_t reg);
    uint32_t op_dbn(uint32_t reg);
    uint32_t op_dbr(uint32_t reg);
    uint32_t op_dblt(uint32_t reg);
    uint32_t op_dble(uint32_t reg);
    uint32_t op_dbnv(uint32_t reg);
    uint32_t op_dbnl(uint32_t reg);
    uint32_t op_dbne(uint32_t reg);
    uint32_t op_dbh(uint32_t reg);
    uint32_t op_dbp(uint32_t reg);
    uint32_t op_tb(uint32_t reg);
    uint32_t op_dbge(uint32_t reg);
    uint32_t op_dbgt(uint32_t reg);

    // op_control.cpp: no-operand and single-operand instructions. The
    // one-operand (format III) ones come in opcode pairs that differ only in
    // the m bit; the dispatcher enters them with m_fieldm already set to the
    // opcode's bit 0.
    uint32_t op_brk();
    uint32_t op_brkv();
    uint32_t op_rsr();
    uint32_t op_trapfl();
    uint32_t op_dispose();
    uint32_t op_nop();
    uint32_t op_dec_b();
    uint32_t op_dec_h();
    uint32_t op_dec_w();
    uint32_t op_jmp();
    uint32_t op_inc_b();
    uint32_t op_inc_h();
    uint32_t op_inc_w();
    uint32_t op_prepare();
    uint32_t op_tasi();
    uint32_t op_ret();
    uint32_t op_popm();
    uint32_t op_pop();
    uint32_t op_jsr();
    uint32_t op_retiu();
    uint32_t op_pushm();
    uint32_t op_push();
    uint32_t op_test_b();
    uint32_t op_test_h();
    uint32_t op_test_w();
    uint32_t op_getpsw();
    uint32_t op_trap();
    uint32_t op_retis();
    uint32_t op_sttask();
    uint32_t op_clrtlb();

    // op_system.cpp: system and I/O instructions.
    uint32_t op_ldtask();
    uint32_t op_stpr();
    uint32_t op_clrtlba();
    uint32_t op_ldpr();
    uint32_t op_updpsw_w();
    uint32_t op_updpsw_h();
    uint32_t op_in_b();
    uint32_t op_in_h();
    uint32_t op_in_w();
    uint32_t op_out_b();
    uint32_t op_out_h();
    uint32_t op_out_w();
    uint32_t op_setf();
    uint32_t op_bsr();
    uint32_t op_call();
    uint32_t op_chlvl();
    uint32_t op_chkar();
    uint32_t op_chkaw();
    uint32_t op_chkae();

    // op_string.cpp: group 58 (byte strings) and 5A (halfword strings).
    uint32_t op_cmpc_b();
    uint32_t op_cmpcf_b();
    uint32_t op_cmpcs_b();
    uint32_t op_movcu_b();
    uint32_t op_movcd_b();
    uint32_t op_movcfu_b();
    uint32_t op_movcfd_b();
    uint32_t op_movcs_b();
    uint32_t op_schcu_b();
    uint32_t op_schcd_b();
    uint32_t op_skpcu_b();
    uint32_t op_skpcd_b();
    uint32_t op_cmpc_h();
    uint32_t op_cmpcf_h();
    uint32_t op_cmpcs_h();
    uint32_t op_movcu_h();
    uint32_t op_movcd_h();
    uint32_t op_movcfu_h();
    uint32_t op_movcfd_h();
    uint32_t op_movcs_h();
    uint32_t op_schcu_h();
    uint32_t op_schcd_h();
    uint32_t op_skpcu_h();
    uint32_t op_skpcd_h();

    // op_decimal.cpp: group 59.
    uint32_t op_adddc();
    uint32_t op_subdc();
    uint32_t op_subrdc();
    uint32_t op_cvtd_pz();
    uint32_t op_cvtd_zp();

    // op_bitfield.cpp: groups 5B (bit strings) and 5D (bit fields).
    uint32_t op_sch0bsu();
    uint32_t op_sch1bsu();
    uint32_t op_movbsu();
    uint32_t op_movbsd();
    uint32_t op_extbfs();
    uint32_t op_extbfz();
    uint32_t op_extbfl();
    uint32_t op_insbfr();
    uint32_t op_insbfl();

    // op_float.cpp: groups 5C (single precision) and 5F (conversions).
    uint32_t op_cmpf_s();
    uint32_t op_movf_s();
    uint32_t op_negf_s();
    uint32_t op_absf_s();
    uint32_t op_sclf_s();
    uint32_t op_addf_s();
    uint32_t op_subf_s();
    uint32_t op_mulf_s();
    uint32_t op_divf_s();
    uint32_t op_cvt_ws();
    uint32_t op_cvt_sw();

    // ---- state; public because the board and the instruction files reach
    // ---- into it directly, as the hardware's register file is reached.
    int32_t* m_active_cycles = &m_cycles;
    std::function<int()> m_irq_ack;
    std::function<void(uint32_t pc)> m_insn_trace;
    std::function<void(uint32_t vector, uint32_t old_pc, uint32_t new_pc)> m_irq_trace;
    uint8_t m_irq_taken = 0;
    v60_bus* m_fetch_bus = nullptr;
    v60_space m_program{nullptr, false};
    v60_space m_io{nullptr, true};
    v60_space* m_data_space = &m_program;
    v60_space* m_io_space = &m_io;
    std::vector<atomic_part> m_atomic_parts;
    uint32_t m_reset_pc = default_reset_pc;
    uint32_t m_regs[v60_reg::count] = {};
    uint8_t m_cy = 0, m_ov = 0, m_s = 0, m_z = 0;
    uint8_t m_irq_line = 0;
    uint8_t m_nmi_line = 0;
    uint32_t m_ppc = 0;
    int32_t m_cycles = 0;
    uint32_t m_io_retry = 0;

    // Decode state: scratch of the instruction being executed.
    uint32_t m_op1 = 0, m_op2 = 0;
    uint8_t m_flag1 = 0, m_flag2 = 0, m_formatbyte = 0;
    uint32_t m_strlen1 = 0, m_strlen2 = 0;
    uint8_t m_subop = 0;
    uint32_t m_bitoffset1 = 0, m_bitoffset2 = 0;
    uint8_t m_amflag = 0;
    uint32_t m_amresult = 0;
    int32_t m_bitoffset = 0;
    uint32_t m_length1 = 0, m_length2 = 0;
    uint32_t m_fieldaddr = 0;
    uint8_t m_fieldm = 0, m_fieldbyte = 0, m_fieldbyte2 = 0, m_writebyte = 0;
    uint16_t m_writehalf = 0;
    uint32_t m_writeword = 0;
    uint8_t m_opsize = 0;

    // Wait loops. A branch to itself, or a compare or test with a
    // conditional branch back to it, that comes round twice in a row with
    // every register, flag and decode field as before and no bus access in
    // between that did more than return memory bytes (the bus counts those
    // in *m_bus_effects) does exactly the same at every later turn of the
    // slice: nothing outside the CPU acts until the slice ends. The run loop
    // then charges the cycles of those turns without running them and runs
    // the last one or two instructions as usual, so the CPU ends the slice
    // as it would have. Never while the trace hook is set or without the
    // bus's count (null: this bus does not say which accesses have effects).
    const uint64_t* m_bus_effects = nullptr;
    uint64_t m_wait_skipped = 0;  // instructions charged without running them

    // Fetch windows (v60_fetch_window): the granted one, with the offsets
    // below which a halfword and a word lie wholly inside it, and the last
    // stretch the bus said it has no window for.
    v60_fetch_window m_window{};
    uint32_t m_window_size16 = 0;
    uint32_t m_window_size32 = 0;
    v60_fetch_window m_no_window{};

private:
    // The last loop turn the run loop saw come back to `head` from the
    // branch at `branch`, and the CPU state it found there.
    struct wait_loop {
        uint32_t head = 0;
        uint32_t branch = 0;
        int32_t cycles = 0;
        uint64_t effects = 0;
        bool given_up = false;  // changed between turns: not a wait loop
        state at_head{};
    };
    wait_loop m_wait;
    std::string m_fault;
    void note_backward_branch();
    void take_wait_state(state& s) const;
    bool same_wait_state(const state& s) const;
    bool peek_window(uint32_t a, uint8_t& byte) const;

    uint32_t execute();  // one fetch and one call through the main table
    inline uint8_t fetch_opcode(uint32_t pc);
    uint8_t fetch_opcode_outside(uint32_t pc);
    void call_insn_trace();
    uint32_t bank_index(uint32_t psw) const;
};

// The 256-entry main opcode table (dispatch.cpp).
extern const v60::handler v60_main_table[256];

// The opcode fetch is where the CPU takes a new fetch window: when PC has
// left the granted one, and the bus has not already said it has none there.
inline uint8_t v60::fetch_opcode(uint32_t pc)
{
    const uint32_t off = pc - m_window.base;
    if (off < m_window.size) [[likely]]
        return m_window.data[off];
    if (pc - m_no_window.base < m_no_window.size)
        return m_fetch_bus->read8(pc);
    return fetch_opcode_outside(pc);
}

inline uint32_t v60::execute_one(uint8_t& opcode)
{
    m_ppc = PC();
    opcode = fetch_opcode(m_ppc);
    const uint32_t length = v60_main_table[opcode](*this);
    PC() += length;
    return length;
}
