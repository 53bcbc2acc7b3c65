/*
 * Makes player input in two ways. The play class answers one frame at a time from the frame number
 * and its random_state, while make_input_script reads numbers from a text and appends a whole run
 * of frames through mash, brawl or fight. The generators keep nothing between calls, so the same
 * numbers give the same frames. Draws skip the congruence's lowest bits, which repeat after a
 * short period.
 */
#include "game/brawlka/players/auto_player.h"

#include <cstdio>
#include <istream>
#include <limits>

namespace game::bk {

namespace {

constexpr uint8_t coin_1 = 0x01, start_1 = 0x10, start_2 = 0x20;
constexpr uint8_t punch = 0x01, kick = 0x02, guard = 0x04, no_input = 0x08;
constexpr uint8_t right = 0x40, left = 0x80;

bool within(int32_t b, int32_t first, int32_t last) { return b >= first && b <= last; }

// Player 2 faces player 1: the same move steps the other way.
uint8_t mirrored(uint8_t buttons)
{
    const uint8_t b = uint8_t(buttons & ~no_input);
    // Both directions are cleared and then set from b, so 0x92 becomes 0x52 and a byte with both
    // set keeps both.
    return uint8_t((b & ~(right | left)) | (b & right ? left : 0) | (b & left ? right : 0));
}

// The text's next integer, 0 when there is none.
long long next_number(std::istream& in, long long absent = 0)
{
    long long v = 0;
    if (in >> v)
        return v;
    // The stream stays failed, so later numbers take their defaults too: "brawl 600" runs with
    // seed 0 and two players.
    return absent;
}

// A generator's frame count, cut to what a script holds.
long long frame_count(std::istream& in)
{
    long long n = 0;
    // A count too large to read comes out failed with the largest value:
    // it is still a count, cut below, and the numbers after it are read.
    if (!(in >> n)) {
        if (n == std::numeric_limits<long long>::max())
            in.clear();
        else
            n = 0;
    }
    // A negative count passes through and makes no frames, since the loops run only while i is
    // below it.
    if (n <= max_script_frames)
        return n;
    std::fprintf(stderr, "script: more than %lld frames; the rest is dropped\n", max_script_frames);
    return max_script_frames;
}

// The seeds of the script generators spread a small seed over 32 bits.
constexpr uint32_t seed_spread = 0x9E3779B1u;

void mash(long long frames, std::vector<game::input_frame_bytes>& script)
{
    // Steps of four frames, repeating every 24: right, kick, guard, kick, guard, kick.
    for (long long i = 0; i < frames; ++i) {
        uint8_t p1;
        if (i & 4)
            p1 = kick;
        else if ((i >> 2) % 3 != 0)
            p1 = guard;
        else
            p1 = right;
        script.push_back({0, p1, 0});
    }
}

void brawl(long long frames, uint32_t seed, int players, std::vector<game::input_frame_bytes>& script)
{
    uint32_t e = seed * seed_spread + 1;
    std::array<int32_t, 2> hold{};
    std::array<uint8_t, 2> press{};
    for (long long i = 0; i < frames; ++i) {
        game::input_frame_bytes f{};
        for (int j = 0; j < players; ++j) {
            const std::size_t k = std::size_t(j);
            // The holds start at 0, so each player chooses on frame 0; a hold of n then lasts n
            // frames. Both players draw from the same e, so the player count changes player 1's
            // sequence as well.
            if (--hold[k] <= 0) {
                const uint32_t h = lcg_step(e);
                if (press[k] != 0) {
                    press[k] = 0;
                    hold[k] = int32_t((h >> 16) & 3) + 1;
                    e = h;
                } else {
                    // A combo is held 3 to 12 frames and then released for 1 to 4. The empty combo
                    // is itself a pause of 1 to 4 frames, and another combo is drawn right after
                    // it.
                    press[k] = brawl_combos[(h >> 16) % brawl_combos.size()];
                    const uint32_t h2 = lcg_step(h);
                    hold[k] = press[k] != 0 ? int32_t((h2 >> 16) % 10) + 3 : int32_t((h2 >> 16) & 3) + 1;
                    e = h2;
                }
            }
            f[k + 1] = press[k];
        }
        script.push_back(f);
    }
}

// One player's place in the "fight" moves.
struct fight_cursor {
    int move = -1;  // none
    std::size_t step = 0;
    uint32_t frames_left = 0;
    uint8_t buttons = 0;
};

int pick_move(uint32_t u)
{
    // Walks the running sum of the weights: with 5, 3, 7 at the front, u 0 to 4 picks move 0, 5 to
    // 7 move 1 and 8 to 14 move 2.
    uint32_t start = 0;
    for (std::size_t k = 0; k < fight_move_count; ++k) {
        start += fight_move_weights[k];
        if (u < start)
            return int(k);
    }
    return int(fight_move_count) - 1;
}

// A move held with a random extra length: walking and guarding.
bool stretched_move(int move) { return move == 0 || move >= 14; }

// Called when a player's frames have run out. Within a move it takes the next step and leaves f
// alone; after the last step it sets a pause of 2 to 8 frames with move -1, which makes the
// following call pick a new move.
void choose(fight_cursor& c, uint32_t& f)
{
    const uint32_t o = lcg_step(f);
    if (c.move >= 0) {
        const fight_move& m = fight_moves[std::size_t(c.move)];
        if (++c.step < m.count) {
            c.buttons = m.steps[c.step].buttons;
            c.frames_left = m.steps[c.step].frames;
        } else {
            c.move = -1;
            c.buttons = 0;
            c.frames_left = ((o >> 16) % 7) + 2;
            f = o;
        }
        return;
    }
    const uint32_t u = (o >> 16) % 59;
    f = lcg_step(o);
    const uint32_t v = (f >> 16) % 12;
    c.move = pick_move(u);
    c.step = 0;
    const move_step& first = fight_moves[std::size_t(c.move)].steps[0];
    c.buttons = first.buttons;
    c.frames_left = first.frames;
    // Only a stretched move uses the second draw, 0 to 11 extra frames, so move 0 lasts 14 to 25.
    // For the others f goes back to the first draw, and changing this would alter every later
    // choice of the script.
    if (stretched_move(c.move))
        c.frames_left += v;
    else
        f = o;
}

void fight(long long frames, uint32_t seed, std::vector<game::input_frame_bytes>& script)
{
    uint32_t f = seed * seed_spread + 7;
    std::array<fight_cursor, 2> players{};
    for (long long i = 0; i < frames; ++i) {
        for (fight_cursor& c : players) {
            if (c.frames_left == 0)
                choose(c, f);
            // Every step in the table and every pause lasts at least two frames, so this unsigned
            // count cannot wrap below zero.
            --c.frames_left;
        }
        script.push_back({0, uint8_t(players[0].buttons & ~no_input), mirrored(players[1].buttons)});
    }
}

}  // namespace

// The row order is tied to fight_move_weights and to the indexes in stretched_move. Each count
// must equal the steps written, because the unused ones are zero and a step of 0 frames would wrap
// the countdown in fight.
const std::array<fight_move, fight_move_count> fight_moves{{
    {{{{right, 14}}}, 1},
    {{{{right, 2}, {0, 2}, {right, 6}}}, 3},
    {{{{punch, 3}, {0, 4}, {punch, 3}, {0, 4}, {punch, 3}, {0, 4}, {kick, 3}, {0, 10}}}, 8},
    {{{{punch, 3}, {0, 4}, {punch, 3}, {0, 4}, {punch, 3}, {0, 8}}}, 6},
    {{{{punch, 3}, {0, 4}, {kick, 3}, {0, 10}}}, 4},
    {{{{0x41, 3}, {0, 6}, {0x42, 3}, {0, 10}}}, 4},
    {{{{0x41, 3}, {0, 10}}}, 2},
    {{{{0x05, 4}, {0, 20}}}, 2},
    {{{{right, 6}, {0x05, 4}, {0, 20}}}, 3},
    {{{{0x12, 3}, {0, 12}}}, 2},
    {{{{0x92, 3}, {0, 16}}}, 2},
    {{{{0x60, 3}, {0, 10}, {kick, 3}, {0, 24}}}, 4},
    {{{{0x42, 3}, {0, 12}}}, 2},
    {{{{kick, 3}, {0, 4}, {kick, 3}, {0, 10}}}, 4},
    {{{{guard, 18}}}, 1},
    {{{{0x14, 14}}}, 1},
    {{{{left, 10}}}, 1},
}};

game::input_frame play::scripted_input(int32_t frame)
{
    game::input_frame in;
    const int32_t b = frame % play_cycle;
    if (within(b, 3000, 3005) || within(b, 3060, 3065)) {
        in.buttons[0] = coin_1;
        return in;
    }
    if (within(b, 3120, 3125)) {
        in.buttons[0] = start_1;
        return in;
    }
    if (within(b, 3200, 3205))
        in.buttons[0] = start_2;
    else if (b < 3130)
        return in;
    // Buttons are down for one frame in seven and released between. This tests the frame, not its
    // place in the cycle; 6000 leaves 1 when divided by 7, so the presses shift from cycle to
    // cycle.
    if (frame % 7 == 0) {
        random_state = lcg_step(random_state);
        in.buttons[2] = uint8_t((random_state >> 8) & ~no_input);
        in.buttons[1] = uint8_t((random_state >> 16) & ~no_input);
    }
    return in;
}

std::unique_ptr<game::auto_play> create_auto_play(std::string_view scenario, unsigned seed, bool)
{
    if (!scenario.empty())
        return nullptr;
    return std::make_unique<play>(seed);
}

bool make_input_script(std::string_view name, std::istream& args, std::vector<game::input_frame_bytes>& script)
{
    if (name == "mash") {
        mash(frame_count(args), script);
    } else if (name == "brawl") {
        const long long frames = frame_count(args);
        const uint32_t seed = uint32_t(next_number(args));
        // Only two player ports exist: a count outside 1..2 is taken as the
        // nearer of the two.
        const long long players = next_number(args, 2);
        brawl(frames, seed, players <= 1 ? 1 : 2, script);
    } else if (name == "fight") {
        // Read in a statement of its own, because the order in which call arguments are evaluated
        // is not fixed and the count must leave the stream before the seed.
        const long long frames = frame_count(args);
        fight(frames, uint32_t(next_number(args)), script);
    } else {
        return false;
    }
    return true;
}

}  // namespace game::bk
