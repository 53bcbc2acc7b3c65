// One session loop on SDL's dummy drivers around a session of the
// cabinets' test bench, its passes driven one at a time on the bench's
// clock: the held picture of a join, the wait for LAN peers, a pass that
// ends a LAN race, the pads' and keys' join poll, the stick's zone kept
// for the menu while it is closed, and playback started again on coming
// back to the foreground.

#include "host/session/front_end/session_loop.h"

#include "../cabinets/cabinet_fixture.h"
#include "../../single_cabinet/window/framed_window.h"

#include "host/single_cabinet/window/sdl_window_system.h"

#include "host/session/lan_play/lan_play.h"

#include "host/system/platform/audio_output.h"
#include "host/system/platform/read_back.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/media/renderer_choice/start_marker.h"
#include "other_gpu_start.h"
#include "host/user_data/settings/settings_file.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

namespace {

using namespace cabinet_test;

// SDL on its dummy drivers for the rig's life (set before it starts).
struct dummy_sdl {
    dummy_sdl()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    }
    ~dummy_sdl() { SDL_Quit(); }
    bool ok = false;
};

struct loop_rig {
    explicit loop_rig(int players = 1)
    {
        b.s.renderer_3d_option = 0;  // the 3D on the CPU: no GPU start to wait for
        b.start(players);
        booted = boot_cabinets_together(b.s);
        two_cabinets::loop_options options;
        options.hidden = true;
        loop = std::make_unique<two_cabinets::session_loop>(b.s, options);
        opened = sdl.ok && loop->open_windows(0, {});
    }
    dummy_sdl sdl;
    session_bench b;
    std::unique_ptr<two_cabinets::session_loop> loop;  // goes before the bench's cabinets
    bool booted = false;
    bool opened = false;
};

// Pixels of the first window that are not black.
int lit_pixels(SDL_Renderer* renderer)
{
    platform::pixel_buffer picture;
    std::string error;
    if (!renderer || !platform::read_pixels(renderer, picture, error))
        return -1;
    int lit = 0;
    for (uint32_t p : picture.pixels)
        lit += (p & 0xFFFFFF) != 0;
    return lit;
}

TEST(session_loop, a_join_holds_the_current_picture_on_the_window)
{
    loop_rig r;
    ASSERT_TRUE(r.booted && r.opened);
    ASSERT_TRUE(r.loop->step_pictures());
    const uint64_t presents = r.loop->presents;
    ASSERT_GT(presents, 0u) << "cabinet 0 has a picture to hold";

    ASSERT_TRUE(request_join(r.b.s, 5));
    // Black first, so that only a drawn picture can light the window.
    SDL_Renderer* renderer = r.loop->first_renderer();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ASSERT_TRUE(join_player(r.b.s));
    EXPECT_EQ(r.b.s.players, 2);
    EXPECT_EQ(r.loop->held_pictures, 1u);
    EXPECT_EQ(r.loop->presents, presents + 1);
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    EXPECT_GT(lit_pixels(renderer), width * height / 4) << "the held picture fills its part of the window";
}

TEST(session_loop, a_pass_that_waits_for_a_lan_peer_draws_nothing_for_2_ms_and_sleeps_1_ms)
{
    loop_rig r;
    ASSERT_TRUE(r.opened);
    session_bench& b = r.b;
    bool peer_ready = false;
    b.s.lan.own_cabinet = 1;  // a linked race whose peer is behind
    b.s.lan.all_ready = [&](const corvin&) { return peer_ready; };
    b.s.last_pacing_ns = b.s.now_ns();
    b.clock.ms += 40;  // two frames due

    r.loop->pass();
    EXPECT_TRUE(r.loop->waited_for_peers);
    EXPECT_TRUE(r.loop->skipped_drawing);
    EXPECT_EQ(r.loop->presents, 0u);
    EXPECT_EQ(r.loop->slept_ns, 1'000'000u) << "the peer's data is due any moment";
    EXPECT_EQ(b.s.frames, 0u);

    r.loop->pass();  // 1 ms into the wait
    EXPECT_TRUE(r.loop->skipped_drawing);
    r.loop->pass();  // 2 ms: the picture is drawn again
    EXPECT_TRUE(r.loop->waited_for_peers);
    EXPECT_FALSE(r.loop->skipped_drawing);
    EXPECT_GT(r.loop->presents, 0u);
    EXPECT_GT(r.loop->slept_ns, 1'000'000u);

    peer_ready = true;
    b.clock.ms += 20;
    r.loop->pass();
    EXPECT_FALSE(r.loop->waited_for_peers);
    EXPECT_GT(b.s.frames, 0u);
    // A new wait starts its 2 ms afresh.
    peer_ready = false;
    b.clock.ms += 40;
    r.loop->pass();
    EXPECT_TRUE(r.loop->skipped_drawing);
}

TEST(session_loop, a_pass_that_ends_the_lan_race_draws_nothing)
{
    loop_rig r;
    ASSERT_TRUE(r.booted && r.opened);
    session_bench& b = r.b;
    lan_play lan;
    r.loop->lan.pump = [&lan](cabinet_session& s) { return lan_pass_steps(s, lan); };
    b.s.last_pacing_ns = b.s.now_ns();
    b.clock.ms += 40;  // a frame and a picture due at every pass
    ASSERT_TRUE(r.loop->pass());
    const uint64_t presents = r.loop->presents;
    ASSERT_GT(presents, 0u);

    // The LAN page's Leave: the LAN steps end the race and open the LAN
    // page; the rest of that pass presents nothing.
    lan.reset_request = true;
    b.clock.ms += 40;
    ASSERT_TRUE(r.loop->pass());
    EXPECT_TRUE(b.menu.is_open());
    EXPECT_EQ(r.loop->presents, presents);
    b.clock.ms += 40;
    ASSERT_TRUE(r.loop->pass());
    EXPECT_GT(r.loop->presents, presents) << "the next pass shows the cabinet and its menu";
}

// The fake gamepad the session opened for a player slot.
controls_test::fake_gamepad* pad_of(cabinet_session& s, int slot)
{
    return dynamic_cast<controls_test::fake_gamepad*>(s.controls.pads[size_t(slot)].get());
}

TEST(session_loop, the_pads_join_poll_claims_each_press_once_from_the_next_free_player)
{
    loop_rig r;
    ASSERT_TRUE(r.booted && r.opened);
    session_bench& b = r.b;
    b.pads.connected = {{21, "aa"}, {22, "bb"}};
    rescan_controllers(b.s);
    controls_test::fake_gamepad* first = pad_of(b.s, 0);
    controls_test::fake_gamepad* second = pad_of(b.s, 1);
    ASSERT_TRUE(first && second);
    const auto hold_start = [&](controls_test::fake_gamepad* pad, int slot, bool held) {
        const int start = b.s.controls.bindings[size_t(slot)].pad_buttons[action_start];
        if (held)
            pad->buttons.insert(start);
        else
            pad->buttons.erase(start);
    };
    b.s.first_start_seen = false;
    b.s.last_pacing_ns = b.s.now_ns();  // no frame runs: the join stays queued

    // Both press Start together: the first pad found is player 1.
    hold_start(first, 0, true);
    hold_start(second, 1, true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.loop->step_frame_work());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "two cabinets: controller 21 claimed player 1; starting solo play\n");
    // The other pad's Start is still that press: no join while it is held.
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_TRUE(r.loop->step_frame_work());
    EXPECT_FALSE(b.s.join_queued);

    // Pressed again, while player 1 still holds Start, it joins.
    hold_start(second, 1, false);
    ASSERT_TRUE(r.loop->step_frame_work());
    hold_start(second, 1, true);
    ASSERT_TRUE(r.loop->step_frame_work());
    EXPECT_TRUE(b.s.join_queued);
    EXPECT_EQ(b.s.controls.queued_join, 22u);
}

TEST(session_loop, four_seated_players_leave_no_next_players_start_to_read)
{
    loop_rig r(4);
    ASSERT_TRUE(r.booted && r.opened);
    session_bench& b = r.b;
    b.s.first_start_seen = true;
    b.s.last_pacing_ns = b.s.now_ns();
    // Each player's Start key and a key of nobody's, pressed and held.
    std::vector<uint32_t> keys{SDL_SCANCODE_J};
    for (const player_bindings& p : b.s.controls.bindings)
        if (p.keys[action_start] != 0)
            keys.push_back(p.keys[action_start]);
    for (uint32_t key : keys) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_Scancode(key);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        b.keyboard.down.insert(key);
    }
    bool handled = false;
    EXPECT_NO_THROW(handled = r.loop->step_events() && r.loop->step_frame_work());
    EXPECT_TRUE(handled);
    EXPECT_FALSE(b.s.join_queued);
    EXPECT_EQ(b.s.players, 4);
}

TEST(session_loop, player_2s_start_key_held_through_a_focus_round_trip_asks_no_join)
{
    // Player 2 presses Start: a join is asked for; F3 resets the session
    // and drops it, the Start key still held. Held while the window loses
    // the focus and gets it back, it asks for no join; let go and pressed
    // again, it does.
    loop_rig r;
    ASSERT_TRUE(r.booted && r.opened);
    session_bench& b = r.b;
    b.s.first_start_seen = true;
    b.s.last_pacing_ns = b.s.now_ns();  // no frame runs: a join stays queued
    const auto start2 = SDL_Scancode(b.s.controls.bindings[1].keys[action_start]);
    ASSERT_NE(start2, SDL_SCANCODE_UNKNOWN);
    const auto send = [&](std::vector<SDL_Event> events) {
        for (SDL_Event& e : events) {
            if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == start2)
                b.keyboard.down.insert(start2);
            else if (e.type == SDL_KEYUP && e.key.keysym.scancode == start2)
                b.keyboard.down.erase(start2);
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            ASSERT_TRUE(r.loop->step_events());
        }
        ASSERT_TRUE(r.loop->step_frame_work());
    };
    const SDL_Event down = menu_test::key(start2), up = menu_test::key(start2, false, false);
    testing::internal::CaptureStderr();
    send({down});
    ASSERT_TRUE(b.s.join_queued);
    send({menu_test::key(SDL_SCANCODE_F3)});
    ASSERT_FALSE(b.s.join_queued) << "the reset dropped the join";
    send({up, menu_test::window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
    send({down, menu_test::window_event(SDL_WINDOWEVENT_FOCUS_GAINED)});
    EXPECT_FALSE(b.s.join_queued) << "held through the round trip";
    send({up, down});
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(b.s.join_queued) << "let go and pressed again";
}

TEST(session_loop, a_stick_held_as_the_menu_opens_is_no_push_on_it)
{
    // The stick steers in the race, the menu closed; the menu then opens
    // over it, and the stick, still held, moves a little.
    loop_rig r;
    ASSERT_TRUE(r.opened);
    menu_ui& menu = r.b.menu;
    const auto stick = [&](int value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
        e.caxis.value = int16_t(value);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ASSERT_TRUE(r.loop->step_events());
    };
    stick(30000);
    menu.open(cabinet_root_page(r.b.s.menu_state));
    const int selected = menu.selected();
    const uint64_t presses = menu.presses();
    stick(31000);
    EXPECT_EQ(menu.selected(), selected);
    EXPECT_EQ(menu.presses(), presses);
    stick(0);
    stick(30000);
    EXPECT_NE(menu.selected(), selected) << "pushed again from rest";
    EXPECT_EQ(menu.presses(), presses + 1);
}

TEST(session_loop, a_key_held_through_a_focus_round_trip_acts_once)
{
    // Each key pressed, then held while the window loses the focus and gets
    // it back: SDL releases it as the focus goes and hands it back down
    // before the focus-gained event or just after; the players' input is
    // read between the events, as frames run. Let go and pressed again, it
    // acts again. Tab's fast forward is no act but lasts while Tab is down:
    // held through the round trip it goes on, and ends as Tab goes up.
    struct case_t {
        SDL_Scancode key;
        int presses_before;  // the held press is the last of them (Escape: open, then close the menu)
        // What the key did so far, from the session and its log.
        std::function<int(loop_rig&, const std::string& log)> seen;
        // After the held press, after the round trip, let go, pressed again.
        std::array<int, 4> want;
    };
    const auto count = [](const std::string& log, const std::string& line) {
        int n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    const case_t cases[] = {
        {SDL_SCANCODE_P, 1, [](loop_rig& r, const std::string&) { return int(r.b.s.paused); }, {1, 1, 1, 0}},
        {SDL_SCANCODE_F5, 1, [](loop_rig& r, const std::string&) { return (r.b.s.slots[0]->settings.scale + 5) % 6; },
         {1, 1, 1, 2}},
        {SDL_SCANCODE_F3, 1, [&](loop_rig&, const std::string& log) { return count(log, "reset complete"); },
         {1, 1, 1, 2}},
        {SDL_SCANCODE_F12, 1,
         [](loop_rig& r, const std::string&) { return test_support::entries_in(r.b.data() + "/Screenshots"); },
         {1, 1, 1, 2}},
        {SDL_SCANCODE_ESCAPE, 2, [](loop_rig& r, const std::string&) { return int(r.b.menu.is_open()); },
         {0, 0, 0, 1}},
        {SDL_SCANCODE_TAB, 1, [](loop_rig& r, const std::string&) { return int(r.b.s.turbo); }, {1, 1, 0, 1}},
    };
    for (const bool down_first : {true, false}) {
        for (const case_t& c : cases) {
            SCOPED_TRACE(std::string(SDL_GetScancodeName(c.key)) +
                         (down_first ? ": down before the focus is back" : ": down just after the focus is back"));
            loop_rig r;
            ASSERT_TRUE(r.booted && r.opened);
            session_bench& b = r.b;
            b.menu.set_has_assets(true);
            b.s.slots[0]->settings.scale = 1;
            std::string log;
            const int before = c.seen(r, log);
            const auto send = [&](std::vector<SDL_Event> events) {
                testing::internal::CaptureStderr();
                for (SDL_Event& e : events) {
                    if (e.type == SDL_KEYDOWN)
                        b.keyboard.down.insert(c.key);
                    else if (e.type == SDL_KEYUP)
                        b.keyboard.down.erase(c.key);
                    EXPECT_EQ(SDL_PushEvent(&e), 1);
                    EXPECT_TRUE(r.loop->step_events());
                }
                EXPECT_TRUE(r.loop->step_pictures());
                if (!b.menu.is_open())
                    cabinet_input_step(b.s, 0);
                log += testing::internal::GetCapturedStderr();
            };
            const auto key = [&](bool down) { return menu_test::key(c.key, false, down); };
            const SDL_Event lost = menu_test::window_event(SDL_WINDOWEVENT_FOCUS_LOST);
            const SDL_Event gained = menu_test::window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
            for (int i = 0; i < c.presses_before; ++i)
                send({key(false), key(true)});
            EXPECT_EQ(c.seen(r, log) - before, c.want[0]);
            send({key(false), lost});
            send(down_first ? std::vector<SDL_Event>{key(true), gained} : std::vector<SDL_Event>{gained, key(true)});
            EXPECT_EQ(c.seen(r, log) - before, c.want[1]) << "held through the round trip";
            send({key(false)});
            EXPECT_EQ(c.seen(r, log) - before, c.want[2]) << "let go";
            send({key(true)});
            EXPECT_EQ(c.seen(r, log) - before, c.want[3]) << "pressed again";
        }
    }
}

TEST(session_loop, tab_gives_no_fast_forward_in_a_lan_race_pressed_or_held_through_a_focus_round_trip)
{
    loop_rig r;
    ASSERT_TRUE(r.opened);
    r.b.s.lan.own_cabinet = 2;  // a linked race
    const auto tab = [](bool down) { return menu_test::key(SDL_SCANCODE_TAB, false, down); };
    for (SDL_Event e : {tab(true), tab(false), menu_test::window_event(SDL_WINDOWEVENT_FOCUS_LOST), tab(true),
                        menu_test::window_event(SDL_WINDOWEVENT_FOCUS_GAINED)}) {
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ASSERT_TRUE(r.loop->step_events());
        EXPECT_FALSE(r.b.s.turbo);
    }
}

TEST(session_loop, over_the_open_menu_only_a_fresh_f11_or_alt_return_changes_the_full_screen)
{
    // Held: the key's repeats, and the key handed back as the window gets
    // the focus again, leave the window as it is; a fresh press switches.
    loop_rig r;
    ASSERT_TRUE(r.booted && r.opened);
    session_bench& b = r.b;
    b.menu.set_has_assets(true);
    b.menu.open(cabinet_root_page(b.s.menu_state));
    const auto f11 = [](bool repeat, bool down = true) { return menu_test::key(SDL_SCANCODE_F11, repeat, down); };
    const SDL_Event alt_return = menu_test::with_mod(menu_test::key(SDL_SCANCODE_RETURN, true), KMOD_LALT);
    const auto full = [&] { return b.s.slots[0]->settings.fullscreen; };
    testing::internal::CaptureStderr();
    for (SDL_Event e : {f11(true), alt_return, f11(false, false), menu_test::window_event(SDL_WINDOWEVENT_FOCUS_LOST),
                        f11(false), menu_test::window_event(SDL_WINDOWEVENT_FOCUS_GAINED), f11(true)}) {
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ASSERT_TRUE(r.loop->step_events());
        EXPECT_FALSE(full());
    }
    for (SDL_Event e : {f11(false, false), f11(false)}) {
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ASSERT_TRUE(r.loop->step_events());
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(full()) << "a fresh F11";
    EXPECT_TRUE(b.menu.is_open());
}

TEST(session_loop, a_full_screen_leave_that_fails_leaves_the_session_running_and_the_next_press_leaves_again)
{
    // The borderless window settles; then the window manager keeps the
    // window moving, never letting it rest where it was: leaving fails, yet
    // the session goes on, the window still counts as full screen, and the
    // next F11 puts it back at its place from before full screen.
    loop_rig r;
    ASSERT_TRUE(r.booted && r.opened);
    window_test::framed_window port;
    window_test::stepped_clock time;
    window::port_window_system system(port, time);
    r.loop->first_window()->system = &system;
    const auto press_f11 = [&] {
        for (SDL_Event e : {menu_test::key(SDL_SCANCODE_F11), menu_test::key(SDL_SCANCODE_F11, false, false)}) {
            EXPECT_EQ(SDL_PushEvent(&e), 1);
            EXPECT_TRUE(r.loop->step_events()) << "the session goes on";
        }
    };
    const auto full = [&] { return r.b.s.menu_state.fullscreen(); };
    const std::array<int, 4> place{port.x, port.y, port.w, port.h};
    testing::internal::CaptureStderr();
    press_f11();
    EXPECT_TRUE(full());
    EXPECT_EQ((std::array<int, 4>{port.x, port.y, port.w, port.h}), (std::array<int, 4>{0, 0, 1280, 1025}));
    port.drift_pumps = 1'000'000;
    press_f11();
    port.drift_pumps = 0;
    EXPECT_TRUE(port.border);
    EXPECT_TRUE(full()) << "still full screen";
    EXPECT_TRUE(r.b.s.slots[0]->settings.fullscreen) << "the setting as it was";
    press_f11();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(full()) << "left";
    EXPECT_FALSE(r.b.s.slots[0]->settings.fullscreen);
    EXPECT_EQ((std::array<int, 4>{port.x, port.y, port.w, port.h}), place);
    EXPECT_NE(log.find("two cabinets: fullscreen: the window's position did not settle within 1000 ms\n"),
              std::string::npos)
        << log;
    r.loop->first_window()->system = nullptr;
}

TEST(session_loop, waiting_for_the_window_to_settle_is_no_suspend)
{
    // A window manager that keeps the window moving for 0.7 s: the pass of
    // F11 waits that long for the borderless window to settle.
    loop_rig r;
    ASSERT_TRUE(r.booted && r.opened);
    window_test::framed_window port;
    port.drift_pumps = 700;
    window::port_window_system system(port, r.b.clock);
    r.loop->first_window()->system = &system;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.loop->pass());
    const uint64_t before = r.b.clock.ms;
    SDL_Event f11 = menu_test::key(SDL_SCANCODE_F11);
    ASSERT_EQ(SDL_PushEvent(&f11), 1);
    ASSERT_TRUE(r.loop->pass());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GT(r.b.clock.ms - before, 700u);
    EXPECT_TRUE(r.b.s.menu_state.fullscreen());
    EXPECT_EQ(log.find("detected a gap"), std::string::npos) << log;
    r.loop->first_window()->system = nullptr;
}

TEST(session_loop, tab_held_through_a_focus_round_trip_clears_the_sound_as_fast_forward_comes_back)
{
    loop_rig r;
    ASSERT_TRUE(r.opened);
    session_bench& b = r.b;
    if (!r.loop->open_audio())
        GTEST_SKIP() << "no dummy audio device";
    const auto tab = [](bool down) { return menu_test::key(SDL_SCANCODE_TAB, false, down); };
    for (SDL_Event e : {tab(true), tab(false), menu_test::window_event(SDL_WINDOWEVENT_FOCUS_LOST)}) {
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ASSERT_TRUE(r.loop->step_events());
    }
    const std::vector<int16_t> second(96000 * 2, 100);
    ASSERT_TRUE(b.s.audio->queue(second.data(), second.size()));
    for (SDL_Event e : {tab(true), menu_test::window_event(SDL_WINDOWEVENT_FOCUS_GAINED)}) {
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ASSERT_TRUE(r.loop->step_events());
    }
    EXPECT_TRUE(b.s.turbo);
    EXPECT_EQ(b.s.audio->queued_bytes(), 0u) << "no sound from before the fast forward";
}

TEST(session_loop, tab_handed_back_with_the_focus_over_the_open_menu_is_the_menus)
{
    loop_rig r;
    ASSERT_TRUE(r.booted && r.opened);
    session_bench& b = r.b;
    b.menu.set_has_assets(true);
    b.menu.open(cabinet_root_page(b.s.menu_state));
    const auto tab = [](bool down) { return menu_test::key(SDL_SCANCODE_TAB, false, down); };
    for (const bool down_first : {true, false}) {
        SCOPED_TRACE(down_first ? "down before the focus is back" : "down just after the focus is back");
        const SDL_Event lost = menu_test::window_event(SDL_WINDOWEVENT_FOCUS_LOST);
        const SDL_Event gained = menu_test::window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
        std::vector<SDL_Event> events{tab(true), tab(false), lost};
        events.insert(events.end(), down_first ? std::initializer_list<SDL_Event>{tab(true), gained}
                                               : std::initializer_list<SDL_Event>{gained, tab(true)});
        for (SDL_Event e : events) {
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            ASSERT_TRUE(r.loop->step_events());
            EXPECT_FALSE(b.s.turbo);
        }
        SDL_Event up = tab(false);
        ASSERT_EQ(SDL_PushEvent(&up), 1);
        ASSERT_TRUE(r.loop->step_events());
    }
    EXPECT_TRUE(b.menu.is_open());
}

TEST(session_loop, coming_back_to_the_foreground_starts_playback_again)
{
    loop_rig r;
    ASSERT_TRUE(r.opened);
    session_bench& b = r.b;
    if (!r.loop->open_audio())
        GTEST_SKIP() << "no dummy audio device";
    // A second of sound waits in the device's queue.
    const std::vector<int16_t> second(96000 * 2, 100);
    ASSERT_TRUE(b.s.audio->queue(second.data(), second.size()));
    const std::size_t queued = b.s.audio->queued_bytes();
    b.s.pacer.credit = 2.5;
    SDL_Event e{};
    e.type = SDL_APP_DIDENTERFOREGROUND;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_TRUE(r.loop->step_events());
    ASSERT_NE(b.s.audio, nullptr);
    EXPECT_LT(b.s.audio->queued_bytes(), queued / 2) << "a new playback stream";
    EXPECT_EQ(b.s.pacer.credit, 0.0) << "the pacer starts again";
    EXPECT_EQ(b.s.last_pacing_ns, b.s.now_ns());
}

}  // namespace

namespace {

// The Display page of the session reads the first cabinet's renderer, full
// screen and colours from the loop; after a crashed GPU start its 3D
// renderer row says so, and its press removes the marker so that the next
// launch tries the GPU again.
TEST(session_loop, the_display_page_tells_a_crashed_gpu_start_and_its_row_clears_the_marker)
{
    dummy_sdl sdl;
    session_bench b;
    b.s.renderer_3d_option = 2;
    b.start(1);
    ASSERT_TRUE(boot_cabinets_together(b.s));
    const std::string marker = renderer_choice::gpu_start_marker_path(b.s.slots[0]->cabinet_folder);
    { std::ofstream(marker, std::ios::binary) << build_identifier(); }
    two_cabinets::loop_options options;
    options.hidden = true;
    auto loop = std::make_unique<two_cabinets::session_loop>(b.s, options);
    ASSERT_TRUE(sdl.ok && loop->open_windows(0, {}));

    cabinet_menu_state& m = b.s.menu_state;
    ASSERT_TRUE(m.renderer_text && m.fullscreen && m.toggle_fullscreen);
    EXPECT_EQ(m.renderer_text(), "CPU (GPU crashed: choose to retry)");
    EXPECT_FALSE(m.fullscreen());
    ASSERT_NE(m.menu, nullptr);
    m.menu->open(cabinet_display_menu(m));
    for (const menu_item& row : m.menu->pages().back().rows)
        if (row.label == "Quality" && row.on_activate)
            row.on_activate();
    const menu_page quality = m.menu->pages().back();
    ASSERT_EQ(quality.title, "Quality");
    bool stepped = false;
    for (const menu_item& row : quality.rows)
        if (row.label == "3D renderer" && row.on_change) {
            EXPECT_EQ(row.value(), "CPU (GPU crashed: choose to retry)");
            row.on_change(+1);
            stepped = true;
        }
    ASSERT_TRUE(stepped);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the next launch tries the GPU again";
    EXPECT_EQ(b.s.slots[0]->settings.renderer_3d, 2) << "the press only schedules the retry";

    // Colours are applied to every cabinet's picture on any renderer: the
    // page does not say otherwise.
    b.s.slots[0]->settings.brightness = 120;
    m.menu->open(cabinet_display_menu(m));
    for (const menu_item& row : m.menu->pages().back().rows)
        if (row.label == "Screen filter and colours" && row.on_activate)
            row.on_activate();
    bool shown = false;
    for (const menu_item& row : m.menu->pages().back().rows)
        if (row.label == "Brightness") {
            EXPECT_EQ(row.value(), "120%");
            shown = true;
        }
    EXPECT_TRUE(shown);
    loop.reset();
    EXPECT_FALSE(m.renderer_text) << "nothing calls into a loop that is gone";
}

}  // namespace

namespace {

// The window's renderer reads the cabinet's GPU start marker as a start
// does: another program's start in the folder is waited for, and is no
// crash while it runs (its marker stays); a marker left by a start that
// died is a crash.
TEST(session_renderers, the_windows_read_of_the_gpu_start_marker)
{
    enum class other { none, died, ends_while_waited_for, outlasts_the_wait };
    struct row {
        const char* name;
        other does;
        int renderer_3d;
        bool crashed, marker_after;
    };
    const row rows[] = {
        {"no marker", other::none, 2, false, false},
        {"a start that died inside", other::died, 2, true, true},
        {"the same with the CPU chosen", other::died, 0, false, true},
        {"a start that ends while this one waits", other::ends_while_waited_for, 2, false, false},
        {"a start that outlasts the wait", other::outlasts_the_wait, 2, false, true},
    };
    using renderer_choice_test::other_gpu_start;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        session_bench b;
        b.start(1);
        session_cabinet& c = *b.s.slots[0];
        c.settings.renderer_3d = r.renderer_3d;
        const std::string marker = renderer_choice::gpu_start_marker_path(c.cabinet_folder);
        std::unique_ptr<other_gpu_start> start;
        if (r.does != other::none) {
            start = std::make_unique<other_gpu_start>(marker, r.does == other::ends_while_waited_for ? 300 : 0);
            ASSERT_TRUE(start->inside());
        }
        if (r.does == other::died) {
            EXPECT_EQ(start->finish(other_gpu_start::ending::dies), 3);
        }
        EXPECT_EQ(two_cabinets::window_gpu_crashed(c), r.crashed);
        EXPECT_EQ(std::filesystem::exists(marker), r.marker_after);
        if (start && r.does != other::died) {
            EXPECT_EQ(start->finish(other_gpu_start::ending::ends), 0);
        }
    }
}

}  // namespace
