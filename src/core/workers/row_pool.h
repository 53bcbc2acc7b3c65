#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// A non-owning reference to a callable taking (first, end). The pool calls it
// from several threads at once, so the callable must tolerate concurrent
// calls; it only has to live for the duration of one `row_pool::run`. A plain
// pointer pair keeps the hot path free of allocation and copies.
class row_job {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cv_t<F>, row_job>)
    row_job(F& f)  // implicit on purpose: `run` takes any callable
        : m_obj(const_cast<void*>(static_cast<const void*>(std::addressof(f)))), m_call(&invoke<F>)
    {
    }
    void operator()(int first, int end) const { m_call(m_obj, first, end); }

private:
    template <class F>
    static void invoke(void* obj, int first, int end)
    {
        (*static_cast<F*>(obj))(first, end);
    }
    void* m_obj;
    void (*m_call)(void*, int, int);
};

// Runs the items [0, n) of one job in parallel on a fixed set of worker
// threads plus the calling thread, and returns when every item is done. The
// range is cut into (workers + 1) x grain contiguous chunks handed out by a
// shared counter, so faster threads simply take more chunks. Small jobs, jobs
// on a pool without workers and calls made from inside a chunk run inline as
// one call job(0, n). One parallel run at a time: other callers queue up.
//
// Between jobs a worker spins for a short while before it sleeps, so that
// the passes of one picture, which follow each other closely, find their
// workers awake; chunks are handed out by an atomic counter. A worker joins
// a job only while chunks are left: once the caller has handed out the last
// chunk it closes the job and waits just for the workers inside it, never
// for one that is still asleep or not scheduled (on a busy machine that
// wait would cost more than the job).
//
// A job that throws: the first exception (from the caller's chunk or a
// worker's) is kept, chunks not yet started are skipped, chunks already
// running finish, and once every worker has left the job the pool is back
// in its idle state and `run` rethrows that exception to its caller. A job
// run inline throws straight through, so the caller sees the same either
// way, as from a plain loop: an allocation failure in a picture pass reaches
// whoever asked for the picture, and no exception ever escapes a worker
// thread (which would end the program). The pool stays usable afterwards.
class row_pool {
public:
    // Workers never exceed this: 63 workers and the caller make 64 threads.
    static constexpr int max_workers = 63;
    // Without "CV_THREADS" the pool leaves two hardware threads to the main
    // and game threads and uses at most this many workers.
    static constexpr int max_default_workers = 7;

    // The process-wide pool, created on first use. Its worker count is read
    // once, from "CV_THREADS" (total threads, caller included) or else from
    // the hardware thread count.
    static row_pool& shared();

    // Worker count for a "CV_THREADS" value (null when unset) and a hardware
    // thread count (0 when unknown).
    static int workers_for(const char* cv_threads, unsigned hardware_threads);

    // A pool with its own `workers` threads (below 1: none); the shared pool
    // is one of these. Separate pools are for tests and benchmarks.
    explicit row_pool(int workers);
    ~row_pool();
    row_pool(const row_pool&) = delete;
    row_pool& operator=(const row_pool&) = delete;

    int workers() const { return int(m_threads.size()); }

    // Calls job(first, end) over contiguous sub-ranges covering [0, n) exactly
    // once. `grain` sets chunks per thread (callers use 1 or 4); `force`
    // spreads even tiny jobs of two items or more over the threads. Nothing is
    // called when n <= 0. An exception from the job is rethrown here after
    // the run has wound down (see above).
    void run(int n, row_job job, int grain = 1, bool force = false);

    template <class F>
    void run(int n, F&& job, int grain = 1, bool force = false)
    {
        run(n, row_job(job), grain, force);
    }

private:
    void worker_loop();
    // Takes chunks of the current job until none is left; an exception ends
    // the taking and is kept for the caller.
    void take_chunks(const row_job& job, int items, int chunks);
    // Waits, spinning first, until the generation moves past `served` or
    // the pool stops; false on stop.
    bool wait_for_job(unsigned served);
    // Waits, spinning first, until every worker has left the current job.
    void wait_for_workers();

    std::vector<std::thread> m_threads;
    std::mutex m_job_mutex;
    std::mutex m_run_mutex;  // lock order: m_run_mutex, then m_job_mutex
    std::condition_variable m_work_signal;
    std::condition_variable m_done_signal;
    // Written by the caller before it publishes a generation (release) and
    // read by the workers that joined it (acquire).
    const row_job* m_job = nullptr;
    int m_items = 0;
    int m_chunks = 0;
    std::atomic<int> m_next_chunk{0};
    // The current job: generation (bits 32-63), closed to new workers (bit
    // 31), workers inside it (bits 0-30). Published under m_job_mutex, read
    // by spinning workers without it.
    static constexpr uint64_t closed_bit = uint64_t(1) << 31;
    static constexpr uint64_t joined_mask = closed_bit - 1;
    static unsigned generation_of(uint64_t state) { return unsigned(state >> 32); }
    std::atomic<uint64_t> m_state{0};
    std::atomic<bool> m_stop{false};
    // Guarded by m_job_mutex.
    int m_sleepers = 0;  // workers blocked on m_work_signal
    std::exception_ptr m_error;
};
