/*
 * Keeps the link boards of two to four cabinets in step over a LAN session. After prepare has
 * fixed the seats, exchange takes in peer announces, judges who is still there, moves the pause
 * phase and announces this board, while step_board gathers one page per seat and runs the board's
 * own exchange. The board's exchange count is the common clock that decides whether a page is due.
 * Cabinet 1 decides on dropped peers and phases; the others follow its announces. When exchange
 * returns false the linked game is over and the session status holds the reason.
 */
#include "host/network/lan_race/lan_link.h"

#include "host/network/lan/lan.h"
#include "host/network/lan_race/lan_session.h"
#include "host/network/lan_race/race_packets.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

uint8_t mode_for(uint32_t cabinet) { return cabinet == 1 ? corvin::link::mode_master : corvin::link::mode_slave; }

// The signed difference keeps the order right when the 32-bit count wraps: 0xFFFFFFFF against 1
// gives -2, so it is behind. This holds while the two are less than 2^31 apart.
bool frame_behind(uint32_t frame, uint64_t own) { return int32_t(frame - uint32_t(own)) < 0; }

}  // namespace

int lan_link::live_count() const { return std::popcount(unsigned(live_mask)); }

void lan_link::clear()
{
    // Cabinets count from 1, so 0 means this device has no seat.
    own_cabinet = 0;
    running = initialized = resume_requested = false;
    phase = lan_phase_running;
}

bool lan_link::prepare(lan_session& session, uint32_t start_generation, link_page_filter policy, int cabinet_limit)
{
    const std::vector<lan_roster_entry> table = session.roster(true);
    // A seat number is the position in this table, so all devices need the same order. A roster
    // with a member already gone is refused, since every seat starts live.
    bool valid = cabinet_limit >= 2 && cabinet_limit <= 4 && table.size() >= 2 && int(table.size()) <= cabinet_limit;
    for (const lan_roster_entry& e : table)
        valid = valid && !e.gone;
    if (!valid) {
        session.set_status("Invalid or disconnected LAN cabinet roster.");
        return false;
    }
    own_cabinet = 0;
    cabinet_count = int(table.size());
    for (int i = 0; i < cabinet_count; ++i) {
        ids[size_t(i)] = table[size_t(i)].id;
        if (table[size_t(i)].is_self)
            own_cabinet = uint32_t(i + 1);
        lan_link_peer& p = peers[size_t(i)];
        p = lan_link_peer{};
        // Announces are parsed against this generation, so those left over from an earlier start
        // are not taken for this game.
        p.generation_expected = start_generation;
        p.cabinet = uint8_t(i + 1);
    }
    if (own_cabinet == 0) {
        session.set_status("This device is not in the racing roster.");
        return false;
    }
    // Bit i stands for cabinet i + 1. Three cabinets give (1 << 3) - 1 = 7.
    live_mask = uint8_t((1u << cabinet_count) - 1);
    page_policy = std::move(policy);
    generation = start_generation;
    sequence = 0;
    phase_counter = 0;
    running = initialized = resume_requested = false;
    phase = lan_phase_running;
    next_announce = 0;
    // Matching no real count, these make the first announce go out at once and take its page from
    // link_ram.
    last_announced_frame = no_frame;
    exchanged_frame = no_frame;
    return true;
}

void lan_link::new_phase(uint8_t next, uint64_t now_ms)
{
    phase = next;
    // The counter tells two visits to the same phase apart, so in_step cannot mistake an old
    // report of a pause for the present one.
    ++phase_counter;
    phase_time = now_ms;
}

void lan_link::set_paused(bool paused, uint64_t now_ms)
{
    // Only cabinet 1 starts phases; the others copy them from its announces in exchange.
    if (own_cabinet != 1)
        return;
    // Pausing cancels a waiting resume and also breaks off a countdown. Pausing twice does not
    // start a new phase. A resume is only noted here, and advance_phase acts on it once the peers
    // are in step.
    if (paused) {
        resume_requested = false;
        if (phase != lan_phase_paused)
            new_phase(lan_phase_paused, now_ms);
    } else if (phase != lan_phase_running) {
        resume_requested = true;
    }
}

bool lan_link::board_matches(const corvin::link* board_link) const
{
    return board_link && board_link->enabled && !board_link->offline && board_link->mode() == mode_for(own_cabinet);
}

// With cabinet 2 at 10 exchanges, cabinet 1 must have announced 11 and cabinet 3 must have
// announced 10. Cabinet 1 needs only 10 from everyone, so it can move first and the others follow
// in seat order.
bool lan_link::peer_ready(int index, uint64_t own_exchanges) const
{
    const lan_link_peer& p = peers[size_t(index)];
    // A cabinet before this one makes each exchange first: its page of the
    // coming exchange; one after it, its page of the last one.
    const uint64_t needed = uint32_t(index + 1) < own_cabinet ? own_exchanges + 1 : own_exchanges;
    return p.has_announce && !frame_behind(p.board_frame, needed);
}

void lan_link::take_announces(lan_session& session, uint64_t now_ms)
{
    uint8_t blob[lan_max_blob];
    for (int i = 0; i < cabinet_count; ++i) {
        if (uint32_t(i + 1) == own_cabinet || !is_live(i))
            continue;
        const size_t n = lan_take_blob(session.context, i, blob);
        // The peer's last page and its clocks stay as they are, so its silence goes on counting.
        if (n == 0)
            continue;
        lan_link_peer& p = peers[size_t(i)];
        lan_announce a;
        const lan_announce_fault fault =
            parse_lan_announce({blob, n}, i + 1, p.generation_expected, p.has_announce, p.last_sequence, a);
        // A repeat leaves last_announce untouched, so seeing the same blob over and over does not
        // pass for a sign of life.
        if (fault == lan_announce_fault::sequence)
            continue;  // the latest blob again, or an older one
        if (fault != lan_announce_fault::none) {
            ++refused_announces;
            continue;
        }
        const bool first = !p.has_announce;
        // Two clocks are kept: any new announce shows the peer is alive, but only a changed
        // board_frame shows its board is moving.
        const bool moved = first || a.board_frame != p.board_frame;
        p.last_sequence = a.sequence;
        p.has_announce = true;
        p.phase = a.phase;
        p.phase_counter = a.phase_counter;
        p.live_mask = a.live_mask;
        p.board_frame = a.board_frame;
        p.page[corvin::link::record_flag_byte] = a.data_flag;
        // The mode byte comes from the seat, not from the announce, so a peer cannot change its
        // role.
        p.page[corvin::link::mode_byte] = mode_for(uint32_t(i + 1));
        std::copy(a.master.begin(), a.master.end(), p.page.begin() + corvin::link::master_bytes_first);
        std::copy(a.record.begin(), a.record.end(), p.page.begin() + corvin::link::record_offset);
        last_announce[size_t(i)] = now_ms;
        if (moved)
            last_progress[size_t(i)] = now_ms;
    }
}

void lan_link::drop_silent_peers(const std::vector<lan_roster_entry>& roster, uint64_t now_ms, uint64_t own_frame)
{
    // Starts at 1 because cabinet 1 is the one running this and does not judge itself.
    for (int i = 1; i < cabinet_count; ++i) {
        if (!is_live(i))
            continue;
        const lan_link_peer& p = peers[size_t(i)];
        // The subtraction is unsigned, so now_ms must not run backwards: a small step back would
        // look like an enormous silence.
        const uint64_t quiet = now_ms - last_announce[size_t(i)];
        const bool gone = roster[size_t(i)].gone != 0;
        const bool silent = quiet > (p.has_announce ? silence_ms : first_silence_ms);
        // Catches a peer that still announces while its board stands still. Outside the running
        // phase boards are expected to wait, so it does not apply there.
        const bool stuck = phase == lan_phase_running && now_ms - last_progress[size_t(i)] > silence_ms &&
                           frame_behind(p.board_frame, own_frame);
        if (!gone && !silent && !stuck)
            continue;
        // Dropping cabinet 2 of three turns 7 into 7 & ~2 = 5. The bit is not set again until the
        // next prepare.
        live_mask = uint8_t(live_mask & ~(1u << i));
        std::fprintf(stderr, "LAN: cabinet %d disconnected; %d players remain (gone=%d data=%d frame=%u/%llu)\n", i + 1,
                     live_count(), int(gone), int(p.has_announce), p.board_frame,
                     static_cast<unsigned long long>(own_frame));
    }
}

bool lan_link::in_step() const
{
    for (int i = 0; i < cabinet_count; ++i) {
        if (uint32_t(i + 1) == own_cabinet || !is_live(i))
            continue;
        const lan_link_peer& p = peers[size_t(i)];
        // The masks must agree too, so after a drop the phase waits until the remaining peers have
        // reported the smaller group.
        if (!p.has_announce || p.phase_counter != phase_counter || p.phase != phase || p.live_mask != live_mask)
            return false;
    }
    return true;
}

void lan_link::advance_phase(uint64_t now_ms)
{
    // Each step waits until all live peers have reported the present phase, so a late announce
    // stretches the countdown rather than letting one cabinet run ahead.
    if (!running || phase == lan_phase_running || !in_step())
        return;
    if (phase == lan_phase_paused) {
        if (resume_requested) {
            resume_requested = false;
            new_phase(lan_phase_three, now_ms);
        }
    } else if (now_ms - phase_time >= countdown_step_ms) {
        // Adding 1 relies on the countdown phases being numbered in a row that ends at
        // lan_phase_one. From there the phase goes back to running.
        new_phase(phase == lan_phase_one ? uint8_t(lan_phase_running) : uint8_t(phase + 1), now_ms);
    }
}

void lan_link::announce(lan_session& session, uint64_t now_ms, const corvin::link* board_link)
{
    if (board_matches(board_link)) {
        const uint64_t frame = board_link->exchanges;
        // A new exchange is announced at once, because peers may be waiting for that page.
        // Otherwise the announce is repeated at the set interval, which makes up for lost ones and
        // carries phase changes.
        if (now_ms < next_announce && frame == last_announced_frame)
            return;
        // What the other boards take in this board's place is what it put
        // into its last exchange (before the first, its page as it stands).
        const link_page& page = exchanged_frame == frame ? exchanged_page : board_link->link_ram;
        lan_announce a;
        a.cabinet = uint8_t(own_cabinet);
        a.data_flag = page[corvin::link::record_flag_byte];
        a.phase = phase;
        a.generation = generation;
        // Each announce gets its own number, even when the page is unchanged, which lets receivers
        // tell a fresh one from a repeat.
        a.sequence = sequence++;
        a.phase_counter = phase_counter;
        a.live_mask = live_mask;
        a.board_frame = uint32_t(frame);
        std::copy_n(page.begin() + corvin::link::master_bytes_first, a.master.size(), a.master.begin());
        std::copy_n(page.begin() + corvin::link::record_offset, a.record.size(), a.record.begin());
        const auto bytes = build_lan_announce(a);
        lan_send_blob(session.context, bytes.data(), bytes.size());
        if (last_announced_frame == no_frame)
            std::fprintf(stderr, "LAN: cabinet %u board ready (role=%d)\n", own_cabinet, own_cabinet == 1 ? 1 : 2);
        next_announce = now_ms + announce_every_ms;
        last_announced_frame = frame;
    } else if (now_ms >= next_announce) {
        lan_send_blob(session.context, nullptr, 0);
        next_announce = now_ms + announce_every_ms;
    }
}

bool lan_link::exchange(lan_session& session, uint64_t now_ms, corvin::link* board_link)
{
    // Without an active link there is nothing to fail, so the caller simply carries on.
    if (!active())
        return true;
    if (board_link && board_link->exchanges > 0)
        running = true;

    const std::vector<lan_roster_entry> roster = session.roster(true);
    // Read and cleared before any return, so an interruption ends this game but is not seen again
    // by the next one.
    const bool interrupted = session.interrupted;
    session.interrupted = false;
    if (int(roster.size()) != cabinet_count || interrupted) {
        session.set_status("LAN session interrupted. The linked game has ended.");
        return false;
    }
    for (int i = 0; i < cabinet_count; ++i) {
        // Compared place by place: the same players in another order also count as a change,
        // because pages and roles belong to seat positions.
        if (roster[size_t(i)].id != ids[size_t(i)]) {
            session.set_status("The player roster changed. The linked game has ended.");
            return false;
        }
    }
    // The clocks start at the first call rather than in prepare, so time spent loading in between
    // is not counted as silence.
    if (!initialized) {
        last_announce.fill(now_ms);
        last_progress.fill(now_ms);
        initialized = true;
    }

    // Done before the timeouts are judged, so an announce already waiting can still save its
    // sender.
    take_announces(session, now_ms);
    // Nobody is expected to move during a pause or countdown, so the stall clocks are held at now
    // and start afresh when the race resumes.
    if (running && phase != lan_phase_running)
        last_progress.fill(now_ms);
    const uint64_t own_frame = board_link ? board_link->exchanges : 0;
    // A board that is not behind holds nobody up: its stall clock starts
    // only once it falls behind. (Counting from its last move would drop a
    // healthy cabinet the moment the race goes on after everyone waited for
    // a third one.)
    for (int i = 0; i < cabinet_count; ++i)
        if (peers[size_t(i)].has_announce && !frame_behind(peers[size_t(i)].board_frame, own_frame))
            last_progress[size_t(i)] = now_ms;

    if (own_cabinet == 1) {
        drop_silent_peers(roster, now_ms, own_frame);
    } else {
        const lan_link_peer& host = peers[0];
        const uint64_t quiet = now_ms - last_announce[0];
        // A peer losing cabinet 1 cannot go on, since no other cabinet takes over phases and
        // drops.
        if (roster[0].gone || quiet > (host.has_announce ? silence_ms : first_silence_ms)) {
            session.set_status("The host disconnected. The linked game has ended.");
            return false;
        }
        if (host.has_announce) {
            // Copying phase and counter together is what lets cabinet 1 find this peer in step
            // once the next announce reaches it.
            phase = host.phase;
            // The AND can only remove cabinets, so an announce with a larger mask does not bring
            // one back.
            live_mask = uint8_t(live_mask & host.live_mask);
            phase_counter = host.phase_counter;
        }
        if (!is_live(int(own_cabinet) - 1)) {
            session.set_status("The host lost this player's connection. The linked game has ended.");
            return false;
        }
    }

    // The count includes this cabinet, so 2 means one opponent is left.
    if (live_count() < 2) {
        session.set_status("Fewer than two players remain. The linked game has ended.");
        return false;
    }
    // A dropped seat still needs a page in each exchange, and only page_policy can supply one.
    // With three cabinets, a mask of 5 instead of 7 ends the game here if there is none.
    if (live_mask != uint8_t((1u << cabinet_count) - 1) && !page_policy) {
        session.set_status("A cabinet disconnected. This game cannot continue without it.");
        return false;
    }
    // Runs before announce so that an announce sent in this call already carries the new phase.
    if (own_cabinet == 1)
        advance_phase(now_ms);
    announce(session, now_ms, board_link);
    return true;
}

void lan_link::step_board(corvin::link* board_link)
{
    if (!active() || !board_matches(board_link))
        return;
    // All pages are gathered before the board is touched, so an early return for a late peer
    // leaves it unchanged and the step can be tried again. all_ready makes the same readiness test
    // without running the exchange.
    std::array<corvin::link::frame, 4> pages;
    for (int i = 0; i < cabinet_count; ++i) {
        const lan_link_peer& p = peers[size_t(i)];
        if (uint32_t(i + 1) == own_cabinet) {
            pages[size_t(i)] = board_link->link_ram;
        } else if (is_live(i)) {
            // Not yet announced (or, for a board whose link came on during
            // this frame, not the page of this exchange): no exchange.
            if (!peer_ready(i, board_link->exchanges))
                return;
            pages[size_t(i)] = p.page;
        } else if (page_policy) {
            pages[size_t(i)] = page_policy(p.page);
            // The seat keeps its role whatever the stand-in page says.
            pages[size_t(i)][corvin::link::mode_byte] = mode_for(uint32_t(i + 1));
        } else {
            // The exchange ends such a race before the next frame; until
            // then the board sees its link fail rather than a half exchange.
            std::fprintf(stderr, "LAN: LAN session cannot retire a cabinet without a game policy\n");
            board_link->go_offline();
            return;
        }
    }
    const uint64_t before = board_link->exchanges;
    try {
        board_link->exchange(int(own_cabinet), std::span<const corvin::link::frame>(pages.data(), size_t(cabinet_count)));
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "LAN: link exchange refused: %s\n", e.what());
        board_link->go_offline();
        return;
    }
    // The saved page and its count must belong together, because announce sends them as a pair.
    // The copy in pages was taken before the exchange, so it is what this board put in, whatever
    // link_ram holds afterwards.
    if (board_link->exchanges != before) {
        exchanged_page = pages[own_cabinet - 1];
        exchanged_frame = board_link->exchanges;
    }
    running = true;
}

// True also when there is no active link or no matching board, so a caller waiting on it is not
// held up. Dropped seats are passed over, as their pages do not come from the network.
bool lan_link::all_ready(const corvin::link* board_link) const
{
    if (!active() || !board_matches(board_link))
        return true;
    for (int i = 0; i < cabinet_count; ++i)
        if (uint32_t(i + 1) != own_cabinet && is_live(i) && !peer_ready(i, board_link->exchanges))
            return false;
    return true;
}
