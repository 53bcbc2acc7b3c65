#pragma once

// Compiling one analysed function into native code: shared by the build
// (native_builder.cpp) and RAM code (ram_code.cpp). Internal.

#include "core/recompiler/analyser.h"
#include "core/recompiler/native_code.h"

#include <cstddef>

namespace rec {

struct compile_counts {
    std::size_t instructions = 0;
    std::size_t native_ops = 0;
    std::size_t code_bytes = 0;
};

// Compiles `body` into `out` (whose range fields say whether it is RAM
// code); the code lives in the program's code memory. False, after a
// message for a RAM instruction that crosses its range, when code cannot be
// made.
bool compile_function(native_program& program, const analysis& a, const function_body& body, native_function& out,
                      compile_counts& counts, bool native_ops);

// Whether the environment switch CV_NO_NATIVE_OPS leaves the native
// operations on (read anew for each function).
bool native_ops_enabled();

// The bytes at a V60 address as the CPU's data accesses see them now
// (ram_code.cpp): equal to `bytes`, or copied out.
bool current_bytes_equal(uint32_t address, const uint8_t* bytes, uint32_t length);
void read_current_bytes(uint32_t address, uint8_t* out, uint32_t length);

}  // namespace rec
