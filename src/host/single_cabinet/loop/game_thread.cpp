/*
 * Runs posted jobs one at a time on a worker thread. One mutex guards the slot and its flags, and
 * one condition variable wakes both the worker and whoever waits for idle, hence notify_all.
 */
#include "host/single_cabinet/loop/game_thread.h"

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
        m_pending = true;
    }
    m_changed.notify_all();
}

void game_thread::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending && !m_running; });
}

bool game_thread::busy()
{
    std::lock_guard lock(m_mutex);
    return m_pending || m_running;
}

void game_thread::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_pending || m_stop; });
        if (m_stop)
            return;
        std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        // Both flags change under one lock, so wait_idle cannot see a gap between waiting and
        // running. The lock is then released, letting post() and busy() proceed during the job.
        m_pending = false;
        m_running = true;
        lock.unlock();
        if (job)
            job();
        job = nullptr;  // the job's captures go before idle is seen
        lock.lock();
        m_running = false;
        m_changed.notify_all();
    }
}

}  // namespace loop
