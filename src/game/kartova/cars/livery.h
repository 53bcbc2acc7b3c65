#pragma once

// Livery colours of the standalone car colour: which palette entries of a
// car's model turn into the chosen colour, as a table from palette index to
// palette index.

#include "game/kartova/hooks/gameplay_state.h"

#include <cstdint>

namespace game::kv {

// Fills `out` with the remap for livery colour `colour` over `palette`
// (15-bit colours, red in bits 0-4): strong reds take the colour's primary,
// near-whites its secondary, each becoming the palette entry nearest the
// target at the entry's own brightness. Colours outside 1-15 leave the
// identity.
void livery_remap_table(livery_table& out, const livery_table& palette, int colour);

// The colour to apply: 0 when the two agree; the chosen one when it is 1-15
// and the current one is 0; else the current one's low four bits.
int merge_livery_colour(int current, int chosen);

}  // namespace game::kv
