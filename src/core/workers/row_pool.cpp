#include "core/workers/row_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>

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
        m_stop.store(true, std::memory_order_release);
    }
    m_work_signal.notify_all();
    for (auto& t : m_threads)
        t.join();
}

namespace {

// How long an idle thread keeps polling before it sleeps: long enough to
// bridge the gap between two passes of one picture, short enough that an
// idle program gives its cores back at once. The first stretch polls with
// the processor's pause hint; after it the thread yields between polls, so
// that on a busy machine a waiting thread gives its core to one with work.
constexpr auto spin_time = std::chrono::microseconds(50);
constexpr auto pause_time = std::chrono::microseconds(5);
// Polls between two looks at the clock.
constexpr int polls_per_clock_read = 32;

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `ready` until it answers true or the spin time is over.
template <class F>
bool spin_until(F ready)
{
    const auto start = std::chrono::steady_clock::now();
    const auto yield_from = start + pause_time;
    const auto deadline = start + spin_time;
    for (;;) {
        for (int i = 0; i < polls_per_clock_read; ++i) {
            if (ready())
                return true;
            cpu_relax();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return ready();
        if (now >= yield_from)
            std::this_thread::yield();
    }
}

// Sets the thread's in-pool mark for a scope; a throwing job cannot leave it
// set (every later run on the thread would then be inline).
struct in_pool_scope {
    in_pool_scope() { t_in_pool = true; }
    ~in_pool_scope() { t_in_pool = false; }
    in_pool_scope(const in_pool_scope&) = delete;
    in_pool_scope& operator=(const in_pool_scope&) = delete;
};

}  // namespace

void row_pool::take_chunks(const row_job& job, int items, int chunks)
{
    for (;;) {
        const int g = m_next_chunk.fetch_add(1, std::memory_order_relaxed);
        if (g >= chunks)
            return;
        // 64-bit products: n x g overflows an int for large ranges.
        const int first = int(int64_t(items) * g / chunks);
        const int end = int(int64_t(items) * (g + 1) / chunks);
        try {
            job(first, end);
        } catch (...) {
            // Nothing more is started; what runs elsewhere finishes.
            m_next_chunk.store(chunks, std::memory_order_relaxed);
            std::lock_guard lock(m_job_mutex);
            if (!m_error)
                m_error = std::current_exception();
            return;
        }
    }
}

bool row_pool::wait_for_job(unsigned served)
{
    auto ready = [&] {
        return m_stop.load(std::memory_order_relaxed) ||
               generation_of(m_state.load(std::memory_order_acquire)) != served;
    };
    if (!spin_until(ready)) {
        std::unique_lock lock(m_job_mutex);
        ++m_sleepers;
        m_work_signal.wait(lock, ready);
        --m_sleepers;
    }
    return !m_stop.load(std::memory_order_acquire);
}

void row_pool::wait_for_workers()
{
    auto done = [&] { return (m_state.load(std::memory_order_acquire) & joined_mask) == 0; };
    if (spin_until(done))
        return;
    std::unique_lock lock(m_job_mutex);
    m_done_signal.wait(lock, done);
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
    const int chunks = int(std::min<int64_t>(int64_t(std::max(grain, 1)) * (w + 1), n));
    std::exception_ptr error;
    {
        in_pool_scope in_pool;
        bool wake;
        {
            std::lock_guard lock(m_job_mutex);
            m_job = &job;
            m_items = n;
            m_chunks = chunks;
            m_next_chunk.store(0, std::memory_order_relaxed);
            // A new generation, open, nobody joined yet.
            const unsigned generation = generation_of(m_state.load(std::memory_order_relaxed)) + 1;
            m_state.store(uint64_t(generation) << 32, std::memory_order_release);
            wake = m_sleepers > 0;
        }
        // Spinning workers see the new generation by themselves.
        if (wake)
            m_work_signal.notify_all();

        take_chunks(job, n, chunks);
        // Every chunk is handed out: close the job to latecomers and wait
        // for the workers inside it.
        m_state.fetch_or(closed_bit, std::memory_order_acq_rel);
        wait_for_workers();

        std::lock_guard lock(m_job_mutex);
        m_job = nullptr;
        error = std::exchange(m_error, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
}

void row_pool::worker_loop()
{
    // Generation 0 is "no job yet": a worker that starts after the first run
    // was published still sees a newer generation and may join that run.
    unsigned served = 0;
    while (wait_for_job(served)) {
        uint64_t state = m_state.load(std::memory_order_acquire);
        const unsigned generation = generation_of(state);
        served = generation;
        // Join unless the caller has closed the job: a worker that comes too
        // late never touches it, so the caller need not wait for it.
        bool joined = false;
        while (!(state & closed_bit) && generation_of(state) == generation) {
            if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) {
                joined = true;
                break;
            }
        }
        if (!joined)
            continue;
        const row_job job = *m_job;
        {
            in_pool_scope in_pool;
            take_chunks(job, m_items, m_chunks);
        }
        // The last worker out of a closed job wakes the caller if it sleeps.
        const uint64_t left = m_state.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if ((left & closed_bit) && (left & joined_mask) == 0) {
            std::lock_guard lock(m_job_mutex);
            m_done_signal.notify_one();
        }
    }
}
