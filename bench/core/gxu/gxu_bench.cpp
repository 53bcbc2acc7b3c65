// The high-level geometry library's throughput on a typical command stream:
// push the matrix, transform 1,000 points, pop. Every word goes through the
// main CPU's FIFO port as two 16-bit writes, each result comes back as two
// 16-bit reads, and a game-style dispatcher runs the commands as their last
// words arrive. Reported in commands a second.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "core/gxu/gxu_hle.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <memory>

namespace {

// A game replacement with nothing of its own to do: the stream uses board
// operations only.
struct bench_replacement {
    uint32_t skipped = 0;
    uint32_t to_skip = 0;
    void none() {}
};

constexpr gxu_op_table<bench_replacement> table = gxu_make_op_table<bench_replacement>(
    {&bench_replacement::none, &bench_replacement::none, &bench_replacement::none, &bench_replacement::none,
     &bench_replacement::none});

game::gxu_hle_hooks make_hooks(corvin& board)
{
    auto r = std::make_shared<bench_replacement>();
    return {[r, &board] { gxu_dispatch(board, *r, table); }, [r] { r->skipped = r->to_skip = 0; }};
}

const game::cabinet_inputs bench_inputs{};
game::video_profile bench_video;
const game::profile bench_profile{"cvgxubench", "GXU Bench", "cvgxubench", "", "", std::nullopt, std::nullopt, 0, 8.0};
const bool registered = [] {
    game::register_game({&bench_profile, &bench_inputs, &bench_video, &make_hooks, nullptr, nullptr, nullptr});
    return true;
}();

std::unique_ptr<corvin> hle_board()
{
    corvin::regions r;
    r.key = "cvgxubench";
    r.maincpu.assign(0x100, 0xFF);
    r.copro_tables.assign(16, 0);
    auto board = std::make_unique<corvin>(std::move(r));
    board->reset();
    return board;
}

constexpr uint32_t fifo_port = 0xD80000;

inline void send(corvin& b, uint32_t word)
{
    b.write_map(fifo_port, word & 0xFFFF, 0xFFFF);
    b.write_map(fifo_port + 2, word >> 16, 0xFFFF);
}

inline uint32_t receive(corvin& b)
{
    const uint32_t lo = b.read_map(fifo_port) & 0xFFFF;
    return lo | (b.read_map(fifo_port + 2) & 0xFFFF) << 16;
}

constexpr uint32_t op_push = 0x05u << 23;
constexpr uint32_t op_pop = 0x06u << 23;
constexpr uint32_t op_rotate_y = 0x15u << 23;
constexpr uint32_t op_transform = 0x1Au << 23;
constexpr int points = 1000;

void BM_push_transform_1000_points_pop(benchmark::State& state)
{
    auto board = hle_board();
    corvin& b = *board;
    send(b, op_rotate_y);
    send(b, 0x1234);
    uint32_t sink = 0;
    for (auto _ : state) {
        send(b, op_push);
        for (int i = 0; i < points; ++i) {
            send(b, op_transform);
            send(b, std::bit_cast<uint32_t>(float(i)));
            send(b, std::bit_cast<uint32_t>(1.5f));
            send(b, std::bit_cast<uint32_t>(-float(i)));
            sink ^= receive(b);
            sink ^= receive(b);
            sink ^= receive(b);
        }
        send(b, op_pop);
    }
    benchmark::DoNotOptimize(sink);
    const double commands = double(points + 2) * double(state.iterations());
    state.counters["commands_per_second"] = benchmark::Counter(commands, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_push_transform_1000_points_pop);

}  // namespace
