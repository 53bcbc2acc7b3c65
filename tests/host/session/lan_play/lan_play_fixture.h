#pragma once

// One cabinet's session on the synthetic board program with LAN play
// attached, its game host answering what the test sets, and its LAN context
// opened on this program's own ports on 127.0.0.1 (broadcasts stay on the
// machine).

#include "cabinet_fixture.h"
#include "host/session/lan_play/lan_play.h"
#include "lan_fixture.h"

#include <SDL.h>

#include <functional>
#include <memory>
#include <vector>

namespace lan_play_test {

struct lan_host_options {
    local_multiplayer_info multiplayer;
    lan_config config;
    bool at_join_point = true;
    std::vector<uint8_t> shared{1, 0, 3};
    bool accept_shared = true;
    bool policy = true;
    std::vector<std::vector<uint8_t>> applied;
    lan_host_options();
};

class lan_host final : public game_host {
public:
    explicit lan_host(std::shared_ptr<lan_host_options> o) : o(std::move(o)) {}
    const game::profile* profile() const override;
    const control_layout& controls() const override { return cabinet_test::synth_layout(); }
    const local_multiplayer_info* local_multiplayer() const override { return &o->multiplayer; }
    bool at_join_point() const override { return o->at_join_point; }
    // A second local player links to the first as on the synthetic board.
    std::unique_ptr<local_cabinet_link> make_local_link_group(std::span<corvin* const> players,
                                                              corvin* monitor) override;
    bool supports_lan() const override { return true; }
    ::lan_config lan_config() const override { return o->config; }
    std::vector<uint8_t> lan_shared_settings() const override { return o->shared; }
    bool apply_lan_shared_settings(const std::vector<uint8_t>& bytes) override
    {
        o->applied.push_back(bytes);
        return o->accept_shared;
    }
    link_page_filter lan_link_page_filter() const override;

    std::shared_ptr<lan_host_options> o;
};

// A session of one cabinet with LAN play; `open` opens its LAN context.
// `before_start` sees the bench before its cabinet is made (to write its
// data folder's files, or set what the start is given).
struct lan_bench {
    explicit lan_bench(const lan_test::lan_net& net, int max_players = 4, const char* name = "",
                       const std::function<void(cabinet_test::session_bench&)>& before_start = nullptr);
    bool open();
    lan_context* context() { return lan.session.context; }
    // One pass of the loop as the session runs it: the LAN steps, then a
    // frame when the link lets the board run, with the game's part of the
    // link played by the test (link enabled in its role, a record per
    // frame), then the exchange.
    bool pass();

    std::shared_ptr<lan_host_options> options = std::make_shared<lan_host_options>();
    cabinet_test::session_bench bench;
    cabinet_session& s = bench.s;
    lan_play lan;
    std::vector<std::vector<uint8_t>> records;  // the board's own record before each frame it ran
};

// The label of each row of the page.
std::vector<std::string> labels(const menu_page& page);

// Events for the name editor: text typed, a key pressed.
SDL_Event typed(const char* text);
SDL_Event key(SDL_Scancode code, bool repeat = false);

}  // namespace lan_play_test
