#pragma once

// The game-made object that steps the linked boards of one process together
// and carries their link data. The two-cabinet mode owns it, steps it in
// place of each board's own frame and asks it for its counters; a game host
// makes it (game_host::make_local_link). Destroying it returns every board
// it linked to running alone.

#include <cstdint>

class corvin;

// The link counters of one session slot; all zero for an empty slot or a
// board without a link attachment.
struct cabinet_link_state {
    uint32_t id = 0;         // the board's cabinet number in its link group
    uint32_t racers = 0;     // cabinets in the group
    uint64_t exchanges = 0;  // exchanges the attachment completed

    bool operator==(const cabinet_link_state&) const = default;
};

class local_cabinet_link {
public:
    virtual ~local_cabinet_link() = default;

    // One frame of every linked board (players and Live Monitor) in lock
    // step, their link RAM exchanged at the same point of the frame.
    virtual void run_frame() = 0;
    // Slot 0-3: the players in the session's order; 4: the Live Monitor.
    virtual cabinet_link_state cabinet_state(unsigned index) const = 0;
    // Whether the player of `board` may leave without stopping the race.
    virtual bool can_retire(corvin& board);
};
