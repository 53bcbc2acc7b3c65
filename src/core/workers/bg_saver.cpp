/*
 * Keeps one pending job per path in a map that callers fill and a single writer thread empties.
 * The queue functions wrap their input as a job and pass it to `put`, which stores it under the
 * mutex and signals; `loop` takes the whole map as a batch and hands each job to `write` with the
 * mutex released. One condition variable serves both directions, so every wait rechecks its state
 * after waking.
 */
#include "core/workers/bg_saver.h"

#include "core/common/file_util.h"

#include <cstdio>
#include <utility>

// `m_set_writer` is initialised first, while `writer` can still be tested before its move. It
// stays empty when only `writer` is given, which `write` takes as the sign to go file by file.
bg_saver::bg_saver(writer_fn writer, set_writer_fn set_writer)
    : m_set_writer(set_writer ? std::move(set_writer) : writer ? set_writer_fn() : set_writer_fn(&write_file_set)),
      m_writer(writer ? std::move(writer) : writer_fn(&write_file_atomically))
{
    m_thread = std::thread(&bg_saver::loop, this);
}

bg_saver::~bg_saver()
{
    stop();
}

void bg_saver::queue(const std::string& path, const void* bytes, std::size_t count)
{
    // Copied before the lock is taken, so that the writer thread never waits
    // for the copy.
    const auto* begin = static_cast<const uint8_t*>(bytes);
    put(path, job{{{path, std::vector<uint8_t>(begin, begin + count)}}});
}

void bg_saver::queue(const std::string& path, std::vector<uint8_t>&& bytes)
{
    put(path, job{{{path, std::move(bytes)}}});
}

void bg_saver::queue_removal(const std::string& path)
{
    put(path, job{{{path, std::nullopt}}});
}

void bg_saver::queue_set(const std::string& record_path, std::vector<file_change>&& changes)
{
    put(record_path, job{std::move(changes), true});
}

void bg_saver::put(const std::string& path, job&& next)
{
    job replaced;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop) {
            std::fprintf(stderr, "couldn't queue save %s: writer has stopped\n", path.c_str());
            return;
        }
        // The bytes this replaces are freed after the lock is released.
        job& slot = m_pending[path];
        replaced = std::exchange(slot, std::move(next));
    }
    m_signal.notify_all();
}

void bg_saver::wait_idle()
{
    std::unique_lock lock(m_mutex);
    // An empty map is not enough: `loop` empties it before the batch is written.
    m_signal.wait(lock, [this] { return m_pending.empty() && !m_busy; });
}

void bg_saver::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // Moved out under the lock, so a second call finds nothing to join. The join itself needs
        // the lock free, as `loop` must take it to finish.
        thread = std::move(m_thread);
    }
    m_signal.notify_all();
    if (thread.joinable())
        thread.join();
}

void bg_saver::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Tested before `m_stop`, so jobs queued before the stop are still written.
        if (m_pending.empty()) {
            if (m_stop)
                return;
            m_signal.wait(lock);
            continue;
        }
        std::map<std::string, job> batch = std::exchange(m_pending, {});
        m_busy = true;
        lock.unlock();

        // No lock while writing: queueing never waits for the disk.
        for (const auto& [key, work] : batch)
            write(key, work);
        batch.clear();

        lock.lock();
        m_busy = false;
        m_signal.notify_all();
    }
}

void bg_saver::write(const std::string& key, const job& work)
{
    if (work.as_set && m_set_writer) {
        if (!m_set_writer(key, work.changes))
            for (const file_change& change : work.changes)
                std::fprintf(stderr, "couldn't save %s\n", change.path.c_str());
        return;
    }
    for (const file_change& change : work.changes) {
        // No value means removal; an empty vector still reaches the writer, with count 0.
        if (!change.bytes) {
            if (!remove_file(change.path))
                std::fprintf(stderr, "couldn't remove %s\n", change.path.c_str());
        } else if (!m_writer(change.path, change.bytes->data(), change.bytes->size())) {
            std::fprintf(stderr, "couldn't save %s\n", change.path.c_str());
        }
    }
}
