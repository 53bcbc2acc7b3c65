/*
 * Plays a run of the game by itself and judges from the board's RAM whether the scenario got where
 * it should. input builds a frame's controls from a fixed schedule, a seeded random flight or an
 * aimed gunner, and in continue runs overrides them according to the game's state. check takes one
 * reading of RAM and hands it down a chain of checkpoint functions, which return an empty string
 * to go on and a message to fail. Both halves share the object's fields: the continue driver in
 * input records what happened, and continue_checks judges and reports it. Frames must come in
 * rising order, because the random state and the checkpoint flags carry over.
 */
#include "game/nebrix/players/play.h"

#include "core/board/corvin.h"
#include "game/framework/recorded_players.h"

#include <cstdio>
#include <cstring>

namespace game::nbx {

namespace {

constexpr uint32_t no_clock = 0xFFFF;
constexpr uint32_t no_score = 0xFFFFFFFF;
constexpr uint8_t scene_attract = 1, scene_game = 13, scene_game_over = 14;
constexpr uint8_t coin_1 = 0x01, start = 0x10;

// Takes a bus address and subtracts the RAM's base to index ram_a, so the address must lie inside
// that RAM. The bytes are joined low byte first, whatever the host's own order: 78 56 34 12 reads
// as 0x12345678.
uint32_t ram32(const corvin& board, uint32_t address)
{
    const uint8_t* p = board.ram_a.data() + (address - 0x400000);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t ram16(const corvin& board, uint32_t address)
{
    const uint8_t* p = board.ram_a.data() + (address - 0x400000);
    return uint16_t(p[0] | p[1] << 8);
}

uint8_t ram8(const corvin& board, uint32_t address) { return board.ram_a[address - 0x400000]; }

uint32_t lcg(uint32_t x) { return x * 1103515245u + 12345u; }
// The low bits of a generator modulo a power of two repeat quickly, so draws use the upper 16.
uint32_t high(uint32_t x) { return x >> 16; }

// A press lasts six frames, both ends included: from 1300 it covers 1300 to 1305.
bool holds(int32_t frame, int32_t from) { return frame >= from && frame <= from + 5; }

uint32_t score_or_zero(uint32_t score) { return score == no_score ? 0 : score; }
bool scored(uint32_t score) { return score != 0 && score != no_score; }
bool live_clock(uint32_t clock) { return clock != 0 && clock != no_clock; }

}  // namespace

// Progression implies the gunner, whose score it also checks. Multiplying by an odd constant keeps
// different 32-bit seeds different, and the added one starts seed 0 from state 1.
play::play(scenario_flags f, unsigned seed, bool armed_run)
    : gunner(f.gunner || f.progression),
      training(f.training),
      continue_run(f.continue_run),
      progression(f.progression),
      random_state(uint32_t(seed) * 0x9E3779B1u + 1u),
      armed(armed_run)
{
}

game::input_frame play::scripted_input(int32_t frame)
{
    game::input_frame in;
    if (gunner) {
        in.analog[4] = in.analog[5] = 127;
        // From frame 3700 the gunner's stick is pushed to one end of one axis for 120 frames at a
        // time: axis 4 low, axis 4 high, axis 5 low, axis 5 high, then again after 480 frames.
        // This gives check the four aim directions it collects.
        if (frame >= 3700) {
            const int32_t k = (frame - 3700) / 120;
            in.analog[std::size_t(4 + (k / 2) % 2)] = k % 2 == 0 ? 27 : 227;
        }
    }
    for (int32_t d : {1300, 1340})
        if (holds(frame, d))
            in.buttons[0] |= coin_1;
    if (gunner && holds(frame, 1380))
        in.buttons[0] |= coin_1;
    for (int32_t d : {1400, 1490, 1560})
        if (holds(frame, d))
            in.buttons[0] |= start;

    // Up to frame 1599 the sticks rest at the centre except for one push between two Start
    // presses: the gunner's at 1420 to 1469, between Start at 1400 and 1490, and Training's at
    // 1510 to 1539, between 1490 and 1560. No random number is drawn yet, so the first draw falls
    // on frame 1600.
    if (frame <= 1599) {
        in.analog[0] = 127;
        in.analog[1] = 127;
        if (gunner && frame >= 1420 && frame <= 1469)
            in.analog[1] = 227;
        if (training && frame >= 1510 && frame <= 1539)
            in.analog[1] = 227;
        return in;
    }

    if (progression) {
        in.analog[2] = 28;
        in.analog[0] = in.analog[1] = 127;
        in.analog[4] = gunner_aim[0];
        in.analog[5] = gunner_aim[1];
        // Bits 0 and 2 stay held, and bits 1 and 3 join them for the first 6 of every 90 frames.
        in.buttons[1] = frame % 90 < 6 ? 15 : 5;
        return in;
    }

    // The random flight: new targets for the stick (and now and then the
    // throttle) at random intervals, the stick easing toward them.
    if (frame >= next_change) {
        // The draws are chained in a fixed order, so a seed gives the same flight again. Stick
        // targets fall in 27 to 227; about one change in three also draws a throttle of 28 to 128.
        // The next change comes 60 to 119 frames later.
        const uint32_t f = lcg(random_state);
        const uint32_t g = lcg(f);
        stick_target = {int32_t(high(f) % 201 + 27), int32_t(high(g) % 201 + 27)};
        uint32_t h = lcg(g);
        if (high(h) % 3 == 0) {
            h = lcg(h);
            throttle = int32_t(high(h) % 101 + 28);
        }
        const uint32_t l = lcg(h);
        random_state = l;
        next_change = frame + int32_t(high(l) % 60) + 60;
    }
    // Each frame covers an eighth of the remaining distance, so from 127 toward 227 the stick goes
    // to 139, then 150. The division truncates, so it stops once it is within 7 of the target.
    for (std::size_t k = 0; k < 2; ++k)
        stick[k] += (stick_target[k] - stick[k]) / 8;
    in.analog[0] = stick[0];
    in.analog[1] = stick[1];
    in.analog[2] = throttle;

    // The frame is at least 1600 here, so m is not negative. Bit 1 is pressed for the first six
    // frames of each 300. Bit 0 is on for eight frames and off for eight; with a gunner, bit 2
    // fills the gaps.
    const int32_t m = (frame - 1600) % 300;
    if (frame & 8)
        in.buttons[1] = m <= 5 ? 3 : 1;
    else if (gunner)
        in.buttons[1] = m <= 5 ? 6 : 4;
    else
        in.buttons[1] = m <= 5 ? 2 : 0;
    // The offset of 1450 puts this press 150 frames away from the one on bit 1, half a period.
    if (gunner && (frame - 1450) % 300 <= 5)
        in.buttons[1] |= 8;
    return in;
}

// Scans a window around the centre and keeps the closest match. The starting distance exceeds the
// largest possible in the window, 116² + 143² = 33905, so the first match is taken; on a tie the
// earlier one in scan order stays. An empty picture gives the centre.
std::array<int, 2> play::aim_point(const corvin& board)
{
    const bitmap_rgb32& p = board.screen;
    std::array<int, 2> best{191, 248};
    long best_distance = 1000000;
    if (p.width <= 0 || p.height <= 0)
        return best;
    for (int y = 75; y <= 274; ++y) {
        // Grid positions are scaled to the picture's real size, so the window covers the same part
        // of it at any resolution: in a picture 992 wide, grid column 248 reads pixel column 496.
        const std::size_t row = std::size_t(p.height) * std::size_t(y) / 384;
        for (int x = 105; x <= 389; ++x) {
            const std::size_t column = std::size_t(p.width) * std::size_t(x) / 496;
            const uint32_t c = p.pixels[row * std::size_t(p.width) + column];
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            // Blue must be at least 100, 1.5 times red and 1.2 times green, tested in whole
            // numbers. Red 80, green 120, blue 150 passes (300 against 240, 750 against 720); red
            // 101 would fail, 300 against 303.
            if (b < 100 || 2 * b < 3 * r || 5 * b < 6 * g)
                continue;
            const long d = long(y - 191) * (y - 191) + long(x - 248) * (x - 248);
            if (d < best_distance) {
                best_distance = d;
                best = {y, x};
            }
        }
    }
    return best;
}

// Maps the offset from the centre linearly to the stick, 1.41 columns or 0.93 rows a step, with
// larger values toward the left and top. The added constants are 127 steps, so the centre gives
// 17907 / 141 = 127 and 11811 / 93 = 127. Column 389 gives 3807 / 141 = 27, and column 105 would
// give 228 and is held at 227.
std::array<int32_t, 2> play::stick_for_aim(int y, int x)
{
    const int32_t dx = (248 - x) * 100, dy = (191 - y) * 100;
    const int32_t sx = dx < -14100 ? 27 : std::min(227, (dx + 17907) / 141);
    const int32_t sy = dy < -9300 ? 27 : std::min(227, (dy + 11811) / 93);
    return {sx, sy};
}

game::input_frame play::input(int32_t frame, corvin& board)
{
    // The picture is searched on one frame in four and the last aim is kept in between. This must
    // come before scripted_input, which copies gunner_aim into the controls.
    if (progression && frame > 3300 && frame % 4 == 1) {
        const std::array<int, 2> aim = aim_point(board);
        gunner_aim = stick_for_aim(aim[0], aim[1]);
    }
    game::input_frame in = scripted_input(frame);
    if (!continue_run)
        return in;

    // The continue driver: let the first attempt fail, take the offered
    // continue with one coin and Start, and play the second attempt.
    const uint8_t scene = ram8(board, 0x40F008), step = ram8(board, 0x40F009);
    const uint32_t clock = ram16(board, clock_address);
    const uint32_t pilot = ram32(board, pilot_score_address);
    const uint8_t credits = ram8(board, credits_address);
    const bool offer = scene == scene_game && step == 12 && clock == no_clock;
    if (offer_frame == 0) {
        // An offer_frame of 0 means no offer yet, and until one comes the scripted controls pass
        // through unchanged.
        if (!offer || frame <= 1600)
            return in;
        offer_frame = frame;
        // The score and credits are kept as they stood when the offer appeared; continue_checks
        // needs them to judge the continue.
        offer_score = score_or_zero(pilot);
        offer_without_credits = credits == 0;
    }
    // Step 1 counts only after the Start press that begins 150 frames into the offer.
    if (spent_frame == 0 && frame > offer_frame + 150 && scene == scene_game && step == 1)
        spent_frame = frame;
    if (continued && clock != no_clock && clock < continue_clock)
        continued_flight = true;
    // 5400 to 5429 is the whole 180th second at 30 a second, the full clock of a new attempt.
    // Score and credits are judged on this one frame, before the second flight can change them.
    if (!continued && spent_frame != 0 && clock >= 5400 && clock <= 5429) {
        continued = true;
        continue_clock = clock;
        score_reset = !scored(pilot);
        credits_spent = credits == 0;
    }
    if (continued) {
        // The random flight plays the second attempt. At a further offer the controls go neutral
        // and no coin or Start is pressed, so that offer is not taken.
        if (offer) {
            if (continued_flight)
                second_offer = true;
            in.buttons[1] = 0;
            in.analog[0] = in.analog[1] = 127;
        }
        return in;
    }
    in.buttons[1] = 0;
    in.analog[0] = in.analog[1] = 127;
    // For an offer at frame 9000 the coin is held from 9030 to 9035 and Start from 9150 to 9155.
    // If step 1 is then seen at 9200, Start is pressed once more from 9380 to 9385.
    const int32_t since = frame - offer_frame;
    if (since >= 30 && since <= 35)
        in.buttons[0] |= coin_1;
    else if (since >= 150 && since <= 155)
        in.buttons[0] |= start;
    if (spent_frame != 0 && frame >= spent_frame + 180 && frame <= spent_frame + 185)
        in.buttons[0] |= start;
    return in;
}

// Prints from m_now, so read_game must have run for this frame. The scores are BCD, so printing
// them in hexadecimal shows their decimal digits. Callers test the flag first, which keeps a
// checkpoint from being printed twice.
void play::report_reached(const char* label, bool& flag)
{
    const uint32_t time = m_now.clock == no_clock ? 0 : m_now.clock / 30;
    std::printf("NBX scenario reached: %s (frame %d, time %u, pilot %x, gunner %x)\n", label, m_now.frame, time,
                score_or_zero(m_now.pilot), score_or_zero(m_now.gunner));
    std::fflush(stdout);
    flag = true;
}

void play::read_game(int32_t frame, corvin& board)
{
    m_now.frame = frame;
    m_now.scene = ram8(board, 0x40F008);
    m_now.step = ram8(board, 0x40F009);
    m_now.credits = ram8(board, credits_address);
    m_now.clock = ram16(board, clock_address);
    m_now.pilot = ram32(board, pilot_score_address);
    m_now.gunner = ram32(board, gunner_score_address);
}

// Scores are added digit by digit because the rankings hold them in BCD: 0x1950 and 0x0275 give
// 0x2225, where a plain addition would give 0x1BC5.
uint32_t play::bcd_sum(uint32_t a, uint32_t b)
{
    uint32_t sum = 0, carry = 0;
    for (int digit = 0; digit < 8; ++digit) {
        uint32_t d = (a >> (4 * digit) & 15) + (b >> (4 * digit) & 15) + carry;
        carry = d >= 10;
        if (carry)
            d -= 10;
        sum |= d << (4 * digit);
    }
    return sum;
}

std::string play::check(int32_t frame, corvin& board)
{
    if (!armed)
        return {};
    read_game(frame, board);
    const reading& n = m_now;

    // The rankings are copied when the game scene is first seen, before a result can be entered,
    // for the comparison after a Training run.
    if (!credited && n.scene == scene_game && frame >= 1300) {
        std::memcpy(rankings_copy.data(), board.ram_a.data() + (rankings_address - 0x400000), rankings_size);
        report_reached("credited", credited);
    }
    if (credited && !flight) {
        if (!clock_mode && training && n.clock / 30 == 120)
            report_reached("Training (120-second clock)", clock_mode);
        else if (!clock_mode && !training && n.clock / 30 == 180)
            report_reached("Kessrin Attack (180-second clock)", clock_mode);
        // last_clock follows the clock while it holds or rises, and the first fall marks the
        // flight: 5400, 5400, 5399 reports on 5399. Empty and zero clocks are skipped so that they
        // don't pass for a fall.
        if (live_clock(n.clock)) {
            if (n.clock >= last_clock) {
                last_clock = n.clock;
            } else {
                report_reached("flight (time counting down)", flight);
                last_clock = n.clock;
            }
        }
    }
    if (flight && !pilot_hit && scored(n.pilot))
        report_reached("pilot's first hit", pilot_hit);

    if (!gunner)
        return continue_run ? continue_checks(board) : game_over_checks(board);
    if (!flight) {
        if (continue_run)
            return continue_checks(board);
        return game_over ? after_game_over(board) : std::string();
    }
    if (!gunner_hit && scored(n.gunner))
        report_reached("gunner's first hit", gunner_hit);
    if (progression)
        return progression_checks();
    if (game_over)
        return continue_run ? continue_checks(board) : after_game_over(board);
    // The aim words are signed, so 0xF000 is -4096 and counts as below -4000. Each direction sets
    // its own bit, and the bits add up over the frames until 15 means that all four were seen.
    const int16_t aim_x = int16_t(ram16(board, aim_x_address)), aim_y = int16_t(ram16(board, aim_y_address));
    aim_bits |= (aim_y < -4000 ? 1u : 0u) | (aim_y > 4000 ? 2u : 0u) | (aim_x < -3000 ? 4u : 0u) |
                (aim_x > 3000 ? 8u : 0u);
    if (aim_bits == 15) {
        if (!aimed_all)
            report_reached("gunner aimed in all four directions", aimed_all);
        return continue_run ? continue_checks(board) : game_over_checks(board);
    }
    if (continue_run)
        return continue_checks(board);
    if (n.scene == scene_game_over)
        return game_over_checks(board);
    return {};
}

// Follows the continue driver's records through the offer, the credit, the new attempt and the
// second offer, then goes on to the game-over checks.
std::string play::continue_checks(corvin& board)
{
    const reading& n = m_now;
    if (offer_frame != 0) {
        // A first attempt without a score, or with credits left over, would make the later score
        // reset and spent credit prove nothing.
        if (!offer_without_credits || offer_score == 0)
            return "NBX continue: first offer lacked a scored failed attempt with zero credits";
        if (!offer_told)
            report_reached("continue offered after mission failure", offer_told);
        if (!continued) {
            if (!credit_accepted_told && n.credits == 1)
                report_reached("one continue credit accepted", credit_accepted_told);
        } else {
            // The credit must have been seen at 1 before the new attempt began, then be gone, with
            // the score cleared.
            if (!(credit_accepted_told && credits_spent && score_reset)) {
                char text[220];
                std::snprintf(text, sizeof text,
                              "NBX continue at frame %d: credit accepted %d, spent %d, score reset %d (credits %u, "
                              "score %x)",
                              n.frame, int(credit_accepted_told), int(credits_spent), int(score_reset),
                              unsigned(n.credits), score_or_zero(n.pilot));
                return text;
            }
            if (!continued_told)
                report_reached("continued attempt (credits spent, score reset)", continued_told);
            if (continued_flight) {
                if (!continued_flight_told)
                    report_reached("continued flight (time counting down)", continued_flight_told);
                if (!continued_hit_told && n.clock != no_clock && scored(n.pilot))
                    report_reached("continued attempt's first hit", continued_hit_told);
            }
        }
        if (second_offer && !second_offer_told)
            report_reached("second continue offer (no more coins)", second_offer_told);
        if (n.scene == scene_attract && !game_over)
            return "NBX returned to attract before the continued attempt's game over";
    }
    return game_over_checks(board);
}

std::string play::game_over_checks(corvin& board)
{
    const reading& n = m_now;
    if (!flight)
        return {};
    if (!game_over) {
        if (n.scene != scene_game_over)
            return {};
        if (continue_run && !second_offer)
            return "NBX continue: game over before the continued attempt finished";
        // The final scores are saved on the first game-over frame, because after_game_over looks
        // for them in the rankings on a later one.
        final_pilot = score_or_zero(n.pilot);
        final_gunner = score_or_zero(n.gunner);
        report_reached("game over", game_over);
    }
    return after_game_over(board);
}

std::string play::after_game_over(corvin& board)
{
    const reading& n = m_now;
    // Waits for the attract scene. Another game starting is a failure, even after the attract
    // checkpoint was reached.
    if (attract_after || n.scene != scene_attract)
        return n.scene == scene_game ? "NBX started another game after game over" : std::string();

    const uint8_t* rankings = board.ram_a.data() + (rankings_address - 0x400000);
    if (training) {
        // The 200 bytes span both tables: ten pilot entries of 8 bytes, then ten pilot and gunner
        // entries of 12.
        if (std::memcmp(rankings, rankings_copy.data(), rankings_size) != 0)
            return "NBX Training changed the Kessrin Attack rankings";
        report_reached("attract after Training (rankings unchanged)", attract_after);
        return {};
    }
    // With a gunner the ranked score is the sum of both players'. An entry's first four bytes hold
    // its score.
    const uint32_t score = gunner ? bcd_sum(final_pilot, final_gunner) : final_pilot;
    const uint32_t table = gunner ? pilot_gunner_rankings_address : rankings_address;
    const uint32_t entry_size = gunner ? 12 : 8;
    std::array<uint32_t, 3> top{};
    bool found = false;
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t entry = ram32(board, table + entry_size * i);
        if (i < 3)
            top[i] = score_or_zero(entry);
        // A final score of zero never matches, so such a run ends in the message below.
        if (score != 0 && entry == score && entry != no_score)
            found = true;
    }
    if (found) {
        report_reached("attract after game over", attract_after);
        if (!rankings_entry)
            report_reached("rankings entry", rankings_entry);
        return {};
    }
    char text[200];
    std::snprintf(text, sizeof text, "NBX %s rankings at frame %d lack the final score %x (top three %x, %x, %x)",
                  gunner ? "PILOT & GUNNER" : "PILOT", n.frame, score, top[0], top[1], top[2]);
    return text;
}

// Follows the steps 3, 4 and 5 of the game scene in order; step 4 counts only after step 3 was
// seen in flight.
std::string play::progression_checks()
{
    const reading& n = m_now;
    if (n.scene == scene_game) {
        if (flight && n.step == 3) {
            briefing_seen = true;
        } else if (briefing_seen && !objective_done && n.step == 4) {
            if (!(pilot_hit && gunner_hit && live_clock(n.clock)))
                return "NBX progression: objective briefing without both scores and a live clock";
            objective_clock = n.clock;
            report_reached("opening objective complete (Vorthane briefing)", objective_done);
        }
    }
    if (n.scene == scene_game && !next_stage_done && n.step == 5) {
        // The clock must stand exactly 1800 ticks, 60 seconds, above its value at the briefing:
        // 2400 there requires 4200 on the first frame of step 5. Flight in the next stage is
        // reported once it falls below that.
        if (!(objective_done && n.clock == objective_clock + 1800))
            return "NBX progression: next stage without the briefing and exact 60-second bonus";
        report_reached("next stage (60-second bonus)", next_stage_done);
    }
    if (n.scene == scene_game && next_stage_done && !next_stage_flight_done && n.step == 5 && live_clock(n.clock) &&
        n.clock < objective_clock + 1800)
        report_reached("next-stage flight (time counting down)", next_stage_flight_done);
    if (!next_stage_flight_done && flight &&
        (n.scene == scene_game_over || n.scene == scene_attract ||
         (n.scene == scene_game && (n.step == 11 || n.step == 12))))
        return "NBX progression: failed before next-stage flight";
    return {};
}

// Catches a run that ended without an error but short of its goals. Progression needs no game
// over, and Training needs no rankings entry, since its tables must stay unchanged.
std::string play::verdict()
{
    if (!armed)
        return {};
    if (progression) {
        if (credited && clock_mode && flight && pilot_hit && gunner_hit && briefing_seen && objective_done &&
            next_stage_done && next_stage_flight_done)
            return {};
        return "NBX progression did not complete the opening objective and enter next-stage flight";
    }
    if (!(credited && clock_mode && flight && pilot_hit && game_over && attract_after && (training || rankings_entry)))
        return "NBX scenario did not reach every required checkpoint";
    if (gunner && !gunner_hit)
        return "NBX gunner scenario: the Gunner never scored";
    if (gunner && !aimed_all)
        return "NBX gunner scenario: the Gunner did not aim in all four directions";
    // These flags are set by continue_checks when it reports, so the driver's own progress is not
    // enough.
    if (continue_run && !(continued_told && continued_flight_told && continued_hit_told && second_offer_told))
        return "NBX continue scenario did not resume, score and finish a second attempt";
    return {};
}

int32_t play::frame_budget() const
{
    if (!armed)
        return 0;
    if (progression)
        return 10000;
    return continue_run ? 36000 : 22000;
}

std::unique_ptr<game::auto_play> create_auto_play(std::string_view name, unsigned seed, bool armed)
{
    // The two recordings are replayed as stored; seed and armed have no effect on them.
    if (name == "complete")
        return game::load_recorded_player("tests/games/nbx/recordings/manual-complete-game.inputs", "nbx", "NBX");
    if (name == "recording")
        return game::load_recorded_player("tests/games/nbx/recordings/manual-trench-to-continue.inputs", "nbx",
                                          "NBX");
    // An empty name leaves all flags off, which is the plain pilot scenario.
    scenario_flags f;
    if (name == "gunner")
        f.gunner = true;
    else if (name == "training")
        f.training = true;
    else if (name == "continue")
        f.continue_run = true;
    else if (name == "progression")
        f.gunner = f.progression = true;
    else if (!name.empty())
        return nullptr;
    return std::make_unique<play>(f, seed, armed);
}

}  // namespace game::nbx
