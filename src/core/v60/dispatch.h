#pragma once

#include "core/v60/v60.h"

// The 256-entry main opcode table: one entry per opcode byte, no gaps, so
// the run loop indexes it without a bounds test.
extern const v60::handler v60_main_table[256];

// The group tables behind the two-byte opcodes, indexed by bits 4-0 of the
// byte after the opcode.
extern const v60::handler v60_group_58[32];
extern const v60::handler v60_group_59[32];
extern const v60::handler v60_group_5A[32];
extern const v60::handler v60_group_5B[32];
extern const v60::handler v60_group_5C[32];
extern const v60::handler v60_group_5D[32];
extern const v60::handler v60_group_5F[32];
