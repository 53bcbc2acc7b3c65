/*
 * Keeps the game host's own save data in one file, using the host's generation number to skip
 * writes when nothing changed. During play the bytes go to the background saver; at exit they are
 * written directly, so a failure can be returned. A host without a save file name leaves the path
 * empty, which turns loading and saving into no-ops.
 */
#include "host/saves/host_save.h"

#include "core/common/file_util.h"
#include "core/workers/bg_saver.h"
#include "host/game_host/game_host.h"

#include <cstdio>

host_save::host_save(game_host& host, const std::string& save_folder, bg_saver& saver)
    : m_host(host), m_saver(saver)
{
    const char* name = host.save_file_name();
    if (name && *name)
        m_path = save_folder + "/" + name;
}

void host_save::load()
{
    if (m_path.empty())
        return;
    m_saved_generation = m_host.save_generation();
    std::FILE* f = std::fopen(m_path.c_str(), "rb");
    if (!f)
        return;
    std::string bytes;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, got);
    std::fclose(f);
    m_host.load_save_data(bytes);
}

bool host_save::queue_host_save(bool at_exit)
{
    if (m_path.empty())
        return true;
    const int generation = m_host.save_generation();
    // Once anything was queued, the exit call writes again even at an unchanged generation,
    // because queueing reports no write result.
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
