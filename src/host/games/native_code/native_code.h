#pragma once

// Native code for the main CPU of one cabinet: the code maps read into the
// recompiler's hints, the build over a copy of the program image with its
// statistics line, the board's run and reset hooks, and the racing game's
// rival-driver routine attached to the recompiler's hook list. Used by the
// start-up (native code unless --interp) and by a reset that rebuilds after
// code patches.

#include "core/board/corvin.h"
#include "core/recompiler/code_map.h"

#include <string>
#include <string_view>
#include <vector>

namespace native_code {

// What a build reads: the maps that must be there (a --recompiler-map
// file) and those read when they exist (the game's own map, a course
// pack's).
struct maps {
    std::vector<std::string> required;
    std::vector<std::string> optional;
};

// The hints of the maps; false with the reason when a required map is
// missing or a map is unusable.
bool read_maps(const maps& m, rec::hints& out, std::string& reason);

// Builds native code for the board's program (a copy padded to 32 MiB) into
// the current recompiler context, which must have the board's CPU bound,
// and prints "recompiled ..." with the statistics. False with the reason.
bool build(corvin& board, const maps& m, std::string& reason);

// Binds the board's CPU, builds, and runs the CPU through native code from
// then on (the board's run and reset hooks). False with the reason, the
// CPU back on the interpreter and the hooks cleared.
bool start(corvin& board, std::string_view game_key, const maps& m, std::string& reason);

// Binds the CPU again (a fresh coroutine at its PC, the counter at zero):
// at each boot.
void bind(corvin& board, std::string_view game_key);

// Back to the interpreter for the rest of the run.
void stop(corvin& board);

}  // namespace native_code
