#pragma once

// Kartova's local cabinet link: the cabinets of one process stepped together
// over their link boards exactly as linked arcade cabinets race, with an
// optional Live Monitor board watching. A cabinet whose player leaves in a
// race stays in the group as a participant that no longer races.

#include "core/link/linked_pair.h"
#include "host/games/game_host/local_cabinet_link.h"

#include <array>
#include <vector>

namespace game::kv {

class local_link : public local_cabinet_link {
public:
    static constexpr unsigned monitor_slot = 4;

    // Throws std::invalid_argument unless the group is two to four distinct
    // players, or one player and a monitor.
    local_link(std::vector<corvin*> players, corvin* monitor);
    ~local_link() override;

    void run_frame() override;
    cabinet_link_state cabinet_state(unsigned index) const override;
    // From now on the others see the board's last link page, merged each
    // exchange with the page the board receives; false for a board that is
    // not one of the players.
    bool can_retire(corvin& board) override;

private:
    linked_pair pair;
    std::array<corvin*, 5> slots{};  // players 0-3, the monitor in slot 4
};

}  // namespace game::kv
