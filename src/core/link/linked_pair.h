#pragma once

// Two to four linked cabinets of one process (and an optional Live Monitor
// board that only watches) stepped in lock step, scan line by scan line,
// with the link exchange for all of them at the same point of the frame.

#include "core/board/corvin.h"
#include "core/link/link.h"

#include <functional>
#include <vector>

class linked_pair {
public:
    using frame = corvin::link::frame;
    // (the frame that stood in this player's place at the previous exchange,
    // the player's current link RAM) -> the frame to use in its place.
    using frame_source = std::function<frame(const frame& previous, const frame& current)>;

    // Attaches a new link to every player and the monitor, each marked as
    // stepped from here (`link_external`). Throws std::invalid_argument
    // unless there are two to four distinct players, or one player and a
    // monitor.
    linked_pair(std::vector<corvin*> players, corvin* monitor);

    // One frame of every attached board, exchanging before line 384. Throws
    // std::logic_error when the group is disconnected, not at a frame
    // boundary, or not one master followed by slaves.
    void run_frame();

    // Entry 0 is the master. The owner may null out an entry for a player
    // that has left; its place is then filled by its frame source, or keeps
    // its last frame.
    std::vector<corvin*> players;
    corvin* monitor;
    std::vector<frame> frames;                // one per player, kept between exchanges
    std::vector<frame_source> frame_sources;  // one per player, empty = the player's own link RAM

private:
    void exchange();
    void exchange_single(corvin::link& own);
};
