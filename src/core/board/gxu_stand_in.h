#pragma once

// Stand-in of the low-level geometry processor (the MB86233 running the
// game's DSP program). It exists so that the board's choice between the
// low-level processor and the high-level library is made and kept; the
// geometry processor component replaces this file and gxu_stand_in.cpp.

#include "core/board/corvin.h"

#include <cstdint>
#include <vector>

class corvin::gxu_lle {
public:
    explicit gxu_lle(const std::vector<uint8_t>& program) : program_size(program.size()) {}
    std::size_t program_size;
};
