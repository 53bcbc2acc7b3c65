/*
 * Registers two made-up games and builds the layouts, menus and pad lists that the Controls page
 * tests run against. The games are registered during static initialisation, and each layout
 * carries the key of one of them. A bench fills in default bindings and opens a root page in its
 * constructor; its connect() then replaces the fake gamepad list and hands out the pads. The row
 * helpers find rows by their label text, so a changed label shows up as a missing row.
 */
#include "controls_menu_fixture.h"

#include "core/game_api/registry.h"
#include "host/system/platform/input_devices.h"

namespace controls_menu_test {

namespace {

namespace button = platform::pad_button;

// Index i describes channel i in each array: Wheel is on axis 0, Accelerator on 5 and Brake on 4,
// while 255 leaves a channel without an axis. The second player adds channel 3 on axis 3, owned by
// player index 1.
game::cabinet_inputs make_inputs(bool second_player)
{
    game::cabinet_inputs in;
    in.analog_names = {"Wheel", "Accelerator", "Brake"};
    in.default_pad_axis = {0, 5, 4, 255, 255, 255, 255, 255};
    if (second_player) {
        in.analog_names[3] = "Throttle";
        in.default_pad_axis[3] = 3;
        in.analog_player[3] = 1;
    }
    return in;
}

const game::cabinet_inputs race_inputs = make_inputs(false);
const game::cabinet_inputs duo_inputs = make_inputs(true);
game::video_profile video;
const game::profile race_profile{"ctlrace", "Controls Race", "ctlrace", "", "", std::nullopt, std::nullopt, 0, 8.0};
const game::profile duo_profile{"ctlduo", "Controls Duo", "ctlduo", "", "", std::nullopt, std::nullopt, 0, 8.0};
// Runs while this file's statics are initialised, in order of declaration, so the inputs and
// profiles above are built before their addresses are handed over. Keep it below them.
const bool registered = [] {
    game::register_game({&race_profile, &race_inputs, &video, nullptr, nullptr, nullptr, nullptr});
    game::register_game({&duo_profile, &duo_inputs, &video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

control_layout make_layout(bool two_players)
{
    control_layout l;
    l.game_key = two_players ? "ctlduo" : "ctlrace";
    l.two_players = two_players;
    // Indexed by action number. The five nulls keep Start, Coin and Menu in slots 13 to 15, and
    // the keyboard page shows no row for a null label.
    l.action_labels = {"Shift Up", "Shift Down", "Steer Left", "Steer Right", "Accelerator", "Brake",
                       "Cycle camera", "Look back", nullptr, nullptr, nullptr, nullptr, nullptr, "Start", "Coin",
                       "Menu"};
    if (two_players)
        l.player1_only[action_menu] = 1;
    l.steering_curve = true;
    // Assigning the braced list zeroes the slots it does not name, so Start's key must be set
    // after it. Coin and Menu stay at 0, which is shown as a dash.
    l.default_keys[0] = {SDL_SCANCODE_X,    SDL_SCANCODE_Z, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                         SDL_SCANCODE_UP,   SDL_SCANCODE_DOWN, SDL_SCANCODE_C, SDL_SCANCODE_V};
    l.default_keys[0][action_start] = SDL_SCANCODE_1;
    l.default_keys[1] = {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J,
                         SDL_SCANCODE_L, SDL_SCANCODE_U, SDL_SCANCODE_O};
    l.default_keys[1][action_start] = SDL_SCANCODE_2;
    // Button 0 is a real button (A), so unbound slots need pad_none written explicitly.
    l.default_pad.fill(pad_none);
    l.default_pad[0] = button::south;
    l.default_pad[1] = button::east;
    l.default_pad[6] = button::north;
    l.default_pad[action_start] = button::start;
    l.default_pad[action_coin] = button::dpad_up;
    l.default_pad[action_menu] = button::back;
    // Also the row order of the pad-buttons page. Action 7, Look back, is listed without a default
    // button, which gives the tests an unbound row.
    l.pad_actions = {0, 1, 6, 7, action_start, action_coin, action_menu};
    l.player_help = "Change the shift, camera, look-back, start, coin and menu buttons.";
    l.analog_help = "For a pad, select and move a stick axis or squeeze a trigger.";
    return l;
}

}  // namespace

const control_layout& racing_layout()
{
    static const control_layout l = make_layout(false);
    return l;
}

const control_layout& two_player_layout()
{
    static const control_layout l = make_layout(true);
    return l;
}

const game::cabinet_inputs& racing_inputs() { return race_inputs; }
const game::cabinet_inputs& two_player_inputs() { return duo_inputs; }

std::vector<std::string> row_labels(const menu_page& page)
{
    std::vector<std::string> out;
    for (const menu_item& r : page.rows)
        out.push_back(r.label);
    return out;
}

// The result points into `page`, so a temporary page serves only within the same expression. A
// miss records a failure without stopping the test, which goes on with an empty row.
const menu_item& find_row(const menu_page& page, const std::string& label)
{
    for (const menu_item& r : page.rows)
        if (r.label == label)
            return r;
    static const menu_item none;
    ADD_FAILURE() << "no row " << label << " on " << page.title;
    return none;
}

std::string value_of(const menu_page& page, const std::string& label)
{
    const menu_item& row = find_row(page, label);
    return row.value ? row.value() : "(no value)";
}

// ASSERT_GE returns from this helper only, so the calling test continues after a missing row. The
// index is found before the page is moved into the menu.
void activate(menu_ui& menu, menu_page page, const std::string& label)
{
    int index = -1;
    for (size_t i = 0; i < page.rows.size(); ++i)
        if (page.rows[i].label == label)
            index = int(i);
    ASSERT_GE(index, 0) << "no row " << label << " on " << page.title;
    menu.push_page(std::move(page));
    menu.select(index, false);
    menu.activate_selected();
}

void open_prompt(menu_ui& menu, menu_page page, const std::string& label)
{
    menu.close();
    menu.open(menu_test::page("Root", {row("Controls")}));
    activate(menu, std::move(page), label);
    ASSERT_TRUE(menu.prompt_active()) << label;
}

void send(menu_ui& menu, const std::vector<SDL_Event>& events)
{
    for (const SDL_Event& e : events)
        menu.handle_event(e);
}

single_bench::single_bench()
{
    for (int p = 0; p < 2; ++p)
        default_player_bindings(settings.players[size_t(p)], p, *layout);
    menu.open(page("Root", {row("Controls")}));
}

// The bindings, pads and flags are passed as pointers to the bench's live members, but `layout`
// and `inputs` are read now: after changing either, a test must call state() again.
single_controls_state single_bench::state()
{
    single_controls_state s;
    s.menu = &menu;
    s.gamepads = &gamepads;
    s.settings = &settings;
    s.pads = &pads;
    s.settings_changed = &changed;
    s.pad_swap = &swap;
    s.input_states = &states;
    s.layout = layout;
    s.inputs = inputs;
    return s;
}

void single_bench::connect(std::vector<fake_pad_entry> entries)
{
    gamepads.connected = std::move(entries);
    assign_player_pads(gamepads, pads, settings.players, swap);
}

cabinet_bench::cabinet_bench()
{
    cabinets.menu = &menu;
    cabinets.players = 1;
    for (size_t i = 0; i < cabinet_settings.size(); ++i)
        cabinets.places[i].settings = &cabinet_settings[i];
    controls.cabinets = &cabinets;
    controls.gamepads = &gamepads;
    controls.layout = &racing_layout();
    controls.multiplayer = &multiplayer;
    // Players 3 and 4 have no default keys.
    for (int p = 0; p < 4; ++p) {
        // The layout has key sets for two players, so players 2 to 4 all start from the second
        // set. Without the clearing below, three players would share the same keys.
        default_player_bindings(controls.bindings[size_t(p)], p == 0 ? 0 : 1, racing_layout());
        if (p >= 2)
            controls.bindings[size_t(p)].keys.fill(0);
    }
    controls.reset_input_state = [this](int player) { states_reset.push_back(player); };
    menu.open(page("Root", {row("Controls")}));
}

void cabinet_bench::connect(std::vector<fake_pad_entry> entries)
{
    gamepads.connected = std::move(entries);
    assign_cabinet_pads(gamepads, controls.pads, controls.bindings, false, controls.preferred);
}

}  // namespace controls_menu_test
