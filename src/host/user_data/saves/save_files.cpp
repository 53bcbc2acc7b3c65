/*
 * Loads fixed-size save images, tells the user which files were left unloaded, and keeps the
 * board's images on disk while a game runs. Changes are found by one chained hash over the images:
 * the keeper takes it at construction, poll compares it when a check is due and queues the images
 * on the background saver, and write_at_exit writes them directly without comparing. The host's
 * own save is driven from the same two calls but decides by its own generation.
 */
#include "host/user_data/saves/save_files.h"

#include "core/board/corvin.h"
#include "core/common/file_set.h"
#include "core/common/file_util.h"
#include "core/workers/bg_saver.h"
#include "host/user_data/saves/host_save.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

bool read_file_of_size(const char* path, void* dst, std::size_t size)
{
    // Reading no more than `size` bytes tells a longer file apart without
    // reading it.
    const file_contents file = read_regular_file(path, size);
    if (file.result != file_contents::outcome::read || file.bytes.size() != size)
        return false;
    // An empty read leaves the vector without storage: memcpy must not see
    // its null pointer even for zero bytes.
    if (size != 0)
        std::memcpy(dst, file.bytes.data(), size);
    return true;
}

std::string untaken_save_files(const corvin& board, const std::string& folder, bool nvram_taken,
                               bool nvram_extra_taken, bool eeprom_taken)
{
    std::string lines;
    const std::pair<corvin::save_image, bool> images[] = {{corvin::save_image::nvram, nvram_taken},
                                                          {corvin::save_image::nvram_extra, nvram_extra_taken},
                                                          {corvin::save_image::eeprom, eeprom_taken}};
    for (const auto& [which, taken] : images) {
        if (taken)
            continue;
        const std::string path = board.save_image_path(folder, which);
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        // Only a file that is certainly absent is passed over. When the status cannot be had, the
        // type is not not_found, so the path falls through to the message below.
        if (status.type() == std::filesystem::file_type::not_found)
            continue;
        // The path is cut to 600 bytes so that the longer message fits: 119 characters of text and
        // two numbers of up to 20 digits make 759, plus the terminator.
        char line[768];
        const std::size_t wanted = corvin::save_image_size(which);
        if (std::filesystem::is_regular_file(status)) {
            const std::uintmax_t size = std::filesystem::file_size(path, ec);
            std::snprintf(line, sizeof line,
                          "saves: %.600s has %ju bytes, not the %zu of this save: not loaded; the game starts without "
                          "it, and its next save replaces the file\n",
                          path.c_str(), ec ? std::uintmax_t(0) : size, wanted);
        } else {
            std::snprintf(line, sizeof line, "saves: %.600s is no file that can be read: not loaded\n", path.c_str());
        }
        lines += line;
    }
    return lines;
}

// Unsigned overflow wraps modulo 2^64, which the hash relies on. A count of zero returns `hash`
// unchanged and never touches `bytes`, so an empty vector's null pointer is fine.
uint64_t fnv1a(const void* bytes, std::size_t count, uint64_t hash)
{
    constexpr uint64_t prime = 0x100000001b3ull;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ p[i]) * prime;
    return hash;
}

uint64_t save_state_hash(const corvin& board)
{
    uint64_t hash = fnv1a_basis;
    for (const auto which : {corvin::save_image::nvram, corvin::save_image::nvram_extra, corvin::save_image::eeprom}) {
        const std::vector<uint8_t> bytes = board.save_image_bytes(which);
        hash = fnv1a(bytes.data(), bytes.size(), hash);
    }
    return hash;
}

save_keeper::save_keeper(corvin& board, std::string save_folder, bg_saver& saver, host_save* host)
    : m_board(board), m_folder(std::move(save_folder)), m_saver(saver), m_host(host),
      m_saved_hash(save_state_hash(board))
{
}

void save_keeper::poll(uint64_t now_ns)
{
    // A first call at 5 s sets the check to 65 s; a call at 64 s then returns without hashing.
    if (!m_scheduled) {
        m_scheduled = true;
        m_next_check = now_ns + check_interval_ns;
    }
    if (now_ns < m_next_check)
        return;
    // Counted from now and not from the missed due time: a check due at 65 s but reached at 70 s
    // puts the next at 130 s, with no catching up.
    m_next_check = now_ns + check_interval_ns;
    const uint64_t hash = save_state_hash(m_board);
    if (hash != m_saved_hash) {
        // The board leaves out an extra image of all 0xFF (and removes an
        // older one).
        m_board.queue_save_images(m_saver, m_folder);
        // Stands for what was queued, not for what reached the disk.
        m_saved_hash = hash;
    }
    if (m_host)
        m_host->queue_host_save(false);
}

bool save_keeper::write_at_exit()
{
    // One set: the game reads its RAM records and its EEPROM settings
    // together, so a crash must not leave them from two different saves.
    bool ok = m_board.write_save_images(m_folder);
    if (ok)
        m_saved_hash = save_state_hash(m_board);
    else
        for (const file_change& change : m_board.save_image_changes(m_folder))
            std::fprintf(stderr, "couldn't save %s\n", change.path.c_str());
    // The host save is tried even when the images failed, and its success does not hide that
    // failure.
    if (m_host && !m_host->queue_host_save(true))
        ok = false;
    return ok;
}
