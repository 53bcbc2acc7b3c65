#pragma once

// The command script: a text file of input commands for unattended runs and
// picture captures, read once at start into one frame per machine frame
// (port bits to press, bytes to poke into the board's RAM before the frame),
// and the timed commands of the free-camera path.
//
// Script lines (the first word decides; "#" starts a comment):
//   wait N          N frames with the held bits
//   hold P M        hold bits M (hex) of port P (mod 3) from now on
//   release P       release port P (mod 3)
//   press P M N     N frames with bits M of port P on top of the held ones,
//                   then 8 frames without them
//   pokenv A V      before the next frame, byte V at offset A (low 16 bits)
//                   of the RAM at 0x400000 (both hex)
//   poke A V        the same at work-RAM address A (0x500000 up; both hex)
//   rec / stop      mark the frame range the shell's capture saves
// A word the game knows (its own input scripts) adds the game's frames.

#include "core/common/text_file.h"
#include "host/media/camera_path/camera_script.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class corvin;

struct script_poke {
    uint32_t address = 0;  // an offset (low 16 bits) for the RAM at 0x400000, else a work-RAM address
    uint8_t value = 0;
};

struct script_frame {
    std::array<uint8_t, 3> ports{};  // bits to press, set = pressed
    std::vector<script_poke> nv_pokes;
    std::vector<script_poke> ram_pokes;
};

// The whole script and where play has got to in it.
struct command_script {
    static constexpr std::size_t unset = SIZE_MAX;
    // A script holds at most this many frames (about 4.8 hours of play), so
    // that a mistyped count cannot exhaust memory.
    static constexpr std::size_t max_frames = 1'000'000;
    // A script file: a line per command, a million frames' worth and more
    // fit; a line is a command or a comment.
    static constexpr text_limits file_limits{16u << 20, 4096};

    std::vector<script_frame> frames;
    std::size_t cursor = 0;  // the next frame to apply
    std::size_t record_start = unset;
    std::size_t record_stop = unset;
};

// The state of a script being read: the held port bits and the pokes that
// the next appended frame receives.
class script_builder {
public:
    explicit script_builder(command_script& script) : m_script(script) {}

    // Appends `count` frames pressing the held bits OR `extra`; the pending
    // pokes go into the first of them (with a count of 0 they stay pending).
    // Frames past `command_script::max_frames` are dropped with one message.
    void add_script_frames(std::size_t count, std::array<uint8_t, 3> extra = {});

    std::array<uint8_t, 3> held{};
    std::vector<script_poke> nv_pokes;
    std::vector<script_poke> ram_pokes;

private:
    command_script& m_script;
    bool m_warned = false;
};

// Reads the script at `path` into `script` (appending), offering unknown
// words to the game `game` (its registry key), and prints
// "script: <frames> frames, recording <start>-<stop>". A missing file adds
// nothing and prints nothing. Anything else that is not a regular file
// within `command_script::file_limits` (a pipe, a device, a file too large
// or with too long a line) adds nothing and answers false after the line
// "script: <path> <why>".
bool read_script_file(command_script& script, const char* path, std::string_view game);

// Applies the next script frame, when one is left: ORs its bits into the
// working ports (set = pressed) and writes its pokes into the board's RAM.
void apply_script_frame(command_script& script, corvin& board, std::array<uint8_t, 3>& ports);

// Runs, in file order and once each, every timed command whose time is at
// most `t`: the free camera on or off, pause, unpause, or the end of the run
// (`running` cleared).
void run_timed_actions(double t, std::vector<camera_script_command>& commands, corvin& board, bool& paused,
                       bool& running);
