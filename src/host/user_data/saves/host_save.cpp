/*
 * Carries a game's save data between its host and one file in the save folder, writing only when
 * the host's generation number calls for it. load() comes first: it notes the starting generation
 * and, if the file cannot be read, bars writing for the run. queue_host_save() then hands changed
 * data to the background saver, or writes it directly at exit.
 */
#include "host/user_data/saves/host_save.h"

#include "core/common/file_util.h"
#include "core/workers/bg_saver.h"
#include "host/games/game_host/game_host.h"

#include <cstdio>

host_save::host_save(game_host& host, const std::string& save_folder, bg_saver& saver)
    : m_host(host), m_saver(saver)
{
    // Without a name the path stays empty, and both loading and saving do nothing.
    const char* name = host.save_file_name();
    if (name && *name)
        m_path = save_folder + "/" + name;
}

bool read_host_save_file(const std::string& path, std::string& bytes, std::string& why)
{
    bytes.clear();
    const file_contents file = read_regular_file(path, largest_host_save);
    switch (file.result) {
    case file_contents::outcome::read:
        bytes.assign(file.bytes.begin(), file.bytes.end());
        return true;
    case file_contents::outcome::not_a_file:
        // A missing file counts as a successful read of no bytes.
        if (path_is_missing(path))
            return true;
        why = "is no readable file";
        return false;
    case file_contents::outcome::too_large:
        why = "is larger than " + std::to_string(largest_host_save) + " bytes";
        return false;
    case file_contents::outcome::read_failed:
        break;
    }
    why = "could not be read";
    return false;
}

void host_save::load()
{
    if (m_path.empty())
        return;
    m_saved_generation = m_host.save_generation();
    std::string bytes, why;
    if (!read_host_save_file(m_path, bytes, why)) {
        std::fprintf(stderr, "couldn't read %s: it %s; it is kept as it is and not written in this run\n",
                     m_path.c_str(), why.c_str());
        m_unreadable = true;
        return;
    }
    // An existing but empty file still reaches the host; a missing one does not.
    if (!bytes.empty() || !path_is_missing(m_path))
        m_host.load_save_data(bytes);
}

bool host_save::queue_host_save(bool at_exit)
{
    if (m_path.empty() || m_unreadable)
        return true;
    const int generation = m_host.save_generation();
    // Queuing marks a generation as saved before the write's outcome is known here, so exit writes
    // again once anything was queued: generation 5 queued and still 5 at exit is written once
    // more.
    if (generation == m_saved_generation && !(at_exit && m_queued))
        return true;
    const std::string bytes = m_host.save_data();
    if (at_exit) {
        if (!write_file_atomically(m_path, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "couldn't save %s\n", m_path.c_str());
            return false;
        }
        m_saved_generation = m_host.save_generation();
        return true;
    }
    m_saver.queue(m_path, bytes.data(), bytes.size());
    m_saved_generation = m_host.save_generation();
    m_queued = true;
    return true;
}
