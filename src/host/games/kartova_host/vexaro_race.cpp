// VEXARO during races: frame by frame the host hands the rivals their
// opinions of the player, lets the game module bend their pace and line,
// turns what happens on the road into opinion changes and short notes, and
// after each race moves the opinions back towards the tempers and saves
// them. With every rival in the player's car it also scales the rivals'
// speed to that car's, VEXARO or not.

#include "host/games/kartova_host/racing_host.h"

#include "core/board/corvin.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "game/kartova/memory/game_memory.h"

#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

constexpr int32_t pace_note_every = 1200;  // race frames, per driver
constexpr int32_t note_every = 120;        // race frames, any note
// Smallest change, up or down, that earns a note by its size alone.
constexpr int32_t note_worthy_change = 6;
constexpr int other_cars_yours = 2;

}  // namespace

// Returns an empty string when the change deserves no note. From 10 to 4 is -6 and passes by size;
// from 10 to 5 passes only if the two opinions have different level names. A negative difference
// brings its own minus, so only a rise needs the plus added.
std::string opinion_note(const std::string& name, int32_t event_kind, int32_t before, int32_t after)
{
    const int32_t diff = after - before;
    const bool level_changed = std::string(vexaro_level_name(before)) != vexaro_level_name(after);
    if (std::abs(diff) < note_worthy_change && !(diff != 0 && level_changed))
        return {};
    return name + ": " + vexaro_event_name_for_player(event_kind) + ", " + (diff >= 1 ? "+" : "") +
           std::to_string(diff) + " (" + vexaro_level_name(after) + ", " + std::to_string(after) + ")";
}

// Clears what belongs to one race: the event tracker, the pace state and the once-only speed line.
// The opinions and the frame counters stay, so the spacing between notes carries on from the race
// before.
void host::vexaro_grid_reset()
{
    autopilot.reset();
    event_tracker.prepare();
    pace_state = vexaro_pace_state{};
    pace_state.line_changes_on = 1;
    pace_state.speed_factor = 1.0f;
    your_car_speed_logged = false;
}

// Picks one of three paths for the frame. Opinions react to the road only in a race with VEXARO on
// and the link setting at zero; the other cases end in vexaro_between_races_frame, even while a
// race is being driven.
void host::vexaro_frame_work()
{
    corvin& b = board();
    const uint8_t scene = b.scene_byte();
    const bool all_yours = race.other_cars == other_cars_yours;
    const float factor = all_yours ? race_clock_scale(b) : 1.0f;
    // The factor and the line switch are set before the branches because vexaro_pace_effect works
    // from pace_state in the same frame.
    pace_state.speed_factor = factor;
    pace_state.line_changes_on = vexaro.on ? 1 : 0;

    if (scene == scene_race && vexaro.on) {
        if (b.read8(link_setting_address) == 0)
            vexaro_race_frame();
        else if (all_yours && factor != 1.0f)
            vexaro_speed_ratio_frame(factor);
        else
            vexaro_between_races_frame();
        return;
    }
    if (all_yours && factor != 1.0f && scene == scene_race)
        vexaro_speed_ratio_frame(factor);
    else
        vexaro_between_races_frame();
}

void host::vexaro_speed_ratio_frame(float factor)
{
    // Coming from vexaro_frame_work, a zero link setting here means VEXARO is off, so line changes
    // are off as well. The blank opinions keep the stored ones out of the pace, and the speed
    // factor remains.
    if (board().read8(link_setting_address) == 0) {
        vexaro_pace_effect(pace_state, board(), vexaro_opinions{});
        if (!your_car_speed_logged) {
            std::fprintf(stderr, "Other cars: your car, at %.2f of the arcade speed\n", double(factor));
            your_car_speed_logged = true;
        }
    }
    vexaro_between_races_frame();
}

// The counters run on from race to race, so the line prints differences from the snapshot: 500
// calls then and 1700 now give 1200.
void host::log_level2_counters()
{
    const vexaro_native_ai_stats now = vexaro_native_ai_counters();
    const vexaro_native_ai_stats& then = level2_counters_at_start;
    std::fprintf(stderr,
                 "VEXARO level 2: the race ended: %llu calls, %llu late brakes, %llu wide, %llu defends, %llu no-lift, "
                 "%llu room\n",
                 static_cast<unsigned long long>(now.handled - then.handled),
                 static_cast<unsigned long long>(now.late_brakes - then.late_brakes),
                 static_cast<unsigned long long>(now.wide - then.wide),
                 static_cast<unsigned long long>(now.defends - then.defends),
                 static_cast<unsigned long long>(now.no_lift - then.no_lift),
                 static_cast<unsigned long long>(now.room - then.room));
}

// Runs on every frame without a VEXARO race, yet the end-of-race work happens once, because both
// flags are cleared here. It also closes a race when VEXARO is switched off halfway.
void host::vexaro_between_races_frame()
{
    race_opinions = vexaro.opinions;
    // A fresh struct drops the level 2 switches that the last race frame copied in.
    driver_effects = vexaro_driver_effects{};
    driver_effects.race_opinion = race_opinions;
    driver_effects.stored_opinion = vexaro.opinions;
    driver_effects.race_frames = vexaro_frames;
    vexaro_set_driver_effects(driver_effects);

    if (level2_counters_taken) {
        level2_counters_taken = false;
        log_level2_counters();
    }
    // Without this flag the opinions would move towards the tempers on every idle frame. The
    // effects above were handed over before the move, so the settled opinions reach the drivers on
    // the next frame.
    if (vexaro_race_running) {
        vexaro_settle_opinions(vexaro.opinions, race_drivers());
        std::fprintf(stderr, "VEXARO: the race ended, the opinions after the move to each temper: %s\n",
                     vexaro_opinions_to_text(vexaro.opinions).c_str());
        context->settings_changed();
    }
    vexaro_race_running = false;
}

void host::vexaro_race_frame()
{
    corvin& b = board();
    const bool level2 = vexaro.level == 2;
    driver_effects = vexaro_driver_effects{};
    if (level2) {
        driver_effects.mistakes = vexaro.mistakes;
        driver_effects.defend = vexaro.defend;
        driver_effects.attack = vexaro.attack;
        driver_effects.give_room = vexaro.give_room;
    }
    // The opinions the drivers race with are kept apart from the stored ones, so a forced hostile
    // driver does not overwrite what is saved. Events below change the stored set, which is read
    // here again on the next frame.
    race_opinions = vexaro_race_start(b, vexaro.opinions, forced_hostile.data());
    driver_effects.race_opinion = race_opinions;
    driver_effects.stored_opinion = vexaro.opinions;
    driver_effects.race_frames = vexaro_frames;
    vexaro_set_driver_effects(driver_effects);

    // The snapshot is taken on the first level 2 frame, which may come in the middle of a race if
    // the level is raised then.
    if (level2 && !level2_counters_taken) {
        level2_counters_at_start = vexaro_native_ai_counters();
        level2_counters_taken = true;
    } else if (!level2 && level2_counters_taken) {
        log_level2_counters();  // the level went back to 1 during the race
        level2_counters_taken = false;
    }

    ++vexaro_frames;
    std::string note;  // a later note replaces an earlier one

    vexaro_pace_effect(pace_state, b, race_opinions);
    for (const vexaro_line_change& change : pace_state.changes) {
        const int d = change.driver;
        // The index is checked before it reaches the arrays, and 0 is not a rival.
        if (d <= 0 || d >= vexaro_drivers)
            continue;
        int32_t& last = last_pace_note_frame[std::size_t(d)];
        if (vexaro_frames - last < pace_note_every)
            continue;
        // A driver noted at frame 3000 is next noted at 4200 at the earliest. The frame is stored
        // even if the note is then replaced or held back by the limit for all notes.
        last = vexaro_frames;
        const bool blocks = change.direction > 0;
        // The level name is left out here because the stored opinion may be friendly while the
        // driver is forced to be hostile.
        if (forced_hostile[std::size_t(d)] && blocks)
            note = driver_display_name(d) + " defends its place";
        else
            note = driver_display_name(d) + " (" + vexaro_level_name(vexaro.opinions[std::size_t(d)]) + ") " +
                   (blocks ? "blocks you" : "gives you room");
    }

    // Events come after the line changes, so an opinion note wins over a blocking note of the same
    // frame.
    for (const vexaro_event& event : vexaro_detect_events(event_tracker, b)) {
        const int d = event.driver;
        if (d <= 0 || d >= vexaro_drivers)
            continue;
        const int32_t before = vexaro.opinions[std::size_t(d)];
        vexaro_apply_event(vexaro.opinions, event);
        const int32_t after = vexaro.opinions[std::size_t(d)];
        std::fprintf(stderr, "VEXARO: driver %d (%s), %s: its opinion is now %d\n", d + 1, driver_log_name(d).c_str(),
                     vexaro_event_name(event.kind), after);
        std::string made = opinion_note(driver_display_name(d), event.kind, before, after);
        // An event too small for a note leaves the earlier note in place.
        if (!made.empty())
            note = std::move(made);
    }

    // A note that comes too soon is dropped, not queued: after one at frame 500, the next can show
    // from 620.
    if (!note.empty() && vexaro_frames - last_note_frame >= note_every && vexaro.notes == 0) {
        last_note_frame = vexaro_frames;
        const std::shared_ptr<gameplay_state> state = state_of(b);
        // The game's own display needs both its state and the standings; otherwise the notice
        // callback takes the note, if one is set.
        if (state && race.race_standings)
            state->hud.show_message(note);
        else if (context->notice)
            context->notice(note);
        std::fprintf(stderr, "VEXARO note: %s\n", note.c_str());
    }
    // Tells vexaro_between_races_frame that there is a race to settle.
    vexaro_race_running = true;
}

}  // namespace game::kv
