#pragma once

// `lan_link`: one computer's part in a linked race over the LAN. The host's
// computer is cabinet 1, the link master; the others are cabinets 2..4 in
// the order of the start's peer table. Every session frame `exchange`
// publishes the board's link page in an announce, reads the others',
// decides who is still live, and runs the host's pause and its 3-2-1
// countdown; at line 384 of each frame `step_board` hands every cabinet's
// link page to the board's link.
//
// The lock step: the cabinets make each exchange in cabinet order. A board
// waits (`all_ready`) until every live cabinet before it has made the
// exchange it is about to make, and every one after it the exchange before.
// Every page a board takes is therefore that of one fixed exchange, however
// the computers and the network are timed: at exchange n a board holds the
// page of exchange n of each cabinet before it and of exchange n - 1 of each
// cabinet after it. (Were two boards let run the same exchange side by side,
// each would take whichever page of the other had come by then, and the two
// games would see different races.) No page is replaced before every board
// that needs it has taken it, so the announces can carry only the latest.
// An announce carries the page as the board put it into its last exchange.
//
// Everything but `step_board` runs on the session's main thread; the main
// thread waits for a frame to end before it calls `exchange`, so the
// peers' pages and the live mask never change during a frame.

#include "core/link/link.h"
#include "host/games/game_host/game_host.h"
#include "host/network/lan/lan.h"

#include <array>
#include <cstdint>
#include <vector>

class lan_session;

struct lan_link_peer {
    uint32_t generation_expected = 0;
    uint32_t last_sequence = 0;
    uint8_t cabinet = 0;
    uint8_t phase = 0;
    uint8_t live_mask = 0;
    uint32_t phase_counter = 0;
    uint32_t board_frame = 0;
    bool has_announce = false;
    // Bytes 1, 4, 6..15 and 16..467 come from its announces.
    link_page page{};
};

enum lan_link_phase : uint8_t {
    lan_phase_running = 0,
    lan_phase_paused = 1,
    lan_phase_three = 2,
    lan_phase_two = 3,
    lan_phase_one = 4,
};

class lan_link {
public:
    static constexpr uint64_t silence_ms = 3'000;        // a peer heard before is gone after this
    static constexpr uint64_t first_silence_ms = 15'000;  // ... and one never heard after this
    static constexpr uint64_t countdown_step_ms = 1'000;
    static constexpr uint64_t announce_every_ms = 16;
    static constexpr uint64_t no_frame = ~uint64_t(0);

    uint32_t own_cabinet = 0;  // 1..4; 0: no linked race
    int cabinet_count = 0;
    uint32_t generation = 0;
    uint32_t sequence = 0;  // of the next announce
    std::array<uint32_t, 4> ids{};
    std::array<lan_link_peer, 4> peers{};
    std::array<uint64_t, 4> last_announce{};
    std::array<uint64_t, 4> last_progress{};
    bool running = false;      // the own board has exchanged link pages
    bool initialized = false;  // the times above are set
    bool resume_requested = false;
    uint8_t phase = lan_phase_running;
    uint8_t live_mask = 0;
    uint32_t phase_counter = 0;
    uint64_t phase_time = 0;
    uint64_t next_announce = 0;
    uint64_t last_announced_frame = no_frame;
    // The own page as it went into the board's last exchange, and that
    // exchange's number (no_frame: none yet).
    link_page exchanged_page{};
    uint64_t exchanged_frame = no_frame;
    link_page_filter page_policy;  // a departed cabinet's stand-in page; may be empty
    // Peers' blobs that failed a check (a repeat of the last announce is
    // not counted: the module hands out the latest blob until a new one).
    uint64_t refused_announces = 0;

    // Sets the link up from the session's peer table; false with the
    // session's status text.
    bool prepare(lan_session& session, uint32_t start_generation, link_page_filter policy, int cabinet_limit);
    // Master only: pauses, or asks to resume (the countdown runs in exchange).
    void set_paused(bool paused, uint64_t now_ms);
    // Once per session frame; false: the race is over, the reason in the
    // session's status text.
    bool exchange(lan_session& session, uint64_t now_ms, corvin::link* board_link);
    // At line 384 of each frame of the board.
    void step_board(corvin::link* board_link);
    // The board may run its next frame: every live peer has announced the
    // page its next exchange takes.
    bool all_ready(const corvin::link* board_link) const;
    // Back to no linked race.
    void clear();

    bool active() const { return own_cabinet != 0; }
    bool held() const { return running && phase != lan_phase_running; }
    int live_count() const;
    bool is_live(int index) const { return (live_mask >> index) & 1; }

private:
    bool board_matches(const corvin::link* board_link) const;
    // Whether peer `index` has announced the page that this board's exchange
    // after `own_exchanges` takes.
    bool peer_ready(int index, uint64_t own_exchanges) const;
    void take_announces(lan_session& session, uint64_t now_ms);
    void drop_silent_peers(const std::vector<lan_roster_entry>& roster, uint64_t now_ms, uint64_t own_frame);
    bool in_step() const;
    void advance_phase(uint64_t now_ms);
    void announce(lan_session& session, uint64_t now_ms, const corvin::link* board_link);
    void new_phase(uint8_t next, uint64_t now_ms);
};
