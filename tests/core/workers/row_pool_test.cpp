#include "core/workers/row_pool.h"

#include "flag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The shared pool reads "CV_THREADS" once per process, on first use; set it
// before any test can reach the pool so that it has three workers even on a
// two-core machine.
const bool cv_threads_set = [] { return setenv("CV_THREADS", "4", 1) == 0; }();

// Records every call a run makes: its range and the thread it ran on.
struct call_log {
    std::mutex mutex;
    std::vector<std::pair<int, int>> ranges;
    std::vector<std::thread::id> threads;

    void operator()(int first, int end)
    {
        std::lock_guard lock(mutex);
        ranges.emplace_back(first, end);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::pair<int, int>> sorted() const
    {
        auto r = ranges;
        std::sort(r.begin(), r.end());
        return r;
    }
};

// The ranges must tile [0, n) with no gap and no overlap.
void expect_tiles(const std::vector<std::pair<int, int>>& sorted, int n)
{
    ASSERT_FALSE(sorted.empty());
    EXPECT_EQ(sorted.front().first, 0);
    EXPECT_EQ(sorted.back().second, n);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_LT(sorted[i].first, sorted[i].second) << "empty chunk " << i;
        if (i > 0) {
            EXPECT_EQ(sorted[i].first, sorted[i - 1].second) << "gap or overlap before chunk " << i;
        }
    }
}

TEST(row_pool, worker_count_from_cv_threads_or_hardware)
{
    struct row {
        const char* name;
        const char* cv_threads;
        unsigned hardware;
        int workers;
    };
    const row rows[] = {
        {"eight_hardware_threads_leave_two", nullptr, 8, 6},
        {"many_hardware_threads_cap_at_seven", nullptr, 32, 7},
        {"three_hardware_threads_give_one", nullptr, 3, 1},
        {"two_hardware_threads_give_none", nullptr, 2, 0},
        {"unknown_hardware_gives_none", nullptr, 0, 0},
        {"cv_threads_counts_the_caller", "4", 2, 3},
        {"cv_threads_wins_over_hardware", "8", 32, 7},
        {"cv_threads_past_the_default_cap", "20", 2, 19},
        {"cv_threads_one_means_inline_only", "1", 16, 0},
        {"cv_threads_sixty_four", "64", 2, 63},
        {"cv_threads_hundred_caps_at_63", "100", 2, 63},
        {"cv_threads_huge_caps_at_63", "99999999999999999999", 2, 63},
        {"cv_threads_zero", "0", 16, 0},
        {"cv_threads_negative", "-5", 16, 0},
        {"cv_threads_not_a_number", "many", 16, 0},
        {"cv_threads_set_but_empty", "", 16, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(row_pool::workers_for(r.cv_threads, r.hardware), r.workers) << r.name;
}

TEST(row_pool, shared_pool_takes_its_size_from_cv_threads)
{
    ASSERT_TRUE(cv_threads_set);
    row_pool* from_other_thread = nullptr;
    std::thread t([&] { from_other_thread = &row_pool::shared(); });
    t.join();
    EXPECT_EQ(&row_pool::shared(), from_other_thread);
    EXPECT_EQ(row_pool::shared().workers(), 3);
}

TEST(row_pool, chunks_on_seven_workers)
{
    struct row {
        const char* name;
        int n;
        int grain;
        bool force;
        int calls;
        std::map<int, int> sizes;  // chunk size -> how many chunks have it
    };
    const row rows[] = {
        {"fifteen_items_run_inline", 15, 1, false, 1, {{15, 1}}},
        {"sixteen_items_make_eight_chunks_of_two", 16, 1, false, 8, {{2, 8}}},
        {"grain_four_makes_32_chunks_of_three_or_four", 100, 4, false, 32, {{3, 28}, {4, 4}}},
        {"grain_zero_counts_as_one", 16, 0, false, 8, {{2, 8}}},
        {"fewer_items_than_chunks_one_each", 20, 4, false, 20, {{1, 20}}},
        {"uneven_split_differs_by_one", 17, 1, false, 8, {{2, 7}, {3, 1}}},
        {"forced_seven_layers_one_chunk_each", 7, 1, true, 7, {{1, 7}}},
        {"forced_two_items_two_chunks", 2, 1, true, 2, {{1, 2}}},
        {"forced_single_item_runs_inline", 1, 1, true, 1, {{1, 1}}},
    };
    row_pool pool(7);
    ASSERT_EQ(pool.workers(), 7);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        call_log log;
        pool.run(r.n, log, r.grain, r.force);
        EXPECT_EQ(int(log.ranges.size()), r.calls);
        std::map<int, int> sizes;
        for (const auto& [first, end] : log.ranges)
            ++sizes[end - first];
        EXPECT_EQ(sizes, r.sizes);
        expect_tiles(log.sorted(), r.n);
        if (r.calls == 1) {
            EXPECT_EQ(log.threads.front(), std::this_thread::get_id()) << "inline runs stay on the caller";
        }
    }
}

TEST(row_pool, empty_range_calls_nothing)
{
    row_pool pool(3);
    for (int n : {0, -1}) {
        call_log log;
        pool.run(n, log);
        EXPECT_TRUE(log.ranges.empty()) << n;
    }
}

// Every index in [0, n) is handed out exactly once, whatever the pool size,
// range, grain and force.
TEST(row_pool, every_index_runs_exactly_once)
{
    const int worker_counts[] = {0, 1, 3, 7};
    const int sizes[] = {1, 2, 7, 8, 9, 15, 16, 63, 64, 65, 1000, 4097};
    for (int workers : worker_counts) {
        row_pool pool(workers);
        for (int n : sizes) {
            for (int grain : {1, 4}) {
                for (bool force : {false, true}) {
                    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(n));
                    pool.run(
                        n,
                        [&](int first, int end) {
                            for (int i = first; i < end; ++i)
                                hits[std::size_t(i)].fetch_add(1);
                        },
                        grain, force);
                    int wrong = 0;
                    for (auto& h : hits)
                        wrong += h.load() != 1;
                    EXPECT_EQ(wrong, 0) << "workers " << workers << " n " << n << " grain " << grain
                                        << " force " << force;
                }
            }
        }
    }
}

// Each of four chunks holds its thread until four different threads are
// inside the job: only the caller and all three workers together can finish
// it. Run twice, so that the caller's in-pool mark is shown to be cleared.
TEST(row_pool, caller_and_every_worker_take_chunks)
{
    row_pool pool(3);
    for (int round = 0; round < 2; ++round) {
        std::mutex mutex;
        std::condition_variable seen_signal;
        std::set<std::thread::id> seen;
        bool all_met = true;
        pool.run(8, [&](int, int) {
            std::unique_lock lock(mutex);
            seen.insert(std::this_thread::get_id());
            seen_signal.notify_all();
            if (!seen_signal.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= 4; }))
                all_met = false;
        });
        EXPECT_TRUE(all_met) << "round " << round;
        EXPECT_EQ(seen.size(), 4u) << "round " << round;
        EXPECT_TRUE(seen.count(std::this_thread::get_id())) << "the caller works too";
    }
}

// A run from inside a chunk, on the caller or on a worker, is one inline call
// on that same thread; waiting for the pool there would deadlock.
TEST(row_pool, nested_run_inside_a_chunk_runs_inline)
{
    row_pool pool(3);
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::vector<std::pair<int, int>>>> nested;
    std::vector<std::thread::id> inner_threads;
    pool.run(8, [&](int, int) {
        call_log inner;
        pool.run(100, inner, 4, true);
        std::lock_guard lock(mutex);
        nested.emplace_back(std::this_thread::get_id(), inner.ranges);
        inner_threads.insert(inner_threads.end(), inner.threads.begin(), inner.threads.end());
    });
    ASSERT_EQ(nested.size(), 4u);
    for (std::size_t i = 0; i < nested.size(); ++i) {
        ASSERT_EQ(nested[i].second.size(), 1u);
        EXPECT_EQ(nested[i].second[0], std::make_pair(0, 100));
        EXPECT_EQ(inner_threads[i], nested[i].first);
    }
}

// Ranges too large for n x chunk in 32 bits still split correctly.
TEST(row_pool, huge_range_splits_without_overflow)
{
    row_pool pool(7);
    call_log log;
    const int n = 1 << 30;
    pool.run(n, log, 4);
    EXPECT_EQ(log.ranges.size(), 32u);
    expect_tiles(log.sorted(), n);
}

// Runs from several threads at once queue up one after another; each still
// sees its own indices exactly once.
TEST(row_pool, concurrent_callers_each_get_a_whole_run)
{
    row_pool& pool = row_pool::shared();
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            std::mt19937 rng(1234u + unsigned(c));
            for (int iter = 0; iter < 150; ++iter) {
                const int n = int(rng() % 300) + 1;
                std::vector<std::atomic<int>> hits(static_cast<std::size_t>(n));
                pool.run(
                    n,
                    [&](int first, int end) {
                        for (int i = first; i < end; ++i)
                            hits[std::size_t(i)].fetch_add(1);
                    },
                    (iter & 1) ? 4 : 1);
                for (auto& h : hits)
                    if (h.load() != 1)
                        failures.fetch_add(1);
            }
        });
    }
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Back-to-back small runs: a worker that is still checking in from one job
// must neither miss the next nor be counted twice.
TEST(row_pool, back_to_back_runs_lose_no_worker)
{
    row_pool pool(3);
    std::atomic<long> sum{0};
    const int runs = 3000;
    for (int r = 0; r < runs; ++r)
        pool.run(8, [&](int first, int end) { sum.fetch_add(end - first); });
    EXPECT_EQ(sum.load(), long(runs) * 8);
}

// A job that throws, on the caller's chunk or on workers' chunks, ends the
// run with the first exception rethrown to the caller; chunks not started are
// skipped, and the pool is whole afterwards: the next run is spread over all
// four threads again and covers every index once.
TEST(row_pool, a_throwing_job_reaches_the_caller_and_leaves_the_pool_usable)
{
    struct row {
        const char* name;
        bool caller_throws;
        bool workers_throw;
    };
    const row rows[] = {
        {"caller_throws", true, false},
        {"workers_throw", false, true},
        {"everyone_throws", true, true},
    };
    row_pool pool(3);
    const std::thread::id caller = std::this_thread::get_id();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::mutex mutex;
        std::condition_variable seen_signal;
        std::set<std::thread::id> seen;
        std::atomic<int> started{0};
        std::string what;
        try {
            // 400 items in 4 chunks: each thread holds one until all four
            // are inside, so every thread runs exactly one chunk.
            pool.run(400, [&](int, int) {
                started.fetch_add(1);
                {
                    std::unique_lock lock(mutex);
                    seen.insert(std::this_thread::get_id());
                    seen_signal.notify_all();
                    seen_signal.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= 4; });
                }
                const bool on_caller = std::this_thread::get_id() == caller;
                if (on_caller ? r.caller_throws : r.workers_throw)
                    throw std::runtime_error(on_caller ? "caller chunk" : "worker chunk");
            });
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        if (r.caller_throws && !r.workers_throw) {
            EXPECT_EQ(what, "caller chunk");
        } else if (!r.caller_throws) {
            EXPECT_EQ(what, "worker chunk");
        } else {
            EXPECT_FALSE(what.empty());
        }
        EXPECT_EQ(started.load(), 4);

        // Skipped chunks: with 1000 chunks and the first one throwing, far
        // fewer than all are started.
        std::atomic<int> calls{0};
        EXPECT_THROW(pool.run(
                         4000,
                         [&](int first, int) {
                             calls.fetch_add(1);
                             if (first == 0)
                                 throw std::runtime_error("first chunk");
                             std::this_thread::sleep_for(std::chrono::microseconds(200));
                         },
                         250),
                     std::runtime_error);
        EXPECT_LT(calls.load(), 1000);

        // Still a working pool, with the caller taking part and not stuck
        // in its in-pool state (which would make every run inline).
        std::set<std::thread::id> after;
        std::vector<std::atomic<int>> hits(1000);
        // Each chunk waits (for a while) until a second thread has joined,
        // so a busy machine that wakes the workers late cannot make a
        // healthy pool look inline.
        pool.run(1000, [&](int first, int end) {
            for (int i = first; i < end; ++i)
                hits[std::size_t(i)].fetch_add(1);
            std::unique_lock lock(mutex);
            after.insert(std::this_thread::get_id());
            seen_signal.notify_all();
            seen_signal.wait_for(lock, std::chrono::seconds(2), [&] { return after.size() >= 2; });
        });
        EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [](const std::atomic<int>& h) { return h.load() != 1; }), 0);
        EXPECT_GT(after.size(), 1u) << "the pool runs in parallel again";
    }
}

// Pools come and go cleanly: destroyed before their workers have started,
// and right after a run.
TEST(row_pool, construction_and_destruction_join_cleanly)
{
    for (int i = 0; i < 30; ++i) {
        { row_pool idle(4); }
        row_pool used(4);
        std::atomic<int> items{0};
        used.run(40, [&](int first, int end) { items.fetch_add(end - first); });
        EXPECT_EQ(items.load(), 40);
    }
}

}  // namespace
