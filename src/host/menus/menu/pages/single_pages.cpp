/*
 * Builds the pause menu's pages as lists of rows and carries out what the rows ask for. Sub-pages
 * are built when their row is activated, so they show the host's rows of that moment. A setting's
 * step changes the stored value, marks the settings for writing and then passes the new value on
 * to the sound or the host. Row callbacks work on copies of the state or of its pointers: a later
 * edit of the caller's struct does not reach an open page, while a change behind a pointer does.
 */
#include "host/menus/menu/pages/single_pages.h"

#include "host/games/game_host/game_host.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/display_page.h"
#include "host/menus/menu/pages/host_menu.h"
#include "host/menus/menu/pages/page_rows.h"
#include "host/system/platform/audio_output.h"
#include "host/user_data/settings/app_settings.h"

namespace {

// The flag is optional: without one the change still holds in memory, only unmarked.
void mark_changed(const single_menu_state& s)
{
    if (s.settings_changed)
        *s.settings_changed = true;
}

// A row action that builds its page when activated and pushes it.
std::function<void()> pusher(const single_menu_state& s, std::function<menu_page()> build)
{
    // An empty builder leaves the row on the page but makes activating it do nothing.
    return [menu = s.menu, build = std::move(build)] {
        if (build)
            menu->push_page(build());
    };
}

}  // namespace

menu_page root_page(const single_menu_state& s)
{
    menu_page page;  // no title: the breadcrumb starts empty
    menu_ui* menu = s.menu;
    page.rows.push_back(action_row("Resume", "Back to the game.", [menu] { menu->close(); }));
    page.rows.push_back(action_row("Display", "Picture, quality, screen filter and colours.",
                                   pusher(s, s.display_page)));
    page.rows.push_back(action_row("Sound", "The overall, music and effects volumes.", [s] { open_sound_page(s); }));
    // Settles the help text only; game_page makes the same test again to decide whether the Play
    // style row exists.
    const bool play_style = s.host && s.host->has_play_style();
    page.rows.push_back(
        action_row("Game", play_style ? "Play style and reset." : "Reset the game.", [s] { game_page(s); }));
    if (s.host)
        append_rows(page.rows, s.host->root_items_after_game());
    page.rows.push_back(
        action_row("Controls", "Each player's controller, keys and buttons.", pusher(s, s.controls_page)));
    if (s.host)
        append_rows(page.rows, s.host->root_items_after_controls());
    // The loop ends at the end of its pass; the shutdown saves.
    page.rows.push_back(action_row("Quit", "Saves and closes the game.", [running = s.running] {
        if (running)
            *running = false;
    }));
    return page;
}

void open_pause_menu(const single_menu_state& s)
{
    // Tested before root_page runs, so the host is not asked for rows that nobody will see.
    if (!s.menu->has_assets() || s.menu->is_open())
        return;
    s.menu->open(root_page(s));
}

void game_page(const single_menu_state& s)
{
    menu_page page{"Game", "", {}};
    if (s.host && s.host->has_play_style()) {
        // The text reads through the pointer each time, so it follows the toggle while the page
        // stays open.
        app_settings* settings = s.settings;
        page.rows.push_back(setting_row(
            "Play style",
            "PC skips the boot screen and is always free play. Arcade has the boot screen, coins and credits, like "
            "the real cabinet: Start needs a credit, and Coin adds one (set it in Controls: a key, or a pad button "
            "such as View; its coin settings are kept for it). Changing it restarts the game.",
            [settings] { return std::string(settings->arcade_mode ? "Arcade" : "PC"); },
            [s](int step) { play_style_action(s, step); }));
    }
    if (s.host)
        append_rows(page.rows, s.host->game_menu_items());
    page.rows.push_back(action_row("Reset game",
                                   "Restarts the game, like switching the arcade off and on. Rankings and settings "
                                   "are kept. (F3)",
                                   [reset = s.reset_game] {
                                       // True, because on this path nothing has yet applied the
                                       // host's pending machine settings.
                                       if (reset)
                                           reset(true);
                                   }));
    page.rows.push_back(make_back_row(*s.menu));
    s.menu->push_page(std::move(page));
}

// The order matters: the host applies its machine settings while `arcade_mode` still holds the old
// style, then the byte and the setting switch, and only then do the host and the reset run, under
// the new style.
void play_style_action(const single_menu_state& s, int)
{
    if (s.host)
        s.host->apply_machine_settings();
    // The byte is 1 exactly when the new style is PC: the style before the
    // toggle was Arcade.
    if (s.pc_play_style)
        *s.pc_play_style = s.settings->arcade_mode ? 1 : 0;
    s.settings->arcade_mode = !s.settings->arcade_mode;
    mark_changed(s);
    if (s.host)
        s.host->set_play_style();
    // False, because the machine settings were already applied above, before the toggle.
    if (s.reset_game)
        s.reset_game(false);
}

void step_volume(const single_menu_state& s, int step)
{
    // One step is 10 points, held at the ends: 95 stepped up gives 100, and stepping down from
    // there gives 90.
    s.settings->volume = hold_step(s.settings->volume, 10 * step, 0, 100);
    mark_changed(s);
    // The percentage becomes a gain from 0 to 1, so 70 gives 0.7. Without a stream the setting
    // alone changes.
    if (s.stream && !s.hidden)
        s.stream->set_gain(float(s.settings->volume) / 100.0f);
}

namespace {

// The callback takes both levels at once, so a step of one also sends the other's current value.
void apply_levels(const single_menu_state& s)
{
    if (s.set_sound_levels)
        s.set_sound_levels(float(s.settings->music_volume) / 100.0f, float(s.settings->effects_volume) / 100.0f);
}

}  // namespace

void step_music_volume(const single_menu_state& s, int step)
{
    s.settings->music_volume = hold_step(s.settings->music_volume, 10 * step, 0, 100);
    mark_changed(s);
    apply_levels(s);
}

// Unlike step_volume, the two inner levels do not look at `hidden`, so they reach the mixer in a
// hidden run as well.
void step_effects_volume(const single_menu_state& s, int step)
{
    s.settings->effects_volume = hold_step(s.settings->effects_volume, 10 * step, 0, 100);
    mark_changed(s);
    apply_levels(s);
}

menu_page sound_page(const single_menu_state& s)
{
    menu_page page{"Sound", "", {}};
    const app_settings* settings = s.settings;
    page.rows.push_back(setting_row(
        "Volume", "The overall volume.", [settings] { return percent_text(settings->volume); },
        [s](int step) { step_volume(s, step); }));
    page.rows.push_back(setting_row(
        "Music", "The music's volume, within the overall volume.",
        [settings] { return percent_text(settings->music_volume); }, [s](int step) { step_music_volume(s, step); }));
    page.rows.push_back(setting_row(
        "Effects and voices", "Hits, voices and the announcer, within the overall volume.",
        [settings] { return percent_text(settings->effects_volume); },
        [s](int step) { step_effects_volume(s, step); }));
    // The host's own sound rows go between the three volumes and the closing Back row.
    if (s.host)
        append_rows(page.rows, s.host->sound_menu_items());
    page.rows.push_back(make_back_row(*s.menu));
    return page;
}

void open_sound_page(const single_menu_state& s) { s.menu->push_page(sound_page(s)); }

void bind_host_menu(game_host_context& context, const single_menu_state& s)
{
    menu_ui* menu = s.menu;
    // The shared callbacks go in first, because `close_menu` is assigned again below with a
    // version that also clears `paused`. In the opposite order the plain version would win and the
    // flag would stay as it was.
    bind_menu_callbacks(context, *menu, [menu] { return make_back_row(*menu); });
    // Captures the pointer itself rather than a reference to the state, so the caller's struct
    // need not live on after this call.
    context.settings_changed = [flag = s.settings_changed] {
        if (flag)
            *flag = true;
    };
    context.close_menu = [menu, paused = s.paused] {
        menu->close();
        if (paused)
            *paused = false;
    };
    // The game goes on at once; the live input turns the request into the
    // cabinet's test input.
    context.close_and_request = [menu, paused = s.paused, request = s.test_menu_request] {
        menu->close();
        if (paused)
            *paused = false;
        // A flag, not a count: asking twice before it is read makes one request.
        if (request)
            *request = 1;
    };
}
