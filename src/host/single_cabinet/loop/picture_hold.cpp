/*
 * Advances the hold by one board frame: the quad counts move along a three-frame history, a cut
 * starts a hold, and a running hold counts up until the scene settles or the limit is passed. All
 * state sits in the caller's struct, so the function has to see the frames in order, once each.
 */
#include "host/single_cabinet/loop/picture_hold.h"

#include <cstdlib>

namespace loop {

namespace {

// A settled count is back near the count before the cut: a few more
// frames are held, two counted for each, before the hold lets go.
constexpr int settled_hold_frames = 9;

}  // namespace

hold_change step_picture_hold(picture_hold& hold, int m, int u)
{
    hold_change change;
    change.was_active = hold.active;
    hold.quads_prev2 = hold.quads_prev;
    hold.quads_prev = hold.quads;
    hold.quads = m;

    if (!hold.enabled) {
        hold.active = false;
        change.ended = change.was_active;
        hold.quads_last = m;
        return change;
    }

    const int w = hold.art;
    hold.art = u;
    bool holding = false;
    if (!hold.active) {
        if (m > 0 && ((w != -2 && u != w) || hold.quads_prev == 0)) {
            hold.active = true;
            hold.count = 1;
            hold.art_at_hold = w;
            hold.quads_at_hold = hold.quads_last;
            change.started = true;
            holding = true;
        }
    } else {
        const int p = hold.quads_prev2;
        // Compares with the count two frames back: m = 100 against p = 80 gives 4 * 20 = 80,
        // settled; p = 70 gives 120, not settled.
        const bool settled = m >= 4 * std::abs(m - p);
        auto count_on = [&] {
            ++hold.count;
            holding = hold.count <= hold_frames_at_most;
        };
        if (m == 0) {
            holding = false;
        } else if (m < 0 || p <= 0) {
            count_on();
        } else if ((u >= 0 && u == hold.art_at_hold) || hold.quads_at_hold <= 0 ||
                   hold.quads_at_hold < 8 * std::abs(m - hold.quads_at_hold)) {
            if (settled)
                holding = false;
            else
                count_on();
        } else if (!settled) {
            count_on();
        } else if (hold.count > settled_hold_frames) {
            holding = false;
        } else {
            // Counting double shortens the wait: from 1 the count runs 3, 5, 7, 9, 11, and the
            // next settled frame ends the hold.
            hold.count += 2;
            holding = true;
        }
        if (!holding) {
            hold.active = false;
            change.ended = true;
        }
    }

    if (!holding)
        hold.quads_last = m;
    return change;
}

}  // namespace loop
