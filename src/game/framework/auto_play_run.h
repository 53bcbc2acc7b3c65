#pragma once

// Running an automatic player: which scenario a run asks for (an option or
// environment variable's text), the player's input put into the board before
// each frame, its check after each frame, the frame budget, and the verdict
// printed at the end and turned into the program's exit status. The same
// runner serves every game's players, in the program's own frame loop or
// headless, without a window.

#include "core/game_api/auto_play.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class corvin;

namespace game {

// What a run asks for: "SCENARIO[:SEED[:FRAMES]]". An empty scenario is the
// game's plain one; FRAMES 0 (or none) leaves the budget to the player.
struct auto_play_request {
    std::string scenario;
    unsigned seed = 0;
    int32_t frames = 0;
};

// The request in `text`, or nothing with `error` set.
std::optional<auto_play_request> parse_auto_play_request(std::string_view text, std::string& error);

// Puts one frame of cabinet input into the board: the ports (active low),
// the analog channels that are set, the cheat bits. Empty when the game took
// the frame's cheats, else why it refused them (the rest still applies).
std::string apply_input_frame(corvin& board, const input_frame& frame);

// Exit status of a run whose verdict was a failure.
inline constexpr int auto_play_failed_status = 1;

class auto_play_runner {
public:
    // `label` names the run in its messages ("kv service", say); `frames`
    // above 0 replaces the player's own budget.
    auto_play_runner(std::unique_ptr<auto_play> player, std::string label, int32_t frames);

    // Before machine frame n (counted from 1 since the board's start): the
    // player's input for it goes into the board; the first call begins the
    // player. Empty, or why the game refused the frame's cheats (the rest of
    // the frame still went in): without them the run cannot reach what it
    // checks, so that frame is its last and the refusal its failure.
    std::string feed(corvin& board, int32_t frame);
    // After the frame fed last: the player's check. False once the run is
    // over: a check failed or the budget's last frame has run.
    bool after_frame(corvin& board);
    // The verdict, once: the first failure or the player's own verdict,
    // printed on standard output. Returns the exit status: 0 passed, else
    // `auto_play_failed_status`.
    int finish();

    bool over() const { return m_over; }
    int32_t budget() const { return m_budget; }
    int32_t frames_run() const { return m_frame; }
    const std::string& failure() const { return m_failure; }

private:
    std::unique_ptr<auto_play> m_player;
    std::string m_label;
    int32_t m_budget = 0;  // 0: until the program ends the run
    int32_t m_frame = 0;
    bool m_begun = false;
    bool m_over = false;
    bool m_finished = false;
    int m_status = 0;
    std::string m_failure;
};

// The runner for `game`'s player of the request, or null with `error` set
// (the game has no players or does not know the scenario). A scenario whose
// recording could not be loaded is null with `error` empty: the loader has
// told why. Players made here are armed: they check and give a verdict.
std::unique_ptr<auto_play_runner> make_auto_play_runner(std::string_view game, const auto_play_request& request,
                                                        std::string& error);

// A whole run without a window: frames 1, 2, ... each fed, run by
// `run_frame` and checked, until the run is over. A runner without a budget
// is refused (it would never end). Returns the exit status of the verdict.
int run_auto_play(corvin& board, auto_play_runner& runner, const std::function<void(corvin&)>& run_frame);

}  // namespace game
