#pragma once

// A racing host bound to a real Kartova board whose program image the test
// builds in memory, with a front-end context that records what the host
// asks of it. The board's CPU stays idle: the test plays the game by
// writing its memory and EEPROM between frames.

#include "host/games/kartova_host/racing_host.h"
#include "kv_board.h"

#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace kv_host_test {

// Writes a course directory of `n` entries holding `names` (kind 1).
void put_course_directory(kv_test::program& p, int n, const std::vector<std::string>& names);

// The ten courses of the disc editions, the three arcade courses first.
std::vector<std::string> disc_courses(std::size_t count = 10);

// Makes the board's EEPROM image valid: the game's signature, every
// setting 0 (Japanese, coin setting 0, standalone).
void format_eeprom(corvin& board);

// One cabinet: its board, the front end's context for it and a host.
struct cabinet {
    explicit cabinet(const kv_test::program& p = {}, bool start = true);

    std::unique_ptr<corvin> board;
    uint8_t play_style = 1;  // PC
    game_host_context context;
    game::kv::host host;

    int settings_changes = 0;
    std::vector<std::string> notices;
    std::vector<std::string> course_requests;
    std::vector<menu_page> pushed;
    std::vector<std::pair<menu_page, int>> replaced;  // each page with the row to select
    int menu_closes = 0;
    int test_menu_requests = 0;
};

// The labels of a page's rows, in order.
std::vector<std::string> labels(const std::vector<menu_item>& rows);
// The row with this label; fails the test and gives an empty row when none.
menu_item& row_named(std::vector<menu_item>& rows, const std::string& label);
// The value text a row shows, or "" without a value.
std::string value_of(const menu_item& row);

}  // namespace kv_host_test
