// The session's set-up in its order, the loop, and the end: the summary,
// the saves, then everything released before SDL goes.

#include "host/session/front_end/two_cabinets.h"

#include "core/workers/bg_saver.h"
#include "host/session/cabinets/cabinet_native.h"
#include "host/session/cabinets/cabinet_session.h"
#include "host/session/cabinets/session_courses.h"
#include "host/session/cabinets/session_spine.h"
#include "host/games/game_host/game_host.h"
#include "host/games/game_host/local_cabinet_link.h"
#include "host/session/lan_play/lan_play.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/view/menu_view.h"
#include "host/system/platform/clock.h"
#include "host/system/platform/desktop.h"
#include "host/system/platform/input_devices.h"
#include "host/system/platform/stop_signals.h"
#include "host/system/platform/x11_errors.h"
#include "host/system/environment/environment.h"
#include "host/session/front_end/session_loop.h"

#include "core/common/number_text.h"
#include "core/game_api/records.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace two_cabinets {

namespace {

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// The start-up has refused a value of the wrong form already.
int64_t env_int(const char* name, int64_t absent)
{
    const char* text = std::getenv(name);
    int64_t value = absent;
    return text && parse_whole_number(text, INT64_MIN, INT64_MAX, value) ? value : absent;
}

// A test of what a signal does while the end writes and lets go needs an
// end that lasts: CV_TEST_HOLD_END names a file the end waits for, at most
// ten minutes, once it has said so.
void hold_the_end_for_a_test()
{
    const char* file = std::getenv(env::var::test_hold_end);
    if (!file)
        return;
    std::fprintf(stderr, "two cabinets: the end waits for %s\n", file);
    std::error_code ec;
    for (int i = 0; i < 60'000 && !std::filesystem::exists(file, ec); ++i)
        SDL_Delay(10);
}

const char* layout_text(cabinet_layout l) { return l == cabinet_layout::top_bottom ? "top-bottom" : "side-by-side"; }

// What the session made goes before SDL: gamepads, test pads, windows and
// their textures; the boards stay for the end's saves.
struct sdl_session {
    bool started = false;
    ~sdl_session()
    {
        if (started)
            SDL_Quit();
    }
};

}  // namespace

int run_two_cabinets(session_start start)
{
    // 1: the game must offer local multiplayer.
    const std::unique_ptr<game_host> game = start.make_host ? start.make_host() : nullptr;
    if (!game)
        return 1;
    if (!session_supported(*game, start.game_title))
        return 2;
    const local_multiplayer_info* multiplayer = game->local_multiplayer();

    sdl_session sdl;  // quits last
    platform::clock& clock = start.clock ? *start.clock : platform::program_clock();
    menu_ui menu;
    bg_saver saver;
    cabinet_session s;
    lan_play lan;  // goes before the session whose hooks point into it

    // 2-3: the fingerprint LAN peers compare.
    s.regions = std::move(start.regions);
    std::fprintf(stderr, "LAN: local game fingerprint %08x\n", session_fingerprint(s.regions));

    // 4.
    s.data_folder = start.data_folder;
    s.assets_folder = start.assets_folder;
    s.game_title = start.game_title;
    s.layout = cabinet_layout(std::clamp(start.layout, 0, 2));
    s.interpreted = start.interpreted;
    s.fullscreen_option = start.fullscreen;
    s.scale_option = start.scale;
    s.shape_option = start.aspect;
    s.renderer_3d_option = start.renderer_3d;
    s.steam_deck = env_set("SteamDeck");
    s.command_line_lan = start.link_player != 0;
    s.quit_after = env_int("CV_QUIT_AFTER", -1);
    s.automated_run = s.quit_after >= 0 && !env_set("CV_SAVE");
    s.make_host = start.make_host;
    s.multiplayer = multiplayer;
    s.max_players = int(std::clamp<uint32_t>(multiplayer->max_players, 1, session_player_slots));
    s.menu_state.menu = &menu;
    s.menu_state.play_style = start.play_style;
    if (const game::profile* p = game->profile())
        s.menu_state.game_key = std::string(p->name);
    s.keyboard = &platform::sdl_keyboard();
    s.clock = &clock;
    s.saver = &saver;
    s.controls.gamepads = &platform::sdl_gamepads();
    s.controls.layout = &game->controls();
    s.controls.multiplayer = multiplayer;
    s.hooks.start_program_again = start.start_program_again;
    const bool hidden = env_set("CV_HIDDEN");
    std::fprintf(stderr, "two cabinets: build %s\n", start.build.c_str());

    loop_options options;
    options.hidden = hidden;
    options.attract_trace = env_set("CV_ATTRACT_TRACE");
    options.input_trace = env_set("CV_INPUT_TRACE");
    options.side_thread = env_set("CV_MULTIPLAYER_GAME_THREAD") && !env_set("CV_NO_GAME_THREAD");
    options.shot_at = env_int("CV_SHOT_AT", -1);
    options.no_early_frame = env_set("CV_NO_EARLY_FRAME");
    if (const game::profile* p = game->profile())
        options.game_short_name = std::string(p->name);
    session_loop loop(s, options);

    // What a killed run's saves left, before any cabinet reads or writes.
    clear_crashed_session_saves(s);

    // 5: the code map every cabinet's native code is built with.
    if (!s.interpreted)
        read_session_code_map(s, game->profile() ? std::string(game->profile()->code_map) : std::string(),
                              game->code_map_path(s.regions));
    // 6-8: the first cabinets, booted together.
    const int count = s.layout == cabinet_layout::windows ? 2 : 1;
    if (!start_session_cabinets(s, count))
        return 1;

    // 9-10.
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    menu_view::set_sdl_hints_early();
    if (!platform::start_video() || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "two cabinets: SDL initialization: %s\n", SDL_GetError());
        return 1;
    }
    sdl.started = true;
    int result = 1;
    {
        // 11-13: windows, renderers, the link and the Live Monitor.
        if (!loop.open_windows(start.fullscreen, start.set_icon) || !start_session_link(s)) {
            loop.close();
            close_session_controllers(s);
            return 1;
        }
        // The sound device's thread reads SDL's hints as it starts, and
        // creating a renderer writes one (its vsync): SDL's hint list has no
        // lock, so the device opens once the renderers exist.
        loop.open_audio();
        // 14.
        if (s.split_on_demand())
            std::fprintf(stderr, "two cabinets: on-demand split-screen %s, one cabinet running\n", layout_text(s.layout));
        // 15-16: the players' records and their pads.
        set_up_player_slots(s);
        rescan_controllers(s);
        // 17-19: the menu.
        loop.start_menu(start.assets_folder, start.version_text);
        // 18: the racing game's course builds.
        start_session_courses(s, s.menu_state.game_key == "kv", start.course_setup);
        s.join_queued = false;
        s.first_start_seen = s.layout == cabinet_layout::windows;
        s.sync_menu_places();
        bind_session_menu(s);
        bind_session_courses_page(s);
        s.for_each_cabinet([&](int slot, session_cabinet&) { bind_cabinet_menu(s, slot); });
        // LAN play: the page, the command line's linked player and the
        // loop's LAN steps.
        if (s.first_host().supports_lan()) {
            if (!attach_lan_play(s, lan)) {
                loop.close();
                close_session_controllers(s);
                return 1;
            }
            lan.link_player = start.link_player;
            if (start.link_port)
                apply_link_port(lan.session.config, start.link_port);
            loop.lan.pump = [&lan](cabinet_session& session) { return lan_pass_steps(session, lan); };
        }
        // 20-21.
        s.reset_pacer();
        s.measure.on = s.slots[0]->settings.frame_timings || env_set("CV_PERF");
        s.autosave_due_ns = s.now_ns() + session_autosave_ns;
        // 22.
        if (options.side_thread) {
            s.side.start(nullptr);
            s.side.wait();
        }

        // The X server going away ends the program in the middle of a
        // pass, with only the saves the end writes.
        const platform::end_if_the_display_goes display_gone([&s] { write_session_saves_at_once(s); });
        result = loop.run();
        // Only the end is left: a second signal to stop ends the program at
        // once.
        platform::stop_signals_end_at_once();
        hold_the_end_for_a_test();
        stop_session_courses(s);
        if (result == 0)
            result = end_session(s);
        s.side.wait();
        loop.close();
        close_session_controllers(s);
    }
    return result;
}

}  // namespace two_cabinets
