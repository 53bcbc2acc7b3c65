/*
 * Runs posted jobs one at a time on a worker thread that lives as long as the object. One mutex
 * guards the job and both flags, and one condition variable wakes the worker as well as those
 * waiting for idle. There is a single job slot, so wait for idle before posting again.
 */
#include "host/loop/game_thread.h"

namespace loop {

game_thread::game_thread() : m_worker([this] { work(); }) {}

game_thread::~game_thread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void game_thread::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);
        m_busy = true;
    }
    m_changed.notify_all();
}

void game_thread::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
}

bool game_thread::busy()
{
    std::lock_guard lock(m_mutex);
    return m_busy;
}

void game_thread::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_busy || m_stop; });
        // Checked before the job, so one not yet started is dropped at destruction.
        if (m_stop)
            return;
        std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
        job = nullptr;
    }
}

}  // namespace loop
