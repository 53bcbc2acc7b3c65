#pragma once

// The championship's standings panel over the game's results screen and its
// podium text. `cup_table_lines` builds the panel; the watch holds the texts
// and, once per frame after the board's frame, follows the game's scene byte:
// it draws the panel during the game's cup-table phase (holding that phase
// until the player presses Start), draws the podium text during the podium
// sequence, asks the game for that sequence, and gives the game its cells
// back when a phase ends.

#include "game/kartova/race/championship.h"
#include "game/kartova/race/tile_text.h"
#include "game/kartova/vexaro/vexaro_temper.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class corvin;

namespace game::kv {

struct cup_table {
    std::vector<std::string> lines;
    int player_line = -1;
};

struct cup_table_watch {
    static constexpr int panel_columns = 40;
    static constexpr int podium_columns = 62;

    bool hold = true;  // hold the cup-table phase until Start
    std::vector<std::string> lines;
    int player_line = -1;
    uint8_t previous_scene = 0;
    bool start_was_down = false;
    bool released = false;
    int held_frames = 0;
    tile_text_overlay table_overlay{22, 11, panel_columns, 18, attribute_highlighted, {}, {}};
    std::vector<std::string> podium_lines;
    tile_text_overlay podium_overlay{2, 0, podium_columns, 6, attribute_highlighted, {}, {}};
};

// "YOU" and the rivals' initials (or "#" and the driver's number from 1).
std::array<std::string, 40> standings_short_names(corvin& board, const std::vector<std::string>& names);

// The panel: title, header and a row per shown place (the first 16 and the
// player's). `opinions` is null when VEXARO is off.
cup_table cup_table_lines(const std::string& title, int races_done, int races_total,
                          const std::vector<standing>& before, const std::vector<standing>& after,
                          const std::array<std::string, 40>& short_names,
                          const vexaro_opinions* opinions, bool press_start);

void show_results_text(cup_table_watch& watch, std::vector<std::string> lines, int player_line);
void show_podium_text(cup_table_watch& watch, std::vector<std::string> lines);

// Once per board frame, after the frame.
void watch_cup_table(cup_table_watch& watch, corvin& board);
void cup_table_podium(cup_table_watch& watch, corvin& board, uint8_t scene, uint8_t previous);

}  // namespace game::kv
