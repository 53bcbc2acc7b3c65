#include "core/common/file_set.h"

#include "core/common/file_util.h"
#include "core/common/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A record names a handful of files; anything much larger is no record of ours.
constexpr text_limits record_limits{64 * 1024, 4096};
constexpr const char* record_head = "corvin file set";
constexpr const char* record_end = "end";

std::mutex& set_turn()
{
    static std::mutex turn;
    return turn;
}

std::string folder_of(const std::string& path)
{
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

bool plain_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\t\r\n") == std::string::npos;
}

// One step of a record: rename `staged` over `name`, or remove `name` when
// `staged` is empty.
struct step {
    std::string staged;
    std::string name;
};

// Why the lines of a record cannot be acted on, or null when `steps` holds
// them.
const char* parse_record(const std::vector<std::string>& lines, const std::vector<std::string>& set_names,
                         std::vector<step>& steps)
{
    constexpr const char* not_ours = "is no file set record";
    if (lines.empty() || lines[0] != record_head)
        return not_ours;
    // Cut short: the steps after the cut are unknown, and a clean-up would
    // take their new bytes.
    if (lines.size() < 2 || lines.back() != record_end)
        return "is not whole";
    // The record can only ever touch the set's own files: the folder may be
    // shared with other files (the ROM set's regions, say).
    const auto of_the_set = [&](const std::string& name) {
        return plain_name(name) && std::find(set_names.begin(), set_names.end(), name) != set_names.end();
    };
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            return not_ours;
        const std::string verb = line.substr(0, tab);
        const std::string rest = line.substr(tab + 1);
        if (verb == "remove" && of_the_set(rest)) {
            steps.push_back({{}, rest});
            continue;
        }
        const std::size_t second = rest.find('\t');
        if (verb != "write" || second == std::string::npos)
            return not_ours;
        step s{rest.substr(0, second), rest.substr(second + 1)};
        // The temporary must be one made for that very file, so that a
        // record can never move anything but our own temporaries.
        if (!of_the_set(s.name) || !plain_name(s.staged) || s.staged.rfind(s.name + ".tmp.", 0) != 0 ||
            temporary_file_owner(s.staged) == 0)
            return not_ours;
        steps.push_back(std::move(s));
    }
    return nullptr;
}

// Carries out the steps; a temporary that is gone was renamed by an earlier
// attempt. False, after a line on standard error, when a step failed.
bool carry_out(const std::string& folder, const std::vector<step>& steps)
{
    bool ok = true;
    for (const step& s : steps) {
        const std::string target = folder + "/" + s.name;
        if (s.staged.empty()) {
            if (!remove_file(target)) {
                std::fprintf(stderr, "couldn't remove %s\n", target.c_str());
                ok = false;
            }
            continue;
        }
        const std::string staged = folder + "/" + s.staged;
        if (::rename(staged.c_str(), target.c_str()) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "couldn't save %s: %s\n", target.c_str(), std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

// Once every step is in place on disk, the record goes.
bool close_record(const std::string& record_path)
{
    if (!sync_folder_of(record_path))
        return false;
    if (!remove_file(record_path)) {
        std::fprintf(stderr, "couldn't remove %s\n", record_path.c_str());
        return false;
    }
    return true;
}

// A temporary whose writer is gone. This process's own id can only be a
// dead namesake's where it is asked: before this run writes to the folder,
// or, for a record, under the set's turn.
bool dead_writers_temporary(const std::string& name)
{
    const long owner = temporary_file_owner(name);
    return owner != 0 && (owner == long(::getpid()) || (::kill(pid_t(owner), 0) != 0 && errno != EPERM));
}

// A free name beside `path` that no clean-up of ours takes for a temporary.
std::string aside_name(const std::string& path)
{
    std::error_code ec;
    std::string aside = path + ".set-aside";
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n)
        aside = path + ".set-aside-" + std::to_string(n);
    return aside;
}

// A record is written whole (a temporary and a rename), so one that is
// there but cannot be acted on (no regular file, a link to nothing, a read
// that fails, text that is no record of ours, one without its end, one
// naming a file that is not the set's) was not left by a finished save of
// ours. It may stand for a save killed between its renames, whose
// new files are complete on disk under temporary names while others were
// already renamed, and nothing tells which files around it hold the newest
// bytes: removing it and, with it, those temporaries would lose new bytes
// for good. It goes aside, under names that nothing here removes, with
// every temporary of a dead writer in its folder (a running writer's stays
// where it is, or that program's save would fail), and the user is told
// which. False when a move failed: nothing is removed, the record stays for
// the next try, and the line says where each file is.
bool set_record_aside(const std::string& record_path, const std::string& why)
{
    const std::string folder = folder_of(record_path);
    std::vector<std::string> temporaries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code status;
        if (dead_writers_temporary(name) && !fs::is_directory(it->symlink_status(status)))
            temporaries.push_back(name);
    }
    // A temporary the listing missed would be taken by the clean-up.
    if (ec) {
        std::fprintf(stderr,
                     "saves: %s %s, and its folder could not be listed (%s): nothing was moved or removed, and the "
                     "saves are not written\n",
                     record_path.c_str(), why.c_str(), ec.message().c_str());
        return false;
    }
    // The temporaries first: while the record stays, nothing removes them.
    std::vector<std::string> paths;
    for (const std::string& name : temporaries)
        paths.push_back(folder + "/" + name);
    paths.push_back(record_path);
    // A file already gone was moved by another start of ours on the same
    // folder at the same moment (it sets aside the same files): it is aside
    // all the same, the record too.
    std::string moved, taken;
    const auto add = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
    const auto by_another = [&] {
        return taken.empty() ? std::string() : "; already moved away by another start of the program: " + taken;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string aside = aside_name(paths[i]);
        if (::rename(paths[i].c_str(), aside.c_str()) == 0) {
            add(moved, name_of(aside));
            continue;
        }
        const int error = errno;
        if (error == ENOENT) {
            add(taken, name_of(paths[i]));
            continue;
        }
        std::string in_place = name_of(record_path);
        for (std::size_t j = i; j + 1 < paths.size(); ++j)
            in_place += ", " + name_of(paths[j]);
        std::fprintf(stderr,
                     "saves: %s %s, and %s could not be set aside (%s): nothing removed, and the saves are not "
                     "written; still in place in %s: %s; set aside there: %s%s\n",
                     record_path.c_str(), why.c_str(), paths[i].c_str(), std::strerror(error), folder.c_str(),
                     in_place.c_str(), moved.empty() ? "nothing" : moved.c_str(), by_another().c_str());
        return false;
    }
    sync_folder_of(record_path);
    std::fprintf(stderr,
                 "saves: %s %s: an earlier save may be half done, so the record and the new files it may name were "
                 "set aside in %s, nothing removed: %s%s (the saves in use may be from two moments)\n",
                 record_path.c_str(), why.c_str(), folder.c_str(),
                 moved.empty() ? "nothing by this start" : moved.c_str(), by_another().c_str());
    return true;
}

file_set_recovery finish_locked(const std::string& record_path, const std::vector<std::string>& set_names)
{
    // A link is a record even when it leads nowhere.
    if (nothing_at_path(record_path))
        return file_set_recovery::nothing;
    const text_file record = read_text_file(record_path, record_limits);
    std::vector<step> steps;
    const bool read = record.result == text_file::outcome::read;
    const char* why = read ? parse_record(record.lines, set_names, steps) : nullptr;
    if (!read || why) {
        const std::string problem = why ? std::string(why) : text_file_problem(record, record_limits);
        return set_record_aside(record_path, problem) ? file_set_recovery::set_aside : file_set_recovery::failed;
    }
    if (!carry_out(folder_of(record_path), steps) || !close_record(record_path))
        return file_set_recovery::failed;
    return file_set_recovery::finished;
}

void remove_staged(const std::vector<std::string>& staged)
{
    for (const std::string& path : staged)
        ::unlink(path.c_str());
}

}  // namespace

file_set_recovery finish_file_set(const std::string& record_path, const std::vector<std::string>& set_names)
{
    std::lock_guard turn(set_turn());
    return finish_locked(record_path, set_names);
}

bool write_file_set(const std::string& record_path, const std::vector<file_change>& changes)
{
    std::lock_guard turn(set_turn());
    const std::string folder = folder_of(record_path);
    std::vector<std::string> set_names;
    for (const file_change& c : changes) {
        if (folder_of(c.path) != folder || !plain_name(name_of(c.path)))
            return false;
        set_names.push_back(name_of(c.path));
    }
    if (finish_locked(record_path, set_names) == file_set_recovery::failed)
        return false;

    // 1: every new file beside its target, complete and committed.
    std::string text = std::string(record_head) + "\n";
    std::vector<std::string> staged_paths;
    std::vector<step> steps;
    for (const file_change& c : changes) {
        const std::string name = name_of(c.path);
        if (!c.bytes) {
            text += "remove\t" + name + "\n";
            steps.push_back({{}, name});
            continue;
        }
        std::string staged;
        if (stage_file(c.path, c.bytes->data(), c.bytes->size(), staged) != atomic_write::written) {
            remove_staged(staged_paths);
            return false;
        }
        staged_paths.push_back(staged);
        steps.push_back({name_of(staged), name});
        text += "write\t" + name_of(staged) + "\t" + name + "\n";
    }
    text += std::string(record_end) + "\n";
    // 2: the record; from here on the set counts as written (its rename
    // also commits the folder, and with it the temporaries' names).
    if (!write_file_atomically(record_path, text.data(), text.size())) {
        remove_staged(staged_paths);
        return false;
    }
    // 3: the renames, then the record goes. A failure here leaves the record
    // for the next start to finish.
    if (!carry_out(folder, steps))
        return false;
    close_record(record_path);
    return true;
}

std::size_t clear_crashed_temporaries(const std::string& folder)
{
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Another copy of the program may be writing one right now.
        if (!dead_writers_temporary(it->path().filename().string()) || !it->is_regular_file(ec))
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}
