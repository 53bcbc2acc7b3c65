#pragma once

// Nebrix's automatic player: it inserts coins, starts a game, flies and
// fires without a person (by a fixed schedule, a seeded random flight, and
// in the progression scenario a gunner that aims at the nearest blue target
// in the picture), and watches the game's RAM for named checkpoints. Each
// checkpoint reached is printed on standard output; a non-empty check or
// verdict is a failed scenario.

#include "core/game_api/auto_play.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class corvin;

namespace game::nbx {

// The game's RAM that the player reads (the 0x400000 RAM).
inline constexpr uint32_t clock_address = 0x40F334;  // 30 a second; 0xFFFF none
inline constexpr uint32_t pilot_score_address = 0x40F410;
inline constexpr uint32_t gunner_score_address = 0x40F510;
inline constexpr uint32_t credits_address = 0x40F0E0;
inline constexpr uint32_t aim_x_address = 0x40F340;
inline constexpr uint32_t aim_y_address = 0x40F342;
inline constexpr uint32_t rankings_address = 0x40F100;
inline constexpr uint32_t pilot_gunner_rankings_address = 0x40F150;
inline constexpr std::size_t rankings_size = 200;

struct scenario_flags {
    bool gunner = false;
    bool training = false;
    bool continue_run = false;
    bool progression = false;
};

class play final : public game::auto_play {
public:
    play(scenario_flags flags, unsigned seed, bool armed);

    game::input_frame scripted_input(int32_t frame) override;
    game::input_frame input(int32_t frame, corvin& board) override;
    std::string check(int32_t frame, corvin& board) override;
    std::string verdict() override;
    int32_t frame_budget() const override;

    // Prints "NBX scenario reached: ..." with the frame and the game's clock
    // and scores as last read, and sets the flag.
    void report_reached(const char* label, bool& flag);

    // The gunner's stick for an aim point (grid row y, column x).
    static std::array<int32_t, 2> stick_for_aim(int y, int x);
    // The aim point on the 496 x 384 grid: the qualifying (blue) pixel
    // nearest the centre, else the centre (191, 248).
    static std::array<int, 2> aim_point(const corvin& board);
    // Decimal digit-wise sum of two 8-digit BCD scores, the top carry dropped.
    static uint32_t bcd_sum(uint32_t a, uint32_t b);

    const bool gunner, training, continue_run, progression;
    uint32_t random_state;
    const bool armed;
    int32_t next_change = 0;
    std::array<int32_t, 2> stick_target{127, 127};
    std::array<int32_t, 2> stick{127, 127};
    int32_t throttle = 60;
    uint32_t last_clock = 0;
    uint32_t aim_bits = 0;
    std::array<int32_t, 2> gunner_aim{127, 127};
    uint32_t objective_clock = 0;
    bool briefing_seen = false, objective_done = false, next_stage_done = false, next_stage_flight_done = false;
    int32_t offer_frame = 0;
    int32_t spent_frame = 0;
    uint32_t continue_clock = 0;
    uint32_t offer_score = 0;
    bool offer_without_credits = false;
    bool continued = false, score_reset = false, credits_spent = false;
    bool continued_flight = false, second_offer = false;
    bool credit_accepted_told = false, offer_told = false;
    bool continued_told = false, continued_flight_told = false, continued_hit_told = false, second_offer_told = false;
    uint32_t final_pilot = 0, final_gunner = 0;
    std::array<uint8_t, rankings_size> rankings_copy{};
    bool credited = false, clock_mode = false, flight = false, pilot_hit = false, gunner_hit = false,
         game_over = false, rankings_entry = false, attract_after = false, aimed_all = false;

private:
    struct reading {
        int32_t frame = 0;
        uint8_t scene = 0, step = 0, credits = 0;
        uint32_t clock = 0, pilot = 0, gunner = 0;
    };
    reading m_now;

    void read_game(int32_t frame, corvin& board);
    std::string continue_checks(corvin& board);
    std::string game_over_checks(corvin& board);
    std::string after_game_over(corvin& board);
    std::string progression_checks();
};

// The factory the registry calls: a player for the scenario name, or null
// for a name it does not know (or a recording that cannot be read).
std::unique_ptr<game::auto_play> create_auto_play(std::string_view name, unsigned seed, bool armed);

}  // namespace game::nbx
