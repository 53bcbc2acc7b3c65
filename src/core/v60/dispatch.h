#pragma once

#include "core/v60/v60.h"

// The 256-entry main opcode table: one entry per opcode byte, no gaps, so
// the run loop indexes it without a bounds test.
extern const v60::handler v60_main_table[256];
