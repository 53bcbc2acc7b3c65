#pragma once

#include "core/common/file_set.h"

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
// ascending byte order of the paths. Files the game reads together go as a
// set (write_file_set), so that a crash never leaves them from two saves.
class bg_saver {
public:
    // Writes one file; false when it failed.
    using writer_fn = std::function<bool(const std::string& path, const uint8_t* bytes, std::size_t count)>;

    // Writes a set under its commit record; false when it failed.
    using set_writer_fn = std::function<bool(const std::string& record_path, const std::vector<file_change>& changes)>;

    // Starts the writer thread. The default (and an empty) writer is
    // write_file_atomically, which never leaves a torn file behind; the
    // default set writer is write_file_set. A writer given without a set
    // writer also writes the files of each set, one by one.
    explicit bg_saver(writer_fn writer = nullptr, set_writer_fn set_writer = nullptr);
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

    // Queues files to be written (or removed) together, under the commit
    // record at `record_path`, replacing whatever set was still waiting
    // there. A failed set is reported as "couldn't save <path>" for each of
    // its files.
    void queue_set(const std::string& record_path, std::vector<file_change>&& changes);

    // Returns when nothing is queued and no batch is being written.
    void wait_idle();

    // Writes everything still queued, then ends the thread.
    void stop();

private:
    // What is to become of a path: one file's new bytes or its removal, or
    // a set of files under a commit record.
    struct job {
        std::vector<file_change> changes;
        bool as_set = false;
    };

    void loop();
    void put(const std::string& key, job&& next);
    void write(const std::string& key, const job& work);

    // Set first: whether a writer was given decides the set writer.
    set_writer_fn m_set_writer;
    writer_fn m_writer;
    std::mutex m_mutex;
    std::condition_variable m_signal;  // the writer thread and waiters alike
    // Guarded by m_mutex.
    // What each path (a file's, or a set's record) becomes.
    std::map<std::string, job> m_pending;
    bool m_stop = false;
    bool m_busy = false;
    std::thread m_thread;
};
