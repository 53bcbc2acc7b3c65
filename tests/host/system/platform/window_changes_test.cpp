// Window changes wait for the window to show them, on SDL's dummy video
// driver: changes it applies at once settle at once; a maximize (or a border
// change) it cannot do never settles, and the sync gives up at its timeout on the test's clock.
// And under a window manager that takes its time, on a window of the test's.

#include "host/system/platform/window_changes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Time moves only when the code under test sleeps.
class fake_clock final : public platform::clock {
public:
    uint64_t now_ns() const override { return now; }
    void sleep_ns(uint64_t ns) override
    {
        now += ns;
        ++sleeps;
    }
    uint64_t now = 1'000;
    int sleeps = 0;
};

class window_on_dummy_video : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("test", 10, 20, 320, 200, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        ASSERT_TRUE(window) << SDL_GetError();
    }
    void TearDown() override
    {
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    SDL_Window* window = nullptr;
    fake_clock time;
};

TEST_F(window_on_dummy_video, a_title_is_set_and_checked)
{
    EXPECT_TRUE(platform::set_window_title(window, "Corvin | 59.9 FPS"));
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Corvin | 59.9 FPS");
    EXPECT_FALSE(platform::set_window_title(nullptr, "Corvin"));  // no window: SDL refuses
}

TEST_F(window_on_dummy_video, changes_the_window_applies_settle_without_waiting)
{
    platform::sdl_window_port port(window);
    platform::window_changes changes(port, time);
    changes.set_position(0, 0);
    changes.set_size(640, 481);
    ASSERT_TRUE(changes.sync()) << SDL_GetError();
    EXPECT_EQ(time.sleeps, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 481);
    int x = -1, y = -1;
    SDL_GetWindowPosition(window, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(window_on_dummy_video, a_change_that_never_shows_times_out_and_says_which)
{
    platform::sdl_window_port port(window);
    platform::window_changes changes(port, time);
    changes.maximize();  // the dummy driver cannot maximize
    const uint64_t start = time.now;
    EXPECT_FALSE(changes.sync(250'000'000));
    EXPECT_GE(time.now - start, 250'000'000u);
    EXPECT_LT(time.now - start, 252'000'000u) << "polls about every millisecond, stops at the timeout";
    const std::string error = SDL_GetError();
    EXPECT_NE(error.find("maximized state"), std::string::npos) << error;
    EXPECT_NE(error.find("250 ms"), std::string::npos) << error;

    // The failed change is forgotten: the next sync waits only for new ones.
    changes.set_size(300, 100);
    EXPECT_TRUE(changes.sync(250'000'000)) << SDL_GetError();
}

// A window manager that carries out each request `delay_ns` after it was
// made, on the test's clock. It may frame the window `frame_top` high and
// put the frame where the inside was asked for (the inside lands that much
// lower), or grow a window to a size asked for in `steps` steps,
// `step_ns` apart, resting between them. A machine too loaded for anything
// may stall the program and the window manager alike for `stall_ns` at the
// first pump, or for `stall_each_ns` at every pump until the test's clock
// reaches `stalls_end_ns`.
class slow_window final : public platform::window_port {
public:
    slow_window(fake_clock& time, uint64_t delay_ns) : m_time(time), m_delay_ns(delay_ns) {}

    int x = 10, y = 20, w = 320, h = 200;
    int frame_top = 0;
    int steps = 1;
    uint64_t step_ns = 0;
    uint64_t stall_ns = 0;
    uint64_t stall_each_ns = 0;
    uint64_t stalls_end_ns = 0;
    // Another client destroys the window at this pump (none: never).
    int gone_at_pump = -1;
    int pumps = 0;

    void set_position(int nx, int ny) override
    {
        later([this, nx, ny] { x = nx, y = ny + frame_top; });
    }
    void set_size(int nw, int nh) override
    {
        later([this, nw, nh] {
            if (m_grow_to == std::pair{nw, nh})
                return;
            m_grow_to = {nw, nh};
            m_grow_from = {w, h};
            m_step = 0;
            m_next_step_ns = m_time.now;
        });
    }
    void pump() override
    {
        if (m_time.now < stalls_end_ns)
            stall_ns += stall_each_ns;
        ++pumps;
        m_time.now += stall_ns;
        for (auto& request : m_requests)
            request.first += stall_ns;
        stall_ns = 0;
        while (!m_requests.empty() && m_requests.front().first <= m_time.now) {
            m_requests.front().second();
            m_requests.erase(m_requests.begin());
        }
        if (m_grow_to && m_time.now >= m_next_step_ns) {
            ++m_step;
            w = m_grow_from.first + (m_grow_to->first - m_grow_from.first) * m_step / steps;
            h = m_grow_from.second + (m_grow_to->second - m_grow_from.second) * m_step / steps;
            m_next_step_ns = m_time.now + step_ns;
            if (m_step == steps)
                m_grow_to.reset();
        }
    }
    void position(int& ox, int& oy) override { ox = x, oy = y; }
    void size(int& ow, int& oh) override { ow = w, oh = h; }

    void set_bordered(bool) override {}
    void maximize() override {}
    void restore() override {}
    bool set_desktop_fullscreen(bool) override { return false; }
    bool desktop_fullscreen() override { return false; }
    bool maximized() override { return false; }
    bool bordered() override { return true; }
    bool display_bounds(int& ox, int& oy, int& ow, int& oh) override
    {
        ox = oy = 0, ow = 1920, oh = 1080;
        return true;
    }
    bool gone() override { return gone_at_pump >= 0 && pumps >= gone_at_pump; }
    std::string error() override { return m_error; }
    void set_error(const std::string& text) override { m_error = text; }

private:
    void later(std::function<void()> request) { m_requests.emplace_back(m_time.now + m_delay_ns, std::move(request)); }

    fake_clock& m_time;
    uint64_t m_delay_ns;
    std::vector<std::pair<uint64_t, std::function<void()>>> m_requests;
    std::optional<std::pair<int, int>> m_grow_to;
    std::pair<int, int> m_grow_from;
    int m_step = 0;
    uint64_t m_next_step_ns = 0;
    std::string m_error;
};

// A window destroyed by another client while a change is waited for shows
// nothing asked of it again: the wait ends at the pump that finds it gone
// and says why; the change is forgotten.
TEST(window_changes, a_window_destroyed_during_the_wait_ends_it_at_once)
{
    fake_clock time;
    slow_window window(time, 300'000'000);  // slower than the whole wait
    window.gone_at_pump = 5;
    platform::window_changes changes(window, time);
    changes.set_size(640, 480);
    EXPECT_FALSE(changes.sync());
    EXPECT_EQ(window.pumps, 5);
    EXPECT_EQ(window.error(), "the window was destroyed by another client");
    EXPECT_FALSE(changes.kept_elsewhere());
    window.gone_at_pump = -1;
    EXPECT_TRUE(changes.sync()) << "nothing left to wait for";
}

TEST(window_changes, under_a_slow_window_manager_the_window_lands_where_asked)
{
    // The window is waited for while it is on its way, and asked again only
    // once it rests after a move: asks sent meanwhile would land after the
    // wait, and none of this is a place the window manager keeps it from.
    // A stall of the whole machine counts for no wait.
    struct row {
        const char* name;
        uint64_t delay_ms;
        int frame_top;
        int steps;
        uint64_t step_ms;
        uint64_t stall_ms = 0;
    } rows[] = {{"60 ms", 60, 0, 1, 0},
                {"120 ms", 120, 0, 1, 0},
                {"300 ms", 300, 0, 1, 0},
                {"120 ms, placed by its frame", 120, 37, 1, 0},
                {"300 ms, placed by its frame", 300, 37, 1, 0},
                {"grown in 4 steps over 240 ms", 20, 0, 4, 80},
                {"300 ms after the machine stalled for 1.2 s", 300, 0, 1, 0, 1200}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_clock time;
        slow_window port(time, r.delay_ms * 1'000'000);
        port.frame_top = r.frame_top;
        port.steps = r.steps;
        port.step_ns = r.step_ms * 1'000'000;
        port.stall_ns = r.stall_ms * 1'000'000;
        platform::window_changes changes(port, time);
        changes.set_position(400, 300);
        changes.set_size(640, 480);
        EXPECT_TRUE(changes.sync()) << port.error();
        EXPECT_FALSE(changes.kept_elsewhere());
        // Whatever was asked has been carried out by now.
        for (int ms = 0; ms < 2000; ++ms) {
            time.sleep_ns(1'000'000);
            port.pump();
        }
        EXPECT_EQ((std::array<int, 4>{port.x, port.y, port.w, port.h}), (std::array<int, 4>{400, 300, 640, 480}));
    }
}

TEST(window_changes, stalls_of_the_program_count_for_no_wait_up_to_four_seconds_in_one_wait)
{
    // A maximize the window manager never carries out, waited for 250 ms on
    // a machine that stalls the program at every poll. A poll that took
    // longer than 50 ms counts for no wait, and so the wait lasts 250 ms
    // plus the 4 s of stalls it may discount; one stalled for less counts
    // in full. The stalls stop after a minute: a wait without the 4 s cap
    // would end only then.
    struct row {
        const char* name;
        uint64_t stall_ms;
        uint64_t waited_ms;
    } rows[] = {{"40 ms stalls count as waiting", 40, 250},
                {"60 ms stalls count for no wait", 60, 4'250},
                {"1 s stalls count for no wait", 1'000, 4'250}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_clock time;
        slow_window port(time, 0);
        port.stall_each_ns = r.stall_ms * 1'000'000;
        port.stalls_end_ns = time.now + 60'000'000'000;
        platform::window_changes changes(port, time);
        changes.maximize();
        const uint64_t start = time.now;
        EXPECT_FALSE(changes.sync(250'000'000));
        // Time moves by a stall and a millisecond's sleep at each poll.
        const uint64_t waited = time.now - start;
        EXPECT_GE(waited, r.waited_ms * 1'000'000);
        EXPECT_LT(waited, (r.waited_ms + r.stall_ms + 1) * 1'000'000);
    }
}

}  // namespace
