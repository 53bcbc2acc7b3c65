#pragma once

// Kartova's automatic players for scenario runs. `play` drives the attract
// screens into a race with a fixed schedule of coins, Start, wheel, pedals,
// shifts and view buttons (and its variants: another course, the test menu,
// the views); `qualifying` lowers the arcade settings in the test menu,
// drives a qualifying race along the road it reads from the geometry data,
// and enters the initials "XQZ" in the ranking. Armed players check the
// states the game reaches and give a verdict; progress goes to standard
// output, failures come back as texts.

#include "core/game_api/auto_play.h"
#include "game/kartova/players/road_model.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class corvin;

namespace game::kv {

// What the players read of the game (main-CPU addresses).
inline constexpr uint32_t boot_word_address = 0x5017F0;
inline constexpr uint32_t boot_course_screen = 0x502150, boot_race = 0x502000, boot_attract = 0x5022D0;
inline constexpr uint32_t test_menu_address = 0x40DF00;  // byte: 0xFF while the test menu is open
inline constexpr uint8_t test_menu_open = 0xFF;

// The game's boot-flag word holds the value.
bool boot_word_is(corvin& board, uint32_t value);

inline bool frames_between(int32_t n, int32_t first, int32_t last) { return n >= first && n <= last; }

// Cabinet inputs as the players press them: port and bit.
struct cabinet_button {
    int port;
    int bit;
};
inline constexpr cabinet_button coin_1{0, 0}, test_button{0, 2}, start_button{0, 4};
inline constexpr cabinet_button kv1_button{0, 5}, kv2_button{0, 6}, kv3_button{0, 7}, kv4_button{1, 0};
inline constexpr cabinet_button shift_down{1, 4}, shift_up{1, 5};
inline constexpr int wheel_channel = 0, accelerator_channel = 1, brake_channel = 2;

inline void press(game::input_frame& f, cabinet_button b) { f.buttons[std::size_t(b.port)] |= uint8_t(1u << b.bit); }

class play : public game::auto_play {
public:
    // The checkpoints, in the order they are kept.
    enum checkpoint {
        track_selection,
        race_grid,
        active_race,
        course_results,
        test_menu,
        test_menu_exit,
        second_track_selection,
        second_race,
        attract_after_game_over,
        checkpoint_count
    };

    uint8_t alternate = 0;     // the course to the right, with its own driving
    uint8_t intermediate = 0;  // the middle course
    uint8_t views = 0;         // presses the four view buttons in the race
    uint8_t service = 0;       // opens and leaves the test menu only
    uint8_t armed = 0;
    std::array<uint8_t, checkpoint_count> reached{};

    input_frame scripted_input(int32_t frame) override;
    std::string check(int32_t frame, corvin& board) override;
    std::string verdict() override;
    int32_t frame_budget() const override;

private:
    bool reach(checkpoint c, int32_t frame, corvin& board);
    std::string check_service(int32_t frame, corvin& board);
};

class qualifying : public game::auto_play {
public:
    enum checkpoint {
        test_menu,
        saved_settings,
        active_race,
        qualifying_finish,
        course_screen,
        race_grid,
        results,
        name_entry,
        initials_saved,
        attract_with_entry,
        checkpoint_count
    };

    road_model road;
    uint8_t road_built = 0;
    uint8_t armed = 0;
    play race;  // the plain scenario, armed, for the coins, Start and its checks
    uint16_t difficulty_word = 0;  // the EEPROM's, as found at frame 3100
    uint32_t finish_time = 0;
    uint32_t saved_entry = 0;  // the ranking entry that holds the initials
    int32_t highest_initials = 0;
    int32_t up_shifts = 0;
    int32_t name_frames = 0;
    std::array<uint8_t, checkpoint_count> reached{};

    qualifying();

    input_frame scripted_input(int32_t frame) override;
    input_frame input(int32_t frame, corvin& board) override;
    std::string check(int32_t frame, corvin& board) override;
    std::string verdict() override;
    int32_t frame_budget() const override;

private:
    void drive(int32_t frame, corvin& board, input_frame& f);
    void enter_name(corvin& board, input_frame& f);
    bool reach(checkpoint c, int32_t frame);
    std::string check_name_entry(int32_t frame, corvin& board);
};

// The initials the qualifying player enters.
inline constexpr std::string_view qualifying_initials = "XQZ";

// The player for a named scenario: "" the plain play; "views", "service",
// "alternate", "intermediate" the play with that flag; "qualifying". Any
// other name: null. The seed is not used.
std::unique_ptr<game::auto_play> create_auto_play(std::string_view scenario, unsigned seed, bool armed);

}  // namespace game::kv
