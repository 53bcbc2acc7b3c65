#pragma once

// The environment variables the single-cabinet program reads: the table of
// every name, and the one place where each is read. A variable counts as set
// when it exists, also with an empty value, unless its row gives a value
// format. Tests hand in a fixed environment instead of the process's.
//
// | variable             | value                      | effect                                         |
// |----------------------|----------------------------|------------------------------------------------|
// | CV_GAME              | a game key: kv, nbx,       | the game the program runs (default "kv")       |
// |                      | skyrend, bk                |                                                |
// | CV_HIDDEN            | present                    | no dialogs (a line on standard error instead), |
// |                      |                            | hidden window, sound at gain 0, no raise; a    |
// |                      |                            | failed ROM search ends with status 1           |
// | CV_SCRIPT            | file path                  | the timed command script; keeps one cabinet    |
// | CV_ROMS              | folder                     | the ROM folder when --roms is absent           |
// | CV_DATA              | folder                     | the data folder                                |
// | CV_KEEP              | folder                     | the second ROM place (not in portable runs)    |
// | HOME, USERPROFILE    | folder                     | a leading "~" of a folder the user gave        |
// | SteamDeck            | present                    | full screen and 16:10 before settings.ini      |
// | CV_3D                | "cpu", "gpu", other        | the 3D renderer setting: 0, 1, 2 (automatic)   |
// | CV_WINDOW            | "<w>x<h>", or "<w>"        | the window's size at start; a width alone      |
// |                      |                            | keeps the default height, fitted to the display|
// | SDL_GPU_DRIVER       | SDL's driver name          | the GPU renderer's driver (renderer choice)    |
// | SDL_RENDER_DRIVER    | present                    | no GPU renderer attempt (renderer choice)      |
// | CV_NO_GPU_RENDERER   | present                    | no GPU renderer attempt (renderer choice)      |
// | CV_CPU_2D            | present                    | pictures put together on the CPU               |
// | CV_G3_OWN_DEVICE     | present                    | the GPU 3D on a device of its own              |
// | CV_G3_NO_TARGET      | present                    | the GPU 3D draws into its own textures         |
// | CV_G3_NO_VERIFY      | present                    | no GPU 3D pictures checked against the CPU's   |
// | GPU3D_REPEAT         | number >= 1                | repeat count of the GPU 3D                     |
// | CV_GPU3D_CHECK       | number (negative = 0)      | GPU 3D check mode                              |
// | CV_GPU_CHECK         | number N                   | every N-th GPU composition checked             |
// | CV_GPU_CHECK_DUMP    | folder                     | differing GPU and CPU pictures written there   |
// | CV_GPU_MAX, CV_CPU_EDGE | (picture composer)      | read by the picture composer                   |
// | CV_PERF              | present                    | frame-timing statistics                        |
// | CV_TRACE             | file path (once)           | the frame-timings file                         |
// | CV_TEST_LOAD         | "<load>:<delay>"           | a simulated load for tests                     |
// | CV_QUIT_AFTER        | whole number >= 0          | ends the loop after that many passes (the      |
// |                      |                            | multi-cabinet session: game frames, so a run   |
// |                      |                            | paused in its menu does not end)               |
// | CV_SAVE              | present                    | writes the saves at a timed test end           |
// | CV_MENU_KEYS         | comma-separated key names  | scripted menu keys (a word that names no key   |
// |                      |                            | is told at start and skipped)                  |
// | CV_EVENTS_AT         | "<pass>:<event>,..." (once)| scripted test events                           |
// | CV_HZ                | number > 0                 | passes per second of the loop                  |
// | CV_STEP_HZ           | number >= 0                | a fixed game-time step of 1/N s (0: none)      |
// | CV_NO_EVEN_PACE      | present (once)             | no even pacing                                 |
// | CV_SHOT_AT           | whole number >= 0          | a window picture at that pass                  |
// | CV_CAPTURE           | folder (once)              | captured pictures                              |
// | CV_NO_EARLY_FRAME    | present (once)             | no early frame during the present              |
// | CV_NO_GAME_THREAD    | present (once)             | frame jobs run on the main thread              |
// | CV_TEST_FREECAM_PATH | file path                  | the free-camera path script                    |
// | CV_TEST_HOLD_END     | file path                  | the multi-cabinet session's end, its loop over,|
// |                      |                            | says so and waits (at most 10 min) until the   |
// |                      |                            | file exists (tests of a signal in the end)     |
// | CV_RECORD            | folder                     | video and sound recording into that folder     |
// | CV_RECORD_FROM, _TO  | whole non-negative numbers | the game frames to record                      |
// | CV_RECORD_HZ         | whole number, 1..240       | the recording's frame rate (default 60)        |
// | CV_AUTO_PLAY         | "<scenario>[:<seed>[:<frames>]]" | an automatic player drives the run (when |
// |                      |                            | --auto-play is absent)                         |
// | CV_LINK_TRACE        | file path                  | one line per link exchange of a LAN race       |
// |                      |                            | (read when the race is attached)               |
//
// A variable whose value does not have the form its row gives ends the run
// at start with one line and status 2 (`check_values`), also when it is
// read elsewhere (the table there lists those). A variable whose every value
// means something (CV_3D, a flag) is never refused.
//
// The start-up reads its variables through the functions below; the loop,
// the renderer choice and the recorder read theirs through `environment`
// by these same names when they are built.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Where variables come from.
class environment {
public:
    virtual ~environment() = default;
    // The value, or nothing when the variable is not set.
    virtual std::optional<std::string> get(const char* name) const = 0;

    bool has(const char* name) const { return get(name).has_value(); }
    // The value, or an empty text when unset.
    std::string text(const char* name) const { return get(name).value_or(std::string()); }
};

// The process's own environment.
const environment& process_environment();

// A fixed set of variables (tests).
class fixed_environment final : public environment {
public:
    fixed_environment() = default;
    explicit fixed_environment(std::map<std::string, std::string> values) : m_values(std::move(values)) {}
    fixed_environment(std::initializer_list<std::pair<const std::string, std::string>> values) : m_values(values) {}
    std::optional<std::string> get(const char* name) const override;
    void set(const std::string& name, const std::string& value) { m_values[name] = value; }

private:
    std::map<std::string, std::string> m_values;
};

namespace env {

// The variables' names.
namespace var {
inline constexpr const char* game = "CV_GAME";
inline constexpr const char* hidden = "CV_HIDDEN";
inline constexpr const char* script = "CV_SCRIPT";
inline constexpr const char* roms = "CV_ROMS";
inline constexpr const char* data = "CV_DATA";
inline constexpr const char* keep = "CV_KEEP";
inline constexpr const char* home = "HOME";
inline constexpr const char* user_profile = "USERPROFILE";
inline constexpr const char* steam_deck = "SteamDeck";
inline constexpr const char* renderer_3d = "CV_3D";
inline constexpr const char* window = "CV_WINDOW";
inline constexpr const char* gpu_driver = "SDL_GPU_DRIVER";
inline constexpr const char* render_driver = "SDL_RENDER_DRIVER";
inline constexpr const char* no_gpu_renderer = "CV_NO_GPU_RENDERER";
inline constexpr const char* cpu_2d = "CV_CPU_2D";
inline constexpr const char* g3_own_device = "CV_G3_OWN_DEVICE";
inline constexpr const char* g3_no_target = "CV_G3_NO_TARGET";
inline constexpr const char* g3_no_verify = "CV_G3_NO_VERIFY";
inline constexpr const char* gpu3d_repeat = "GPU3D_REPEAT";
inline constexpr const char* gpu3d_check = "CV_GPU3D_CHECK";
inline constexpr const char* gpu_check = "CV_GPU_CHECK";
inline constexpr const char* gpu_check_dump = "CV_GPU_CHECK_DUMP";
inline constexpr const char* gpu_max = "CV_GPU_MAX";
inline constexpr const char* cpu_edge = "CV_CPU_EDGE";
inline constexpr const char* perf = "CV_PERF";
inline constexpr const char* trace = "CV_TRACE";
inline constexpr const char* test_load = "CV_TEST_LOAD";
inline constexpr const char* quit_after = "CV_QUIT_AFTER";
inline constexpr const char* save = "CV_SAVE";
inline constexpr const char* menu_keys = "CV_MENU_KEYS";
inline constexpr const char* events_at = "CV_EVENTS_AT";
inline constexpr const char* hz = "CV_HZ";
inline constexpr const char* step_hz = "CV_STEP_HZ";
inline constexpr const char* no_even_pace = "CV_NO_EVEN_PACE";
inline constexpr const char* shot_at = "CV_SHOT_AT";
inline constexpr const char* capture = "CV_CAPTURE";
inline constexpr const char* no_early_frame = "CV_NO_EARLY_FRAME";
inline constexpr const char* no_game_thread = "CV_NO_GAME_THREAD";
inline constexpr const char* freecam_path = "CV_TEST_FREECAM_PATH";
inline constexpr const char* test_hold_end = "CV_TEST_HOLD_END";
inline constexpr const char* record = "CV_RECORD";
inline constexpr const char* record_from = "CV_RECORD_FROM";
inline constexpr const char* record_to = "CV_RECORD_TO";
inline constexpr const char* record_hz = "CV_RECORD_HZ";
inline constexpr const char* auto_play = "CV_AUTO_PLAY";
inline constexpr const char* link_trace = "CV_LINK_TRACE";
}  // namespace var

// The start-up's readings, one function per variable.

// The key of the game to run: CV_GAME when set and not empty, else "kv".
std::string game_choice(const environment& e);

bool hidden(const environment& e);
// Set, also empty: the script path (the run stays on one cabinet).
std::optional<std::string> script_path(const environment& e);
// Set, also empty (the game's plain scenario): the automatic player's request.
std::optional<std::string> auto_play_request(const environment& e);
// Non-empty value only.
std::string rom_folder(const environment& e);
std::optional<std::string> data_folder(const environment& e);
std::optional<std::string> keep_folder(const environment& e);
// HOME when set and not empty, else USERPROFILE when set and not empty.
std::optional<std::string> home_folder(const environment& e);
bool steam_deck_present(const environment& e);
// 0 CPU, 1 GPU, 2 automatic; nothing when unset.
std::optional<int> renderer_3d_choice(const environment& e);
// CV_WINDOW: "<w>x<h>" gives both numbers, "<w>" the width alone (height
// 0); nothing when unset or of another form.
struct window_request {
    int width = 0;
    int height = 0;  // 0: not given
};
std::optional<window_request> window_size(const environment& e);
bool perf(const environment& e);
// The number of passes, 0 included (the run ends before its first pass);
// -1 when unset (or, unchecked, not a number).
int64_t quit_after_passes(const environment& e);
bool save_at_timed_end(const environment& e);
// The list with "," appended, split at each ","; empty pieces dropped.
std::vector<std::string> menu_keys_list(const environment& e);
std::optional<std::string> freecam_path_file(const environment& e);
std::optional<std::string> trace_file(const environment& e);
// "<load>:<delay>", both numbers; nothing otherwise.
std::optional<std::pair<double, double>> test_load_figures(const environment& e);

// Checks, once at start, the value of every variable the program reads
// (here or anywhere else: CV_, KV_, BK_ and REC_ variables of the board,
// the games and the host) whose value has a form: numbers, pairs of
// numbers, hexadecimal values. Each bad value adds one line to
// `messages`, e.g. `CV_QUIT_AFTER: "abc" is not a whole number from 0 up`,
// and the answer is false; the program then ends with status 2, as for a
// bad command-line option. A range a line names is exactly the range the
// check takes. Flags (any value), switches whose every value means
// something, paths and names pass; the recording switches
// (`record_switches`) and the event script are checked by their own
// readers. A CV_MENU_KEYS word that names no key adds its line but is no
// refusal: the loop skips it.
bool check_values(const environment& e, std::string& messages);

// The recording switches, checked at start.
struct record_request {
    bool requested = false;  // CV_RECORD is set
    std::string folder;
    uint64_t first_frame = 0;
    uint64_t last_frame = INT64_MAX;
    int frames_per_second = 60;
};
// Fills `out`; false with the lines to print in `messages` when a value is
// refused (the program then ends with status 1); `out.requested` tells
// whether CV_RECORD is set either way. CV_RECORD_HZ is checked whether or
// not CV_RECORD is set.
bool record_switches(const environment& e, record_request& out, std::string& messages);

}  // namespace env
