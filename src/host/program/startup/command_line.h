#pragma once

// The command line: modes (two cabinets, a course set, an input replay, the
// interpreter, a code map) and a few display values that win over
// settings.ini. The arguments are read in order, then the checks run; a
// failed check prints its lines on standard error and ends the program
// (status 2 for every mistake on the command line), before anything is
// created on disk.

#include "host/games/game_host/cabinet_layout.h"
#include "host/input/input_replay/recording.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class environment;

struct command_options {
    int scale_option = 0;  // 0: not given
    bool two_cabinets = false;
    bool layout_given = false;
    cabinet_layout layout = cabinet_layout::side_by_side;
    int link_player = 0;  // 0: none
    int link_port = 19792;
    bool link_port_given = false;
    std::string roms;  // empty: not given
    std::string pack;
    std::string build_pack_set;
    std::string build_pack_source;
    bool interp = false;
    std::string recompiler_map;
    bool arcade = false;
    bool preview_credits = false;
    std::string replay_inputs;  // --preview-credits fills it after the checks
    std::string record_inputs;
    long replay_until = -1;
    // --auto-play (or CV_AUTO_PLAY): "<scenario>[:<seed>[:<frames>]]".
    bool auto_play_given = false;
    std::string auto_play;
    int aspect_option = -1;      // -1: not given; else an index of picture_shapes
    int fullscreen_option = -1;  // -1: not given, 1 --fullscreen, 0 --window
    bool bare_folder = false;
    std::string data_folder;  // the bare folder, when one was given

    bool operator==(const command_options&) const = default;
};

// The picture shapes: the `picture_shape` setting's values and --aspect's.
struct picture_shape_entry {
    const char* name;
    float aspect;  // 0: fit the window
};
inline constexpr picture_shape_entry picture_shapes[6] = {
    {"auto", 0.0f},           {"4:3", 4.0f / 3.0f},    {"16:10", 1.6f},
    {"16:9", 16.0f / 9.0f},   {"21:9", 64.0f / 27.0f}, {"32:9", 32.0f / 9.0f},
};
// The board's aspect for a shape: 16/9 for "auto" and anything out of range.
float shape_aspect(int shape);

// What the checks need to know of the game and the program.
struct command_context {
    std::string_view game_key;
    bool offers_local_multiplayer = false;
    const environment* env = nullptr;
    // The recording --preview-credits replays.
    std::function<std::string()> credits_recording;
    // Shows a replay error of --preview-credits as a dialog (title, text).
    std::function<void(const std::string&)> show_replay_error;
    bool offers_lan_play = false;  // the game races over the LAN (--link-player)
};

// The outcome: go on (status < 0) or end with `status`; `messages` holds
// the lines for standard error either way.
struct command_line_result {
    int status = -1;
    bool help = false;  // --help: print the usage and end with 0
    command_options options;
    bool two_cabinet_mode = false;
    input_replay::recording recording;  // the replay, cut to --replay-until
    std::string messages;
};

// Reads the arguments (args[0] is the program name), then runs the checks.
command_line_result read_command_line(const std::vector<std::string>& args, const command_context& context);

// The folder the arguments name (the last one), without the checks; empty
// when none is named or an argument is refused.
std::string folder_argument(const std::vector<std::string>& args);

// Whether a recording is replayed (after the checks: --preview-credits
// has named its recording).
inline bool replaying(const command_options& o) { return !o.replay_inputs.empty(); }

// The program's usage text for --help.
const char* usage_text();
