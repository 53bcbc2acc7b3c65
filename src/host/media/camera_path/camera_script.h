#pragma once

// A free-camera path script: camera keys (a pose at a time) and timed
// commands, in the units of the script clock (the frame loop's passes).
//
// One statement a line; "#" starts a comment; words are separated by blanks.
//   notoast                          accepted, no effect
//   at TIME on|off|pause|unpause|quit
//   key TIME pos X Y Z VIEW          position given directly
//   key TIME rel D A H VIEW          on a circle round the origin: distance D
//                                    (>= 0), angle A (degrees), height H
//   VIEW = look YAW PITCH (degrees) | lookat game (towards the origin)
// A TIME with a leading "+" counts from the previous statement's time; times
// never go back, and key times grow strictly.

#include "core/common/text_file.h"

#include <array>
#include <istream>
#include <string>
#include <vector>

struct camera_key {
    double time = 0.0;
    float x = 0.0f, y = 0.0f, z = 0.0f;  // world units
    float yaw = 0.0f, pitch = 0.0f;      // radians
};

// A timed command of the path: "on", "off", "pause", "unpause" or "quit".
struct camera_script_command {
    double time = 0.0;
    std::string command;
    bool done = false;
};

// x, y, z, yaw, pitch: the order the board's free camera takes.
using camera_pose = std::array<float, 5>;

struct camera_script {
    std::vector<camera_key> keys;                   // strictly increasing times
    std::vector<camera_script_command> commands;    // in file order
    std::string error;                              // the first error

    // Reads the whole script. False with `error` set at the first bad line
    // ("line N: not understood"), when the stream fails ("couldn't read
    // path") or when it holds no key and no command ("path is empty"); the
    // keys and commands read before a failure must not be used.
    bool parse(std::istream& in);

    // A path is a statement a line, a few thousand at most.
    static constexpr text_limits file_limits{1 << 20, 4096};
    // Reads and parses the file at `path`. False with `error` set as `parse`
    // sets it, or "can't open path file" when the file is missing, or
    // "<path> <why>" when it is no regular file within `file_limits` (a pipe
    // or a device is refused without waiting on it).
    bool read_file(const std::string& path);
};

namespace camera_path {

// The pose at script time t: nothing before the first key (or without
// keys), the last key's pose after it; in between a Hermite curve through
// the positions and a smootherstep ease of the angles, the yaw turning the
// short way round.
bool sample(const std::vector<camera_key>& keys, double t, camera_pose& pose);

}  // namespace camera_path
