// Frames a second of a board in a two-computer linked race over the LAN on
// loopback against one board on its own, the same synthetic board program,
// headless, pictures drawn. Each racing board has its own thread, LAN
// session and link, and steps in lock step as the session does: a frame only
// when the link lets it run, the link pages exchanged at line 384, the
// announce after the frame. The stand-in game writes a record into its link
// page every frame. Target, paced: each racing board no slower than 0.9
// times the board alone (counter "ratio"). Unpaced, the two boards take
// turns (the cabinets make each exchange in cabinet order), so each runs at
// no more than half the board's rate, less the loopback and scheduling
// latency of every turn.

#include "core/link/link.h"
#include "host/network/lan/lan_context.h"
#include "host/network/lan_race/lan_link.h"
#include "host/network/lan_race/lan_session.h"
#include "lan_fixture.h"
#include "support/smoke_run.h"
#include "synthetic_board.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

const bool one_core = [] { return setenv("CV_THREADS", "1", 0) == 0; }();
constexpr int frames_per_run = 300;
constexpr int paced_frames = 115;  // two seconds at the board's rate
constexpr uint64_t frame_ns = 17'384'000;

// The suite's short run races fewer frames (a paced half second).
int unpaced_run() { return bench_support::run_length(frames_per_run, 60); }
int paced_run() { return bench_support::run_length(paced_frames, 30); }

uint64_t now_ms()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now().time_since_epoch()).count());
}

struct racer {
    lan_session session;
    lan_link link;
    std::unique_ptr<corvin> board = synth::make_board(synth::geometry::library);
    uint64_t frames = 0;
    uint64_t target = frames_per_run;
    bool paced = false;
    double seconds = 0;
    bool failed = false;
};

void run_frame_linked(racer& r)
{
    corvin& b = *r.board;
    corvin::link& l = *b.link_board;
    l.link_ram[corvin::link::record_flag_byte] = 1;
    std::fill_n(l.link_ram.begin() + corvin::link::record_offset, corvin::link::record_size, uint8_t(r.frames));
    const synth::cabinet_input in = synth::scripted_input(b.frame_count);
    b.inputs = in.ports;
    b.set_analog_input(synth::wheel_channel, in.wheel);
    for (int line = 0; line < corvin::lines_per_frame; ++line) {
        if (line == corvin::vblank_line)
            r.link.step_board(&l);
        b.run_scanline();
    }
    b.audio.clear();
    ++r.frames;
}

void race(racer& r)
{
    const clock_type::time_point start = clock_type::now();
    // As a pass of the session loop: pump, take the peers' announces, then
    // a frame when every live board has caught up, announced at once.
    while (r.frames < r.target && !r.failed) {
        r.session.pump(now_ms());
        r.failed = !r.link.exchange(r.session, now_ms(), r.board->link_board.get());
        const bool due = !r.paced || clock_type::now() >= start + std::chrono::nanoseconds(r.frames * frame_ns);
        if (r.failed || !due || !r.link.all_ready(r.board->link_board.get())) {
            if (r.paced)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            else
                std::this_thread::yield();
            continue;
        }
        run_frame_linked(r);
        r.failed = !r.link.exchange(r.session, now_ms(), r.board->link_board.get());
    }
    r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    // The other board may still need this one's last announces.
    const uint64_t until = now_ms() + 200;
    while (now_ms() < until) {
        r.session.pump(now_ms());
        r.link.exchange(r.session, now_ms(), r.board->link_board.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double single_board_fps(bool paced)
{
    std::unique_ptr<corvin> board = synth::make_board(synth::geometry::library);
    const int frames = paced ? paced_run() : unpaced_run();
    const clock_type::time_point start = clock_type::now();
    for (int f = 0; f < frames; ++f) {
        if (paced)
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(uint64_t(f) * frame_ns));
        synth::run_frame(*board);
        board->audio.clear();
    }
    return frames / std::chrono::duration<double>(clock_type::now() - start).count();
}

bool set_up_race(lan_test::lan_net& net, std::vector<std::unique_ptr<racer>>& racers)
{
    for (auto& r : racers) {
        r->session.config = lan_test::blob_config(net.discovery_port, net.room_port);
        if (!r->session.open("BENCH"))
            return false;
        lan_set_broadcast(r->session.context, 0x7FFFFFFF);
    }
    lan_context* host = racers[0]->session.context;
    lan_create_room(host);
    const lan_room_entry room = lan_room_at(lan_test::own_address(host));
    lan_join_room(racers[1]->session.context, &room);
    for (int i = 0; i < 200 && racers[1]->session.roster(false).size() != 2; ++i) {
        for (auto& r : racers)
            r->session.pump(now_ms());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!racers[0]->session.start(std::vector<uint8_t>{'C', 'V', 'L', 'S'}))
        return false;
    int taken = 0;
    for (int i = 0; i < 200 && taken < 2; ++i) {
        for (auto& r : racers) {
            r->session.pump(now_ms());
            if (lan_take_start(r->session.context, nullptr, nullptr, nullptr)) {
                if (!r->link.prepare(r->session, 77, [](const link_page& p) { return p; }, 4))
                    return false;
                corvin& b = *r->board;
                b.link_board = std::make_unique<corvin::link>();
                b.link_external = true;
                b.link_board->enabled = true;
                b.link_board->link_ram[corvin::link::mode_byte] =
                    r->link.own_cabinet == 1 ? corvin::link::mode_master : corvin::link::mode_slave;
                ++taken;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return taken == 2;
}

void BM_lan_race_two_boards(benchmark::State& state)
{
    double alone = 0, slowest = 0;
    const bool paced = state.range(0) != 0;
    for (auto _ : state) {
        alone = single_board_fps(paced);
        lan_test::lan_net net;
        std::vector<std::unique_ptr<racer>> racers;
        racers.push_back(std::make_unique<racer>());
        racers.push_back(std::make_unique<racer>());
        if (!set_up_race(net, racers)) {
            state.SkipWithError("the race did not start");
            return;
        }
        for (auto& r : racers) {
            r->paced = paced;
            r->target = uint64_t(paced ? paced_run() : unpaced_run());
        }
        std::thread other([&] { race(*racers[1]); });
        race(*racers[0]);
        other.join();
        slowest = 1e30;
        for (auto& r : racers) {
            if (r->failed) {
                state.SkipWithError(r->session.status.c_str());
                return;
            }
            slowest = std::min(slowest, double(r->frames) / r->seconds);
        }
    }
    state.counters["fps_alone"] = alone;
    state.counters["fps_racing"] = slowest;
    state.counters["ratio"] = alone > 0 ? slowest / alone : 0;
}
// 0: as fast as the boards go; 1: paced at the board's 57.52 frames a
// second, as a session runs them.
BENCHMARK(BM_lan_race_two_boards)->ArgName("paced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
