/*
 * The host queries hand back public fields, so a test fills those fields first and then builds a
 * page from the host. The calls that tell the host something leave a count or a list entry behind,
 * which the test reads afterwards. The two free functions look at the finished page: one gives the
 * order of its rows, the other finds a single row by its label.
 */
#pragma once

// A game host whose rows and answers a page test sets, counting what the
// pages ask of it.

#include "menu_fixture.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace menu_test {

class rows_host : public host_test::minimal_host {
public:
    std::vector<menu_item> display_rows, quality_rows, sound_rows, game_rows, shared_rows;
    std::vector<menu_item> after_game, after_controls;
    bool play_style = false;
    bool lan = false;
    bool reset_for_shape = false;
    local_multiplayer_info multiplayer{true, "Game page help.", "Shared rows help.", "Player rows help.", "", "",
                                       true, 4};
    std::map<std::string, std::string> quality_settings;

    int machine_settings_applied = 0;
    int play_style_told = 0;
    std::vector<float> shapes_asked;
    std::vector<std::map<std::string, std::string>> settings_read;

    std::vector<menu_item> display_menu_items() override { return display_rows; }
    std::vector<menu_item> display_quality_menu_items() override { return quality_rows; }
    std::vector<menu_item> sound_menu_items() override { return sound_rows; }
    std::vector<menu_item> game_menu_items() override { return game_rows; }
    std::vector<menu_item> shared_menu_items() override { return shared_rows; }
    std::vector<menu_item> root_items_after_game() override { return after_game; }
    std::vector<menu_item> root_items_after_controls() override { return after_controls; }
    bool has_play_style() const override { return play_style; }
    bool supports_lan() const override { return lan; }
    // Points at the member itself, so the answer is never null here and a test's later edits show
    // through it.
    const local_multiplayer_info* local_multiplayer() const override { return &multiplayer; }
    const char* picture_shape_help() const override { return "Host help. "; }
    void apply_machine_settings() override { ++machine_settings_applied; }
    void set_play_style() override { ++play_style_told; }
    // The shape is recorded first, then the test's chosen answer goes back, whatever the aspect
    // was.
    bool picture_shape_changed(float aspect) override
    {
        shapes_asked.push_back(aspect);
        return reset_for_shape;
    }
    std::map<std::string, std::string> display_quality_settings() const override { return quality_settings; }
    void read_settings(const std::map<std::string, std::string>& keys) override { settings_read.push_back(keys); }
};

inline std::vector<std::string> row_labels(const menu_page& page)
{
    std::vector<std::string> out;
    for (const menu_item& r : page.rows)
        out.push_back(r.label);
    return out;
}

// The result refers into the page, so the page must outlive it. With two equal labels the first
// row wins.
inline const menu_item& find_row(const menu_page& page, const std::string& label)
{
    for (const menu_item& r : page.rows) {
        if (r.label == label)
            return r;
    }
    // Static, because a reference to it leaves the function. ADD_FAILURE does not stop the test,
    // so the caller still needs a row to read.
    static const menu_item none;
    ADD_FAILURE() << "no row " << label << " on " << page.title;
    return none;
}

}  // namespace menu_test
