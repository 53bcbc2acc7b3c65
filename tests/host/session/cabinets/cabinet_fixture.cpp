/*
 * Sets up a session of cabinets around the synthetic board program for tests to steer.
 * session_bench fills in the session's settings, devices and maker functions; start then makes the
 * cabinets and, for two or more players, their link. The hosts and native runtimes built by the
 * makers share one options record and one log with the bench, so a test can change an answer or
 * read a count while the session runs.
 */
#include "cabinet_fixture.h"

#include "synthetic_board.h"

#include <array>

namespace cabinet_test {

const corvin::regions& synth_regions()
{
    static const corvin::regions regions = load_regions(synth::rom_folder(), synth::game_key);
    return regions;
}

const control_layout& synth_layout() { return synth::controls(); }

host_options::host_options() : multiplayer(synth::multiplayer_record())
{
    multiplayer.join_wait_help = "waiting for the test";
}

std::unique_ptr<local_cabinet_link> synth_host::make_local_link(corvin* first, corvin* second, corvin* monitor)
{
    // The span views a local array, so it holds for the length of this call; a null second player
    // shortens it to one entry.
    std::array<corvin*, 2> players{first, second};
    return make_local_link_group(std::span<corvin* const>(players.data(), second ? 2 : 1), monitor);
}

std::unique_ptr<local_cabinet_link> synth_host::make_local_link_group(std::span<corvin* const> players,
                                                                     corvin* monitor)
{
    // With groups off, three or more players go to the base host; one or two still get the
    // synthetic link and are counted.
    if (!o->groups && players.size() > 2)
        return game_host::make_local_link_group(players, monitor);
    ++o->links_made;
    // The link asks retire_allowed anew through the shared options, so a test may change it after
    // the link is made.
    return synth::make_group_link(players, monitor, [o = o] { return o->retire_allowed; });
}

bool synth_host::after_boot()
{
    ++o->after_boots;
    if (o->always_reboot)
        return true;
    // The count is shared by the session's hosts, so 3 means three yes answers in all, not three
    // per host.
    if (o->reboots_asked > 0) {
        --o->reboots_asked;
        return true;
    }
    return false;
}

bool fake_native::build(corvin&, native_build_stats& stats)
{
    ++m_log->builds;
    stats.functions = 12;
    stats.code_bytes = 4096;
    return !m_log->build_fails;
}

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
    s.regions = synth_regions();
    s.data_folder = dir.path().string();
    s.assets_folder = (dir / "assets").string();
    s.game_title = "Synthetic board program";
    s.layout = layout;
    s.interpreted = true;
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
        // Slots from 2 on get the same default set as slot 1, so their keys are cleared to keep
        // one key from driving several players.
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

void session_bench::start(int players)
{
    s.players = players;
    for (int slot = 0; slot < players; ++slot) {
        ASSERT_TRUE(create_cabinet(s, slot)) << "cabinet " << slot + 1;
        s.controls.bindings[size_t(slot)] = s.slots[size_t(slot)]->settings.players[0];
    }
    if (players >= 2) {
        s.link = make_session_link(s, players);
        ASSERT_TRUE(s.link);
        s.link_players = players;
    }
}

}  // namespace cabinet_test
