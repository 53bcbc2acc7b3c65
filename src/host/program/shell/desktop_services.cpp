/*
 * Gives the start-up its desktop services and then runs the game on what they made. Many methods
 * only pass a call on to the platform layer; the others leave something behind for later calls:
 * the window and its renderer, the full-screen state, the audio stream, the composer, the menu
 * view and the native code's maps. The window therefore comes before the renderer, and the
 * renderer before the composer and the menu view. `run_loop` gathers all of these into one setup
 * for the single cabinet's frame loop, while `run_two_cabinets` hands a session its own
 * description and uses none of them.
 */
#include "host/program/shell/desktop_services.h"

#include "host/media/composer/board_parts.h"
#include "host/media/composer/picture_composer.h"
#include "host/media/composer/start.h"
#include "host/courses/course_builder/pack_build.h"
#include "host/courses/course_builds/course_builds.h"
#include "host/courses/course_builds/front_end_builds.h"
#include "host/courses/course_sets/course_names.h"
#include "host/courses/course_sets/course_sets.h"
#include "host/menus/courses_menu/courses_menu.h"
#include "host/input/live_input/frame_feed.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/view/menu_view.h"
#include "host/system/platform/dialogs.h"
#include "host/system/platform/files.h"
#include "host/media/renderer_choice/vulkan_factory.h"
#include "host/games/romset/rom_folder.h"
#include "host/single_cabinet/loop/game_session.h"
#include "host/single_cabinet/loop/sdl/sdl_events.h"
#include "host/single_cabinet/loop/sdl/single_cabinet.h"
#include "host/single_cabinet/window/sdl_window_system.h"
#include "host/user_data/settings/settings_file.h"
#include "host/program/shell/loop_parts_on_host.h"
#include "host/program/shell/program_host.h"
#include "host/program/shell/replay_on_host.h"
#include "host/system/platform/clock.h"
#include "host/program/startup/folders.h"
#include "host/program/startup/startup.h"
#include "host/program/startup/window_icon.h"
#include "host/session/front_end/two_cabinets.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>

desktop_services::desktop_services() = default;
// The members are destroyed only after this body, so `m_window` is still there while the composer
// lets go. A run that never came to `start_composer` has nothing to release.
desktop_services::~desktop_services()
{
    if (m_composer)
        m_composer->release();
}

std::string desktop_services::raw_base_path() { return platform::base_path(); }

std::string desktop_services::pref_path(const std::string& application) { return platform::pref_path(application); }

bool desktop_services::standard_error_is_terminal() { return platform::is_terminal(stderr); }

void desktop_services::redirect_standard_error(const std::string& path)
{
    // A new log each run; unbuffered, so that a crash loses no line. The
    // file is made first: a reopen that fails has already closed standard
    // error, and every message after it, the reason the run ends among them,
    // would go nowhere.
    std::FILE* log = std::fopen(path.c_str(), "w");
    if (!log) {
        std::fprintf(stderr, "log: couldn't write %s: %s; the messages stay on standard error\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    std::fclose(log);
    // The buffering is changed straight after the reopen, because C allows `setvbuf` only before
    // any other operation on the stream.
    if (std::freopen(path.c_str(), "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}

machine_facts desktop_services::machine()
{
    const platform::machine_info info = platform::machine();
    return {info.platform, info.logical_processors, info.memory_mb};
}

void desktop_services::set_hint(const char* name, const char* value) { platform::set_hint(name, value); }

bool desktop_services::message_box(message_kind kind, const std::string& title, const std::string& text)
{
    // Anything that is neither an error nor a warning is shown as information.
    const platform::message_kind box = kind == message_kind::error     ? platform::message_kind::error
                                       : kind == message_kind::warning ? platform::message_kind::warning
                                                                       : platform::message_kind::information;
    return platform::show_simple_message_box(box, title, text);
}

std::string desktop_services::last_error() { return platform::last_error(); }

// Three results come back: `loaded`, `not_loaded` when the search says `not_chosen`, and `failed`
// for everything else, a game without a ROM set included. A second ROM place is only named in a
// message; the search itself gets the data folder and the ROM folder.
rom_search_end desktop_services::find_game_romset(std::string_view game_key, const std::string& data_folder,
                                                  const std::string& second_rom_place, const std::string& rom_folder,
                                                  corvin::regions& out)
{
    const romset* set = find_romset(game_key);
    if (!set) {
        // The key is a string_view, which need not end in a null, so it is printed by its length.
        std::fprintf(stderr, "ROM sets: this program has no ROM set for %.*s; give a folder of its unpacked region "
                             "files instead\n",
                     int(game_key.size()), game_key.data());
        return rom_search_end::failed;
    }
    if (!second_rom_place.empty())
        std::fprintf(stderr, "ROM sets: %s is not searched for sets in this build\n", second_rom_place.c_str());
    // The leading `::` picks the free function; without it the name would find this method.
    switch (::find_game_romset(*set, data_folder, rom_folder, out)) {
    case romset_search::loaded: return rom_search_end::loaded;
    case romset_search::not_chosen: return rom_search_end::not_loaded;
    case romset_search::untold: break;
    }
    return rom_search_end::failed;
}

bool desktop_services::build_course_pack(const std::string& data_folder, const std::string& set,
                                         const std::string& source)
{
    return course_builder::build_pack_from_command_line(
        data_folder, set, source, course_builder::builder_setup::from_system(current_rom_folder()));
}

std::vector<std::string> desktop_services::built_course_sets(const std::string& data_folder)
{
    return course_sets::built_course_sets(data_folder);
}

// The video starts first, so that the prompts have something to be shown on. The folder argument
// is not used: the services are made from the current ROM folder. With hidden services the flag
// becomes false, so such a run doesn't count as having asked.
void desktop_services::first_start_course_prompts(const std::string&)
{
    platform::start_dialog_video();
    const courses_menu::first_start_services services = courses_menu::system_first_start_services(current_rom_folder());
    courses_menu::first_start_course_prompts(services);
    // A session of cabinets keeps in its settings that they were asked.
    course_builds::courses_asked_this_run() = !services.hidden;
}

// Describes the whole session in one `session_start` and moves it into the session, whose end
// gives the status. The regions are moved out of the caller's object, which must not count on
// their contents afterwards. The functions stored here run later, so they capture their strings by
// value and not by reference to the parameters.
int desktop_services::run_two_cabinets(corvin::regions&& regions, const std::string& data_folder,
                                       const std::string& assets_folder, const command_options& options,
                                       const build_texts& version)
{
    const std::string key(game_host_instance().profile()->name);
    two_cabinets::session_start start;
    start.regions = std::move(regions);
    start.data_folder = data_folder;
    start.assets_folder = assets_folder;
    start.scale = options.scale_option;
    start.aspect = options.aspect_option;
    start.interpreted = options.interp;
    start.layout = int(options.layout);
    start.fullscreen = options.fullscreen_option;
    // Without a choice in the environment the field keeps its own default.
    if (const std::optional<int> renderer = env::renderer_3d_choice(process_environment()))
        start.renderer_3d = *renderer;
    start.game_title = current_game_title(key);
    // The build's own version, as the single cabinet shows it.
    start.version_text = menu_version_text(key, version);
    start.build = version.build;
    start.make_host = [key] { return make_game_host(key); };
    start.play_style = &pc_play_style();
    // The window and the error text belong to each call, while the folders and the key are copies
    // made now. The inner function leaves its own error parameter unnamed and writes a failure of
    // the window into the outer `error`.
    start.set_icon = [base = base_folder(raw_base_path()), assets_folder, key, data_folder](SDL_Window* window,
                                                                                         std::string& error) {
        return load_window_icon(base, assets_folder, key, data_folder,
                                [window, &error](const uint8_t* rgba, int w, int h, std::string&) {
                                    return platform::set_window_icon(window, rgba, w, h, error);
                                });
    };
    start.start_program_again = [] { course_builder::restart_program(kept_command_line()); };
    start.course_setup = [] { return course_builder::builder_setup::from_system(current_rom_folder()); };
    start.link_player = options.link_player;
    // A port counts only when it was given on the command line; otherwise the session gets 0.
    start.link_port = options.link_port_given ? options.link_port : 0;
    return two_cabinets::run_two_cabinets(std::move(start));
}

// Remembers the maps and the key before starting, because the loop's `recompile` and `bind` use
// them long after these arguments are gone; the key is copied for that reason. `code_map` goes
// into the required or the optional list, a pack's map into the optional one. With `map_required`
// false and a pack map given, `required` is empty and `optional` holds the code map and then the
// pack's.
bool desktop_services::start_native_code(corvin& board, std::string_view game_key, const std::string& code_map,
                                         bool map_required, const std::string& pack_map, std::string& reason)
{
    // Maps of an earlier start are dropped first, or they would pile up in the lists.
    m_native_maps = {};
    (map_required ? m_native_maps.required : m_native_maps.optional).push_back(code_map);
    if (!pack_map.empty())
        m_native_maps.optional.push_back(pack_map);
    m_native_key = std::string(game_key);
    return native_code::start(board, game_key, m_native_maps, reason);
}

void desktop_services::stop_native_code(corvin& board) { native_code::stop(board); }

bool desktop_services::start_video()
{
    // The hints go in before the video starts, since SDL reads some of them only while it
    // initializes.
    menu_view::set_sdl_hints_early();
    return platform::start_video();
}

bool desktop_services::start_gamepads(std::string& error) { return platform::start_gamepads(error); }

// The result is kept apart from the stream: `run_loop` passes it on even when `open_audio` failed
// later and there is no stream.
bool desktop_services::start_audio(std::string& error)
{
    m_audio_started = platform::start_audio(error);
    return m_audio_started;
}

std::optional<std::pair<int, int>> desktop_services::usable_display_size() { return platform::usable_display_size(); }

bool desktop_services::open_window(const std::string& title, int width, int height, bool hidden)
{
    return m_window.open(title, width, height, hidden);
}

bool desktop_services::enter_fullscreen()
{
    // The same borderless full screen as the full-screen key's, whose state
    // the loop takes over: SDL's own full screen, left by the key, gave back
    // a window of whatever size the window system chose.
    return window::set_sdl_window_fullscreen(m_window.window(), m_fullscreen, true, "fullscreen");
}

bool desktop_services::set_window_icon(const uint8_t* rgba, int width, int height, std::string& error)
{
    return m_window.set_icon(rgba, width, height, error);
}

void desktop_services::hide_cursor() { m_window.hide_cursor(); }

void desktop_services::raise_window() { m_window.raise(); }

// Everything that draws later (the composer, the menu view, the replay and the loop) takes this
// renderer from `m_window`, so a failure here has to be handled before any of them is started.
bool desktop_services::start_renderer(std::string& name)
{
    if (!m_window.create_renderer(name))
        return false;
    window::keep_sdl_window_fullscreen_place(m_window.window(), m_fullscreen, "fullscreen");
    return true;
}

// The composer object is made, and stays, whether or not it is admitted. The return value says if
// it is on, and the loop receives that separately from the pointer, as `composer_on`.
bool desktop_services::start_composer(bool cpu_2d, std::string& reason)
{
    m_composer = std::make_unique<composer::picture_composer>();
    // `getenv` gives null when CV_GPU_MAX is not set, and that null is passed on as it is.
    const composer::admission a =
        composer::start_composer(*m_composer, m_window.renderer(), cpu_2d, std::getenv("CV_GPU_MAX"),
                                 [](const std::string& line) { std::fputs(line.c_str(), stderr); });
    reason = a.reason;
    return a.on;
}

std::unique_ptr<renderer_choice::gpu3d_factory> desktop_services::make_gpu3d_factory()
{
    return std::make_unique<renderer_choice::vulkan_factory>();
}

bool desktop_services::open_audio(float gain, std::string& error)
{
    m_audio = platform::open_audio_output(platform::audio_format{}, error);
    if (!m_audio)
        return false;
    // The gain is set while the stream is still paused, so that nothing is played at another
    // volume first.
    m_audio->set_gain(gain);
    m_audio->set_paused(false);
    return true;
}

void desktop_services::assign_pads(loop_handover& loop)
{
    reassign_player_pads(platform::sdl_gamepads(), loop.pads, loop.settings, false, loop.input_states);
}

// The hand-over gets the owning pointer and this object a plain one, valid as long as
// `loop.menu_view` keeps the view. When `init` fails neither is set, and the view is freed on
// return.
bool desktop_services::start_menu_view(loop_handover& loop)
{
    auto view = std::make_shared<menu_view>(*loop.menu);
    if (!view->init(m_window.window(), m_window.renderer(), loop.assets_folder))
        return false;
    m_view = view.get();
    loop.menu_view = view;
    return true;
}

// Comes before `run_loop`, if at all: the stream is only lent to the replay here, and `run_loop`
// moves it away. Both use the same `m_recorder`, so a recording begun in the replay can go on in
// the loop.
bool desktop_services::run_input_replay(loop_handover& loop)
{
    loop::sdl_event_queue events;
    replay_port::joins joins;
    joins.set_title = [this](const std::string& title) { SDL_SetWindowTitle(m_window.window(), title.c_str()); };
    joins.show_error = [this, &loop](const std::string& title, const std::string& text) {
        show_message_box(*this, *loop.env, message_kind::error, title, text);
    };
    joins.audio = m_audio.get();
    // Zeros stand in if SDL can't tell the size.
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(m_window.renderer(), &width, &height);
    joins.user_aspect = loop::picture_aspect(loop.settings.picture_shape, width, height, loop.host->forces_4_3());
    replay_port port(loop, events, platform::program_clock(), std::move(joins));
    return replay_to_handoff(loop, port, m_recorder);
}

// Fills a setup that mostly borrows: its references, pointers and callbacks reach into `loop`,
// this object and locals of this method, so all of them must stay until `run_single_cabinet`
// returns. After that the order matters: native code is let go, the course builds are stopped, the
// callback that points at a local is cleared, and only then may the program start again.
int desktop_services::run_loop(loop_handover& loop)
{
    loop::single_cabinet_setup setup{*loop.board, *loop.host, loop.context, loop.settings};
    setup.window = m_window.window();
    setup.renderer = m_window.renderer();
    setup.fullscreen = m_fullscreen;
    setup.composer = m_composer.get();
    setup.composer_on = loop.composer_on;
    setup.choice = loop.choice.get();
    // The stream changes hands; `m_audio` is null from here on.
    setup.stream = std::move(m_audio);
    setup.sound_started = m_audio_started;
    setup.menu = loop.menu.get();
    // The view is offered only when the menu was loaded too.
    setup.view = loop.menu_loaded ? m_view : nullptr;
    setup.pc_play_style = &pc_play_style();
    // After a replay's hand-off: paused unless CV_REPLAY_PLAY, and the
    // recording of --record-inputs.
    setup.start_paused = loop.replaying && loop.paused;
    setup.recorder = &m_recorder;
    // An empty script leaves the pointer at its default, so the loop isn't given a script with no
    // frames.
    if (!loop.script.frames.empty())
        setup.script = &loop.script;
    setup.player = loop.auto_player.get();
    setup.trace = loop.trace;
    setup.saver = loop.saver.get();
    setup.saves = loop.saves.get();
    setup.save_settings = [&loop] {
        return save_settings_now(loop.replaying, loop.settings, loop.settings_path, *loop.host);
    };
    // SDL's end takes the renderer, the window and the open pads with it:
    // whatever was made on them goes first, the renderer before its window.
    setup.quit_sdl = [this, &loop] {
        for (pad_slot& pad : loop.pads)
            pad.reset();
        if (m_view)
            m_view->release();
        if (m_composer)
            m_composer->release();
        m_window.close();
        platform::stop_sdl();
    };
    // A fault that ends the run is told in a box too (never in hidden runs).
    setup.fatal_message = [this, &loop](const std::string& text) {
        show_message_box(*this, *loop.env, message_kind::error, current_game_title(loop.host->profile()->name), text);
    };
    setup.pads = &loop.pads;
    setup.input_states = &loop.input_states;
    setup.settings_changed = loop.settings_changed;
    setup.data_folder = loop.data_folder;
    setup.game_name = std::string(loop.host->profile()->name);
    setup.game_title = current_game_title(setup.game_name);
    setup.replaying = loop.replaying;
    setup.interpreted = loop.interpreted;
    // An interpreted run has no native code, so these three stay unset. The others rebuild from
    // the maps and bind with the key that `start_native_code` stored.
    if (!loop.interpreted) {
        corvin& board = *loop.board;
        setup.recompile = [this, &board] {
            std::string reason;
            return native_code::build(board, m_native_maps, reason);
        };
        setup.bind = [this, &board] { native_code::bind(board, m_native_key); };
        setup.unbind = [&board] { native_code::stop(board); };
    }
    setup.free_camera_supported = loop.recordings_supported;
    // Declared at the level of the method, as is `camera` below, because the setup keeps plain
    // pointers to them; inside the `if` they would be gone before the loop runs.
    std::unique_ptr<recorder_port> recording;
    if (loop.record.requested) {
        recording = std::make_unique<recorder_port>(loop.record, m_window.renderer());
        setup.recording = recording.get();
    }
    std::unique_ptr<camera_port> camera;
    if (loop.camera) {
        camera = std::make_unique<camera_port>(*loop.camera);
        setup.camera = camera.get();
        setup.timed_actions = &loop.camera->commands;
    }

    // The start-up read the switches it acts on itself through its own view
    // of the environment; the loop takes those, and reads the rest.
    setup.switches = loop::loop_switches::from_environment();
    setup.switches.quit_after = loop.quit_after;
    setup.switches.save = loop.save_at_timed_end;
    setup.switches.menu_keys = loop.menu_keys;
    // Either side can turn the timings on: the start-up's value is added to the environment's
    // here, where the neighbouring switches are overwritten.
    setup.switches.perf = setup.switches.perf || loop.frame_timings;
    setup.switches.test_load = loop.test_load.has_value();
    // A test load brings a pair, the load and its delay; without one both keep what the
    // environment gave.
    if (loop.test_load)
        std::tie(setup.switches.load, setup.switches.load_delay) = *loop.test_load;

    // Course builds chosen at the first start run while the game is played,
    // also in a run of one cabinet; the racing host learns every built set.
    const bool racing = setup.game_name == "kv" && !loop.replaying;
    // Made for every game, so that `stop` below needs no condition; `racing` tells it which kind
    // of run this is. A replay of "kv" counts as not racing and gets no refresh, no work per pass
    // and no change of course set.
    course_builds::course_builds builds(loop.data_folder, racing, [] {
        return course_builder::builder_setup::from_system(current_rom_folder());
    });
    if (racing) {
        const std::string in_play = course_builds::set_in_play(loop.board->roms.variant);
        // The host learns the sets once before the loop; `refresh_sets` repeats the same call
        // later. The set in play is copied into that function, since the local ends with this
        // block.
        course_sets::refresh_course_sets(true, loop.data_folder, in_play, *loop.host, loop.board->roms);
        course_builds::start_front_end_builds(builds);
        course_builds::front_end f;
        f.refresh_sets = [&loop, in_play] {
            course_sets::refresh_course_sets(true, loop.data_folder, in_play, *loop.host, loop.board->roms);
        };
        f.course_pack = &loop.settings.course_pack;
        // The callback is looked up at the moment of the call, so one that is set or replaced
        // during the run is the one used.
        f.settings_changed = [&loop] {
            if (loop.context.settings_changed)
                loop.context.settings_changed();
        };
        f.toast = [&loop](const std::string& text) {
            if (loop.menu && loop.menu->has_assets())
                loop.menu->show_toast(text, 15.0);
        };
        // `f` is copied because it ends with this block; `builds` is taken by reference and lives
        // to the end of the method.
        setup.pass_work = [&builds, f] { course_builds::poll_front_end_builds(builds, f); };
    }
    // Another course set chosen in the game's rows: the run ends as when the
    // window closes, and once its saves are written the program starts
    // again, with the set kept in settings.ini.
    bool restart_requested = false;
    // The order counts: the new set is stored and the change announced before the quit is
    // requested, so that the settings already hold it when the run ends. The flag is what tells
    // this quit from a closed window.
    if (racing)
        loop.context.request_course_pack = [&loop, &restart_requested](std::string set) {
            loop.settings.course_pack = std::move(set);
            if (loop.context.settings_changed)
                loop.context.settings_changed();
            restart_requested = true;
            platform::request_quit();
        };
    const int status = loop::run_single_cabinet(setup);
    // The recompiler's runtime outlives main: it lets go of the board's CPU
    // while the board is still there.
    if (loop.stop_native) {
        // Called once and then emptied, so that later code which tests `stop_native` doesn't stop
        // it a second time.
        loop.stop_native();
        loop.stop_native = nullptr;
    }
    builds.stop();
    // The function holds a reference to `restart_requested`, a local of this method, while the
    // context lives on in `loop`; left in place, it would write to a variable that is gone.
    loop.context.request_course_pack = nullptr;
    // A run that ended with an error keeps its status and is not started again, even when a new
    // set was chosen.
    if (restart_requested && status == 0)
        course_builder::restart_program(kept_command_line());
    return status;
}
