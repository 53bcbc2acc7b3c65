/*
 * Places each rival in the player's car frame and turns its movement since the previous frame into
 * contact, pass and side-by-side events. A call advances the frame count, then treats each rival
 * as touching, level but apart, or farther along; the case decides how passes and the side-by-side
 * run are handled. The tracker carries the last along value, the contact and pass frames and the
 * run between calls, so calls must come once per frame, after prepare().
 */
#include "game/kartova/vexaro/vexaro_watch.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"

#include <cmath>

namespace game::kv {

namespace {

constexpr int32_t long_ago = -100000;

// Contact: the two cars' boxes touch.
constexpr float contact_along = 4.0f;
constexpr float contact_across = 1.45f;
constexpr float side_contact_along = 1.5f;  // closer than this along: a side contact
constexpr int32_t contact_spacing = 90;     // frames before another contact counts
// Passes are looked for within this box, one per 180 frames.
constexpr float pass_across = 9.0f;
constexpr float pass_along = 30.0f;
constexpr int32_t pass_spacing = 180;
constexpr int32_t pass_after_contact = 241;  // a pass this soon after a contact is not clean
// Side by side: within this box for two seconds.
constexpr float side_along = 3.0f;
constexpr float side_across = 4.0f;
constexpr int32_t side_frames = 120;

}  // namespace

void vexaro_contact_tracker::prepare()
{
    entries.fill({});
    for (vexaro_contact_entry& e : entries) {
        // At frame 1 the gap is 100001, above both spacings. A plain 0 would mute contacts up to
        // frame 90 and passes up to frame 180, and would make a pass before frame 241 count as one
        // after contact.
        e.last_contact = long_ago;
        e.last_pass = long_ago;
    }
    frame = 0;
}

std::vector<vexaro_event> vexaro_detect_events(vexaro_contact_tracker& tracker, corvin& board)
{
    std::vector<vexaro_event> events;
    const uint32_t player = player_record(board);
    if (!is_car_record(player))
        return events;
    const int32_t f = ++tracker.frame;
    const car_frame frame = frame_of_car(board, player);
    const int player_slot = slot_of_record(player);
    const int count = race_car_count(board);

    for (int s = 0; s < count; ++s) {
        if (s == player_slot)
            continue;
        const int driver = driver_of_slot(s, player_slot);
        vexaro_contact_entry& e = tracker.entries[std::size_t(driver)];
        const uint32_t record = car_record(s);
        const float cx = read_float(board, record + car::x);
        const float cz = read_float(board, record + car::z);
        const float a = frame.along(cx, cz);
        const float c = frame.across(cx, cz);
        const float abs_a = std::fabs(a), abs_c = std::fabs(c);

        // The pass check compares with where the car was on the last frame.
        const auto check_pass = [&] {
            // Positive along means the rival is ahead: 2 then -1 is the player's pass, -1 then 2
            // the rival's. A previous value of exactly 0 matches neither, so 2, 0, -1 reports one
            // pass.
            const float p = e.along;
            if (p > 0.0f && a <= 0.0f) {
                const bool after_contact = f - e.last_contact < pass_after_contact;
                events.push_back({after_contact ? event_pass_after_contact : event_clean_pass, driver, f});
                e.last_pass = f;
            } else if (p < 0.0f && a >= 0.0f) {
                events.push_back({event_driver_passed, driver, f});
                e.last_pass = f;
            }
        };
        // A crossing within the spacing is dropped, not delayed, since along is updated
        // regardless.
        const bool pass_due = e.seen && f - e.last_pass > pass_spacing;

        bool side_step = false;
        if (abs_a < contact_along && abs_c < contact_across) {
            if (f - e.last_contact > contact_spacing) {
                const int32_t kind = abs_a < side_contact_along ? event_contact_side_by_side
                                     : a > 0.0f                 ? event_player_hit_from_behind
                                                                : event_driver_hit_from_behind;
                events.push_back({kind, driver, f});
            }
            // Set on every touching frame, so one long contact is a single event and the 90 frames
            // run from the last touch. It must follow the spacing test and precede check_pass,
            // which then counts a pass during contact as one after contact.
            e.last_contact = f;
            e.side_by_side = 0;
            if (pass_due)
                check_pass();
        } else if (abs_a < contact_along) {
            if (pass_due && abs_c < pass_across) {
                check_pass();
                side_step = true;
            } else if (e.seen && abs_c >= pass_across) {
                e.side_by_side = 0;
            } else {
                side_step = true;
            }
        } else {
            if (pass_due && abs_c < pass_across && abs_a < pass_along)
                check_pass();
            e.side_by_side = 0;
        }

        if (side_step) {
            if (abs_a < side_along && abs_c < side_across) {
                // Restarting at 120 makes an unbroken run of 240 frames report twice.
                if (++e.side_by_side == side_frames) {
                    events.push_back({event_side_by_side, driver, f});
                    e.side_by_side = 0;
                }
            } else {
                e.side_by_side = 0;
            }
        }

        e.seen = 1;
        e.along = a;
        e.across = c;
    }
    return events;
}

}  // namespace game::kv
