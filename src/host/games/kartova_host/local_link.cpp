/*
 * Steps a group of linked boards together through one linked_pair and reports link status by slot.
 * The constructor fills the pair and the slot table, run_frame passes each frame on, and the
 * destructor detaches the boards, which this class does not own. Retiring a player replaces what
 * that board sends with a frozen page, while the board itself stays in the group.
 */
#include "host/games/kartova_host/local_link.h"

#include "core/link/link.h"
#include "host/games/kartova_host/link_images.h"

#include <algorithm>

namespace game::kv {

local_link::local_link(std::vector<corvin*> players, corvin* monitor) : pair(players, monitor)
{
    for (std::size_t i = 0; i < players.size() && i < monitor_slot; ++i)
        slots[i] = players[i];
    slots[monitor_slot] = monitor;
}

local_link::~local_link()
{
    std::vector<corvin*> boards = pair.players;
    boards.push_back(pair.monitor);
    for (corvin* board : boards) {
        if (!board)
            continue;
        // A Live Monitor must stop following a board that may go away.
        if (board->gameplay.mirror_source)
            board->gameplay.mirror_source(nullptr);
        board->link_board.reset();
        board->link_external = false;
    }
}

void local_link::run_frame() { pair.run_frame(); }

cabinet_link_state local_link::cabinet_state(unsigned index) const
{
    if (index >= slots.size() || !slots[index] || !slots[index]->link_board)
        return {};
    const corvin::link& l = *slots[index]->link_board;
    return {l.link_ram[corvin::link::cabinet_byte], l.link_ram[corvin::link::count_byte], l.exchanges};
}

// Does the retiring as well as answering: a player without a link board gets true with nothing
// installed.
bool local_link::can_retire(corvin& board)
{
    const auto it = std::find(pair.players.begin(), pair.players.end(), &board);
    if (it == pair.players.end())
        return false;
    if (board.link_board) {
        const std::size_t i = std::size_t(it - pair.players.begin());
        // A copy, held by value in the lambda below, because link_ram keeps changing as the board
        // runs.
        const link_image kept = board.link_board->link_ram;
        pair.frames[i] = kept;
        // The board keeps running and receiving; what it sends is its frozen
        // page with the master's current data merged in.
        pair.frame_sources[i] = [kept](const link_image&, const link_image& received) {
            return merge_master_link_area(kept, received);
        };
    }
    return true;
}

}  // namespace game::kv
