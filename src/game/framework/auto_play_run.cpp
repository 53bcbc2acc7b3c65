/*
 * Turns a request text into an automatic player and drives it against the board one frame at a
 * time. `make_auto_play_runner` creates the player, and `run_auto_play` repeats `feed`, the
 * machine frame and `after_frame` until the runner is over, then calls `finish` for the exit
 * status. The runner keeps the first failure it meets, whether a refused cheat or a failed check,
 * and asks for the player's verdict only if there was none.
 */
#include "game/framework/auto_play_run.h"

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "game/framework/cheats.h"
#include "game/framework/recorded_players.h"

#include <charconv>
#include <cstdio>

namespace game {

namespace {

// The whole text must be used up: "12x" stops at the x and fails, as do an empty text, a leading
// space or plus sign, and a value too large for `T`.
template <class T>
bool parse_number(std::string_view text, T& value)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// "a:7:600" gives scenario a, seed 7 and 600 frames; "a::600" keeps seed 0. A third colon stays in
// the frames text and makes it fail. `error` is written only on failure.
std::optional<auto_play_request> parse_auto_play_request(std::string_view text, std::string& error)
{
    auto_play_request r;
    const std::size_t first = text.find(':');
    r.scenario = std::string(text.substr(0, first));
    if (first == std::string_view::npos)
        return r;
    std::string_view rest = text.substr(first + 1);
    const std::size_t second = rest.find(':');
    const std::string_view seed = rest.substr(0, second);
    if (!seed.empty() && !parse_number(seed, r.seed)) {
        error = "the automatic player's seed is not a number: \"" + std::string(seed) + "\"";
        return std::nullopt;
    }
    if (second == std::string_view::npos)
        return r;
    const std::string_view frames = rest.substr(second + 1);
    if (!frames.empty() && (!parse_number(frames, r.frames) || r.frames < 0)) {
        error = "the automatic player's frame budget is not a count of frames: \"" + std::string(frames) + "\"";
        return std::nullopt;
    }
    return r;
}

std::string apply_input_frame(corvin& board, const input_frame& frame)
{
    // Inverted because the ports are active low: a pressed-button mask of 0x01 is stored as 0xFE.
    for (std::size_t i = 0; i < input_port_count; ++i)
        board.inputs[i] = uint8_t(~frame.buttons[i]);
    // A negative value means the channel is not set in this frame, so the board keeps what it had.
    for (std::size_t c = 0; c < frame.analog.size(); ++c)
        if (frame.analog[c] >= 0)
            board.set_analog_input(uint32_t(c), uint8_t(frame.analog[c]));
    // A recorded run's cheats are part of its input: without them it would
    // not reach the recorded state.
    return std::string(accept_cheats(board.gameplay, frame.cheats));
}

auto_play_runner::auto_play_runner(std::unique_ptr<auto_play> player, std::string label, int32_t frames)
    : m_player(std::move(player)), m_label(std::move(label))
{
    // Has to go through `m_player`, as the parameter has already been moved from; the player must
    // not be null. A negative budget becomes 0, meaning no limit.
    m_budget = frames > 0 ? frames : m_player->frame_budget();
    if (m_budget < 0)
        m_budget = 0;
}

std::string auto_play_runner::feed(corvin& board, int32_t frame)
{
    // The player's `begin` must see the board before its first input is asked for.
    if (!m_begun) {
        m_begun = true;
        m_player->begin(board);
    }
    m_frame = frame;
    std::string refused = apply_input_frame(board, m_player->input(frame, board));
    // The run is marked over, yet the caller still runs this frame; `after_frame` then returns
    // false without calling the player's check.
    if (!refused.empty() && !m_over) {
        m_failure = refused;
        m_over = true;
    }
    return refused;
}

bool auto_play_runner::after_frame(corvin& board)
{
    if (m_over)
        return false;
    // Checked before the budget, so a failure on the last budgeted frame still counts.
    std::string failure = m_player->check(m_frame, board);
    if (!failure.empty()) {
        m_failure = std::move(failure);
        m_over = true;
    } else if (m_budget > 0 && m_frame >= m_budget) {
        m_over = true;
    }
    return !m_over;
}

int auto_play_runner::finish()
{
    // Repeated calls return the stored status without printing again or asking for another
    // verdict.
    if (m_finished)
        return m_status;
    m_finished = true;
    if (m_failure.empty()) {
        const std::string verdict = m_player->verdict();
        if (!verdict.empty())
            m_failure = verdict;
    }
    if (m_failure.empty()) {
        std::printf("auto play %s: passed after %d frames\n", m_label.c_str(), int(m_frame));
    } else {
        std::printf("auto play %s: failed after %d frames: %s\n", m_label.c_str(), int(m_frame), m_failure.c_str());
        m_status = auto_play_failed_status;
    }
    std::fflush(stdout);
    return m_status;
}

std::unique_ptr<auto_play_runner> make_auto_play_runner(std::string_view game, const auto_play_request& request,
                                                        std::string& error)
{
    // Taken before the player is created: if the count has changed afterwards, the null result
    // came from a recording that failed to load, not from an unknown scenario.
    const std::size_t failed_loads = recorded_player_failures();
    std::unique_ptr<auto_play> player = create_auto_play_for(game, request.scenario, request.seed, true);
    std::string label(game);
    label += ' ';
    label += request.scenario.empty() ? "plain" : request.scenario;
    if (!player) {
        if (recorded_player_failures() != failed_loads)
            error.clear();  // the scenario is known; the loader told why its recording is not
        else
            error = "game \"" + std::string(game) + "\" has no automatic player for the scenario \"" +
                    request.scenario + "\"";
        return nullptr;
    }
    return std::make_unique<auto_play_runner>(std::move(player), std::move(label), request.frames);
}

int run_auto_play(corvin& board, auto_play_runner& runner, const std::function<void(corvin&)>& run_frame)
{
    if (runner.budget() <= 0) {
        std::fprintf(stderr, "auto play: a run without a window needs a frame budget\n");
        return auto_play_failed_status;
    }
    // Counting starts at 1, so a budget of 3 runs frames 1, 2 and 3 and stops when `m_frame`
    // reaches 3.
    for (int32_t n = 1;; ++n) {
        if (const std::string refused = runner.feed(board, n); !refused.empty())
            std::fprintf(stderr, "auto play frame %d: %s\n", int(n), refused.c_str());
        run_frame(board);
        if (!runner.after_frame(board))
            break;
    }
    return runner.finish();
}

}  // namespace game
