/*
 * Supplies a session with a scripted host, link, native builder and audio queue, so that cabinet
 * tests can run synthetic boards and count what the session asks for. session_bench wires them
 * into a session whose make_host and make_native callbacks give each new object the bench's shared
 * options or log. A test steers the host and its links by changing those options. start then
 * creates the cabinets in slot order and, from two players up, links them.
 */
#include "cabinet_fixture.h"

#include "core/link/link.h"
#include "core/link/linked_pair.h"
#include "core/game_api/registry.h"
#include "synthetic_board.h"

#include <SDL_scancode.h>

#include <algorithm>

namespace cabinet_test {

namespace {

// The core's lock-step link over the session's boards: a player may retire
// when the options allow; its page stays what it was.
class pair_link final : public local_cabinet_link {
public:
    // Players take the slots from 0 up and the monitor its own slot; the monitor may be null. Each
    // link made is counted in the shared options.
    pair_link(std::vector<corvin*> players, corvin* monitor, std::shared_ptr<host_options> o)
        : m_pair(players, monitor), m_o(std::move(o))
    {
        for (std::size_t i = 0; i < players.size(); ++i)
            m_slots[i] = players[i];
        m_slots[live_monitor_slot] = monitor;
        ++m_o->links_made;
    }
    // Takes every board off the link while m_pair still exists, since members are destroyed after
    // this body. A board left with link_external set would still count as linked from outside.
    ~pair_link() override
    {
        // A copy, so that adding the monitor leaves the pair's own list alone.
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
    // Answers an empty state for an index out of range, an empty slot or a board without a link
    // board; otherwise the values come straight from that board's link RAM.
    cabinet_link_state cabinet_state(unsigned index) const override
    {
        if (index >= m_slots.size() || !m_slots[index] || !m_slots[index]->link_board)
            return {};
        const corvin::link& l = *m_slots[index]->link_board;
        return {l.link_ram[corvin::link::cabinet_byte], l.link_ram[corvin::link::count_byte], l.exchanges};
    }
    // The monitor can't retire, as it is not among the players. The option is read at each call,
    // so a test may change it while the link runs.
    bool can_retire(corvin& board) override
    {
        const bool player = std::find(m_pair.players.begin(), m_pair.players.end(), &board) != m_pair.players.end();
        return player && m_o->retire_allowed;
    }

private:
    linked_pair m_pair;
    std::array<corvin*, session_slot_count> m_slots{};
    std::shared_ptr<host_options> m_o;
};

control_layout make_layout()
{
    // The arrays share the action as index: entry 4 is Sound, with its bit in action_bits and port
    // 1 in action_ports.
    control_layout l;
    l.game_key = synth::game_key;
    l.action_labels = {"Up",    "Down",  "Left",  "Right", "Sound", nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, "Start", "Coin",  "Menu"};
    // Up, Down and Menu have labels but no input bit. Start is 0x10 and Coin 0x01, both on port 0.
    l.action_bits = {0, 0, synth::input_left, synth::input_right, synth::input_sound, 0, 0, 0,
                     0, 0, 0, 0, 0, 0x10, 0x01, 0};
    l.action_ports = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The list fills actions 0 to 4; Start and Menu are set by name after it, because assigning
    // the list replaces the whole row. The second row gets no Menu key.
    l.default_keys[0] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_X};
    l.default_keys[0][action_start] = SDL_SCANCODE_1;
    l.default_keys[0][action_menu] = SDL_SCANCODE_ESCAPE;
    l.default_keys[1] = {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J, SDL_SCANCODE_L, SDL_SCANCODE_N};
    l.default_keys[1][action_start] = SDL_SCANCODE_2;
    // The fill has to come first, or it would wipe the Start button set next.
    l.default_pad.fill(pad_none);
    l.default_pad[action_start] = 6;
    l.pad_actions = {4};
    return l;
}

}  // namespace

const corvin::regions& synth_regions()
{
    // Loaded on the first call and shared by all later ones, so the ROM folder is read once per
    // test run.
    static const corvin::regions regions = [] {
        corvin::regions r = load_regions(synth::rom_folder(), synth::game_key);
        r.ioboard.assign(0x100, 0x00);  // Z80 NOPs: an I/O board whose program does nothing
        return r;
    }();
    return regions;
}

const control_layout& synth_layout()
{
    static const control_layout layout = make_layout();
    return layout;
}

host_options::host_options()
{
    // Kartova's record: up to four players, who may leave.
    multiplayer.supported = true;
    multiplayer.game_page_help = "Race type, course, language, car color, difficulty and service settings.";
    multiplayer.shared_rows_help =
        "Language, race type and course selection are shared; player settings are kept separately.";
    multiplayer.player_rows_help = "Car color, difficulty and the arcade service menu.";
    multiplayer.join_wait_help = "waiting for the test";
    multiplayer.analog_axes_help = "Change this player's steering and pedal axes.";
    multiplayer.players_can_leave = true;
    multiplayer.max_players = 4;
}

const game::profile* synth_host::profile() const { return game::profile_of(synth::game_key); }

std::unique_ptr<local_cabinet_link> synth_host::make_local_link(corvin* first, corvin* second, corvin* monitor)
{
    // second may be null, which gives a link with a single player.
    std::vector<corvin*> players{first};
    if (second)
        players.push_back(second);
    return std::make_unique<pair_link>(players, monitor, o);
}

std::unique_ptr<local_cabinet_link> synth_host::make_local_link_group(std::span<corvin* const> players,
                                                                     corvin* monitor)
{
    // With groups off the call goes to the base class, so tests can see what a host without group
    // links does.
    if (!o->groups)
        return game_host::make_local_link_group(players, monitor);
    return std::make_unique<pair_link>(std::vector<corvin*>(players.begin(), players.end()), monitor, o);
}

// Counts each call, then decides on a reboot. always_reboot wins and leaves reboots_asked
// untouched; otherwise reboots_asked = 2 gives true, true, false, with after_boots at 3.
bool synth_host::after_boot()
{
    ++o->after_boots;
    if (o->always_reboot)
        return true;
    if (o->reboots_asked > 0) {
        --o->reboots_asked;
        return true;
    }
    return false;
}

// Compiles nothing: it counts the call and fills in fixed figures, also when the log tells it to
// fail.
bool fake_native::build(corvin&, native_build_stats& stats)
{
    ++m_log->builds;
    stats.functions = 12;
    stats.code_bytes = 4096;
    return !m_log->build_fails;
}

// Takes the whole block or, when refusing, none of it, so queued holds just the accepted samples
// in order.
bool fake_audio::queue(const int16_t* samples, std::size_t count)
{
    if (refuse)
        return false;
    queued.insert(queued.end(), samples, samples + count);
    return true;
}

session_bench::session_bench(cabinet_layout layout)
{
    menu.set_has_assets(true);
    // The session gets pointers to the bench's own members from here on, so the bench must outlive
    // its use of them.
    s.regions = synth_regions();
    s.data_folder = dir.path().string();
    s.assets_folder = (dir / "assets").string();
    s.game_title = "Synthetic board program";
    s.layout = layout;
    s.interpreted = true;
    // Captures the shared pointer by value, so hosts made later see the same options and counters
    // as the test.
    s.make_host = [o = options] { return std::make_unique<synth_host>(o); };
    s.make_native = [log = native] { return std::make_unique<fake_native>(log); };
    s.multiplayer = &options->multiplayer;
    s.max_players = 4;
    s.menu_state.menu = &menu;
    s.keyboard = &keyboard;
    s.clock = &clock;
    s.audio = &audio;
    s.saver = &saver;
    s.controls.gamepads = &pads;
    s.controls.layout = &synth_layout();
    s.controls.multiplayer = &options->multiplayer;
    s.players = 1;
    // The players' own defaults, as the session's start reads them.
    for (int p = 0; p < session_player_slots; ++p) {
        // Slot 0 takes the first default set and the others the second. From slot 2 on the keys
        // are then zeroed, or those players would answer to the second player's keys.
        default_player_bindings(s.controls.bindings[size_t(p)], p == 0 ? 0 : 1, synth_layout());
        if (p >= 2)
            s.controls.bindings[size_t(p)].keys.fill(0);
    }
}

session_bench::~session_bench()
{
    // The session's saves land before the folder goes.
    saver.wait_idle();
}

// A failed ASSERT here leaves start but not the calling test, which carries on unless it checks
// for the failure itself.
void session_bench::start(int players)
{
    s.players = players;
    for (int slot = 0; slot < players; ++slot) {
        ASSERT_TRUE(create_cabinet(s, slot)) << "cabinet " << slot + 1;
        // The bindings come from the settings that create_cabinet set up, so this has to follow it
        // and replaces the constructor's defaults.
        s.controls.bindings[size_t(slot)] = s.slots[size_t(slot)]->settings.players[0];
    }
    // A single player runs without a link.
    if (players >= 2) {
        s.link = make_session_link(s, players);
        ASSERT_TRUE(s.link);
        s.link_players = players;
    }
}

}  // namespace cabinet_test
