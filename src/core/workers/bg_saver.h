#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Writes save files on a thread of its own so that a save never stalls the
// frame loop: queueing takes the lock only to swap in the bytes, and no
// write happens under it. Only the newest bytes queued for a path are kept,
// so a burst of saves of one file costs one write; each batch is written in
// ascending byte order of the paths.
class bg_saver {
public:
    // Writes one file; false when it failed.
    using writer_fn = std::function<bool(const std::string& path, const uint8_t* bytes, std::size_t count)>;

    // Starts the writer thread. The default (and an empty) writer is
    // write_file_atomically, which never leaves a torn file behind.
    explicit bg_saver(writer_fn writer = nullptr);
    // Stops as `stop` does if that has not happened yet.
    ~bg_saver();
    bg_saver(const bg_saver&) = delete;
    bg_saver& operator=(const bg_saver&) = delete;

    // Copies the bytes and queues them for the path, replacing whatever was
    // still waiting for that path. After `stop` the save is refused with a
    // message on the standard error stream.
    void queue(const std::string& path, const void* bytes, std::size_t count);
    // The same, taking the bytes over instead of copying them.
    void queue(const std::string& path, std::vector<uint8_t>&& bytes);

    // Queues the removal of the file at the path, in turn with the saves: a
    // save of the path already being written lands first, and a save queued
    // later replaces the removal. A failed removal is reported as
    // "couldn't remove <path>".
    void queue_removal(const std::string& path);

    // Returns when nothing is queued and no batch is being written.
    void wait_idle();

    // Writes everything still queued, then ends the thread.
    void stop();

private:
    void loop();
    // Stores what is to become of a path (bytes, or none for a removal).
    void put(const std::string& path, std::optional<std::vector<uint8_t>>&& next);

    writer_fn m_writer;
    std::mutex m_mutex;
    std::condition_variable m_signal;  // the writer thread and waiters alike
    // Guarded by m_mutex.
    // What each path becomes: its newest bytes, or no bytes for a removal.
    std::map<std::string, std::optional<std::vector<uint8_t>>> m_pending;
    bool m_stop = false;
    bool m_busy = false;
    std::thread m_thread;
};
