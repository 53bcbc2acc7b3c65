#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One background thread that runs one posted job at a time next to the
// caller, for work that overlaps the caller's own (the 2D layers prepared
// while the 3D draws). The thread starts with the first job.
class side_job {
public:
    side_job() = default;
    // Stops the thread after the job it is running, if any; a job posted but
    // not yet taken is dropped.
    ~side_job();
    side_job(const side_job&) = delete;
    side_job& operator=(const side_job&) = delete;

    // Posts a job and returns at once. A job posted earlier that the thread
    // has not taken yet is replaced (dropped); a job already running finishes
    // first and the new one runs after it. An empty job counts as one that
    // does nothing.
    void start(std::function<void()> job);

    // Returns when no job is posted or running.
    void wait();

private:
    void loop();

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_work_signal;
    std::condition_variable m_done_signal;
    // Guarded by m_mutex.
    std::function<void()> m_job;
    bool m_pending = false;
    bool m_stop = false;
};
