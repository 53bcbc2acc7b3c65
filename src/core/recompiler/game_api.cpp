#include "core/recompiler/game_api.h"

namespace rec {

namespace {
// Constant-initialised: empty until the recompiler fills it.
game_api table;
}  // namespace

game_api& game_api_table() { return table; }

}  // namespace rec
