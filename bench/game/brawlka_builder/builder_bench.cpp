// The fighter builder's figures on the synthetic cast: fighters the mixer
// makes per second, and the cost of the builder's end-of-frame work per
// emulated frame (the board's frame is 17.384 ms).

#include "core/board/corvin.h"
#include "game/brawlka/builder/builder.h"
#include "game/brawlka/state/gameplay_state.h"
#include "synthetic_cast.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace game::bk;

struct cast_board {
    std::unique_ptr<corvin> board;
    std::shared_ptr<gameplay_state> state;
};

cast_board make_cast_board()
{
    cast_board b;
    b.board = std::make_unique<corvin>(bk_test::synthetic_cast_regions());
    b.board->reset();
    b.state = state_of(*b.board);
    b.state->switches = builder_switches{};
    bk_test::write_synthetic_cast(*b.board);
    std::fill(b.board->ram_a.begin(), b.board->ram_a.end(), 0);
    cast_tables(*b.state);
    return b;
}

void put_ram(corvin& board, uint32_t address, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        board.ram_a[address - 0x400000 + uint32_t(i)] = uint8_t(value >> (8 * i));
}

void mixer(benchmark::State& bs)
{
    cast_board b = make_cast_board();
    b.state->mix_moves = uint8_t(bs.range(0));
    uint32_t seed = 0;
    for (auto _ : bs) {
        b.state->seed = ++seed;
        make_look(*b.state, 0xFD3525);
    }
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetLabel(bs.range(0) ? "fighters with mixed moves" : "fighters, looks only");
}
BENCHMARK(mixer)->Arg(1)->Arg(0);

// One end of frame with the builder on: both players fight on RENKO's
// records dressed as made fighters, with stance mode's tables on so the
// strands are retargeted over the whole RAM every frame; a live strand task
// per player. With the logo up, the select screen's pass instead.
void frame_end(benchmark::State& bs)
{
    cast_board b = make_cast_board();
    corvin& board = *b.board;
    gameplay_state& s = *b.state;
    const bool logo = bs.range(0) != 0;
    s.links.logo_present = [logo] { return logo; };
    s.player_mode = {2, 2};
    s.player_choice = {11, 22};
    set_stance_mode(s, true);
    set_builder_mode(s, true, true, false);
    put_ram(board, 0x407483, 0x98, 1);
    put_ram(board, 0x407503, 0x98, 1);
    put_ram(board, 0x4006B0, 0xFD4F99, 4);
    put_ram(board, 0x4006B0 + 0x1800, 0xFD3F6F, 4);
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t task = 0x8000 + 0x400 * p;
        put_ram(board, 0x400000 + task - 76, 0xFFC57B, 4);
        put_ram(board, 0x400000 + task - 72, 0xFDAC50, 4);
        put_ram(board, 0x400000 + task - 124, p, 1);
    }
    put_ram(board, 0x4006B4, 22, 1);
    put_ram(board, 0x4006B4 + 0x1800, 11, 1);
    uint64_t frame = 1000;
    for (auto _ : bs) {
        board.frame_count = frame++;
        board.gameplay.frame_end();
    }
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetLabel(logo ? "select screen (logo up)" : "fight");
}
BENCHMARK(frame_end)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
