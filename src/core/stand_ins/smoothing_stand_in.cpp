#include "core/board/corvin.h"

// The blend of two logic frames that the walk asks for while a smoothed
// picture is drawn. Frame smoothing's blending replaces this file; until
// then no blended picture is drawn and the walk's values stay as they are.

void corvin::smoothed_pair(const std::array<uint32_t, 8>&, float&, float&) {}

bool corvin::smoothed_object_pose(uint32_t, std::array<float, 12>&) { return false; }

void corvin::smoothed_matrix(std::size_t, const std::array<float, 12>& in, std::array<float, 12>& out) { out = in; }
