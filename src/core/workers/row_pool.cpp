#include "core/workers/row_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// True while this thread runs chunks of a pool job, on workers and callers
// alike: a nested run must not wait for threads that are busy running the
// outer job (it would deadlock on the run lock), so it runs inline instead.
thread_local bool t_in_pool = false;

}  // namespace

int row_pool::workers_for(const char* cv_threads, unsigned hardware_threads)
{
    long wanted;
    if (cv_threads) {
        // The value counts the caller too. Text that is not a number counts
        // as 0, which leaves the pool without workers.
        const long value = std::strtol(cv_threads, nullptr, 10);
        wanted = std::min<long>(value, max_workers + 1) - 1;
    } else {
        wanted = std::min<long>(long(hardware_threads) - 2, max_default_workers);
    }
    return wanted < 1 ? 0 : int(wanted);
}

row_pool& row_pool::shared()
{
    static row_pool pool(workers_for(std::getenv("CV_THREADS"), std::thread::hardware_concurrency()));
    return pool;
}

row_pool::row_pool(int workers)
{
    const int count = std::clamp(workers, 0, max_workers);
    m_threads.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back(&row_pool::worker_loop, this);
}

row_pool::~row_pool()
{
    {
        std::lock_guard lock(m_job_mutex);
        m_stop = true;
    }
    m_work_signal.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void row_pool::take_chunks(const row_job& job, int items, int chunks)
{
    for (;;) {
        int g;
        {
            std::lock_guard lock(m_job_mutex);
            g = m_next_chunk;
            if (g >= chunks)
                return;
            ++m_next_chunk;
        }
        // 64-bit products: n x g overflows an int for large ranges.
        const int first = int(int64_t(items) * g / chunks);
        const int end = int(int64_t(items) * (g + 1) / chunks);
        job(first, end);
    }
}

void row_pool::run(int n, row_job job, int grain, bool force)
{
    if (n <= 0)
        return;
    const int w = workers();
    const int64_t inline_below = force ? 2 : 2 * int64_t(w + 1);
    if (w == 0 || n < inline_below || t_in_pool) {
        job(0, n);
        return;
    }

    std::lock_guard run_lock(m_run_mutex);
    t_in_pool = true;
    const int chunks = int(std::min<int64_t>(int64_t(std::max(grain, 1)) * (w + 1), n));
    {
        std::lock_guard lock(m_job_mutex);
        m_job = &job;
        m_items = n;
        m_chunks = chunks;
        m_next_chunk = 0;
        m_active = w;
        ++m_generation;
    }
    m_work_signal.notify_all();

    take_chunks(job, n, chunks);

    {
        std::unique_lock lock(m_job_mutex);
        m_done_signal.wait(lock, [this] { return m_active == 0; });
        m_job = nullptr;
    }
    t_in_pool = false;
}

void row_pool::worker_loop()
{
    // Generation 0 is "no job yet": a worker that starts after the first run
    // was published still sees a newer generation and joins that run.
    unsigned served = 0;
    std::unique_lock lock(m_job_mutex);
    for (;;) {
        m_work_signal.wait(lock, [&] { return m_stop || m_generation != served; });
        if (m_stop)
            return;
        served = m_generation;
        const row_job job = *m_job;
        const int items = m_items;
        const int chunks = m_chunks;
        lock.unlock();

        t_in_pool = true;
        take_chunks(job, items, chunks);
        t_in_pool = false;

        lock.lock();
        // Every worker checks in for every job, even when the others took all
        // chunks before it woke: the caller's job object lives on its stack
        // and must not go away while a worker may still look at it.
        if (--m_active == 0)
            m_done_signal.notify_one();
    }
}
