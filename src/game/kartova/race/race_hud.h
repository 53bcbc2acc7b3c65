#pragma once

// Kartova's race HUD: texts of its own in the game's tile map, in the game's
// font. Standings lines replace the game's lap-time panel, the battle line
// names the place the player fights for, a time trial shows its lap times,
// and the host's notes show on a line of their own. Every text remembers the
// cells it covers and gives them back when it goes, so the game's own picture
// is untouched whenever a text is off. The end-of-frame hook calls `update`
// after every board frame; the host sets the switches between frames.

#include "game/kartova/race/battle_line.h"
#include "game/kartova/race/tile_text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class corvin;

namespace game::kv {

struct standings_line {
    int32_t slot = -1;
    int32_t place = 0;
    bool player = false;
    std::string text;  // 18 characters
};

struct race_hud {
    static constexpr int slots = 40;
    static constexpr int panel_width = 18;
    static constexpr int panel_text_rows = 6;
    static constexpr int note_width = 38;

    bool standings_on = false;
    bool time_trial = false;
    int32_t stored_best_lap = -1;
    int32_t stored_best_race = -1;
    int32_t race_best_lap = -1;
    int32_t race_end_frames = -1;
    std::vector<std::string> names;
    bool marks_on = false;
    std::array<int32_t, slots> opinions{};
    std::vector<int32_t> first_reach;  // by progress value: the frame the leader first reached it
    int32_t highest_progress = -1;
    int32_t frames = 0;
    int32_t previous_scene = 0;
    int32_t count = 0;
    std::array<int32_t, slots> progress{};
    std::array<int32_t, slots> place{};
    std::array<std::string, slots> short_names;
    int32_t player_slot = -1;
    std::vector<standings_line> lines;
    int32_t panel_column = -1;
    int32_t panel_row = -1;
    std::vector<uint16_t> panel_saved;
    std::vector<uint16_t> panel_written;
    hud_text_line battle_line;
    std::array<int32_t, slots> slot_to_driver{};
    std::array<int32_t, slots> driver_to_slot{};
    std::string note;
    int32_t note_frames = 0;
    tile_text_overlay note_overlay{47, 13, note_width, 1, attribute_plain, {}, {}};
    hud_text_line time_trial_line;
    int32_t previous_lap = -1;
    int32_t lap_start_frame = 0;
    int32_t laps_counted = 0;
    int32_t display_frames = 0;
    std::string display_text;
    std::string lap_text;
    bool new_best = false;

    race_hud();

    void update(corvin& board);
    // A note from the host, centred on the note line for 240 frames.
    void show_message(std::string_view text);

    // Frames behind the leader at the car's progress, -1 when unknown.
    int32_t gap_frames(int slot) const;
    int32_t laps_behind(int slot) const;
    void build_standings();
    bool find_panel(corvin& board);
    void draw_panel(corvin& board);
    void restore_panel(corvin& board);
    void time_trial_lap(corvin& board);

private:
    void start_race(corvin& board);
    void track_progress(corvin& board);
    void leave_race(corvin& board, int32_t scene);
};

// The short name of a driver's car this race; empty without one.
std::string driver_name(const race_hud& hud, int32_t driver);

}  // namespace game::kv
