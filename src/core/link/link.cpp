/*
 * Brings the records of linked cabinets together in link RAM. The self-driven step, the group
 * exchange and the relay share one path: a gate on the enabled and offline flags, a check of the
 * cabinet modes, then the status bytes, the flagged records and the counter. Because the checks
 * come before the result is written, a refused exchange delivers no records. A failure is sticky:
 * once offline, further attempts only report it again.
 */
#include "core/link/link.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

void corvin::step_link() { link_board->step(); }

void corvin::link::clear()
{
    // The transport is left attached, so a reset board can link again once enabled.
    link_ram.fill(0);
    enabled = request = exchanged = offline = false;
    exchanges = 0;
}

void corvin::link::go_offline()
{
    offline = true;
    exchanged = false;
    link_ram[status_byte] = status_failed;
}

bool corvin::link::ready_to_exchange()
{
    if (!enabled)
        return false;
    if (offline) {
        link_ram[status_byte] = status_failed;
        return false;
    }
    return true;
}

void corvin::link::copy_record(const frame& from, int place)
{
    // Place is zero-based and must stay within 0-3: place 1 starts at 468 + 452 = 920, and place 3
    // ends just before 2276.
    std::copy_n(from.begin() + record_offset, record_size, link_ram.begin() + records_offset + record_size * place);
}

void corvin::link::copy_master_bytes(const frame& from)
{
    std::copy_n(from.begin() + master_bytes_first, master_bytes_count, link_ram.begin() + master_bytes_first);
}

void corvin::link::finish_exchange(uint8_t cabinet, uint8_t count)
{
    exchanged = true;
    link_ram[status_byte] = status_exchanged;
    link_ram[cabinet_byte] = cabinet;
    link_ram[count_byte] = count;
}

void corvin::link::step()
{
    if (!ready_to_exchange())
        return;
    const uint8_t own_mode = mode();
    if (own_mode != mode_master && own_mode != mode_slave)
        return;

    // Until this exchange completes the game sees whether the last one did.
    link_ram[status_byte] = exchanged ? status_exchanged : status_waiting;
    frame peer{};
    if (!transport || !transport(link_ram.data(), peer.data())) {
        go_offline();
        return;
    }
    // 3 - 1 = 2 and 3 - 2 = 1, which holds only because other modes have already returned.
    const uint8_t expected = uint8_t(3 - own_mode);  // a master pairs with a slave
    if (peer[mode_byte] != expected) {
        std::fprintf(stderr, "Corvin link: expected cabinet mode %u, received %u\n", unsigned(expected),
                     unsigned(peer[mode_byte]));
        go_offline();
        return;
    }

    // With two cabinets the mode doubles as the cabinet number.
    finish_exchange(own_mode, 2);
    if (link_ram[record_flag_byte])
        copy_record(link_ram, own_mode - 1);
    // The peer takes the other place: a master (1) stores it at 1, a slave (2) at 0. Without the
    // flag, the place keeps its earlier record.
    if (peer[record_flag_byte])
        copy_record(peer, 2 - own_mode);
    if (own_mode == mode_slave)
        copy_master_bytes(peer);
    ++exchanges;
    link_ram[cleared_byte] = 0;
}

void corvin::link::exchange(int cabinet, std::span<const frame> frames)
{
    if (!ready_to_exchange())
        return;
    const int n = int(frames.size());
    // An empty span is refused too, since n is then below any positive cabinet number.
    if (cabinet <= 0 || n < cabinet || n == 1 || n > max_cabinets)
        throw std::invalid_argument("Corvin link requires two to four cabinets and a valid ID");
    for (int i = 0; i < n; ++i)
        if (frames[i][mode_byte] != (i == 0 ? mode_master : mode_slave))
            throw std::invalid_argument("Corvin link requires one master followed by slaves");
    if (mode() != (cabinet == 1 ? mode_master : mode_slave))
        throw std::invalid_argument("Corvin link cabinet role does not match its ID");

    finish_exchange(uint8_t(cabinet), uint8_t(n));
    for (int i = 0; i < n; ++i)
        if (frames[i][record_flag_byte])
            copy_record(frames[i], i);
    if (cabinet > 1)
        copy_master_bytes(frames[0]);
    ++exchanges;
    link_ram[cleared_byte] = 0;
}

void corvin::link::relay(std::span<const frame> frames)
{
    if (!ready_to_exchange())
        return;
    const int n = int(frames.size());
    if (n < 1 || n > max_cabinets)
        throw std::invalid_argument("Corvin relay requires one to four racers");
    // Unlike the group exchange, wrong modes here take the link offline instead of throwing.
    bool modes_ok = mode() == mode_relay;
    for (int i = 0; i < n; ++i)
        modes_ok = modes_ok && frames[i][mode_byte] == (i == 0 ? mode_master : mode_slave);
    if (!modes_ok) {
        std::fputs("Corvin relay: expected relay/master/slave modes 0/1/2\n", stderr);
        go_offline();
        return;
    }

    finish_exchange(0, uint8_t(n));
    for (int i = 0; i < n; ++i)
        if (frames[i][record_flag_byte])
            copy_record(frames[i], i);
    copy_master_bytes(frames[0]);
    ++exchanges;
    link_ram[cleared_byte] = 0;
}
