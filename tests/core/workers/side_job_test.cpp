#include "core/workers/side_job.h"

#include "flag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using workers_test::flag;

// Threads of this process, counted from the kernel's own list.
int thread_count()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST(side_job, runs_the_job_on_its_own_thread_and_wait_sees_the_result)
{
    side_job side;
    std::thread::id ran_on;
    int result = 0;
    side.start([&] {
        ran_on = std::this_thread::get_id();
        result = 42;
    });
    side.wait();
    EXPECT_EQ(result, 42);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(side_job, thread_starts_with_the_first_job)
{
    // Some runtimes (the thread sanitizer) add a helper thread of their own at
    // the first thread start; get that out of the way before counting.
    std::thread([] {}).join();
    const int before = thread_count();
    side_job side;
    EXPECT_EQ(thread_count(), before) << "an idle side job holds no thread";
    side.start([] {});
    side.wait();
    EXPECT_EQ(thread_count(), before + 1);
    side.start([] {});
    side.wait();
    EXPECT_EQ(thread_count(), before + 1) << "later jobs reuse the thread";
}

TEST(side_job, jobs_run_one_after_another_in_order)
{
    side_job side;
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
        side.start([&order, i] { order.push_back(i); });
        side.wait();
        ASSERT_EQ(order.size(), std::size_t(i + 1));
        EXPECT_EQ(order.back(), i);
    }
}

// While one job runs, a newer post replaces an older one that was never
// taken; the newest then runs after the first, and `wait` covers it too.
TEST(side_job, job_posted_while_another_runs_is_not_lost)
{
    side_job side;
    flag entered, release;
    std::mutex mutex;
    std::vector<std::string> ran;
    auto record = [&](const char* name) {
        std::lock_guard lock(mutex);
        ran.emplace_back(name);
    };
    auto dropped_capture = std::make_shared<int>(0);

    side.start([&] {
        entered.raise();
        release.wait();
        record("first");
    });
    ASSERT_TRUE(entered.wait());
    side.start([&, keep = dropped_capture] { record("replaced"); });
    side.start([&] { record("newest"); });
    EXPECT_EQ(dropped_capture.use_count(), 1) << "the replaced job was destroyed";
    release.raise();
    auto done = std::async(std::launch::async, [&] { side.wait(); });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "wait never returned: the newest job was left in the slot";
        side.start([] {});  // un-sticks the thread so the test can end
    }
    done.get();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "newest"}));
}

TEST(side_job, captures_are_released_before_wait_returns)
{
    side_job side;
    auto held = std::make_shared<int>(7);
    side.start([keep = held] { (void)*keep; });
    side.wait();
    EXPECT_EQ(held.use_count(), 1);
}

TEST(side_job, empty_job_completes)
{
    side_job side;
    side.start(nullptr);
    side.wait();
    side.start([] {});
    side.wait();
    SUCCEED() << "neither wait hung";
}

// Destroying a side job lets the running job finish, then joins its thread.
TEST(side_job, destruction_waits_for_the_running_job)
{
    flag entered, release;
    std::atomic<bool> finished{false};
    auto side = std::make_unique<side_job>();
    side->start([&] {
        entered.raise();
        release.wait();
        finished = true;
    });
    ASSERT_TRUE(entered.wait());
    auto destroyed = std::async(std::launch::async, [&] { side.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.raise();
    destroyed.get();
    EXPECT_TRUE(finished.load());
}

}  // namespace
