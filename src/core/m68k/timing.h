#pragma once

// Clock cycles of the 68000 from Motorola's instruction execution time
// tables. An instruction's time is its base time plus, where the tables say
// "+", the effective-address time of its operand (ea.h).

namespace m68k::timing {

// Moves and arithmetic with a register destination.
constexpr int move_base = 4;              // MOVE / MOVEA: 4 + source EA + destination EA
constexpr int alu_ea_dn_bw = 4;           // ADD/SUB/AND/OR/CMP <ea>,Dn byte/word
constexpr int alu_ea_dn_l = 6;            // ... long
constexpr int alu_ea_dn_l_reg_imm = 8;    // ... long from a register or an immediate
constexpr int alu_dn_mem_bw = 8;          // ADD/SUB/AND/OR/EOR Dn,<mem> byte/word
constexpr int alu_dn_mem_l = 12;          // ... long
constexpr int eor_dn_dn_bw = 4;
constexpr int eor_dn_dn_l = 8;
constexpr int adda_w = 8;                 // ADDA/SUBA.W
constexpr int adda_l = 6;                 // ADDA/SUBA.L (8 from a register or an immediate)
constexpr int cmp_ea_dn_l = 6;
constexpr int cmpa = 6;                   // CMPA.W and CMPA.L

// Immediate operands.
constexpr int imm_dn_bw = 8;              // ADDI/SUBI/ANDI/ORI/EORI/CMPI #,Dn byte/word
constexpr int imm_dn_l = 16;              // ADDI/SUBI/ORI/EORI #,Dn long
constexpr int andi_cmpi_dn_l = 14;        // ANDI/CMPI #,Dn long
constexpr int imm_mem_bw = 12;
constexpr int imm_mem_l = 20;
constexpr int cmpi_mem_bw = 8;
constexpr int cmpi_mem_l = 12;
constexpr int quick_dn_bw = 4;            // ADDQ/SUBQ
constexpr int quick_dn_l = 8;
constexpr int quick_an = 8;
constexpr int quick_mem_bw = 8;
constexpr int quick_mem_l = 12;
constexpr int moveq = 4;

// Multi-precision and BCD.
constexpr int addx_dn_bw = 4;
constexpr int addx_dn_l = 8;
constexpr int addx_mem_bw = 18;
constexpr int addx_mem_l = 30;
constexpr int cmpm_bw = 12;
constexpr int cmpm_l = 20;
constexpr int bcd_dn = 6;                 // ABCD/SBCD Dy,Dx
constexpr int bcd_mem = 18;               // ABCD/SBCD -(Ay),-(Ax)
constexpr int nbcd_dn = 6;
constexpr int nbcd_mem = 8;

// Single operand.
constexpr int unary_dn_bw = 4;            // CLR/NEG/NEGX/NOT
constexpr int unary_dn_l = 6;
constexpr int unary_mem_bw = 8;
constexpr int unary_mem_l = 12;
constexpr int tst = 4;
constexpr int scc_dn_false = 4;
constexpr int scc_dn_true = 6;
constexpr int scc_mem = 8;
constexpr int tas_dn = 4;
constexpr int tas_mem = 14;               // + EA: the indivisible read-modify-write cycle
constexpr int ext = 4;
constexpr int swap = 4;
constexpr int exg = 6;

// Multiply and divide (data-dependent parts in ops_muldiv.cpp).
constexpr int mul_base = 38;              // + 2 per counted bit of the source
constexpr int divu_overflow = 10;
constexpr int div_zero_trap = 38;         // the divide-by-zero exception, + EA

// Shifts and rotates: register + 2 per bit shifted; memory shifts by one.
constexpr int shift_reg_bw = 6;
constexpr int shift_reg_l = 8;
constexpr int shift_mem = 8;

// Bit operations. Register forms on bits 16-31 take 2 more than these.
constexpr int btst_dyn_dn = 6;
constexpr int btst_dyn_mem = 4;
constexpr int btst_imm_dn = 10;
constexpr int btst_imm_mem = 8;
constexpr int bchg_bset_dyn_dn = 6;
constexpr int bclr_dyn_dn = 8;
constexpr int bit_dyn_mem = 8;            // BCHG/BCLR/BSET Dn,<mem>
constexpr int bchg_bset_imm_dn = 10;
constexpr int bclr_imm_dn = 12;
constexpr int bit_imm_mem = 12;
constexpr int bit_high_word_extra = 2;

// Program flow.
constexpr int branch_taken = 10;
constexpr int bcc_byte_not_taken = 8;
constexpr int bcc_word_not_taken = 12;
constexpr int bsr = 18;
constexpr int dbcc_cc_true = 12;
constexpr int dbcc_branch = 10;
constexpr int dbcc_expired = 14;
constexpr int rts = 16;
constexpr int rte = 20;
constexpr int rtr = 20;
constexpr int link = 16;
constexpr int unlk = 12;
constexpr int nop = 4;
constexpr int stop = 4;
constexpr int reset = 132;
constexpr int trapv_no_trap = 4;
constexpr int chk_no_trap = 10;
constexpr int move_usp = 4;

// Status register.
constexpr int sr_immediate = 20;          // ANDI/ORI/EORI to CCR or SR
constexpr int move_to_sr = 12;            // MOVE to CCR / SR, + EA
constexpr int move_from_sr_dn = 6;
constexpr int move_from_sr_mem = 8;

// MOVEP.
constexpr int movep_w = 16;
constexpr int movep_l = 24;

// MOVEM: base by mode (ea.h) + 4 per word or 8 per long moved.
constexpr int movem_per_word = 4;
constexpr int movem_per_long = 8;

// Exceptions, whole processing time.
constexpr int exception_address_error = 50;
constexpr int exception_chk = 40;         // + EA
constexpr int exception_illegal = 34;
constexpr int exception_interrupt = 44;
constexpr int exception_privilege = 34;
constexpr int exception_trace = 34;
constexpr int exception_trap = 34;
constexpr int exception_trapv = 34;
constexpr int exception_line = 34;        // line A and line F
constexpr int reset_sequence = 40;

}  // namespace m68k::timing

namespace m68k::timing {

// Whole times of the instructions that only compute an address, by mode
// (see ea_mode in ea.h; 0 where the mode is not allowed).
//                                     Dn An (An) +  -  d16 d8X  .W  .L d16PC d8PCX #
constexpr int jmp_by_mode[12]       = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};
constexpr int jsr_by_mode[12]       = {0, 0, 16, 0, 0, 18, 22, 18, 20, 18, 22, 0};
constexpr int lea_by_mode[12]       = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
constexpr int pea_by_mode[12]       = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20, 0};
// MOVEM base times, before 4 per word or 8 per long.
constexpr int movem_to_regs_by_mode[12] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18, 0};
constexpr int movem_to_mem_by_mode[12]  = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0};

}  // namespace m68k::timing
