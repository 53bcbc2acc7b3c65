/*
 * Keeps a file on disk while a GPU start runs, so that a later start can tell that the earlier one
 * never finished. The writer stores the build identifier, and the reader compares it with its own
 * to sort a leftover into this build's crash or another build's. A folder lock around reading and
 * removing keeps a second running program's marker from being taken for a crash. Callers take the
 * lock first, then read.
 */
#include "host/media/renderer_choice/start_marker.h"

#include "core/common/text_file.h"
#include "host/system/platform/files.h"
#include "host/user_data/settings/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace renderer_choice {

namespace {

std::string line_of(const char* format, const std::string& path, const char* why)
{
    char line[1024];
    std::snprintf(line, sizeof line, format, path.c_str(), why);
    return line;
}

}  // namespace

void stderr_line(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string gpu_start_marker_path(const std::string& data_folder) { return data_folder + "/gpu-start.crashed"; }

bool write_gpu_start_marker(const std::string& path, const line_sink& log)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        log(line_of("couldn't write GPU start marker %s: %s\n", path, std::strerror(errno)));
        return false;
    }
    // The marker has to be on disk before the driver gets a chance to take
    // the program down.
    const std::string id = build_identifier();
    bool ok = std::fwrite(id.data(), 1, id.size(), file) == id.size();
    ok = ok && platform::commit_file(file);
    // Closing the file may change errno, so the reason of a failed write or commit is kept here
    // for the log line.
    const int saved = errno;
    // fclose stands first so that the file is closed even after a failed write; its own failure
    // also counts, as buffered data may be lost there.
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) {
        log(line_of("couldn't flush GPU start marker %s: %s\n", path, std::strerror(saved ? saved : errno)));
        return false;
    }
    return true;
}

void write_gpu_start_marker_here(bool& written, const std::string& path, const line_sink& log)
{
    // A failed write leaves the flag false, so the next call tries again.
    if (!written)
        written = write_gpu_start_marker(path, log);
}

std::string read_gpu_start_marker(const std::string& path, const line_sink& log)
{
    // The marker holds the identifier of the build that wrote it.
    constexpr text_limits marker_limits{4096, 4096};
    const text_file file = read_text_file(path, marker_limits, text_form::whole);
    if (file.result != text_file::outcome::read) {
        log(line_of("couldn't read GPU start marker %s: %s\n", path, text_file_problem(file, marker_limits).c_str()));
        return {};
    }
    return file.text;
}

void remove_gpu_start_marker(const std::string& path) { std::remove(path.c_str()); }

marker_reading read_marker_state(const std::string& path, const line_sink& log)
{
    struct stat st;
    // Whatever makes stat fail counts as no marker, not only a missing file.
    if (::stat(path.c_str(), &st) != 0)
        return marker_reading::absent;
    // An unreadable marker comes back empty, and so does not count as this build's crash.
    const std::string content = read_gpu_start_marker(path, log);
    if (content == build_identifier())
        return marker_reading::this_build_crashed;
    char line[512];
    std::snprintf(line, sizeof line, "the GPU: %s closed while starting it: this build tries it again\n",
                  content.empty() ? "an older build" : content.c_str());
    log(line);
    return marker_reading::other_build;
}

bool gpu_start_lock::take(const std::string& marker_path, uint64_t wait_ms)
{
    if (!m_taken) {
        m_taken = true;
        const std::string folder = std::filesystem::path(marker_path).parent_path().string();
        // Only a busy lock denies the hold; other outcomes, such as a file system without locks,
        // let the start go on.
        m_free = m_lock.take(folder, wait_ms) != platform::folder_lock::outcome::busy;
    }
    return m_free;
}

void gpu_start_lock::release()
{
    m_lock.release();
    // Clearing both makes the next take ask for the lock afresh, and beside_another_start answers
    // false until then.
    m_taken = m_free = false;
}

bool remove_marker_between_starts(const std::string& path, bool& kept, std::string& error)
{
    gpu_start_lock lock;
    kept = !lock.take(path, 0);
    if (kept)
        return true;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // A marker that is already gone sets no error, so removing it twice succeeds.
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

bool gpu_start_crashed(const std::string& path, uint64_t wait_ms)
{
    gpu_start_lock lock;
    // The marker is read only once the lock is held. The empty sink keeps this plain question from
    // logging about another build's marker.
    return lock.take(path, wait_ms) &&
           read_marker_state(path, [](const std::string&) {}) == marker_reading::this_build_crashed;
}

}  // namespace renderer_choice
