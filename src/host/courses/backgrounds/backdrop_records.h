#pragma once

// The backdrop records a course builder leaves in an extended program
// image, each tagged "KVBG":
//
//   +0  "KVBG"
//   +4  the record's own main-CPU address + 44 (0x10002C..0x20002B)
//   +8  address of the colour block
//   +12 addresses of the eight bank slices
//
// A bank slice: 16-bit 0, 16-bit 1, 32-bit n (banks, 1..48, the same in all
// eight), 32-bit 32, then n x 32 board colours. The colour block: the
// palette address (0x900000..0x903FFF, a multiple of 32), D (1..2048), then
// D board colours. All little-endian; addresses lie from the record's own
// address up to 0x1FFFFF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct backdrop_art {
    std::vector<uint16_t> banks;  // bank_count x 256: bank j is slice 0's 32 colours of bank j, then slice 1's...
    std::string name;             // SHA-1 of `banks` as stored (low byte first), 40 lowercase hex digits
    int bank_count = 0;
    int first_bank = 0;             // the palette bank the colours start at
    std::vector<uint32_t> colours;  // the colour block as 0x00RRGGBB
};

// A board colour (5 bits each of red, green, blue from the bottom up; bit 15
// clear = half brightness) as 0x00RRGGBB.
uint32_t board_colour_rgb(uint16_t v);

// Every record in the image, in the order of their offsets; records are
// looked for at even offsets and any that fails a check is skipped.
std::vector<backdrop_art> find_backdrop_arts(const uint8_t* data, std::size_t size);
