#include "host/cabinets/cabinet_native.h"

#include "host/cabinets/session_cabinet.h"

// This build has no recompiler yet: every cabinet runs its main CPU on the
// interpreter. The recompiler's per-cabinet runtime goes here, behind
// `cabinet_native` (bind, build over the board's own image with the
// session's code map, run, restart).
std::unique_ptr<cabinet_native> make_cabinet_native() { return nullptr; }

bool build_cabinet_native(session_cabinet& cabinet, native_build_stats& stats, std::string& error)
{
    if (!cabinet.native) {
        error = "no recompiler runtime";
        return false;
    }
    corvin& board = cabinet.board;
    // The builder follows code wherever the map can reach it; an image that
    // ends sooner would be read past its end.
    if (board.roms.maincpu.size() < corvin::program_reach) {
        error = "the program image is shorter than the memory map reaches";
        return false;
    }
    if (!cabinet.native->build(board, stats)) {
        error = "the native code build failed";
        return false;
    }
    cabinet_native* native = cabinet.native.get();
    board.run_hook = [native](int cycles) { native->run(cycles); };
    cabinet.context->after_state_restore = [native] { native->restart(); };
    return true;
}
