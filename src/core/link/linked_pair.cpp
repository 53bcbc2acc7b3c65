#include "core/link/linked_pair.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// A link of a group never moves frames by itself: the group exchanges them
// all at one point of the frame. Reaching the transport is a wiring fault.
std::unique_ptr<corvin::link> group_link(const char* message)
{
    auto l = std::make_unique<corvin::link>();
    l->transport = [message](const uint8_t*, uint8_t*) -> bool { throw std::logic_error(message); };
    return l;
}

// A link that takes part in this frame's exchange: enabled, not failed, and
// in one of the three modes the link knows.
bool ready(const corvin* board)
{
    const corvin::link* l = board->link_board.get();
    return l && l->enabled && !l->offline && l->mode() <= corvin::link::mode_slave;
}

}  // namespace

linked_pair::linked_pair(std::vector<corvin*> players_in, corvin* monitor_in)
    : players(std::move(players_in)), monitor(monitor_in)
{
    const std::size_t n = players.size();
    if (!((n >= 2 && n <= std::size_t(corvin::link::max_cabinets)) || (n == 1 && monitor)))
        throw std::invalid_argument("linked cabinets require two to four players or a monitor");
    for (std::size_t i = 0; i < n; ++i) {
        const bool repeated = std::find(players.begin(), players.begin() + i, players[i]) != players.begin() + i;
        if (!players[i] || players[i] == monitor || repeated)
            throw std::invalid_argument("linked cabinets must be distinct machines");
    }

    for (corvin* p : players) {
        p->link_board = group_link("group links exchange snapshots together");
        p->link_external = true;
    }
    if (monitor) {
        monitor->link_board = group_link("a relay must not publish racing data");
        monitor->link_external = true;
    }
    frames.assign(n, frame{});
    frame_sources.assign(n, frame_source{});
}

void linked_pair::run_frame()
{
    if (players.empty() || !players[0])
        throw std::logic_error("linked cabinets are disconnected");
    for (corvin* p : players)
        if (p && p->line != 0)
            throw std::logic_error("linked cabinets must start at a frame boundary");
    if (monitor && monitor->line != 0)
        throw std::logic_error("linked cabinets must start at a frame boundary");

    if (monitor && monitor->gameplay.mirror_source)
        monitor->gameplay.mirror_source(players[0]);

    for (int line = 0; line < corvin::lines_per_frame; ++line) {
        if (line == corvin::vblank_line)
            exchange();
        for (corvin* p : players)
            if (p)
                p->run_scanline();
        if (monitor)
            monitor->run_scanline();
    }
}

void linked_pair::exchange()
{
    using link = corvin::link;
    const std::size_t n = players.size();

    // One player not ready (not enabled, failed, unknown mode) cancels the
    // whole group's exchange for this frame.
    for (corvin* p : players)
        if (p && !ready(p))
            return;

    // Gather every frame first, so that all exchanges of this frame see the
    // same snapshot.
    for (std::size_t i = 0; i < n; ++i) {
        const frame& current = players[i] ? players[i]->link_board->link_ram : frames[i];
        if (frame_sources[i])
            frames[i] = frame_sources[i](frames[i], current);
        else
            frames[i] = current;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (frames[i][link::mode_byte] != (i == 0 ? link::mode_master : link::mode_slave))
            throw std::logic_error("linked cabinets must be configured as master and slaves");

    if (n == 1) {
        exchange_single(*players[0]->link_board);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (!players[i])
                continue;
            link& own = *players[i]->link_board;
            if (frame_sources[i]) {
                // The others see what the source made of this player; the
                // player itself sees its own RAM in its place.
                std::vector<frame> seen = frames;
                seen[i] = own.link_ram;
                own.exchange(int(i) + 1, seen);
            } else {
                own.exchange(int(i) + 1, frames);
            }
        }
    }

    if (monitor && ready(monitor))
        monitor->link_board->relay(frames);
}

void linked_pair::exchange_single(corvin::link& own)
{
    using link = corvin::link;
    // A racer on its own exchanges with itself.
    if (own.offline) {
        own.link_ram[link::status_byte] = link::status_failed;
        return;
    }
    if (!own.enabled)
        return;
    if (own.mode() == link::mode_master) {
        own.exchanged = true;
        own.link_ram[link::status_byte] = link::status_exchanged;
        own.link_ram[link::cabinet_byte] = 1;
        own.link_ram[link::count_byte] = 1;
        if (own.link_ram[link::record_flag_byte])
            std::copy_n(own.link_ram.begin() + link::record_offset, link::record_size,
                        own.link_ram.begin() + link::records_offset);
        ++own.exchanges;
        own.link_ram[link::cleared_byte] = 0;
    } else if (own.mode() == link::mode_slave) {
        std::fprintf(stderr, "Corvin link: a single racer must be master, received %u\n", unsigned(own.mode()));
        own.go_offline();
    }
}
