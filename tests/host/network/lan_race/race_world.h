#pragma once

// Two to four computers of a linked race in one test program on 127.0.0.1,
// on a clock the test moves. Each has its own LAN session and link and a
// stand-in board link whose page the test writes as the game would: the
// record of cabinet c at its frame n holds the byte c * 16 + n in each of
// its 452 bytes, and the master's ten header bytes hold n; after the
// exchange the rest of the frame fills the record with 0xFF.

#include "host/network/lan_race/lan_link.h"
#include "host/network/lan_race/lan_session.h"
#include "lan_fixture.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace race_test {

struct computer {
    lan_session session;
    lan_link link;
    corvin::link board;
    int number = 0;       // 1 = the host
    bool paused = false;  // stops pumping: the whole machine is stopped
    bool frozen = false;  // pumps, but its board runs no frames and it never exchanges
    bool board_off = false;  // the game never enables its link
    bool ended = false;   // its exchange answered false
    std::string end_status;
    uint64_t frames_run = 0;
    // After each exchange of its board: the first byte of every cabinet's
    // record as the board received it (entry k - 1 for exchange k).
    std::vector<std::array<uint8_t, 4>> received;
};

uint8_t record_byte(int cabinet, uint64_t frame);

class world {
public:
    explicit world(int computers, bool with_policy = true);
    ~world();

    // Every computer in the host's room; false when they do not get there.
    bool gather();
    // The host starts; every computer takes the start and prepares its
    // link; its board link is enabled in its role. False when any fails.
    bool start();
    // Moves the clock in 16 ms passes: pump, a frame when the link lets the
    // board run, exchange. With `jitter` set (a seed), each 16 ms visits the
    // computers in a shuffled order, each for none to two passes, as loops
    // of computers that run at their own pace would.
    void run_ms(uint64_t ms);
    // Runs until `done` holds or `ms` pass; true when it held.
    template <typename F>
    bool run_until(uint64_t ms, F done)
    {
        for (uint64_t t = 0; t < ms; t += 16) {
            if (done())
                return true;
            run_ms(16);
        }
        return done();
    }

    computer& at(int number) { return *m_computers[size_t(number - 1)]; }
    int size() const { return int(m_computers.size()); }
    uint64_t now = 1'000'000;
    uint32_t generation = 0x5A5A0001;
    uint32_t jitter = 0;

private:
    void pass(computer& c);
    lan_test::lan_net m_net;
    std::vector<std::unique_ptr<computer>> m_computers;
    bool m_policy;
};

}  // namespace race_test
