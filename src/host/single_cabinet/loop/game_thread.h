#pragma once

// The one worker that runs the loop's early frame: while the main thread
// presents the prepared picture, the worker runs the next board frame. One
// job slot; the main thread posts, waits for idle and destroys, the worker
// only runs jobs. A job posted but not yet started when the thread is
// stopped is dropped.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace loop {

class game_thread {
public:
    game_thread();
    ~game_thread();
    game_thread(const game_thread&) = delete;
    game_thread& operator=(const game_thread&) = delete;

    // Puts `job` in the slot (replacing one not yet started) and wakes the
    // worker. A job posted while another runs waits in the slot and runs
    // after it. An empty job counts as one that does nothing.
    void post(std::function<void()> job);
    // Returns once no posted job is waiting or running.
    void wait_idle();
    bool busy();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_pending = false;  // a job waits in the slot
    bool m_running = false;  // the worker runs a job
    bool m_stop = false;
    std::thread m_worker;
};

}  // namespace loop
