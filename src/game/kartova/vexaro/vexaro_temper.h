#pragma once

// VEXARO, the temper of Kartova's rival drivers. Each rival (drivers 1 to 39,
// the player's car left out of the numbering) holds an opinion of the player
// from -100 to 100 and has a fixed temperament. What happens on the road
// moves the opinion; after a race every opinion moves a quarter of the way
// back towards the temperament. The opinion names a level and bends how the
// rival drives: its pace and its lane here, the native driving effects at
// level 2. The racing host calls everything; nothing here keeps state of its
// own beyond what its callers pass in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class corvin;

namespace game::kv {

inline constexpr int vexaro_drivers = 40;  // index 0 is the player and stays 0
inline constexpr int32_t opinion_limit = 100;

using vexaro_opinions = std::array<int32_t, vexaro_drivers>;

// Below this an opinion is cold (or hostile), above `vexaro_friendly_above`
// friendly (or an ally); in between neutral.
inline constexpr int32_t vexaro_cold_below = -11;
inline constexpr int32_t vexaro_friendly_above = 11;

// How strongly an opinion bends a rival: |opinion| / 40, at most 1.
float vexaro_strength(int32_t opinion);
// A rival close enough to the player's car to be bent: within 12 units of
// its line, from 60 behind to 40 ahead.
bool vexaro_near(float along, float across);

// What the contact watch saw between the player and one rival.
enum vexaro_event_kind : int32_t {
    event_player_hit_from_behind = 0,
    event_contact_side_by_side = 1,
    event_driver_hit_from_behind = 2,
    event_clean_pass = 3,
    event_pass_after_contact = 4,
    event_driver_passed = 5,
    event_side_by_side = 6,
};

struct vexaro_event {
    int32_t kind = 0;
    int32_t driver = 0;  // 1 to 39
    int32_t frame = 0;   // the contact tracker's frame count
};

void vexaro_apply_event(vexaro_opinions& opinions, const vexaro_event& event);
int32_t driver_temperament(int32_t driver);
// The post-race move towards the temperaments, drivers 1 to min(count, 40) - 1.
void vexaro_settle_opinions(vexaro_opinions& opinions, int32_t count);
// The race's opinions: the stored ones, but the rivals that start among the
// first seven begin hostile (their flag, by driver, set when `flags` is given).
vexaro_opinions vexaro_race_start(corvin& board, const vexaro_opinions& stored, uint8_t* flags);

const char* vexaro_level_name(int32_t opinion);
const char* vexaro_event_name(int32_t kind);
const char* vexaro_event_name_for_player(int32_t kind);

// The factor on a rival's speed by its opinion and its place relative to the
// player's car (along ahead of it, across to its side).
float vexaro_pace_factor(int32_t opinion, float along, float across);

struct vexaro_line_change {
    int32_t driver = 0;
    int32_t direction = 0;  // +1 towards the player's line (cold), -1 away
};

struct vexaro_lane {
    uint32_t own = 0;     // the path the car started the race on, 0 until recorded
    uint32_t length = 0;  // its length in 16-byte points
};

// One race's pace and lane state, by car slot; starts zeroed.
struct vexaro_pace_state {
    uint8_t line_changes_on = 0;
    float speed_factor = 1.0f;  // on every rival: the player's chosen car
    int32_t line_change_count = 0;
    std::vector<vexaro_line_change> changes;  // this frame's
    std::array<int32_t, vexaro_drivers> game_speed{};     // bit pattern the game last wrote
    std::array<int32_t, vexaro_drivers> written_speed{};  // bit pattern this code last wrote
    std::array<vexaro_lane, vexaro_drivers> lanes{};
    std::array<int32_t, vexaro_drivers> last_line_change{};
    int32_t frames = 0;
};

// Once a frame of a race, with the race's opinions.
void vexaro_pace_effect(vexaro_pace_state& state, corvin& board, const vexaro_opinions& opinions);

// Drivers 1..N (N from 15 to 39) joined by ","; the settings text.
std::string vexaro_opinions_to_text(const vexaro_opinions& opinions);
// The opinions of a whole valid text (15 to 39 whole numbers from -100 to
// 100, joined by ","); nothing for any other text.
std::optional<vexaro_opinions> read_vexaro_opinions(const std::string& text);
// All zeros unless the whole text is valid.
vexaro_opinions vexaro_opinions_from_text(const std::string& text);

}  // namespace game::kv
