#pragma once

// Kartova's game host: everything the front end does not know about the
// racing game. One object per cabinet, made by `make_host` and bound to its
// board by `start`. It keeps the game's picture-quality and race options
// (saved in settings.ini), the course lists of the active course set, the
// machine settings waiting to go into the game's EEPROM image, the settings
// linked cabinets and LAN rooms must share, the championship and VEXARO
// settings, and the game's controls description.
//
// The members are plain records, grouped by use, so that the host's pages
// and tests can reach them; the operations live in files by concern:
//   racing_host.cpp      making, binding, boot, frame and input operations
//   kv_controls.cpp      the controls description and two-cabinet record
//   machine_settings_host.cpp  pending EEPROM changes, shared race settings, LAN
//   settings_keys.cpp    the keys of settings.ini, automatic driver names
//   course_packs.cpp     course packs and the course directory
//   course_request.cpp   the course asked for, the car choice, the running cup
//   quality_rows.cpp     the Display quality page
//   game_rows.cpp        the Game page rows and the drivers' names
//   championship_page.cpp  the Championship page and the saved cups
//   vexaro_page.cpp      the VEXARO page
//   race_snapshot.cpp    the countdown snapshot and quick restart
//   race_tracking.cpp    the per-frame bookkeeping: options, best times,
//                        results and the championship, host-only buttons
//   vexaro_race.cpp      VEXARO during races
//   local_link.*         the local cabinet link

#include "game/kartova/controls/digital_wheel.h"
#include "game/kartova/controls/race_controls.h"
#include "game/kartova/pilot/pilot.h"
#include "game/kartova/race/championship.h"
#include "game/kartova/vexaro/vexaro_native.h"
#include "game/kartova/vexaro/vexaro_temper.h"
#include "game/kartova/vexaro/vexaro_watch.h"
#include "host/games/kartova_host/best_times.h"
#include "host/games/game_host/game_host.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace game::kv {

class gameplay_state;

// The controls description of the racing game and its two-cabinet record.
const control_layout& racing_controls();
const local_multiplayer_info& racing_local_multiplayer();

// The arcade's own three courses, the first entries of every course
// directory.
inline const std::array<const char*, 3> arcade_course_names{"PINEHOLT", "TIDESPAN", "HILLKEEP"};

inline constexpr int free_play_coin_setting = 26;
inline constexpr int default_race_laps = 5;
inline constexpr int default_cars_in_race = 16;
inline constexpr int saved_cup_places = 5;

// The four picture choices that belong to the game.
struct display_quality {
    bool extended_draw_distance = true;  // draw_distance: scenery and cars past the arcade's limits
    bool lod = false;                    // the arcade's simpler distant models
    bool rival_paint = false;            // rival_cars: rivals painted onto the player car's models
    // Ray tracing as chosen in settings.ini or the menu. Until a choice is
    // made the board's own switches decide (and `raytracing_on` only shows
    // what they answered at start); an unchosen value is never saved.
    bool raytracing_chosen = false;
    bool raytracing_on = false;
    bool raytracing_half = false;
};

// The race the player asks for, kept in settings.ini.
struct race_options {
    std::string course;        // empty: ask on the course screen
    int course_direction = -1;  // 0 normal, 1 reverse, -1 ask
    int course_weather = -1;    // 0 dry, 1 rain, -1 ask
    bool course_autostart_stored = false;  // written as course_autostart = 1 for the next run
    bool course_autostart_armed = false;   // this run goes straight into the course
    std::string car;     // an extra car's name; empty: the arcade car
    int other_cars = 0;  // 0 the arcade cars, 1 mixed, 2 all like yours
    bool manual = false;  // transmission
    int race_clock = 0;   // 0 the clock for your car, 1 arcade, 2 off
    int race_laps = default_race_laps;
    int cars_in_race = default_cars_in_race;
    bool time_trial = false;
    bool race_standings = true;
    std::vector<std::string> driver_names;  // the rivals, drivers 1 and up
    bool car_change_waiting = false;        // the car choice waits for the next race
};

struct vexaro_settings {
    bool on = false;
    int level = 2;
    bool mistakes = true;
    bool defend = true;
    bool attack = true;
    bool give_room = true;
    int notes = 0;  // 0 notes and marks, 1 marks, 2 off
    vexaro_opinions opinions{};
};

// The game's operator settings as the menu sees them: what the EEPROM held
// when the Game page read it, and the value chosen since (-1: unreadable).
struct machine_settings_cache {
    bool language_filled = false;
    int language = -1;  // 0 Japanese, 1 English
    int pending_language = -1;
    bool settings_filled = false;
    std::array<int, 4> settings{-1, -1, -1, -1};  // car colour, race type, course select, difficulty
    std::array<int, 4> pending{-1, -1, -1, -1};
};

// One entry of the Course row: a course and the set it comes from.
struct course_choice {
    std::string course;
    std::string course_set;
};

// 1st, 2nd, 3rd, 4th ... 11th, 12th, 13th ... 21st.
std::string ordinal_text(int n);

// Automated runs press the camera key `presses` times in a race: in race
// frames 30-33, 70-73, ... `race_frames` counts the consecutive frames of
// the race scene.
bool scripted_camera_press(int presses, int& race_frames, uint8_t scene);

// The note a change of a rival's opinion makes for the player, or "" when
// the change is too small to mention.
std::string opinion_note(const std::string& name, int32_t event_kind, int32_t before, int32_t after);

class host : public game_host {
public:
    host();
    ~host() override;

    // The game_host operations this game answers.
    const game::profile* profile() const override;
    const control_layout& controls() const override;
    bool load_course_pack(const std::string& data_folder, const std::string& set_key, corvin::regions& out,
                          std::string& error) override;
    int analog_from_buttons(corvin& board, int channel, uint8_t low_down, uint8_t high_down, uint8_t rest,
                            bool standard_curve) override;
    std::vector<std::string> course_names(const corvin::regions& regions) override;
    void set_course_sets(const std::string& active_key, const std::vector<course_set>& sets) override;
    std::string code_map_path(const corvin::regions& regions) override;
    int analog_override(corvin& board, int channel) override;
    void read_settings(const std::map<std::string, std::string>& keys) override;
    void write_settings(std::FILE* file) override;
    std::map<std::string, std::string> display_quality_settings() const override;
    void start(game_host_context* context) override;
    bool after_boot() override;
    const char* picture_shape_help() const override;
    bool has_play_style() const override;
    void apply_machine_settings() override;
    std::vector<menu_item> display_quality_menu_items() override;
    bool sync_shared_settings(corvin& source) override;
    int apply_pending_settings() override;
    void before_machine_frame() override;
    void frame_step_begin() override;
    bool view_hold_restarts() const override;
    bool at_join_point() const override;
    const local_multiplayer_info* local_multiplayer() const override;
    std::unique_ptr<local_cabinet_link> make_local_link(corvin* first, corvin* second, corvin* monitor) override;
    std::unique_ptr<local_cabinet_link> make_local_link_group(std::span<corvin* const> players,
                                                              corvin* monitor) override;
    cabinet_status link_status(corvin& board) const override;
    bool supports_lan() const override;
    ::lan_config lan_config() const override;
    link_page_filter lan_link_page_filter() const override;
    std::vector<uint8_t> lan_shared_settings() const override;
    bool apply_lan_shared_settings(const std::vector<uint8_t>& bytes) override;
    std::vector<menu_item> game_menu_items() override;
    std::vector<menu_item> player_menu_items() override;
    std::vector<menu_item> shared_menu_items() override;
    bool quick_restart() override;

    // Shared with the host's own pages.
    // Works out the course the course screen is answered with.
    void update_course_request();
    // Hands the car choice to the running game now, or marks it to wait for
    // the next race (with a notice when `notify`).
    void apply_car_choice(bool notify);
    // 1 + the chosen car's place among the extra cars; 0 for the arcade car.
    int chosen_car_index() const;
    std::optional<cup_courses> running_cup_definition() const;
    // The next course of a cup under way; none when no cup runs.
    std::optional<std::string> cup_next_course() const;
    // Once a frame from race tracking: fills `driver_names` from the game's
    // ranking table until it names the rivals.
    void note_driver_names();
    // Forgets the quick-restart snapshot and its game-state copy.
    void drop_race_snapshot();
    // Once a frame, before the board's frame: the bookkeeping of the race.
    void track_race();
    // Once a frame, last: takes the snapshot on the first countdown frame
    // of a solo race, keeps it through the race, drops it elsewhere.
    void keep_race_snapshot();

    // The Game page: `shared` adds the rows every cabinet shares, `player`
    // the rows of one player.
    std::vector<menu_item> build_game_menu_items(bool shared, bool player);
    // The courses of the active set, then those only other sets have.
    std::vector<course_choice> course_choices() const;
    // The name a log line or a page gives driver `driver` (0 the player).
    std::string driver_log_name(int driver) const;
    // The name the race shows for the driver, else its log name.
    std::string driver_display_name(int driver) const;

    // The Championship page and its actions.
    menu_page championship_page();
    void add_saved_cups(menu_page& page, const std::vector<cup_courses>& available);
    menu_page delete_saved_cup_page();
    void start_cup(const std::vector<cup_courses>& available, int index);
    void save_and_stop_cup(int place);
    void resume_saved_cup(int place, bool resumable);
    void stop_cup();
    void delete_saved_cup(int place);

    menu_page vexaro_page();

    game_host_context* context = nullptr;

    display_quality quality;
    race_options race;

    // Course lists of the active set.
    std::vector<std::string> active_courses;
    int directory_courses = 0;  // entries of the program image's course directory
    std::vector<std::string> extra_cars;
    std::string course_pack;  // the active course-set key
    std::vector<course_set> course_sets;
    std::string course_set_asked;  // empty: no switch asked for

    // The course request and the course screen's answer to it.
    course_select_steering course_request;

    cup running_cup;
    std::array<cup, saved_cup_places> saved_cups{};
    bool cup_race_requested = false;
    int chosen_cup = 0;           // the Championship page's Cup row
    bool random_weather = true;   // the next cup decides rain race by race

    vexaro_settings vexaro;

    // Cup and opinions lines of settings.ini that could not be read, by key,
    // with their values as written: each is written back unchanged, so that
    // saving never loses it, until the host has a value of its own there.
    std::map<std::string, std::string> unread_lines;

    // Machine settings.
    int arcade_coins = -1;  // the Arcade play style's coin setting; -1 none remembered
    machine_settings_cache machine;
    bool slave_default_pending = false;

    // The wheel driven by buttons.
    digital_wheel_state wheel;
    uint64_t wheel_frame = 0;
    bool wheel_frame_seen = false;

    // The autopilot of automated runs (KV_TEST_AUTOPILOT): it drives the
    // race after its first 30 frames.
    bool autopilot_on = false;
    pilot autopilot;
    pilot_override autopilot_channels;

    // Race tracking.
    std::string time_trial_key;  // the time-trial race under way; empty: none
    int32_t best_lap_frames = -1;
    int32_t best_race_frames = -1;
    best_times_map best_times;
    bool best_times_loaded = false;
    // False when time_trial.txt is there but could not be read: the table
    // of this run is kept in memory only, and the file stays as it is.
    bool best_times_writable = true;
    int start_press_frames = 0;  // frames left of an automatic Start press
    int race_frames = 0;         // consecutive frames of the race scene
    // The automated camera presses' own count of race frames; each cabinet
    // keeps its own, as the cabinets of one session race apart.
    int scripted_race_frames = 0;
    uint8_t previous_scene = 0;  // the race-result reader's
    view_button_pulse view_pulse;

    // VEXARO during races.
    vexaro_opinions race_opinions{};
    std::array<uint8_t, vexaro_drivers> forced_hostile{};
    vexaro_driver_effects driver_effects;
    vexaro_contact_tracker event_tracker;
    vexaro_pace_state pace_state;
    bool level2_counters_taken = false;
    vexaro_native_ai_stats level2_counters_at_start;
    bool vexaro_race_running = false;
    bool your_car_speed_logged = false;
    int32_t vexaro_frames = 0;
    int32_t last_note_frame = 0;
    std::array<int32_t, vexaro_drivers> last_pace_note_frame{};

    // The quick restart's snapshot of the race.
    std::unique_ptr<corvin::state> race_snapshot;
    std::unique_ptr<gameplay_state> state_copy;

private:
    corvin& board() const { return *context->board; }
    bool pc_play_style() const { return context->play_style && *context->play_style == 1; }
    void apply_quality_to_board();
    void apply_raytracing_to_board();
    // The game is ready, out of its test menu, and prepares or runs a race:
    // it keeps the cars it loaded until the next one.
    bool race_holds_the_cars() const;
    void track_best_times(gameplay_state* state);
    void count_race_result();
    // VEXARO: the grid's resets, then every frame one of a race frame, a
    // frame that only scales the rivals' speed, or a frame between races.
    void vexaro_grid_reset();
    void vexaro_frame_work();
    void vexaro_race_frame();
    void vexaro_speed_ratio_frame(float factor);
    void vexaro_between_races_frame();
    void log_level2_counters();
    int race_drivers() const;
    // The common core of apply_machine_settings and apply_pending_settings:
    // true when anything was written.
    bool write_pending_machine_settings();
};

std::unique_ptr<game_host> make_host();

}  // namespace game::kv
