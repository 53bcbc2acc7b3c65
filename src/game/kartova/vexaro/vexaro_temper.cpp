/*
 * Moves the rivals' opinions of the player through events, race starts and post-race settling, and
 * once a frame turns them into speed and lane writes in the cars' records in board memory. The
 * per-frame pass finds where a rival lies along and across the player's line and derives a speed
 * factor and a lane choice from its opinion. Opinions are indexed by driver, the speeds and lanes
 * in the caller's pace state by car slot. That state must persist through a race, because later
 * frames work from the game speeds and starting lanes it holds.
 */
#include "game/kartova/vexaro/vexaro_temper.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace game::kv {

namespace {

struct event_info {
    const char* neutral;
    const char* for_player;
    int32_t change;
};

// Indexed by event kind, so the order must match vexaro_event_kind. The changes are those before
// the touchy scaling.
constexpr std::array<event_info, 7> events{{
    {"the player hit the driver from behind", "you hit it from behind", -30},
    {"a contact side by side", "a contact side by side", -15},
    {"the driver hit the player from behind", "it hit you from behind", -2},
    {"a clean pass by the player", "a clean pass", 4},
    {"a pass by the player after a contact", "a pass after a contact", -10},
    {"the driver passed the player", "it passed you", 1},
    {"two seconds side by side with no contact", "side by side with no contact", 3},
}};

const event_info* event_of(int32_t kind)
{
    return kind >= 0 && kind < int32_t(events.size()) ? &events[std::size_t(kind)] : nullptr;
}

// Fifteen temperaments, repeated over the drivers.
constexpr std::array<int32_t, 15> temperaments{-45, 10, -25, 30, -5, -60, 0, 20, -30, -15, 15, -40, 5, -20, 0};
// A driver below this is touchy: its bad turns count half again, good ones half.
constexpr int32_t touchy_below = -24;

// Level bounds beyond cold and friendly: below -39 hostile, from 40 an ally.
constexpr int32_t hostile_below = -39;
constexpr int32_t ally_from = 40;

// The rivals that start among the first seven begin the race hostile.
constexpr int front_start_places = 7;

// The box around the player's car in which rivals are bent.
constexpr float near_across = 12.0f;
constexpr float near_ahead = 40.0f;
constexpr float near_behind = -60.0f;
constexpr float opinion_full_scale = 40.0f;
// A friendly rival eases off only when close in front and beside the line.
constexpr float friendly_ahead_limit = 25.0f;
constexpr float friendly_side_from = 2.5f;

// Lanes: a rival changes lane at most once a second and only within this box.
constexpr int32_t line_change_spacing = 59;  // frames that must pass, exclusive
constexpr float lane_ahead_min = 2.0f;
constexpr float lane_ahead_max = 30.0f;
constexpr float lane_across_limit = 9.0f;
constexpr float lane_reach_squared = 3600.0f;
constexpr uint32_t lane_point_size = 16;
constexpr uint32_t lane_shortest = 7;  // lanes of this many points or fewer are left alone

constexpr int32_t clamp_opinion(int32_t o) { return std::clamp(o, -opinion_limit, opinion_limit); }

struct point_xz {
    float x, z;
};

// Reads x and z one point past the byte offset, since points are 16 bytes apart.
point_xz lane_point(corvin& board, uint32_t lane, uint32_t offset)
{
    return {read_float(board, lane + offset + 16), read_float(board, lane + offset + 20)};
}

// The lane a car in front of the player takes: a cold rival the lane nearest
// the player's line, a friendly one the farthest; lanes whose point at the
// car's position is out of reach are not considered.
vexaro_lane choose_lane(const vexaro_pace_state& state, corvin& board, int player_slot, uint32_t record,
                        int32_t opinion, const car_frame& player, float along, vexaro_lane choice)
{
    // The spot on the player's line level with the car; candidate lanes are ranked by their
    // distance from it.
    const float qx = player.x + along * player.sin;
    const float qz = player.z + along * player.cos;
    const float cx = read_float(board, record + car::x);
    const float cz = read_float(board, record + car::z);
    const uint32_t p = read_u16(board, record + car::lane_position);
    // Cold rivals minimise and friendly ones maximise a squared distance, so these seeds let the
    // first eligible lane win. On a tie the lower slot keeps its place.
    float best = opinion < 0 ? 1e30f : -1.0f;
    for (int l = 0; l < vexaro_drivers; ++l) {
        const vexaro_lane& lane = state.lanes[std::size_t(l)];
        // The position is a byte offset, and the point read lies one further on. With 10 points
        // (160 bytes), offset 112 passes as 144 is below 160, but 128 is skipped.
        if (l == player_slot || lane.own == 0 || p + 32 >= lane.length * lane_point_size)
            continue;
        const point_xz at = lane_point(board, lane.own, p);
        if (!std::isfinite(at.x) || !std::isfinite(at.z))
            continue;
        const float rx = at.x - cx, rz = at.z - cz;
        // The limit is 60 units squared, measured from the car itself and not from the player's
        // line.
        if (rx * rx + rz * rz > lane_reach_squared)
            continue;
        const float qdx = at.x - qx, qdz = at.z - qz;
        const float d = qdx * qdx + qdz * qdz;
        if (opinion < 0 ? d < best : d > best) {
            best = d;
            choice = lane;
        }
    }
    // When no lane qualifies this is still the caller's choice, the car's own lane.
    return choice;
}

void change_lanes(vexaro_pace_state& state, corvin& board, const vexaro_opinions& opinions, int count,
                  int player_slot, const car_frame& player)
{
    ++state.frames;
    for (int s = 0; s < count; ++s) {
        vexaro_lane& lane = state.lanes[std::size_t(s)];
        // Recorded once, before the loop below can overwrite the record; reading it later could
        // take a changed lane for the car's own. A lane that reads as zero is tried again next
        // frame.
        if (lane.own == 0) {
            lane.own = read_u32(board, car_record(s) + car::lane);
            lane.length = read_u16(board, car_record(s) + car::lane_length);
        }
    }
    // Tells whether a path is one of the recorded starting lanes. A car on another path is left
    // where the game put it.
    const auto recorded = [&](uint32_t path) {
        return std::any_of(state.lanes.begin(), state.lanes.end(),
                           [path](const vexaro_lane& l) { return l.own != 0 && l.own == path; });
    };
    for_each_rival(count, player_slot, [&](int j, int driver) {
        const vexaro_lane own = state.lanes[std::size_t(j)];
        if (own.own == 0 || own.length <= lane_shortest)
            return;
        const uint32_t record = car_record(j);
        const int32_t opinion = opinions[std::size_t(driver)];
        // Starting from the own lane sends a rival home once it turns neutral or leaves the box.
        vexaro_lane choice = own;
        const float cx = read_float(board, record + car::x);
        const float cz = read_float(board, record + car::z);
        const float along = player.along(cx, cz);
        const float across = player.across(cx, cz);
        if (std::abs(opinion) > vexaro_friendly_above && along > lane_ahead_min && along < lane_ahead_max &&
            std::fabs(across) < lane_across_limit)
            choice = choose_lane(state, board, player_slot, record, opinion, player, along, choice);
        const uint32_t current = read_u32(board, record + car::lane);
        // The spacing is exclusive: after a change at frame 100 the next can come at frame 160,
        // not 159. As the last change starts at zero, the first one also waits until frame 60.
        if (choice.own == current || state.frames - state.last_line_change[std::size_t(j)] <= line_change_spacing ||
            !recorded(current))
            return;
        // Path and length must change together, as the length bounds the positions valid on that
        // path.
        write_bytes(board, record + car::lane, choice.own, 4);
        write_bytes(board, record + car::lane_length, choice.length, 2);
        state.last_line_change[std::size_t(j)] = state.frames;
        // Counts returns to the own lane too, unlike the list of changes below.
        ++state.line_change_count;
        // A car that only goes back to its own lane makes no event.
        if (choice.own != own.own)
            state.changes.push_back({driver, opinion < 0 ? 1 : -1});
    });
}

}  // namespace

void vexaro_apply_event(vexaro_opinions& opinions, const vexaro_event& event)
{
    if (event.driver < 1 || event.driver >= vexaro_drivers)
        return;
    const event_info* info = event_of(event.kind);
    // An unknown kind changes nothing.
    int32_t change = info ? info->change : 0;
    // Integer division drops the fraction towards zero: a touchy driver's -15 becomes -22, its 3
    // becomes 1 and its 1 becomes 0.
    if (driver_temperament(event.driver) < touchy_below)
        change = change > 0 ? change / 2 : change * 3 / 2;
    int32_t& o = opinions[std::size_t(event.driver)];
    o = clamp_opinion(o + change);
}

int32_t driver_temperament(int32_t driver)
{
    if (driver < 1)
        return 0;
    // Driver 16 shares driver 1's temperament. The check above keeps the remainder from going
    // negative.
    return temperaments[std::size_t((driver - 1) % int32_t(temperaments.size()))];
}

void vexaro_settle_opinions(vexaro_opinions& opinions, int32_t count)
{
    // The count includes the player, so 8 cars settle drivers 1 to 7, and a count of 0 or 1
    // settles none.
    const int32_t last = std::min(count, int32_t(vexaro_drivers)) - 1;
    for (int32_t d = 1; d <= last; ++d) {
        int32_t& o = opinions[std::size_t(d)];
        // Halves round away from zero: from 0 towards -45 the step is -11, a gap of 2 moves by 1,
        // and a gap of 1 stays.
        o += int32_t(std::round(float(driver_temperament(d) - o) * 0.25f));
    }
}

vexaro_opinions vexaro_race_start(corvin& board, const vexaro_opinions& stored, uint8_t* flags)
{
    vexaro_opinions race = stored;
    // Cleared before the early return, so no old flags survive. The array needs room for all 40
    // drivers.
    if (flags)
        std::fill(flags, flags + vexaro_drivers, uint8_t(0));
    const uint32_t player = player_record(board);
    if (!is_car_record(player))
        return race;
    const int player_slot = slot_of_record(player);
    const int count = race_car_count(board);
    for_each_rival(count, player_slot, [&](int slot, int driver) {
        // Reads the place as it stands now, so the call must come while the records still hold the
        // starting order.
        if (board.read8(car_record(slot) + car::place) < front_start_places) {
            race[std::size_t(driver)] = -opinion_limit;
            if (flags)
                flags[driver] = 1;
        }
    });
    return race;
}

const char* vexaro_level_name(int32_t o)
{
    // Hostile is -40 and lower, cold -39 to -12, neutral -11 to 11, friendly 12 to 39, ally 40 and
    // up.
    if (o < hostile_below)
        return "Hostile";
    if (o < vexaro_cold_below)
        return "Cold";
    if (o <= vexaro_friendly_above)
        return "Neutral";
    if (o < ally_from)
        return "Friendly";
    return "Ally";
}

const char* vexaro_event_name(int32_t kind)
{
    const event_info* info = event_of(kind);
    return info ? info->neutral : "";
}

const char* vexaro_event_name_for_player(int32_t kind)
{
    const event_info* info = event_of(kind);
    return info ? info->for_player : "";
}

float vexaro_strength(int32_t opinion) { return std::min(float(std::abs(opinion)) / opinion_full_scale, 1.0f); }

bool vexaro_near(float along, float across)
{
    // The side limits are inclusive, the limits along the line exclusive.
    return std::fabs(across) <= near_across && along > near_behind && along < near_ahead;
}

float vexaro_pace_factor(int32_t opinion, float along, float across)
{
    const float s = vexaro_strength(opinion);
    if (opinion < vexaro_cold_below) {
        if (!vexaro_near(along, across))
            return 1.0f;
        // At opinion -20 the strength is 0.5, giving 1.09 ahead of the player and 1.11 level or
        // behind.
        return along > 0.0f ? 1.0f + 0.18f * s : 1.0f + 0.22f * s;
    }
    if (opinion > vexaro_friendly_above) {
        if (along > 0.0f && along < friendly_ahead_limit && std::fabs(across) >= friendly_side_from &&
            std::fabs(across) <= near_across)
            return 1.0f - 0.15f * s;
        // A friendly rival behind, far ahead or within 2.5 units of the line keeps its speed; at
        // opinion 20 one that eases off gets 0.925.
        return 1.0f;
    }
    return 1.0f;
}

void vexaro_pace_effect(vexaro_pace_state& state, corvin& board, const vexaro_opinions& opinions)
{
    // Cleared before the player check, so a frame without a player's car reports no old changes.
    state.changes.clear();
    const uint32_t player = player_record(board);
    if (!is_car_record(player))
        return;
    const int player_slot = slot_of_record(player);
    const car_frame frame = frame_of_car(board, player);
    const int count = race_car_count(board);
    for_each_rival(count, player_slot, [&](int j, int driver) {
        const uint32_t record = car_record(j);
        // The speed is a float handled as raw bits, so that comparing it with the last written
        // value is exact.
        const int32_t m = int32_t(board.read32(record + car::speed));
        int32_t& game = state.game_speed[std::size_t(j)];
        int32_t& written = state.written_speed[std::size_t(j)];
        // The factor always applies to the game's own speed, never to ours.
        if (m != written || game == 0)
            game = m;
        if (game == 0)
            return;
        const float cx = read_float(board, record + car::x);
        const float cz = read_float(board, record + car::z);
        const float u = vexaro_pace_factor(opinions[std::size_t(driver)], frame.along(cx, cz), frame.across(cx, cz)) *
                        state.speed_factor;
        // If the game wrote 100 and the factor is 1.18, memory holds 118; finding 118 again next
        // frame, the code scales 100 once more, not 118. A factor of 1 puts the game's exact bits
        // back.
        const int32_t v = u == 1.0f ? game : std::bit_cast<int32_t>(std::bit_cast<float>(game) * u);
        if (v != m)
            board.write32(record + car::speed, uint32_t(v));
        // Kept even when no write was needed, since the next frame compares against it to spot a
        // new speed from the game.
        written = v;
    });
    if (state.line_changes_on)
        change_lanes(state, board, opinions, count, player_slot, frame);
}

std::string vexaro_opinions_to_text(const vexaro_opinions& opinions)
{
    // At least 15 fields are written, the fewest the reader accepts. Zeros after the last non-zero
    // driver are dropped and read back as zeros.
    int last = 15;
    for (int d = vexaro_drivers - 1; d >= 16; --d) {
        if (opinions[std::size_t(d)] != 0) {
            last = d;
            break;
        }
    }
    std::string text;
    for (int d = 1; d <= last; ++d) {
        if (d > 1)
            text += ',';
        text += std::to_string(opinions[std::size_t(d)]);
    }
    return text;
}

vexaro_opinions vexaro_opinions_from_text(const std::string& text)
{
    return read_vexaro_opinions(text).value_or(vexaro_opinions{});
}

std::optional<vexaro_opinions> read_vexaro_opinions(const std::string& text)
{
    vexaro_opinions out{};
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            // An empty field after a final comma ends the list.
            if (start < text.size())
                fields.push_back(text.substr(start));
            break;
        }
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    // Index 0 belongs to the player and has no field, hence at most 39.
    if (fields.size() < 15 || fields.size() >= std::size_t(vexaro_drivers))
        return std::nullopt;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const char* begin = fields[k].c_str();
        char* end = nullptr;
        const long v = std::strtol(begin, &end, 10);
        // Rejects empty fields and trailing characters. On overflow strtol returns the limit of
        // long, which the range test refuses.
        if (end == begin || *end != '\0' || v < -opinion_limit || v > opinion_limit)
            return std::nullopt;
        out[k + 1] = int32_t(v);
    }
    return out;
}

}  // namespace game::kv
