// Once a frame, before the board runs it, the host keeps its bookkeeping in
// step with the running game: the race options go into the game's state, a
// waiting car change is applied, time-trial best times are kept, VEXARO
// follows the race, a finished championship race is counted and the next
// one started, and the two host-only buttons (camera and look back) are
// taken out of the cabinet bytes before the game sees them.

#include "host/games/kartova_host/racing_host.h"

#include "core/board/corvin.h"
#include "core/game_api/records.h"
#include "game/kartova/controls/race_controls.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/race/cup_watch.h"

#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

constexpr uint32_t course_number_address = 0x501940;  // byte: the course being raced
constexpr uint32_t direction_address = 0x502294;      // byte: 0 normal
constexpr uint32_t weather_address = 0x502296;        // byte: 1 rain

constexpr uint8_t start_bit = 0x10;   // input byte 0
constexpr uint8_t camera_bit = 0x40;  // input bytes 1 and 2: host-only
constexpr uint8_t look_back_bit = 0x80;
constexpr uint64_t autostart_after_frames = 240;
constexpr int autostart_press_frames = 8;
constexpr int course_stage = 1;
constexpr int link_mode3 = 3;

int camera_presses_from_environment()
{
    const char* text = std::getenv("KV_TEST_CAMERA_PRESSES");
    return text ? std::atoi(text) : 0;
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// Carries its own leading space, so it joins straight onto a number: 1 gives "1 point", 0 gives "0
// points".
const char* point_word(int points) { return points == 1 ? " point" : " points"; }

}  // namespace

// Schedules each press as a four-frame hold, 40 frames apart, counted from the race's first frame:
// press 0 covers frames 30 to 33, press 1 frames 70 to 73. The caller owns the counter and must
// call once a frame; outside scene_race it returns to 0, so the schedule starts afresh with the
// next race.
bool scripted_camera_press(int presses, int& race_frames_counter, uint8_t scene)
{
    if (presses <= 0)
        return false;
    race_frames_counter = scene == scene_race ? race_frames_counter + 1 : 0;
    for (int k = 0; k < presses; ++k)
        if (race_frames_counter > 29 + 40 * k && race_frames_counter <= 33 + 40 * k)
            return true;
    return false;
}

// Input bits are active low here: clearing one presses the button, setting one releases it. The
// bookkeeping comes first, because a result counted in track_race can arm the autostart tested
// below, and the input edits must be done before the board runs the frame.
void host::before_machine_frame()
{
    track_race();
    if (context) {
        corvin& b = board();
        const bool standalone = context->link_role == 0;

        // One-shot: the armed flag is dropped as the press starts. The frame test is strict, so
        // the earliest start is at a board frame count of 241, and only in a solo game under the
        // PC play style.
        if (race.course_autostart_armed && pc_play_style() && standalone && in_scene_3_or_7(b) &&
            b.frame_count > autostart_after_frames) {
            race.course_autostart_armed = false;
            start_press_frames = autostart_press_frames;
            context->settings_changed();
        }
        // Manual gears: the game takes them when Start is held as the
        // course is confirmed.
        if (race.manual && standalone && course_request.stage == course_stage && course_request.accelerator != -1)
            b.inputs[0] &= uint8_t(~start_bit);
        // An autostart begun above takes effect in this same frame, so a count of 8 holds Start
        // now and for the next seven frames.
        if (start_press_frames > 0) {
            b.inputs[0] &= uint8_t(~start_bit);
            --start_press_frames;
        }

        // Camera and look back are the host's: the game never sees them.
        const uint8_t kept1 = b.inputs[1], kept2 = b.inputs[2];
        b.inputs[1] |= camera_bit | look_back_bit;
        b.inputs[2] |= camera_bit | look_back_bit;
        // Read from the copies, since the live bytes now show both buttons as released. Either
        // player's port works the two buttons.
        bool camera = (kept1 & camera_bit) == 0 || (kept2 & camera_bit) == 0;
        const bool look_back = (kept1 & look_back_bit) == 0 || (kept2 & look_back_bit) == 0;

        static const int scripted_presses = camera_presses_from_environment();
        if (scripted_camera_press(scripted_presses, scripted_race_frames, b.scene_byte()))
            camera = true;
        const uint8_t scene = b.scene_byte();
        b.look_back = look_back && (scene == scene_grid || scene == scene_race) && context->link_role != link_mode3;
        cycle_view_button(view_pulse, b, camera);
    }
    keep_race_snapshot();
}

// A running cup's own driver count comes first, whatever the menu says. The player's chosen number
// counts only when the board has the extended program; otherwise the default applies.
int host::race_drivers() const
{
    if (cup_next_course())
        return running_cup.drivers;
    if (context && has_extended_program(board()))
        return race.cars_in_race;
    return default_cars_in_race;
}

void host::track_race()
{
    if (race.car_change_waiting)
        apply_car_choice(false);  // waits itself while a race is prepared or run
    if (!context)
        return;
    corvin& b = board();
    const bool cup_race_next = cup_next_course().has_value();
    const bool extended = has_extended_program(b);

    set_race_clock_and_laps(b, race.race_clock, race.race_laps);
    set_cars_in_race(b, race_drivers());
    // Groups as (time_trial && !cup_race_next) ? extended : false, so a time trial needs the
    // extended program and gives way to a cup race.
    set_time_trial(b, race.time_trial && !cup_race_next ? extended : false);

    const std::shared_ptr<gameplay_state> state = state_of(b);
    if (state)
        track_best_times(state.get());

    if (vexaro.level == 2)
        vexaro_enable_native_ai(b, true);
    note_driver_names();

    if (state) {
        race_hud& hud = state->hud;
        hud.standings_on = race.race_standings;
        hud.marks_on = vexaro.on && vexaro.notes != 2;
        hud.opinions = vexaro.opinions;
        if (hud.names != race.driver_names)
            hud.names = race.driver_names;
    }

    // Linked cabinets stop here. The race frame count, VEXARO's frame work and the cup results
    // belong to solo play, while the options and HUD values above are set for both.
    if (context->link_role != 0)
        return;
    const uint8_t scene = b.scene_byte();
    if (scene == scene_race) {
        ++race_frames;
    } else {
        race_frames = 0;
        if (scene == scene_grid)
            vexaro_grid_reset();
    }
    vexaro_frame_work();
    count_race_result();
}

// Works in two phases. On the grid it builds a key for the race conditions and looks up the stored
// times; afterwards it compares the HUD's live times with them under that key. An empty key means
// no trial is being tracked, and -1 frames means no time is stored.
void host::track_best_times(gameplay_state* state)
{
    corvin& b = board();
    const uint8_t scene = b.scene_byte();
    const bool running = state->time_trial_active != 0;
    const std::string laps = std::to_string(race.race_laps);

    if (scene == scene_grid) {
        if (!running) {
            time_trial_key.clear();
            return;
        }
        if (!best_times_loaded) {
            // The result of the load decides whether the file may be written later; when it is
            // false, new times stay in memory.
            best_times_writable = read_best_times(best_times_path(context->data_folder), best_times);
            best_times_loaded = true;
        }
        // A number past the end of the active list still gets a usable name: 12 in an eight-course
        // list becomes "COURSE 12".
        const uint8_t number = b.read8(course_number_address);
        const std::string course =
            number < active_courses.size() ? active_courses[number] : "COURSE " + std::to_string(number);
        // Times compare only under equal pack, course, direction, weather and car. The lap count
        // is not part of the key: the "lap" entry is shared by races of any length, while the race
        // entry puts the count in front, as in "race 3 " plus the key.
        const std::string key = course_pack + "|" + course + "|" +
                                (b.read8(direction_address) != 0 ? "reverse" : "normal") + "|" +
                                (b.read8(weather_address) == 1 ? "rain" : "dry") + "|" +
                                (race.car.empty() ? std::string("F-1") : race.car);
        if (key != time_trial_key) {
            time_trial_key = key;
            const auto lap = best_times.find("lap " + key);
            const auto whole = best_times.find("race " + laps + " " + key);
            best_lap_frames = lap == best_times.end() ? -1 : lap->second;
            best_race_frames = whole == best_times.end() ? -1 : whole->second;
            std::fprintf(stderr, "time trial: %s, best lap %d frames, best race of %d laps %d frames\n", key.c_str(),
                         best_lap_frames, race.race_laps, best_race_frames);
        }
        state->hud.stored_best_lap = best_lap_frames;
        state->hud.stored_best_race = best_race_frames;
        return;
    }

    if (running && !time_trial_key.empty()) {
        const int32_t lap = state->hud.race_best_lap;
        const int32_t whole = state->hud.race_end_frames;
        bool changed = false;
        // Zero and below are not times. With 2000 stored, 1950 replaces it and an equal 2000 does
        // not; with -1 stored, the first positive time is taken.
        if (lap > 0 && (lap < best_lap_frames || best_lap_frames < 0)) {
            best_lap_frames = lap;
            best_times["lap " + time_trial_key] = lap;
            changed = true;
        }
        if (whole > 0 && (whole < best_race_frames || best_race_frames < 0)) {
            best_race_frames = whole;
            best_times["race " + laps + " " + time_trial_key] = whole;
            changed = true;
        }
        if (changed && best_times_writable)
            write_best_times(best_times_path(context->data_folder), best_times);
    } else if (!running && scene != scene_race && scene != scene_finished) {
        // The key outlives the race and finished scenes and is cleared elsewhere once the trial is
        // off.
        time_trial_key.clear();
    }
}

void host::count_race_result()
{
    corvin& b = board();
    const std::optional<race_result> result = read_race_result(previous_scene, b);
    if (!result)
        return;
    // Must be taken before the result is added, because the messages name the course just raced
    // and adding the result moves the cup on.
    const std::optional<std::string> course = cup_next_course();
    if (!course)
        return;
    const std::optional<cup_courses> definition = running_cup_definition();
    const std::vector<standing> before = running_cup.standings();
    running_cup.add_race_result(*result);

    const int done = running_cup.races;
    const int total = int(definition->courses.size());
    const bool remaining = done < total;
    // 0 stands for not finishing. Places count from 1 but points_for_place counts from 0, so
    // second place asks for index 1.
    const int place = running_cup.places.back();
    std::string outcome = "did not finish, 0 points";
    if (place != 0) {
        const int points = points_for_place(place - 1);
        outcome = ordinal_text(place) + " place, " + std::to_string(points) + point_word(points);
    }
    const int total_points = running_cup.points[0];
    const std::string text = definition->name + ", race " + std::to_string(done) + " of " + std::to_string(total) +
                             " (" + *course + "): " + outcome + ". " +
                             (remaining ? "You are " : "The cup is complete: you are ") +
                             ordinal_text(running_cup.player_place()) + " with " + std::to_string(total_points) +
                             point_word(total_points) + "." + (remaining ? " The next race starts by itself." : "");
    std::fprintf(stderr, "championship: %s%s%s\n", text.c_str(),
                 result->finished ? "" : " (the time ended before the finish)",
                 running_cup.is_rain_race(done - 1) ? " (a race in the rain)" : " (a race on a dry road)");
    if (context->notice)
        context->notice(text);

    const std::shared_ptr<gameplay_state> state = state_of(b);
    const std::array<std::string, 40> names = standings_short_names(b, race.driver_names);
    const std::vector<standing> after = running_cup.standings();
    if (state) {
        // Automated runs must not wait for a Start press.
        const bool press_start = std::getenv("KV_TEST_AUTOPILOT") == nullptr;
        const cup_table table = cup_table_lines(definition->name, done, total, before, after, names,
                                                vexaro.on ? &vexaro.opinions : nullptr, press_start);
        for (const std::string& line : table.lines)
            std::fprintf(stderr, "cup table: %s\n", line.c_str());
        state->cup_watch.hold = press_start;
        show_results_text(state->cup_watch, table.lines, table.player_line);
    }

    const int cup_place = running_cup.player_place();
    // The podium needs a completed cup, a finish in its last race and a place in the top three. A
    // player who is third overall but runs out of time in the last race gets no podium.
    if (!remaining && result->finished && cup_place >= 1 && cup_place <= 3) {
        static const char* const titles[] = {"  CHAMPION", "  2ND PLACE", "  3RD PLACE"};
        static const char* const ranks[] = {"1ST", "2ND", "3RD"};
        std::vector<std::string> lines{upper(definition->name) + titles[cup_place - 1], ""};
        // Fewer than three standings give fewer lines. A leader named ABC with 30 points reads
        // "1ST  ABC   30 PTS"; snprintf cuts a line after 47 characters.
        for (std::size_t i = 0; i < after.size() && i < 3; ++i) {
            char line[48];
            std::snprintf(line, sizeof line, "%s  %-3s  %3d PTS", ranks[i], names[after[i].driver].c_str(),
                          after[i].points);
            lines.emplace_back(line);
        }
        for (const std::string& line : lines)
            std::fprintf(stderr, "cup podium: %s\n", line.c_str());
        if (state)
            show_podium_text(state->cup_watch, lines);
    }

    update_course_request();
    context->settings_changed();
    // before_machine_frame uses this up with a Start press once the game is in scene 3 or 7, so
    // the next cup race begins without the player.
    if (remaining)
        race.course_autostart_armed = true;
}

}  // namespace game::kv
