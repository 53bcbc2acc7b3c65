#include "host/games/synthetic_host/synthetic_host.h"

#include "core/game_api/registry.h"
#include "core/link/link.h"
#include "game/synthetic/registration.h"
#include "host/games/controls/player_bindings.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace synth {

namespace {

constexpr int link_role_master = 1, link_role_slave = 2, link_role_monitor = 3;

control_layout make_controls()
{
    control_layout l;
    l.game_key = game_key;
    l.action_labels = {"Up",    "Down",  "Left",  "Right", "Sound", nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, "Start", "Coin",  "Menu"};
    l.action_bits = {0, 0, input_left, input_right, input_sound, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x01, 0};
    l.action_ports = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    l.default_keys[0] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_X};
    l.default_keys[0][action_start] = SDL_SCANCODE_1;
    l.default_keys[0][action_menu] = SDL_SCANCODE_ESCAPE;
    l.default_keys[1] = {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J, SDL_SCANCODE_L, SDL_SCANCODE_N};
    l.default_keys[1][action_start] = SDL_SCANCODE_2;
    l.default_pad.fill(pad_none);
    l.default_pad[action_start] = 6;
    l.pad_actions = {4};
    return l;
}

}  // namespace

const control_layout& controls()
{
    static const control_layout layout = make_controls();
    return layout;
}

local_multiplayer_info multiplayer_record()
{
    local_multiplayer_info m;
    m.supported = true;
    m.game_page_help = "Race type, course, language, car color, difficulty and service settings.";
    m.shared_rows_help = "Language, race type and course selection are shared; player settings are kept separately.";
    m.player_rows_help = "Car color, difficulty and the arcade service menu.";
    m.join_wait_help = "waiting for the synthetic program to boot";
    m.analog_axes_help = "Change this player's steering and pedal axes.";
    m.players_can_leave = true;
    m.max_players = 4;
    return m;
}

bool is_program_folder(const std::string& folder)
{
    std::ifstream in(folder + "/" + game_file, std::ios::binary);
    if (!in)
        return false;
    std::string text(std::istreambuf_iterator<char>(in), {});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text == game_key;
}

void write_link_record(corvin& board)
{
    using link = corvin::link;
    link::frame& ram = board.link_board->link_ram;
    std::fill_n(ram.begin() + link::record_offset, link::record_size, uint8_t(0));
    std::size_t at = link::record_offset;
    for (uint32_t address : {var_frames, var_yaw, var_last_buttons}) {
        const uint32_t value = board.read32(address);
        for (int i = 0; i < 4; ++i)
            ram[at++] = uint8_t(value >> (8 * i));
    }
    ram[at] = ram[link::cabinet_byte];
    ram[link::record_flag_byte] = 1;
}

host::host() : m_multiplayer(multiplayer_record()) {}

// The host never reaches into the board when it goes: the program's host
// outlives main, and with it the board it was started on.
host::~host() = default;

void host::start(game_host_context* context)
{
    m_context = context;
    if (!context || !context->board)
        return;
    // The game writes its record while its frame runs, before the link
    // exchanges at line 384: here at the end of line 0. The hook holds the
    // context, not the host: the board and its context may outlive the host
    // (a cabinet drops its host first) and the host may outlive them (the
    // program's one host is let go only at exit); the hook runs only while
    // the board runs a frame, when both are there.
    corvin& board = *context->board;
    board.line_hook = [context, &board](int line) {
        const int role = context->link_role;
        if (line == 0 && board.link_board && board.link_board->enabled &&
            (role == link_role_master || role == link_role_slave))
            write_link_record(board);
    };
}

const game::profile* host::profile() const { return &synth::profile(); }

std::unique_ptr<local_cabinet_link> host::make_local_link(corvin* first, corvin* second, corvin* monitor)
{
    std::array<corvin*, 2> players{first, second};
    return make_group_link(std::span<corvin* const>(players.data(), second ? 2 : 1), monitor, [] { return true; });
}

std::unique_ptr<local_cabinet_link> host::make_local_link_group(std::span<corvin* const> players, corvin* monitor)
{
    return make_group_link(players, monitor, [] { return true; });
}

bool host::at_join_point() const { return m_context && m_context->board && boot_complete(*m_context->board); }

void host::before_machine_frame()
{
    // The game's part of a link: enabled in the role the front end gave this
    // cabinet (a player writes its record during the frame). The Live
    // Monitor only watches.
    corvin* board = m_context ? m_context->board : nullptr;
    if (!board || !board->link_board)
        return;
    const int role = m_context->link_role;
    corvin::link& l = *board->link_board;
    if (role == link_role_monitor) {
        l.enabled = true;
        l.link_ram[corvin::link::mode_byte] = corvin::link::mode_relay;
    } else if (role == link_role_master || role == link_role_slave) {
        l.enabled = true;
        l.link_ram[corvin::link::mode_byte] = role == link_role_master ? corvin::link::mode_master : corvin::link::mode_slave;
    }
}

::lan_config host::lan_config() const
{
    ::lan_config c;
    c.magic = {'C', 'V', 'S', 'Y'};
    c.protocol = 1;
    c.discovery_port = 19794;
    c.mode = 1;  // shared blobs: the room's host relays the link pages
    c.max_players = 4;
    return c;
}

link_page_filter host::lan_link_page_filter() const
{
    // A cabinet that left keeps its last page, without a record in it.
    return [](const link_page& page) {
        link_page out = page;
        out[corvin::link::record_flag_byte] = 0;
        return out;
    };
}

bool host::apply_lan_shared_settings(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() != 1 || bytes[0] != lan_settings_format) {
        std::fprintf(stderr, "synthetic board LAN: invalid shared settings (%zu bytes)\n", bytes.size());
        return false;
    }
    return true;
}

std::unique_ptr<game_host> make_host() { return std::make_unique<host>(); }

}  // namespace synth
