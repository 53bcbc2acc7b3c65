#pragma once

#include <cstdint>
#include <string>

class bg_saver;
class game_host;

// A host save holds a game's own records: far less than this.
constexpr uint64_t largest_host_save = 64u << 20;

// Reads a host save file whole into `bytes`. True when it was read, or when
// nothing is at the path (`bytes` then empty); false when it is there but
// is no regular file within `largest_host_save` bytes, or the read failed,
// with `why` telling which ("is no readable file", "is larger than ...
// bytes", "could not be read").
bool read_host_save_file(const std::string& path, std::string& bytes, std::string& why);

// The game host's own save file (game_host::save_file_name in the save
// folder), saved whenever the host's save generation moves.
class host_save {
public:
    // The path is empty, and nothing is ever saved, when the host names no
    // file.
    host_save(game_host& host, const std::string& save_folder, bg_saver& saver);

    const std::string& path() const { return m_path; }

    // At start-up, after game_host::start: remembers the host's generation,
    // then hands the file's whole content to the host when there is one. A
    // file that is there but cannot be read is reported ("couldn't read
    // <path> ...") and never written over in this run.
    void load();

    // When the generation moved since the last save: without `at_exit` the
    // bytes are queued on the background saver; with it they are written at
    // once (also when something was queued during the run, in case that
    // write failed). False only when a write at exit failed; it is reported
    // on standard error ("couldn't save <path>").
    bool queue_host_save(bool at_exit);

private:
    game_host& m_host;
    bg_saver& m_saver;
    std::string m_path;
    int m_saved_generation = 0;
    bool m_queued = false;
    bool m_unreadable = false;
};
