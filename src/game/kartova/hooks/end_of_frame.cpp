/*
 * Applies the host's race settings to the game's memory at the end of a frame: car count, time
 * trial, laps, clock, handling, view and paint. end_of_frame drives the helpers, deriving from the
 * scene and the link setting what may be written. Choices that outlast a frame, such as the held
 * clock and the tyre-wear decision, live in gameplay_state. Order matters: the car count is set
 * before the time trial is tested, and the view is set up before the paint changes the model
 * descriptor it checks. reset_race_state restores the arcade values and leaves a flag for the next
 * end_of_frame.
 */
#include "game/kartova/hooks/end_of_frame.h"

#include "core/board/corvin.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

// The arcade values of the words the extra cars change.
constexpr uint32_t default_word_411ff0 = 0xFD3856;
constexpr std::array<uint32_t, 6> default_handling{0xFD15FB, 0xFD183B, 0xFD37BA, 0xFD37D6, 0xFD37F2, 0xFD380E};
// Where the six handling words point inside a car's handling data.
constexpr std::array<uint32_t, 6> handling_offsets{0, 576, 1152, 1180, 1208, 1236};
constexpr float default_grip = 1820.0f;
constexpr uint32_t sign_bit = 0x80000000;

// The player's view: twelve words in the program, of which words 3 and 4
// are the eye's sideways and forward place; eight seat floats; the three
// models the cockpit view shows.
constexpr uint32_t rom_view_words = 0xFF15C6;
constexpr std::array<float, 8> default_seat{0.397f, 0.97f, 0.402f, 0.96f, 0.4f, 0.95f, 0.39f, 0.9f};
constexpr std::array<uint32_t, 3> default_view_models{0x2E1270, 0x2E1280, 0x2E1290};
// The seat offsets turn by a sixteenth of a half turn into the view.
constexpr double seat_cos = 0.9807852804032304;
constexpr double seat_sin = 0.19509032201612825;

// The arcade liveries: a model block per colour 1-7.
constexpr uint32_t livery_blocks = 0xFCD195;
constexpr uint32_t livery_block_size = 32;
constexpr uint32_t last_livery_colour = 7;

constexpr uint32_t place_byte = car_records + 291;  // car record 0's race place
constexpr uint8_t place_after_reset = 15;
constexpr uint32_t tyre_wear_byte = 447;            // in the player's record: 0 = no tyre wear

// A time trial takes car record 1 out of the race: far away, marked gone.
constexpr float parked_position = 50000.0f;
constexpr uint32_t parked_word = 166;  // 16-bit
constexpr uint16_t parked_value = 0x8000;

// The race screen's lap-counter tiles: 6 rows of 11 tile words from word
// 134; the time trial shows them 6 codes lower.
constexpr uint32_t lap_tiles_first = 134;
constexpr uint32_t lap_tile_rows = 6, lap_tile_columns = 11, tile_row_words = 64;
// Six codes, moved down by six, land on 0x8466-0x846B, wholly below the range, so a tile already
// lowered is not lowered again on the next frame.
constexpr uint16_t lap_tile_low = 0x846C, lap_tile_high = 0x8471, lap_tile_shift = 6;

// The canary study watches the game's free RAM.
constexpr uint32_t canary_first = 0x503100, canary_end = 0x520000;
constexpr uint8_t canary = 0xA5;
constexpr uint32_t canary_set_call = 300, canary_period = 600;

constexpr int max_cars = 40;
constexpr int fallback_cars = 16;

bool canary_study_on()
{
    // The environment is read once, on the first call; the variable only has to exist, whatever
    // its value.
    static const bool on = std::getenv("KV_STUDY_CANARY") != nullptr;
    return on;
}

uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }

bool other_car_takes_part(corvin& board)
{
    // Looks at all slots from 1 to 39, not just the number of cars racing. Slot 0 is left out, so
    // a car in record 0 does not block a change of the count.
    for (int n = 1; n < max_cars; ++n)
        if (read32(board, car_record(n)) & car::taking_part)
            return true;
    return false;
}

void take_out_second_car(corvin& board)
{
    const uint32_t r = car_record(1);
    const uint32_t head = read32(board, r);
    // Only the taking-part bit is cleared; the other bits of the record's first word belong to the
    // game and are kept.
    if (head & car::taking_part)
        write32(board, r, head & ~car::taking_part);
    update_float(board, r + car::x, parked_position);
    update_float(board, r + car::z, parked_position);
    update16(board, r + parked_word, parked_value);
}

void lower_lap_tiles(corvin& board)
{
    for (uint32_t row = 0; row < lap_tile_rows; ++row)
        for (uint32_t column = 0; column < lap_tile_columns; ++column) {
            // Rows lie 64 words apart, so row 1, column 2 is word 134 + 64 + 2 = 200.
            const uint32_t word = lap_tiles_first + tile_row_words * row + column;
            const uint16_t v = board.tiles.tile_ram[word];
            if (v >= lap_tile_low && v <= lap_tile_high)
                board.tiles.write_tile_ram(word, uint16_t(v - lap_tile_shift), 0xFFFF);
        }
}

// The game's racing-car count as the copy loop reads it: 1-40, else 16.
int raced_car_count(corvin& board)
{
    const int n = read8(board, raced_cars_address);
    return n >= 1 && n <= max_cars ? n : fallback_cars;
}

// The clock-slowing byte for the chosen car: the share by which it is
// slower than the arcade car, in 256ths.
uint32_t clock_slowing(corvin& board, uint32_t handling)
{
    const float s = read_float(board, handling + handling_top_speed);
    const float a = read_float(board, arcade_top_speed_address);
    // Written with negations so that a NaN also gives 0, as do a zero or negative s and a ratio of
    // 1 or more. This also keeps the division from meeting a zero.
    if (!(s > 0.0f) || !(a / s < 1.0f))
        return 0;
    // With a = 300 and s = 320 the ratio is 0.9375, and 0.0625 * 256 gives 16. The cap at 255
    // keeps a ratio near 0, which would round to 256, within a byte.
    return uint32_t(std::min(std::lround((1.0f - a / s) * 256.0f), 255L));
}

// The handling, clock and grip words of the chosen car (step 11 of the
// frame end), or their arcade values.
void write_car_words(corvin& board, const gameplay_state& s, bool paint, bool race_paint)
{
    const int32_t n = s.chosen_car;
    const int32_t size = s.extra_car_record_size;
    const uint32_t rec = extra_car_address(n, size);
    // Without paint or a chosen extra car, nothing is read from rec and the words below fall back
    // to their defaults. That is how the arcade values return once the scene or the choice
    // changes.
    const bool car_data = paint && n >= 1;

    uint32_t w = car_data ? read32(board, rec + extra_car_word_411ff0) : 0;
    update32(board, car_word_411ff0, w ? w : default_word_411ff0);

    const uint32_t h = car_data ? read32(board, rec + extra_car_handling) : 0;
    // A zero handling address means the record has no handling data. Otherwise the six words point
    // into one block: word 2, for example, becomes h + 1152.
    for (std::size_t i = 0; i < handling_offsets.size(); ++i)
        update32(board, handling_words + 4 * uint32_t(i), h ? h + handling_offsets[i] : default_handling[i]);

    const uint32_t t = car_data ? read32(board, rec + extra_car_clock_words) : 0;
    // One record word holds two values. 0x0010FFFE gives a low word of -2, sign-extended to 32
    // bits, and a slowing of 16 from the upper half, which is capped at 255.
    const uint32_t lo = uint32_t(int32_t(int16_t(t & 0xFFFF)));
    uint32_t hi = std::min(t >> 16, 255u);
    // race_clock 1 switches the slowing off, and 0 works it out from the handling data if there is
    // any. In the remaining cases the record's own value stands.
    if (s.race_clock == 1)
        hi = 0;
    else if (s.race_clock == 0 && h != 0)
        hi = clock_slowing(board, h);
    update32(board, clock_low_word, lo);
    // The slowing is limited to the grid and race scenes, while the other car words also stay in
    // place in the later painted scenes.
    update32(board, clock_slowing_word, race_paint ? hi : 0);

    uint32_t word_c4 = 0;
    uint32_t grip = float_bits(default_grip);
    if (paint && n >= 1) {
        // Records come in several lengths. A field is read only when the record is long enough to
        // hold it; reading on regardless would take data from beyond the record.
        if (size >= 76)
            word_c4 = read32(board, rec + extra_car_word_411fc4);
        if (size >= 80) {
            const uint32_t g = read32(board, rec + extra_car_grip);
            if (g != 0)
                grip = g;
        }
    }
    update32(board, car_word_411fc4, word_c4);
    update32(board, grip_word, grip);
    // Setting the sign bit negates a positive float without arithmetic, so 1820.0 becomes -1820.0.
    // The two words must stay a matching pair.
    update32(board, negative_grip_word, grip | sign_bit);
}

// The model blocks of the cars (step 12 of the frame end), with paint.
void paint_cars(corvin& board, const gameplay_state& s)
{
    const uint32_t player = player_record(board);
    if (s.other_cars != 0 && s.extra_car_count != 0)
        for (int i = 0; i < raced_car_count(board); ++i) {
            const uint32_t record = car_record(i);
            if (record == player)
                continue;
            // A result of 0 means this car keeps the model that its record already has.
            if (const uint32_t block = other_car_model_block(board, s, i))
                copy_model_block(board, block, record);
        }

    // A chosen extra car takes precedence over the arcade livery, so the colour byte is not even
    // read in that case.
    if (s.chosen_car >= 1) {
        if (is_car_record(player))
            copy_model_block(board, extra_car_address(s.chosen_car, s.extra_car_record_size) + extra_car_player_block,
                             player);
        return;
    }
    const uint32_t c = read8(board, livery_colour_address);
    if (c == 0)
        return;
    // Colours above 7 would select memory past the last livery block, and an address that is no
    // car record would put the model words elsewhere in memory. Both end the program. Colour 1
    // selects 0xFCD195 + 32 = 0xFCD1B5.
    if (!is_car_record(player) || c > last_livery_colour) {
        std::fprintf(stderr, "KV: invalid standalone livery color %u or player record %06x\n", c, player);
        std::abort();
    }
    copy_model_block(board, livery_blocks + livery_block_size * c, player);
}

}  // namespace

void copy_model_block(corvin& board, uint32_t block, uint32_t record)
{
    // The block's order differs from the record's: word 0 goes to offset 172 and word 1 to the
    // body descriptor. Word 2 becomes the model descriptor, which seat_offsets later compares.
    std::array<uint32_t, 5> w{};
    for (uint32_t i = 0; i < w.size(); ++i)
        w[i] = read32(board, block + 4 * i);
    write32(board, record + car::body_descriptor, w[1]);
    write32(board, record + 172, w[0]);
    write32(board, record + car::model_descriptor, w[2]);
    write32(board, record + 168, w[3]);
    write32(board, record + 176, w[4]);
}

void study_canary(corvin& board, uint32_t n)
{
    // Filling overwrites the whole range, so it is done once, on call 300. Reports follow on calls
    // 600, 1200 and so on; as nothing is refilled, each counts the bytes that differ at that
    // moment, not those changed since the last report.
    if (n == canary_set_call) {
        for (uint32_t a = canary_first; a < canary_end; ++a)
            board.write8(a, canary);
        std::fprintf(stderr, "study: canary set %06x-%06x\n", canary_first, canary_end);
        return;
    }
    if (n <= canary_set_call || n % canary_period != 0)
        return;
    uint32_t changed = 0, first = 0;
    for (uint32_t a = canary_first; a < canary_end; ++a)
        if (board.read8(a) != canary) {
            if (changed++ == 0)
                first = a;
        }
    std::fprintf(stderr, "study: canary frame %u phase %02x changed %u first %06x\n", n, scene(board), changed, first);
}

// Returns false, leaving x and z untouched, unless the chosen car has a nonzero seat offset and
// the player's record already shows that car's model. Since paint_cars puts the model there after
// the view is set up, the offsets normally take effect one frame after the first paint.
bool seat_offsets(corvin& board, const gameplay_state& s, float& x, float& z)
{
    if (s.extra_car_count == 0 || s.chosen_car < 1 || s.extra_car_record_size < 88)
        return false;
    const uint32_t rec = extra_car_address(s.chosen_car, s.extra_car_record_size);
    const uint32_t xw = read32(board, rec + extra_car_seat);
    const uint32_t zw = read32(board, rec + extra_car_seat + 4);
    if (xw == 0 && zw == 0)
        return false;
    const uint32_t player = player_record(board);
    if (!is_car_record(player) ||
        read32(board, player + car::model_descriptor) != read32(board, rec + extra_car_player_block + 8))  // block word 2
        return false;
    x = std::bit_cast<float>(xw);
    z = std::bit_cast<float>(zw);
    return true;
}

void set_up_car_view(corvin& board, const gameplay_state& s)
{
    float x = 0.0f, z = 0.0f;
    const bool seat = seat_offsets(board, s, x, z);

    // Starts from the program's own words on every call, never from the last result, so the seat
    // offset does not add up from frame to frame.
    for (uint32_t i = 0; i < 12; ++i) {
        uint32_t v = read32(board, rom_view_words + 4 * i);
        // The offset is turned into the view's axes. With x = 0 and z = 0.1, word 3 drops by about
        // 0.0195 and word 4 by about 0.0981.
        if (seat && i == 3)
            v = float_bits(float(double(std::bit_cast<float>(v)) - (double(x) * seat_cos + double(z) * seat_sin)));
        else if (seat && i == 4)
            v = float_bits(float(double(std::bit_cast<float>(v)) + (double(x) * seat_sin - double(z) * seat_cos)));
        update32(board, view_words + 4 * i, v);
    }

    uint32_t e = 0, d = 0;
    if (seat && s.extra_car_record_size >= 96) {
        const uint32_t rec = extra_car_address(s.chosen_car, s.extra_car_record_size);
        e = read32(board, rec + extra_car_view_words);
        d = read32(board, rec + extra_car_view_words + 4);
    }
    for (uint32_t i = 0; i < default_seat.size(); ++i) {
        uint32_t v;
        // If either of the two view words is nonzero, both replace seat floats 4 and 5 as raw
        // bits, without the offset added. Other floats take x at even places and z at odd ones: x
        // = 0.05 makes float 0 0.447.
        if (seat && (i == 4 || i == 5) && (e != 0 || d != 0))
            v = i == 4 ? e : d;
        else
            v = float_bits(default_seat[i] + (seat ? (i % 2 ? z : x) : 0.0f));
        update32(board, seat_words + 4 * i, v);
    }

    const uint32_t player = seat ? player_record(board) : 0;
    for (uint32_t i = 0; i < default_view_models.size(); ++i)
        update32(board, view_model_words + 4 * i,
                 seat ? read32(board, player + car::model_descriptor) : default_view_models[i]);
}

uint32_t other_car_model_block(corvin& board, const gameplay_state& s, int i)
{
    if (s.extra_car_count == 0)
        return 0;
    const int32_t size = s.extra_car_record_size;
    if (s.other_cars == 2) {
        if (s.chosen_car < 1 || s.chosen_car > s.extra_car_count)
            return 0;
        // Here all other cars share the chosen car's block; a zero first word marks a block that
        // is not there.
        const uint32_t block = extra_car_address(s.chosen_car, size) + extra_car_other_block;
        return read32(board, block) != 0 ? block : 0;
    }
    if (s.other_cars != 1)
        return 0;
    // The arcade car, then each extra car that has a block for other cars,
    // in turn.
    std::array<uint32_t, max_extra_cars> candidates{};
    uint32_t m = 0;
    for (int k = 1; k <= std::min(s.extra_car_count, max_extra_cars); ++k) {
        const uint32_t block = extra_car_address(k, size) + extra_car_other_block;
        if (read32(board, block) != 0)
            candidates[m++] = block;
    }
    // The extra 1 is the arcade car's turn. With two candidates, cars 0 to 5 give 0, 1, 2, 0, 1,
    // 2, so car 4 gets candidates[0]. The player's slot uses up a turn too, although paint_cars
    // skips it.
    const uint32_t j = uint32_t(i) % (m + 1);
    return j == 0 ? 0 : candidates[j - 1];
}

void end_of_frame(corvin& board, gameplay_state& s, canary_study& study)
{
    if (canary_study_on())
        study_canary(board, ++study.calls);

    const bool extended = has_extended_program(board);
    const bool alone = standalone(board);

    // The extended program races as many cars as the host asks for, set
    // before the other cars join the grid.
    if (extended) {
        const uint8_t b = s.time_trial ? 2 : uint8_t(s.cars_in_race);
        update8(board, extended_car_count_address, b);
        // The game's own count changes only while no other car takes part, so a grid that is
        // already filled keeps its number. The last-car byte must follow it as count minus 1.
        if (alone && board.game_ready() && read8(board, raced_cars_address) != b && !other_car_takes_part(board)) {
            update8(board, raced_cars_address, b);
            board.write8(last_car_address, uint8_t(b - 1));
        }
    }

    const uint8_t sc = scene(board);
    // Asking for a time trial is not enough: the game must already race two cars, which the block
    // above may have just arranged. Otherwise a full grid would lose car 1.
    s.time_trial_active = s.time_trial && extended && read8(board, raced_cars_address) == 2 && alone;
    if (s.time_trial_active) {
        take_out_second_car(board);
        if (sc == scene_race)
            lower_lap_tiles(board);
    }
    s.hud.time_trial = s.time_trial_active;

    const uint8_t raced = read8(board, raced_cars_address);
    if (raced != s.raced_cars) {
        if (raced != 0)
            std::fprintf(stderr, "KV cars: the game races %u cars\n", raced);
        s.raced_cars = raced;
    }

    s.hud.update(board);
    watch_cup_table(s.cup_watch, board);

    if (s.reset_pending) {
        s.reset_pending = 0;
        // Written straight into the RAM array rather than through the bus. Only a place of 0 is
        // replaced, so a place the game has already set survives.
        uint8_t& place = board.ram_a[place_byte - ram_a_base];
        if (place == 0)
            place = place_after_reset;
    }

    const bool race_scene = sc == scene_grid || sc == scene_race;
    const bool paint = s.standalone_colour && alone && (race_scene || (sc >= 21 && sc <= 30));
    const bool race_paint = paint && race_scene;

    // The tyre-wear decision is taken once a race: on the grid, and on the
    // race's first frame (until a player record is there).
    const bool deciding = sc == scene_grid || (sc == scene_race && !s.tyre_wear_checked);
    if (deciding) {
        const uint32_t player = player_record(board);
        if (is_car_record(player)) {
            s.tyre_wear_checked = 1;
            s.no_tyre_wear = read8(board, player + tyre_wear_byte) == 0;
        }
    } else if (sc != scene_race) {
        s.tyre_wear_checked = 0;
        s.no_tyre_wear = 0;
    }

    if (deciding && alone && s.race_laps > 0)
        update32(board, race_laps_address, uint32_t(s.race_laps));

    // Three cases hold the clock during a lone race: race_clock 2 once the tyre-wear decision is
    // past, a lap setting other than 5, or an active time trial.
    const bool held = sc == scene_race && alone &&
                      ((s.race_clock == 2 && !deciding) || (s.race_laps > 0 && s.race_laps != 5) ||
                       s.time_trial_active);
    if (!held) {
        // Zero means that no clock value is held. The first held frame takes the current clock and
        // later ones write it back; letting go clears it, so the next hold starts from a fresh
        // value.
        s.held_clock = 0;
    } else if (s.held_clock == 0) {
        s.held_clock = read32(board, race_clock_address);
    } else {
        update32(board, race_clock_address, s.held_clock);
    }

    // With no extra cars these words are left entirely to the game; reset_race_state applies the
    // same test.
    if (s.extra_car_count != 0) {
        write_car_words(board, s, paint, race_paint);
        set_up_car_view(board, s);
    }

    if (paint)
        paint_cars(board, s);
}

void reset_race_state(corvin& board, gameplay_state& s)
{
    if (s.extra_car_count != 0) {
        write32(board, car_word_411ff0, default_word_411ff0);
        for (std::size_t i = 0; i < default_handling.size(); ++i)
            write32(board, handling_words + 4 * uint32_t(i), default_handling[i]);
        write32(board, clock_low_word, 0);
        write32(board, clock_slowing_word, 0);
        write32(board, car_word_411fc4, 0);
        write32(board, grip_word, float_bits(default_grip));
        write32(board, negative_grip_word, float_bits(-default_grip));
        // Without extra cars the view words take the program's own values.
        set_up_car_view(board, gameplay_state{});
    }
    board.list_reference_on = false;
    s.scenery_noted = 0;
    s.camera_cells = {};
    s.object_visibility.clear();
    s.previous_object_visibility.clear();
    // The place byte is not touched here; end_of_frame sees this flag on its next call and fills
    // in the place then.
    s.reset_pending = 1;
    s.mirror_racers = 0;
}

}  // namespace game::kv
