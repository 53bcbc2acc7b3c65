// The single cabinet's root, Game and Sound pages and the menu callbacks its
// game host is given.

#include "host/games/game_host/game_host.h"
#include "host/menus/menu/pages/single_pages.h"
#include "host/system/platform/audio_output.h"
#include "host/user_data/settings/app_settings.h"
#include "page_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace menu_test;

// A stream that plays nothing: it accepts what is queued, reports an empty queue and keeps each
// gain in order, so a test can check both the last gain and whether one was set at all.
class recorded_stream final : public platform::audio_output {
public:
    bool queue(const int16_t*, std::size_t) override { return true; }
    std::size_t queued_bytes() const override { return 0; }
    void clear() override {}
    void set_gain(float g) override { gains.push_back(g); }
    // Full gain until the first set_gain, since back() on an empty vector is undefined.
    float gain() const override { return gains.empty() ? 1.0f : gains.back(); }
    void set_paused(bool) override {}
    bool paused() const override { return false; }
    const std::string& error() const override { return m_error; }
    std::vector<float> gains;

private:
    std::string m_error;
};

// Owns everything the menu code points at. The tests read these fields after driving the menu, so
// they see what the callbacks wrote through the pointers.
struct single_front_end : ::testing::Test, menu_fixture {
    app_settings settings;
    rows_host host;
    bool changed = false;
    bool running = true;
    bool paused = true;
    uint8_t pc_style = 1;
    uint8_t test_request = 0;
    std::vector<bool> resets;  // each reset: whether machine settings were applied first
    recorded_stream stream;
    std::vector<std::pair<float, float>> levels;

    // Each call builds a new state, but its pointers and lambdas lead to the same fixture fields.
    // Tests can therefore call state() again for every step and still act on one menu, one
    // settings object and one set of flags.
    single_menu_state state()
    {
        single_menu_state s;
        s.menu = &menu;
        s.settings = &settings;
        s.host = &host;
        s.settings_changed = &changed;
        s.running = &running;
        s.paused = &paused;
        s.pc_play_style = &pc_style;
        s.test_menu_request = &test_request;
        // Nothing is reset here; only the argument is kept, which tells the two kinds of reset
        // apart.
        s.reset_game = [this](bool apply) { resets.push_back(apply); };
        s.display_page = [] { return page("Display", {row("Picture")}); };
        s.stream = &stream;
        s.set_sound_levels = [this](float music, float effects) { levels.emplace_back(music, effects); };
        return s;
    }

    // Picks a row by label on the top page only, so a test must open or go back to the right page
    // first. The first match is taken, and an absent label fails the test without stopping it.
    void activate(const std::string& label)
    {
        const auto& rows = menu.pages().back().rows;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].label == label) {
                // The selection must move first, as activate_selected takes no row. Returning
                // straight after means rows is not read again once the activation may have pushed
                // or closed a page.
                menu.select(int(i), false);
                menu.activate_selected();
                return;
            }
        }
        ADD_FAILURE() << "no row " << label;
    }
};

TEST_F(single_front_end, the_root_page_of_a_plain_game)
{
    // Building the page does not need an open menu; the second half of the test opens one to walk
    // through it.
    const menu_page root = root_page(state());
    EXPECT_EQ(root.title, "");
    EXPECT_EQ(row_labels(root), (std::vector<std::string>{"Resume", "Display", "Sound", "Game", "Controls", "Quit"}));
    EXPECT_EQ(find_row(root, "Game").help, "Reset the game.");

    open_pause_menu(state());
    activate("Game");
    EXPECT_EQ(row_labels(menu.pages().back()), (std::vector<std::string>{"Reset game", "Back"}));
    activate("Reset game");
    EXPECT_EQ(resets, (std::vector<bool>{true})) << "the host's pending machine settings go in first";
}

TEST_F(single_front_end, the_hosts_rows_join_the_root_page)
{
    // Both lists get a row so the expected order shows each place: after_game lands between Game
    // and Controls, after_controls between Controls and Quit.
    host.play_style = true;
    host.after_game = {row("Championship")};
    host.after_controls = {row("VEXARO")};
    const menu_page root = root_page(state());
    EXPECT_EQ(row_labels(root), (std::vector<std::string>{"Resume", "Display", "Sound", "Game", "Championship",
                                                          "Controls", "VEXARO", "Quit"}));
    EXPECT_EQ(find_row(root, "Game").help, "Play style and reset.");
}

TEST_F(single_front_end, opening_twice_keeps_the_open_menu_and_quit_leaves_it_open)
{
    open_pause_menu(state());
    // Gives the menu a second page. If the next open_pause_menu started afresh, the count would
    // drop from 2 to 1.
    activate("Display");
    open_pause_menu(state());
    EXPECT_EQ(menu.pages().size(), 2u) << "an open menu is left alone";
    // Quit and Resume are rows of the root page, and activate looks only at the top one.
    menu.back();
    activate("Quit");
    EXPECT_FALSE(running);
    EXPECT_TRUE(menu.is_open()) << "the loop ends; the shutdown follows";
    activate("Resume");
    EXPECT_FALSE(menu.is_open());
}

TEST_F(single_front_end, play_style_toggles_either_way_and_restarts_the_game)
{
    host.play_style = true;
    host.game_rows = {row("Difficulty")};
    open_pause_menu(state());
    activate("Game");
    EXPECT_EQ(row_labels(menu.pages().back()),
              (std::vector<std::string>{"Play style", "Difficulty", "Reset game", "Back"}));
    EXPECT_EQ(*menu.rows_view()[0].value, "PC");

    // The keys act on Play style, the first row of the page just opened. Left takes it from PC to
    // Arcade and right takes it back, so either key flips the value and neither is tied to one
    // style.
    menu.handle_event(key(SDL_SCANCODE_LEFT));
    EXPECT_TRUE(settings.arcade_mode);
    EXPECT_EQ(pc_style, 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(*menu.rows_view()[0].value, "Arcade");
    menu.handle_event(key(SDL_SCANCODE_RIGHT));
    EXPECT_FALSE(settings.arcade_mode);
    EXPECT_EQ(pc_style, 1);
    // Two toggles, so two of each: every toggle applies the machine settings and tells the host
    // about the style.
    EXPECT_EQ(host.machine_settings_applied, 2);
    EXPECT_EQ(host.play_style_told, 2);
    EXPECT_EQ(resets, (std::vector<bool>{false, false})) << "applied once already, not again by the reset";
}

TEST_F(single_front_end, sound_levels_move_by_ten_and_hold_at_the_ends)
{
    struct case_t {
        const char* name;
        int start;
        int step;
        int after;
    };
    // One step is ten points, held within 0 and 100: 95 + 10 would be 105 and stops at 100, while
    // 95 - 10 gives 85 with no rounding to a multiple of ten.
    const case_t cases[] = {
        {"100 holds", 100, +1, 100}, {"0 holds", 0, -1, 0}, {"95 goes to 100", 95, +1, 100}, {"95 goes to 85", 95, -1, 85}};
    for (const case_t& c : cases) {
        // Set again for each case, because the previous steps changed all three levels.
        settings.volume = settings.music_volume = settings.effects_volume = c.start;
        step_volume(state(), c.step);
        step_music_volume(state(), c.step);
        step_effects_volume(state(), c.step);
        EXPECT_EQ(settings.volume, c.after) << c.name;
        EXPECT_EQ(settings.music_volume, c.after) << c.name;
        EXPECT_EQ(settings.effects_volume, c.after) << c.name;
    }
    // The last case ends at 85, so the latest gain and both latest levels are 85 / 100 = 0.85.
    // Reordering the cases changes these numbers.
    EXPECT_FLOAT_EQ(stream.gains.back(), 0.85f);
    EXPECT_FLOAT_EQ(levels.back().first, 0.85f);
    EXPECT_FLOAT_EQ(levels.back().second, 0.85f);
    EXPECT_EQ(sound_page(state()).rows[0].value(), "85%");
}

TEST_F(single_front_end, a_hidden_run_changes_the_volume_but_not_the_stream)
{
    single_menu_state s = state();
    s.hidden = true;
    // Starting at 0 leaves room for a full step, so the setting must move to 10 while the list of
    // gains stays empty.
    settings.volume = 0;
    step_volume(s, +1);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(stream.gains.empty());
}

TEST_F(single_front_end, the_sound_page_ends_with_the_hosts_rows_and_back)
{
    host.sound_rows = {row("Announcer")};
    EXPECT_EQ(row_labels(sound_page(state())),
              (std::vector<std::string>{"Volume", "Music", "Effects and voices", "Announcer", "Back"}));
}

TEST_F(single_front_end, the_hosts_context_reaches_the_menu)
{
    game_host_context context;
    // Fills the context's callbacks from a temporary state. They are used after it is gone, which
    // works because what it points at belongs to the fixture.
    bind_host_menu(context, state());
    open_pause_menu(state());
    context.push_page(page("Championship", {row("Start"), context.make_back_row()}));
    EXPECT_EQ(menu.breadcrumb(), "Championship");
    // The second argument is the row to select: 1 is "Resume cup", counting from 0.
    context.replace_page(page("Championship", {row("Start"), row("Resume cup")}), 1);
    EXPECT_EQ(menu.selected(), 1);
    context.notice("Cup saved");
    EXPECT_EQ(menu.toast_text(), "Cup saved");
    EXPECT_DOUBLE_EQ(menu.toast_pending_s(), 8.0);
    context.settings_changed();
    EXPECT_TRUE(changed);

    // One call does three things, checked in turn: the menu closes, the pause ends and the test
    // menu request becomes 1.
    context.close_and_request();
    EXPECT_FALSE(menu.is_open());
    EXPECT_FALSE(paused) << "the game goes on at once";
    EXPECT_EQ(test_request, 1);

    // The close above cleared the flag. Setting it again lets the last check show that close_menu
    // clears it too.
    paused = true;
    open_pause_menu(state());
    context.close_menu();
    EXPECT_FALSE(menu.is_open());
    EXPECT_FALSE(paused);
}

}  // namespace
