/*
 * Runs several linked computers in one thread on a shared clock. The order is gather(), then
 * start(), then run_ms(), which advances the clock and gives each computer its passes; gather()
 * and start() wait by running the same passes. A pass pumps the session and, once the link is
 * active, exchanges, steps the board if the link lets it, and exchanges again. What each board
 * received is kept for the tests to compare.
 */
#include "race_world.h"

#include "host/network/lan/lan_context.h"

#include <string>

namespace race_test {

// The cast wraps at 256, and cabinets share values: cabinet 1 at frame 16 and cabinet 2 at frame 0
// both give 32. A byte names a frame only when the cabinet and the rough frame are known.
uint8_t record_byte(int cabinet, uint64_t frame) { return uint8_t(cabinet * 16 + frame); }

world::world(int computers, bool with_policy) : m_policy(with_policy)
{
    for (int i = 0; i < computers; ++i) {
        auto c = std::make_unique<computer>();
        c->number = i + 1;
        c->session.config = lan_test::blob_config(m_net.discovery_port, m_net.room_port);
        const std::string name = "PC-" + std::to_string(i + 1);
        if (c->session.open(name.c_str()))
            lan_set_broadcast(c->session.context, 0x7FFFFFFF);
        // Kept even when open() fails, so that number n stays at index n - 1; gather() returns
        // false on a missing context.
        m_computers.push_back(std::move(c));
    }
}

world::~world() = default;

bool world::gather()
{
    for (auto& c : m_computers)
        if (!c->session.context)
            return false;
    if (!lan_create_room(at(1).session.context))
        return false;
    // The room entry is made from the host's own address, so the guests join directly without
    // searching first.
    const lan_room_entry room = lan_room_at(lan_test::own_address(at(1).session.context));
    for (int i = 2; i <= size(); ++i)
        if (!lan_join_room(at(i).session.context, &room))
            return false;
    return run_until(3000, [&] {
        for (auto& c : m_computers)
            if (lan_state(c->session.context) != lan_in_room || c->session.roster(false).size() != size_t(size()))
                return false;
        return true;
    });
}

bool world::start()
{
    if (!at(1).session.start(std::vector<uint8_t>{'C', 'V', 'L', 'S'}))
        return false;
    // The computers may take the start in different 16 ms steps; this remembers who has, so that
    // each link is prepared and each board cleared once.
    std::vector<bool> taken(m_computers.size());
    const bool all = run_until(2000, [&] {
        bool done = true;
        for (size_t i = 0; i < m_computers.size(); ++i) {
            computer& c = *m_computers[i];
            if (!taken[i] && lan_take_start(c.session.context, nullptr, nullptr, nullptr)) {
                taken[i] = true;
                link_page_filter policy;
                if (m_policy)
                    policy = [](const link_page& p) {
                        // Only the record is replaced, by a byte the tests can recognise; the rest
                        // of the page passes through unchanged.
                        link_page out = p;
                        std::fill(out.begin() + corvin::link::record_offset,
                                  out.begin() + corvin::link::record_offset + corvin::link::record_size, 0xEE);
                        return out;
                    };
                if (!c.link.prepare(c.session, generation, policy, 4))
                    return false;
                c.board.clear();
                c.board.enabled = !c.board_off;
                c.board.link_ram[corvin::link::mode_byte] =
                    c.link.own_cabinet == 1 ? corvin::link::mode_master : corvin::link::mode_slave;
            }
            done = done && taken[i];
        }
        return done;
    });
    return all;
}

// A paused computer does not even pump, while a frozen one still pumps its session but neither
// exchanges nor steps its board.
void world::pass(computer& c)
{
    if (c.paused)
        return;
    c.session.pump(now);
    if (!c.link.active() || c.ended || c.frozen)
        return;
    // As the session's pass: the exchange of the LAN steps takes what has
    // come before the board may step.
    if (!c.link.exchange(c.session, now, &c.board)) {
        c.ended = true;
        c.end_status = c.session.status;
        return;
    }
    if (!c.link.held() && c.link.all_ready(&c.board)) {
        // The game writes its record for this frame before line 384.
        const uint64_t n = c.board.exchanges;
        auto& ram = c.board.link_ram;
        ram[corvin::link::record_flag_byte] = 1;
        std::fill(ram.begin() + corvin::link::record_offset,
                  ram.begin() + corvin::link::record_offset + corvin::link::record_size,
                  record_byte(int(c.link.own_cabinet), n));
        if (c.link.own_cabinet == 1)
            std::fill(ram.begin() + 6, ram.begin() + 16, uint8_t(n));
        c.link.step_board(&c.board);
        // step_board() may make no exchange, and then the count stays at n. Recording only on a
        // change keeps entry k - 1 of `received` matched to exchange k.
        if (c.board.exchanges != n) {
            std::array<uint8_t, 4> seen{};
            for (size_t i = 0; i < seen.size(); ++i)
                seen[i] = ram[corvin::link::records_offset + corvin::link::record_size * i];
            c.received.push_back(seen);
        }
        // The rest of the frame scribbles over the record: what the others
        // take is what went into the exchange.
        std::fill(ram.begin() + corvin::link::record_offset,
                  ram.begin() + corvin::link::record_offset + corvin::link::record_size, uint8_t(0xFF));
        ++c.frames_run;
    }
    if (!c.link.exchange(c.session, now, &c.board)) {
        c.ended = true;
        c.end_status = c.session.status;
    }
}

void world::run_ms(uint64_t ms)
{
    // Time moves in whole steps of 16 ms, rounded up: run_ms(100) takes 7 steps and moves the
    // clock by 112 ms.
    for (uint64_t t = 0; t < ms; t += 16) {
        now += 16;
        if (!jitter) {
            for (auto& c : m_computers)
                pass(*c);
            continue;
        }
        std::vector<computer*> order;
        for (auto& c : m_computers)
            order.push_back(c.get());
        // The generator's state lives in `jitter` itself, so it carries on from one call to the
        // next and the same seed repeats the same shuffles and pass counts.
        const auto next = [this] { return (jitter = jitter * 1103515245u + 12345u) >> 16; };
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[next() % i]);
        for (computer* c : order)
            for (uint32_t k = next() % 3; k > 0; --k)
                pass(*c);
    }
}

}  // namespace race_test
