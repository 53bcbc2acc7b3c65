#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class bg_saver;
class corvin;
class host_save;

// Reads a file of exactly `size` bytes into `dst`. A missing, shorter or
// longer file, or no regular file at all, fails and leaves `dst` untouched: a save of the wrong size
// comes from another board or a damaged write, and the memory keeps its
// power-on contents instead.
bool read_file_of_size(const char* path, void* dst, std::size_t size);

// A line for each of the board's save images whose file in `folder` is
// there but was not taken (`taken` says which were): the game starts
// without it, and its next save replaces the file, so the user is told
// before that happens. Empty when every file there was taken.
std::string untaken_save_files(const corvin& board, const std::string& folder, bool nvram_taken,
                               bool nvram_extra_taken, bool eeprom_taken);

// 64-bit FNV-1a (offset basis 0x14650fb0739d0383), continuing from `hash`.
constexpr uint64_t fnv1a_basis = 0x14650fb0739d0383ull;
uint64_t fnv1a(const void* bytes, std::size_t count, uint64_t hash = fnv1a_basis);

// The change hash of what the saves hold: the backup RAM image, the extra
// backup RAM image, then the 128 EEPROM bytes, in that order.
uint64_t save_state_hash(const corvin& board);

// The running game's saves: written in the background at most once a
// minute when the change hash moved, and directly at the end of the run.
class save_keeper {
public:
    static constexpr uint64_t check_interval_ns = 60'000'000'000ull;

    // `host` may be null (no host save file). The saved hash is taken now:
    // build the keeper after the saves were loaded.
    save_keeper(corvin& board, std::string save_folder, bg_saver& saver, host_save* host);

    // The check of the frame loop, at the end of every pass: the first call
    // sets the first check a minute ahead; once due, the board's images are
    // queued when their hash changed, and the host save is asked in any case.
    void poll(uint64_t now_ns);

    // Writes the images directly (after the background saver has stopped),
    // as one set that a crash leaves all old or all new, then the host save.
    // A failed set is reported on standard error for each of its files
    // ("couldn't save <path>"), a failed host save for its own; false when
    // any failed. An extra RAM image of all 0xFF is never written, and one
    // left from an earlier run is removed.
    bool write_at_exit();

    uint64_t saved_hash() const { return m_saved_hash; }

private:
    corvin& m_board;
    std::string m_folder;
    bg_saver& m_saver;
    host_save* m_host;
    uint64_t m_saved_hash;
    uint64_t m_next_check = 0;
    bool m_scheduled = false;
};
