#pragma once

// The main CPU of one cabinet as native code. Every cabinet of a session
// owns its own recompiler runtime, and each of its operations makes that
// runtime's context current first, so cabinets stepped one after another on
// one thread never share a context. The session binds the runtime to the
// board's CPU after every reset of the board and builds the native code
// once per cabinet (again when the game's code patches change).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class corvin;
struct cabinet_session;
struct session_cabinet;
namespace rec {
struct hints;
}

struct native_build_stats {
    std::size_t functions = 0;
    std::size_t code_bytes = 0;
};

class cabinet_native {
public:
    virtual ~cabinet_native() = default;
    // Binds the runtime to the board's CPU under the game's key: a fresh
    // coroutine at the CPU's PC. False when the coroutine's stack cannot be
    // made; the CPU then keeps its own counter.
    virtual bool bind(corvin& board, std::string_view game_key) = 0;
    // Builds native code over the board's own program image (not copied:
    // the game's patches to the image reach the build); false when the
    // build failed.
    virtual bool build(corvin& board, native_build_stats& stats) = 0;
    // The board's run hook: a budget of main-CPU cycles.
    virtual void run(int cycles) = 0;
    // After a reset or a restored game state the CPU's coroutine starts
    // again at its PC.
    virtual void restart() = 0;
};

// A recompiler runtime of its own for one more cabinet, building with the
// session's code map (shared by every cabinet, read once at the start).
std::unique_ptr<cabinet_native> make_cabinet_native(std::shared_ptr<const rec::hints> code_map);

// Builds the cabinet's native code and, when it succeeds, hands the board
// its run hook and the host context its CPU restart. Refuses (false, with
// the reason) a program image shorter than the board's memory map reaches,
// so the builder never reads past the image.
bool build_cabinet_native(session_cabinet& cabinet, native_build_stats& stats, std::string& error);

// Binds and builds the cabinet's native code (a new cabinet, or a reset
// after the game's code patches changed, `again`). When that fails the
// cabinet says so and falls back to the interpreter for the rest of its
// life: the game still runs, only slower. True when the cabinet runs
// native code.
bool compile_cabinet(session_cabinet& cabinet, int slot, bool again);
// At every reset of the board: the CPU's coroutine starts afresh at its PC.
// A runtime that cannot be bound leaves the cabinet on the interpreter.
void rebind_cabinet_native(session_cabinet& cabinet);
// Back to the interpreter: the runtime and the hooks into it go.
void drop_cabinet_native(session_cabinet& cabinet);

// The code map of the session's native code, read once before the first
// cabinet: the game's own map (`game_map` under the assets folder, or the
// data folder's code_map.txt when the game names none), then the course
// set's own map over it (under the assets folder; empty: none). A map that is not
// there is no failure: the build then finds the code from the program's
// vectors, as the single cabinet's does. A game map that is there but
// cannot be read leaves every cabinet on the interpreter; a set's map that
// cannot be read is left out. Each case says so.
void read_session_code_map(cabinet_session& s, const std::string& game_map, const std::string& set_map);
