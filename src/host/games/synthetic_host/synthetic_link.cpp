// The local link of a session on the synthetic board program: the core's
// lock-step group over the session's boards.

#include "host/games/synthetic_host/synthetic_host.h"

#include "core/link/link.h"
#include "core/link/linked_pair.h"

#include <algorithm>
#include <array>
#include <vector>

namespace synth {

namespace {

// The link's slots: the players 0-3 in the session's order, then the Live
// Monitor.
constexpr std::size_t monitor_index = 4;

// Gives the core's linked_pair the front end's local_cabinet_link interface. The pair steps the
// boards; m_slots only fixes the numbering for state queries, so the monitor is found at 4 however
// few players there are. The boards belong to the caller and must still exist when the group is
// destroyed, because the destructor writes to them.
class group_link final : public local_cabinet_link {
public:
    group_link(std::vector<corvin*> players, corvin* monitor, std::function<bool()> may_retire)
        : m_pair(players, monitor), m_may_retire(std::move(may_retire))
    {
        // With two players, slots 2 and 3 stay null from the array's initializer.
        for (std::size_t i = 0; i < players.size(); ++i)
            m_slots[i] = players[i];
        m_slots[monitor_index] = monitor;
    }
    ~group_link() override
    {
        // A copy, so that the monitor can join the list without becoming a player of the pair. The
        // monitor may be null, hence the test in the loop.
        std::vector<corvin*> boards = m_pair.players;
        boards.push_back(m_pair.monitor);
        for (corvin* board : boards) {
            if (!board)
                continue;
            board->link_board.reset();
            board->link_external = false;
        }
    }
    void run_frame() override { m_pair.run_frame(); }
    cabinet_link_state cabinet_state(unsigned index) const override
    {
        // An index past 4, an unfilled slot and a board without a link board give the same empty
        // state.
        if (index >= m_slots.size() || !m_slots[index] || !m_slots[index]->link_board)
            return {};
        const corvin::link& l = *m_slots[index]->link_board;
        return {l.link_ram[corvin::link::cabinet_byte], l.link_ram[corvin::link::count_byte], l.exchanges};
    }
    bool can_retire(corvin& board) override
    {
        // The monitor, or a board from outside the group, is refused without the callback being
        // asked.
        const bool player = std::find(m_pair.players.begin(), m_pair.players.end(), &board) != m_pair.players.end();
        return player && m_may_retire();
    }

private:
    linked_pair m_pair;
    std::array<corvin*, monitor_index + 1> m_slots{};
    std::function<bool()> m_may_retire;
};

}  // namespace

std::unique_ptr<local_cabinet_link> make_group_link(std::span<corvin* const> players, corvin* monitor,
                                                    std::function<bool()> may_retire)
{
    // The span is copied into a vector, so a caller may pass a view of a local array, as
    // host::make_local_link does.
    return std::make_unique<group_link>(std::vector<corvin*>(players.begin(), players.end()), monitor,
                                        std::move(may_retire));
}

}  // namespace synth
