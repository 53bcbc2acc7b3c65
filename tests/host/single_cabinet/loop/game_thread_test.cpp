// The game thread's one job slot. Run under ThreadSanitizer as well (a
// build with -DCV_SANITIZE=thread): the job's writes must be seen by the
// main thread after wait_idle, and nothing else may be shared.

#include "host/single_cabinet/loop/game_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(game_thread, runs_each_job_on_its_worker_and_wait_idle_sees_its_work)
{
    loop::game_thread worker;
    std::vector<int> done;  // written only by the jobs, read after each wait
    std::thread::id ran_on;
    for (int i = 0; i < 200; ++i) {
        worker.post([&done, &ran_on, i] {
            done.push_back(i);
            ran_on = std::this_thread::get_id();
        });
        worker.wait_idle();
        ASSERT_EQ(done.size(), std::size_t(i + 1));
        EXPECT_EQ(done.back(), i);
        EXPECT_FALSE(worker.busy());
    }
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(game_thread, a_job_posted_while_another_runs_runs_next_and_wait_idle_waits_for_it)
{
    loop::game_thread worker;
    std::mutex m;
    std::condition_variable changed;
    bool first_started = false, release_first = false;
    std::vector<int> done;  // written only by the jobs, read after the wait
    worker.post([&] {
        std::unique_lock lock(m);
        first_started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release_first; });
        done.push_back(1);
    });
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return first_started; });
    }
    worker.post([&done] { done.push_back(2); });
    {
        std::lock_guard lock(m);
        release_first = true;
    }
    changed.notify_all();
    worker.wait_idle();
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
    EXPECT_FALSE(worker.busy());
}

TEST(game_thread, stops_promptly_when_idle_and_never_runs_a_job_after_it_is_gone)
{
    std::atomic<int> runs{0};
    {
        loop::game_thread idle;
    }
    for (int i = 0; i < 100; ++i) {
        {
            loop::game_thread worker;
            worker.post([&runs] { runs.fetch_add(1); });
        }
        // The job ran whole before the destructor returned, or was dropped.
        const int seen = runs.load();
        std::this_thread::yield();
        EXPECT_EQ(runs.load(), seen);
    }
    EXPECT_LE(runs.load(), 100);
}

TEST(game_thread, wait_idle_returns_at_once_with_nothing_posted)
{
    loop::game_thread worker;
    worker.wait_idle();
    EXPECT_FALSE(worker.busy());
}

}  // namespace
