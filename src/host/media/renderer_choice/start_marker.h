#pragma once

// The GPU start marker: a file written before the risky GPU work of a start
// (device creation, the start check) and removed after it, holding this
// build's identifier (build_identifier). One left behind means the last
// start of this build closed while starting the GPU.
//
// Two programs may share a data folder (two LAN players on one computer
// do unless told otherwise), so a marker can also be another program's
// start that is still going. A start therefore holds its folder's GPU start
// lock (a lock on the folder itself, so no file is added) from before it
// reads the marker until it removed its own: a second start waits the
// short while until the first is done, then reads the marker. Gone: no
// crash. Still there with the lock free: its writer died mid-way, as the
// system drops the lock with the process, so it is a crash as before.

#include "host/system/platform/folder_lock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace renderer_choice {

// "/gpu-start.crashed" in the data folder.
std::string gpu_start_marker_path(const std::string& data_folder);

using line_sink = std::function<void(const std::string& line)>;
void stderr_line(const std::string& line);

// Writes the identifier (no terminator, no line end), flushed and committed
// to disk; false after logging why.
bool write_gpu_start_marker(const std::string& path, const line_sink& log = stderr_line);
// Writes only when not written yet this start, recording the result.
void write_gpu_start_marker_here(bool& written, const std::string& path, const line_sink& log = stderr_line);
// The content; empty (after a log line) when unreadable.
std::string read_gpu_start_marker(const std::string& path, const line_sink& log = stderr_line);
void remove_gpu_start_marker(const std::string& path);

enum class marker_reading { absent, this_build_crashed, other_build };
// Reads the marker; another build's (or an empty) marker is logged and
// ignored, so this build tries the GPU again.
marker_reading read_marker_state(const std::string& path, const line_sink& log = stderr_line);

// The longest wait for another start of the same folder: a GPU start takes
// a second or so; one that holds the lock longer is slow or has hung, and
// this program goes on beside it. (A session's cabinet reads the marker
// twice, for its window's renderer and for its 3D, so it may wait twice.)
constexpr uint64_t gpu_start_wait_ms = 3000;

// A start's hold on its folder's GPU starts (see above).
class gpu_start_lock {
public:
    // Takes the lock of the marker's folder, waiting at most `wait_ms`;
    // false when another start still held it then. A lock that can't be
    // taken at all (a file system without such locks) counts as taken: the
    // marker is read as it was before there was a lock. Only the first
    // take of a hold waits; later ones give its answer again.
    bool take(const std::string& marker_path, uint64_t wait_ms = gpu_start_wait_ms);
    // Another start held the lock past the wait: the marker is that
    // start's own, neither a crash nor this program's to remove.
    bool beside_another_start() const { return m_taken && !m_free; }
    void release();

private:
    platform::folder_lock m_lock;
    bool m_taken = false;
    bool m_free = false;
};

// The Display rows' removal between starts: the marker goes, unless
// another program's start in its folder holds the lock (the marker is that
// start's own, and it removes it itself: `kept`). A row acts inside the
// running game, so it takes the lock without waiting. False, with the
// system's text in `error`, when it exists and cannot be removed.
bool remove_marker_between_starts(const std::string& path, bool& kept, std::string& error);

// Whether the marker shows a crash of this build, read once no other start
// of its folder runs (false when one still runs after the wait).
bool gpu_start_crashed(const std::string& path, uint64_t wait_ms = gpu_start_wait_ms);

}  // namespace renderer_choice
