#pragma once

// The GPU start marker: a file written before the risky GPU work of a start
// (device creation, the start check) and removed after it, holding this
// build's identifier (build_identifier). One left behind means the last
// start of this build closed while starting the GPU.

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

}  // namespace renderer_choice
