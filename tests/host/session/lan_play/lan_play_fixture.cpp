/*
 * Runs one cabinet's session with LAN play for the tests and plays the game's side of the link.
 * The session's host and the test share one options object, so a value the test changes later
 * shows in the host's next answer. Each pass takes the LAN steps first, runs a board frame only
 * while a race is set up and the link is not holding it, and exchanges records last.
 */
#include "lan_play_fixture.h"

#include "core/game_api/registry.h"
#include "core/link/link.h"
#include "host/games/synthetic_host/synthetic_host.h"
#include "host/network/lan/lan_context.h"
#include "synthetic_board.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace lan_play_test {

lan_host_options::lan_host_options()
{
    multiplayer.supported = true;
    multiplayer.max_players = 4;
}

const game::profile* lan_host::profile() const { return game::profile_of(synth::game_key); }

link_page_filter lan_host::lan_link_page_filter() const
{
    if (!o->policy)
        return {};
    // The flag is cleared in a copy, so the page passed in stays as it was.
    return [](const link_page& p) {
        link_page out = p;
        out[corvin::link::record_flag_byte] = 0;
        return out;
    };
}

lan_bench::lan_bench(const lan_test::lan_net& net, int max_players, const char* name,
                     const std::function<void(cabinet_test::session_bench&)>& before_start)
{
    options->config = lan_test::blob_config(net.discovery_port, net.room_port);
    options->config.max_players = uint32_t(max_players);
    bench.s.make_host = [o = options] { return std::make_unique<lan_host>(o); };
    bench.menu.set_has_assets(true);
    if (before_start)
        before_start(bench);
    bench.start(1);
    // The slot exists only after the start, and open() takes the name from it.
    bench.s.slots[0]->settings.lan_name = name;
    EXPECT_TRUE(attach_lan_play(bench.s, lan));
    // Every context the page opens broadcasts on the loopback network only.
    lan.session.broadcast_ipv4 = 0x7FFFFFFF;
    lan.random = [] { return 4711u; };
}

bool lan_bench::open()
{
    return lan.session.open(s.slots[0]->settings.lan_name.c_str());
}

bool lan_bench::pass()
{
    if (!lan_pass_steps(s, lan))
        return false;
    if (!s.lan.race_set_up())
        return true;
    corvin& board = s.slots[0]->board;
    corvin::link& link = *board.link_board;
    // The game's part: the link enabled in the role its EEPROM names, and
    // a record of its own each frame.
    link.enabled = true;
    link.link_ram[corvin::link::mode_byte] = s.lan.own_cabinet == 1 ? corvin::link::mode_master : corvin::link::mode_slave;
    // Waiting is no failure: the pass succeeds with no frame run and no record added.
    if (lan.link.held() || !s.lan.all_ready(board))
        return true;
    link.link_ram[corvin::link::record_flag_byte] = 1;
    // The mark wraps at 256: cabinet 2 writes 37 after 5 exchanges and 0 after 224.
    const uint8_t mark = uint8_t(s.lan.own_cabinet * 16 + link.exchanges);
    std::fill(link.link_ram.begin() + corvin::link::record_offset,
              link.link_ram.begin() + corvin::link::record_offset + corvin::link::record_size, mark);
    // One byte stands for the whole record, since the fill above gives every byte the same mark.
    records.emplace_back(1, mark);
    step_session_frame(s);
    if (!finish_session_frame(s, true, 0))
        return false;
    // After a failed exchange the pass returns what ending the race returns.
    if (!s.lan.exchange(s.now_ms(), board))
        return s.lan.end_race(false);
    return true;
}

std::unique_ptr<local_cabinet_link> lan_host::make_local_link_group(std::span<corvin* const> players, corvin* monitor)
{
    return synth::make_group_link(players, monitor, [] { return true; });
}

std::vector<std::string> labels(const menu_page& page)
{
    std::vector<std::string> out;
    for (const menu_item& row : page.rows)
        out.push_back(row.label);
    return out;
}

SDL_Event typed(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Text over 31 bytes is cut to fit SDL2's 32-byte array with its terminator.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

SDL_Event key(SDL_Scancode code, bool repeat)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

}  // namespace lan_play_test
