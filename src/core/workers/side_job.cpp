#include "core/workers/side_job.h"

#include <utility>

side_job::~side_job()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_work_signal.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_job = nullptr;
}

void side_job::start(std::function<void()> job)
{
    if (!job)
        job = [] {};
    std::function<void()> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread(&side_job::loop, this);
        dropped = std::exchange(m_job, std::move(job));
        m_pending = true;
    }
    m_work_signal.notify_one();
    // A job replaced before it ran is destroyed here, outside the lock.
}

void side_job::wait()
{
    std::unique_lock lock(m_mutex);
    m_done_signal.wait(lock, [this] { return !m_pending; });
}

void side_job::loop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_pending || !m_job) {
            m_work_signal.wait(lock);
            continue;
        }
        std::function<void()> job = std::exchange(m_job, nullptr);
        lock.unlock();
        job();
        // Release what the job holds before anyone is told it is done.
        job = nullptr;
        lock.lock();
        // A job posted while this one ran is still waiting in the slot: the
        // work is not done until it has run too.
        if (!m_job) {
            m_pending = false;
            m_done_signal.notify_all();
        }
    }
}
