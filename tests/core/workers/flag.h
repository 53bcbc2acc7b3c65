#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace workers_test {

// A one-way flag one thread raises and others wait for; fakes use it to hold
// a job or a write in place until the test lets it go. Waits time out so a
// broken pool fails the test instead of hanging it.
class flag {
public:
    void raise()
    {
        {
            std::lock_guard lock(m_mutex);
            m_up = true;
        }
        m_signal.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_signal.wait_for(lock, timeout, [this] { return m_up; });
    }
    bool is_up()
    {
        std::lock_guard lock(m_mutex);
        return m_up;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_up = false;
};

}  // namespace workers_test
