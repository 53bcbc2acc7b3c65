#pragma once

#include <cstdint>

#include "core/v60_disasm/disasm_interface.h"

namespace v60dasm {

class text_line;

// Register names by the 5-bit register field.
const char* register_name(uint32_t field);

// Decodes the general addressing field whose mode byte is at address x of
// the instruction at pc, with the field's m bit. desc is the printed operand
// descriptor (size code and address flag), size the size code the CPU
// decodes the field with (it sets the length of an immediate). Appends the
// operand's text when text is not null and returns the field's length.
// Invalid modes print an "!ERRAM" marker and count one byte.
uint32_t decode_operand(const util::byte_reader& read, uint32_t pc, uint32_t x, bool m, uint8_t desc, uint8_t size,
                        text_line* text);

}  // namespace v60dasm
