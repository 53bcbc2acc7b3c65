/*
 * Binds one cabinet's host to its board and answers the front end's boot, frame, input and link
 * calls for it. `start` comes first, because it stores the context that the board accessor
 * dereferences, then passes the loaded settings to the board and reads the course and car lists
 * from its program image. `after_boot` brings link mode and coinage in the machine settings into
 * line with the session. During play the two analog operations feed the wheel and pedal from the
 * course request, the autopilot or buttons, sharing `active_courses` with the course screen.
 */
#include "host/games/kartova_host/racing_host.h"

#include "core/game_api/registry.h"
#include "core/persist/snapshot.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/settings/machine_settings.h"
#include "host/games/kartova_host/course_directory.h"
#include "host/games/kartova_host/link_images.h"
#include "host/games/kartova_host/local_link.h"
#include "host/system/platform/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace game::kv {

namespace {

// Work-RAM words the host reads beside the scene byte.
constexpr uint32_t car_screen_choice_address = 0x5018FC;  // non-zero on the 29-choice screen of scene 30
constexpr uint32_t participants_address = 0x40D826;       // byte: the linked cabinets the game shows
constexpr uint8_t scene_car_screen = 30;
constexpr uint8_t scene_countdown = 19;  // between the grid (18) and the race (20)

constexpr int monitor_4_3 = 0;
constexpr int link_role_master = 1, link_role_slave = 2, link_role_mode3 = 3;

// std::exit does not unwind the stack, so local objects of the callers are not destroyed.
[[noreturn]] void fatal(const char* title, const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    platform::show_message_box(platform::message_kind::error, title, text);
    std::exit(1);
}

}  // namespace

// Only the variable's presence counts: KV_TEST_AUTOPILOT=0 turns the autopilot on too.
host::host() : autopilot_on(std::getenv("KV_TEST_AUTOPILOT") != nullptr) {}

// Out of line: the snapshot and the game-state copy are complete types here.
host::~host() = default;

std::unique_ptr<game_host> make_host() { return std::make_unique<host>(); }

const game::profile* host::profile() const { return game::profile_of("kv"); }

const control_layout& host::controls() const { return racing_controls(); }

const local_multiplayer_info* host::local_multiplayer() const { return &racing_local_multiplayer(); }

const char* host::picture_shape_help() const
{
    return "Wide shapes widen the view without stretching the HUD; off-center HUD elements follow the screen edges. ";
}

bool host::has_play_style() const { return true; }
bool host::view_hold_restarts() const { return true; }
bool host::supports_lan() const { return true; }

void host::start(game_host_context* bound)
{
    context = bound;
    corvin& b = board();
    // A negative reading means the setting cannot be read yet. The answer is kept now, because
    // after the boot has formatted the EEPROM a first boot looks like any other.
    slave_default_pending = context->link_role == link_role_slave && read_machine_setting(b, 0) < 0;

    // The car colours of standalone play come from a table of the program
    // image; the game cannot run as this program runs it without it.
    if (!enable_standalone_colour(b))
        fatal(profile() ? std::string(profile()->title).c_str() : "Kartova",
              "KV: standalone car-color support could not be initialized");

    // `read_settings` touches the board only once a context is bound, so choices read before that
    // reach it here.
    set_extended_draw_distance(b, quality.extended_draw_distance);
    set_detail(b, quality.lod);

    active_courses = course_directory_names(b.roms.maincpu);
    // `analog_override` gives no values while this list is empty, so the arcade's three names
    // stand in.
    if (active_courses.empty())
        active_courses.assign(arcade_course_names.begin(), arcade_course_names.end());
    directory_courses = course_directory_count(b.roms.maincpu);
    extra_cars = extra_car_names(b.roms.maincpu);

    // The car choice is a place among `extra_cars`, so that list is filled first.
    apply_car_choice(false);
    update_course_request();
    autopilot.read_environment();
    set_rival_paint(b, quality.rival_paint);

    if (quality.raytracing_chosen) {
        apply_raytracing_to_board();
    } else {
        // What the board's own switches give, shown on the row; the
        // switches keep deciding until the player chooses.
        quality.raytracing_on = b.rt_shadows_on() || b.rt_reflections_on();
    }
}

// Returns true when any write reported a change; an unreadable coin setting ends the work early
// with what changed so far.
bool host::after_boot()
{
    drop_race_snapshot();
    wheel = digital_wheel_state{};
    // Also discards pending menu changes: every value goes back to -1.
    machine = machine_settings_cache{};

    corvin& b = board();
    bool changed = write_monitor_type(b, monitor_4_3);

    // A live monitor or standalone boot outranks the link role. With role 0 and neither flag, the
    // link setting stays as it is. Each write stands left of `||`, so an earlier change cannot
    // skip it.
    if (context->live_monitor || context->standalone_boot) {
        changed = clear_link_mode(b) || changed;
    } else if (context->link_role == link_role_mode3) {
        changed = set_link_mode3(b) || changed;
    } else if (context->link_role == link_role_master || context->link_role == link_role_slave) {
        changed = set_link_player(b, context->link_role) || changed;
    }

    // A slave cabinet's first boot formats its EEPROM; then its car colour
    // is made to differ from the master's default.
    if (slave_default_pending && read_machine_setting(b, 0) >= 0) {
        // Cleared before the write, so a failed write is not tried again at the next boot.
        slave_default_pending = false;
        if (write_machine_setting(b, 0, 1)) {
            context->settings_changed();
            changed = true;
        }
    }

    const int current = read_coin_setting(b);
    if (current < 0)
        return changed;
    if (pc_play_style()) {
        // Free play for the PC style; the operator's coinage is remembered
        // for the Arcade style.
        if (current != free_play_coin_setting && current != arcade_coins) {
            // With coinage 4 on the board, 4 is remembered and 26 written; the next boot reads 26,
            // which is not taken for the operator's choice, so 4 survives.
            arcade_coins = current;
            context->settings_changed();
        }
        changed = write_coin_setting(b, free_play_coin_setting) || changed;
    } else {
        // A remembered 4 gives 4. With none remembered, 26 becomes 0, and any other value, such as
        // 3, stays.
        const int wanted = arcade_coins >= 0 ? arcade_coins : current == free_play_coin_setting ? 0 : current;
        changed = write_coin_setting(b, wanted) || changed;
    }
    return changed;
}

void host::frame_step_begin()
{
    // Only a solo cabinet in scenes 18 to 20 keeps its snapshot; without a context, or when
    // linked, it is dropped every time.
    if (context && context->link_role == 0) {
        const uint8_t sc = context->board->scene_byte();
        if (sc == scene_grid || sc == scene_countdown || sc == scene_race)
            return;
    }
    drop_race_snapshot();
}

void host::drop_race_snapshot()
{
    race_snapshot.reset();
    state_copy.reset();
}

int host::analog_override(corvin& b, int channel)
{
    if (active_courses.empty() || (context && context->link_role != 0))
        return -1;
    // Runs for whichever channel is asked, so the wheel and accelerator values returned below are
    // current.
    steer_course_select(course_request, b);

    if (autopilot_on) {
        const int32_t value = pilot_analog(autopilot, autopilot_channels, b, channel);
        // `driving` is read after the call, which receives the channels record; while it is false
        // the course request answers instead.
        if (autopilot_channels.driving)
            return value;
    }
    switch (channel) {
    case 0: return course_request.wheel;
    case 1: return course_request.accelerator;
    default: return -1;
    }
}

int host::analog_from_buttons(corvin& b, int channel, uint8_t low_down, uint8_t high_down, uint8_t rest,
                              bool standard_curve)
{
    // Only the wheel gets the game's own ramp.
    if (channel != 0)
        return game_host::analog_from_buttons(b, channel, low_down, high_down, rest, standard_curve);

    int32_t kind = 0;
    if (b.scene_byte() == scene_car_screen && read32(b, car_screen_choice_address) != 0)
        kind = wheel_29_choices;
    else if (course_screen_waiting(b))
        kind = wheel_three_choices;
    const bool race_ramp = standard_curve && !on_course_screen(b);
    // A second call within one board frame must not move the ramp again.
    const float rate = wheel_frame_seen && b.frame_count == wheel_frame ? 0.0f : wheel_frame_time;
    // Without this flag a first call at board frame 0 would match the initial `wheel_frame` and
    // get rate 0. Of two calls in frame 500, the first gets `wheel_frame_time`, the second 0.
    wheel_frame_seen = true;
    wheel_frame = b.frame_count;
    return digital_wheel(wheel, kind, low_down != 0, high_down != 0, rest, race_ramp, player_speed(b), rate,
                         int32_t(active_courses.size()), directory_courses);
}

bool host::at_join_point() const
{
    corvin& b = board();
    return in_scene_3_or_7(b) || on_course_screen(b);
}

cabinet_status host::link_status(corvin& b) const
{
    return {b.scene_byte(), b.read8(link_setting_address), b.read8(participants_address), 0};
}

std::unique_ptr<local_cabinet_link> host::make_local_link(corvin* first, corvin* second, corvin* monitor)
{
    // `first` is taken without a check, while a null `second` gives a link with one player.
    std::vector<corvin*> players{first};
    if (second)
        players.push_back(second);
    return std::make_unique<local_link>(std::move(players), monitor);
}

std::unique_ptr<local_cabinet_link> host::make_local_link_group(std::span<corvin* const> players, corvin* monitor)
{
    return std::make_unique<local_link>(std::vector<corvin*>(players.begin(), players.end()), monitor);
}

link_page_filter host::lan_link_page_filter() const
{
    // Captures nothing, so the filter does not depend on this host's lifetime.
    return [](const link_page& page) { return clear_link_race_area(page); };
}

}  // namespace game::kv
