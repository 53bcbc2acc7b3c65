// The LAN module's two figures: how many datagrams it takes apart a second,
// and what a linked race costs the network. In a race every machine
// publishes a 490-byte announce blob once per emulated frame (17,384,000 ns)
// to every other machine; with the blob header that is about 29 KB a second
// to each peer, plus the keep-alive joins and the host's rosters.

#include "lan_fixture.h"
#include "lan_world.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace lan_test;

namespace {

constexpr double frame_ns = 17384000.0;  // the board's emulated frame as the session paces it
constexpr double tick_ns = 1e9 / 60.0;
constexpr size_t announce_bytes = 490;

// Every kind a playing machine reads, taken apart by the header and payload
// parsers alone.
void BM_parse_datagrams(benchmark::State& state)
{
    lan_config cfg = blob_config(19794, 19795);
    std::vector<std::vector<uint8_t>> mix;
    auto d = header(cfg, lan_kind_blob, 0x1111, 0x2222);
    put_u8(d, 1);
    put_u8(d, 1);
    put_u16(d, announce_bytes);
    d.resize(d.size() + announce_bytes, 0x5A);
    mix.push_back(d);
    d = header(cfg, lan_kind_roster, 0x1111, 0x2222);
    put_u16(d, 3);
    put_u8(d, 4);
    for (uint32_t i = 0; i < 4; ++i) {
        put_u32(d, 0x1111 + i);
        put_name(d, "PLAYER");
        put_u8(d, 1);
        put_u8(d, 0);
        put_u32(d, lan_loopback_ipv4);
        put_u16(d, static_cast<uint16_t>(4000 + i));
        put_u8(d, 1);
    }
    mix.push_back(d);
    d = header(cfg, lan_kind_join, 0x1112, 0x2222);
    put_name(d, "PLAYER");
    put_u8(d, 1);
    put_u8(d, 1);
    mix.push_back(d);
    d = header(cfg, lan_kind_frames, 0x1111, 0x2222);
    put_u8(d, 1);
    put_u8(d, 0);
    put_u8(d, 0xFF);
    put_u32(d, 100);
    put_u8(d, 4);
    d.resize(d.size() + 4 * 4 * 2, 0x11);
    mix.push_back(d);
    size_t i = 0;
    for (auto _ : state) {
        const auto& b = mix[i++ % mix.size()];
        lan_header h;
        bool ok = lan_read_header(b.data(), b.size(), cfg, &h);
        switch (h.kind) {
        case lan_kind_blob: {
            lan_blob_payload p;
            ok &= lan_parse_blob(b.data(), b.size(), &p);
            break;
        }
        case lan_kind_roster: {
            lan_roster_payload p;
            ok &= lan_parse_roster(b.data(), b.size(), &p);
            break;
        }
        case lan_kind_join: {
            lan_join_payload p;
            ok &= lan_parse_join(b.data(), b.size(), &p);
            break;
        }
        default: {
            lan_frames_payload p;
            ok &= lan_parse_frames(b.data(), b.size(), 2, &p);
            break;
        }
        }
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_parse_datagrams);

// The whole way in for the commonest datagram of a race: a 490-byte blob
// from a peer, checked and stored by the dispatcher.
void BM_dispatch_blob(benchmark::State& state)
{
    lan_world w;
    lan_context* c = w.blob_host;
    int member = 1;
    auto d = header(c->config, lan_kind_blob, c->members[member].id, c->room_id);
    put_u8(d, c->generation);
    put_u8(d, 1);
    put_u16(d, announce_bytes);
    d.resize(d.size() + announce_bytes, 0x5A);
    lan_address source = c->members[member].address;
    for (auto _ : state) {
        lan_dispatch(c, d.data(), d.size(), source, lan_from_own);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (c->peers[member].blob_length != announce_bytes) state.SkipWithError("the blob was not taken");
}
BENCHMARK(BM_dispatch_blob);

// A four-machine race on loopback, ten seconds of emulated time: blobs at
// the frame rate, the module polled at 60 ticks a second. The counters give
// each machine's outgoing bytes a second per peer.
void BM_race_traffic(benchmark::State& state)
{
    const double seconds = 10.0;
    double host_rate = 0, guest_rate = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lan_net net;
        lan_context* host = net.open_blob("H");
        std::vector<lan_context*> guests{net.open_blob("A"), net.open_blob("B"), net.open_blob("C")};
        net.gather(host, guests);
        lan_start(host, nullptr, 0);
        net.tick(2);
        std::vector<lan_context*> all{host, guests[0], guests[1], guests[2]};
        lan_counters before[4];
        for (int i = 0; i < 4; ++i) before[i] = lan_get_counters(all[i]);
        uint8_t blob[announce_bytes];
        std::memset(blob, 0x5A, sizeof blob);
        state.ResumeTiming();
        double next_frame = 0, next_tick = tick_ns;
        uint32_t frame = 0;
        while (next_frame < seconds * 1e9 || next_tick < seconds * 1e9) {
            if (next_frame <= next_tick) {
                std::memcpy(blob, &frame, sizeof frame);
                for (lan_context* c : all) lan_send_blob(c, blob, sizeof blob);
                ++frame;
                next_frame += frame_ns;
            } else {
                net.tick();
                next_tick += tick_ns;
            }
        }
        state.PauseTiming();
        host_rate = static_cast<double>(lan_get_counters(host).sent_bytes - before[0].sent_bytes) / seconds / 3;
        guest_rate = 0;
        for (int i = 1; i < 4; ++i)
            guest_rate += static_cast<double>(lan_get_counters(all[i]).sent_bytes - before[i].sent_bytes) / seconds / 3;
        guest_rate /= 3;
        state.ResumeTiming();
    }
    state.counters["host_B_per_s_per_peer"] = host_rate;
    state.counters["guest_B_per_s_per_peer"] = guest_rate;
    state.counters["blob_only_B_per_s_per_peer"] = (lan_header_size + 4 + announce_bytes) * 1e9 / frame_ns;
}
BENCHMARK(BM_race_traffic)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
