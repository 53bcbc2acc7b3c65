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
struct session_cabinet;

struct native_build_stats {
    std::size_t functions = 0;
    std::size_t code_bytes = 0;
};

class cabinet_native {
public:
    virtual ~cabinet_native() = default;
    // Binds the runtime to the board's CPU under the game's key.
    virtual void bind(corvin& board, std::string_view game_key) = 0;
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

// A runtime for one more cabinet; null when this build has no recompiler
// (every cabinet then runs on the interpreter).
std::unique_ptr<cabinet_native> make_cabinet_native();

// Builds the cabinet's native code and, when it succeeds, hands the board
// its run hook and the host context its CPU restart. Refuses (false, with
// the reason) a program image shorter than the board's memory map reaches,
// so the builder never reads past the image.
bool build_cabinet_native(session_cabinet& cabinet, native_build_stats& stats, std::string& error);
