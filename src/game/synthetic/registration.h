#pragma once

// The synthetic board program's entry in the game registry: a board that
// runs the generated program at 656 CPU cycles a line, with a wheel.

#include "game/synthetic/layout.h"

#include <cstdint>

namespace game {
struct profile;
}

namespace synth {

const game::profile& profile();

// While set, the high-level geometry library's dispatcher adds the
// nanoseconds it runs to this counter (for a benchmark's share of the
// geometry processor).
extern uint64_t* geometry_clock;

}  // namespace synth
