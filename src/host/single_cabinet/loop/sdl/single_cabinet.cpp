/*
 * Builds one cabinet's run around the main loop and takes it down again. The window, renderer,
 * sound and machine are wrapped as the loop's parts, then picture, composition, renderer choice,
 * menu and frame feed are tied to the loop by callbacks. Most of these objects are locals of one
 * function that refer to each other, so their order of declaration is also the order that keeps
 * those references alive. The loop's state is the common ground: its flags for paused, running and
 * changed settings are handed out by address. After the loop returns, the end is put together as a
 * set of steps that the shutdown runs.
 */
#include "host/single_cabinet/loop/sdl/single_cabinet.h"

#include "core/board/corvin.h"
#include "game/framework/auto_play_run.h"
#include "host/media/composer/picture_composer.h"
#include "host/games/game_host/game_host.h"
#include "host/input/input_replay/recorder.h"
#include "host/input/live_input/command_script.h"
#include "host/input/live_input/frame_feed.h"
#include "host/single_cabinet/loop/corvin_board.h"
#include "host/single_cabinet/loop/held_keys.h"
#include "host/single_cabinet/loop/live_frame_input.h"
#include "host/single_cabinet/loop/main_loop.h"
#include "host/single_cabinet/loop/sdl/menu_pages.h"
#include "host/single_cabinet/loop/sdl/sdl_events.h"
#include "host/single_cabinet/loop/sdl/picture_composition.h"
#include "host/single_cabinet/loop/sdl/sdl_picture.h"
#include "host/media/renderer_choice/gpu3d_choice.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/single_pages.h"
#include "host/menus/menu/view/menu_view.h"
#include "host/system/platform/clock.h"
#include "host/system/platform/focus_keys.h"
#include "host/system/platform/input_devices.h"
#include "host/system/platform/stop_signals.h"
#include "host/system/platform/window_gone.h"
#include "host/system/platform/x11_errors.h"
#include "host/user_data/saves/save_files.h"
#include "host/user_data/saves/shutdown.h"
#include "host/user_data/settings/app_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace loop {

namespace {

// The menu keeps the stream it sets the volume on; the loop may replace
// the stream when it reopens the device, so the menu is given this stand-in
// that always reaches the current one.
class current_stream final : public platform::audio_output {
public:
    // Holds the sound_output, not its stream, so each call looks up whichever stream is there at
    // that moment.
    explicit current_stream(sound_output& sound) : m_sound(sound) {}
    bool queue(const int16_t* samples, std::size_t count) override
    {
        // With no stream the samples are refused: the answer is false and nothing is kept for a
        // later stream.
        return m_sound.stream && m_sound.stream->queue(samples, count);
    }
    std::size_t queued_bytes() const override { return m_sound.stream ? m_sound.stream->queued_bytes() : 0; }
    void clear() override
    {
        if (m_sound.stream)
            m_sound.stream->clear();
    }
    void set_gain(float gain) override
    {
        // A gain set while there is no stream is dropped; it is not handed to the next one.
        if (m_sound.stream)
            m_sound.stream->set_gain(gain);
    }
    float gain() const override { return m_sound.stream ? m_sound.stream->gain() : 0.0f; }
    void set_paused(bool paused) override
    {
        if (m_sound.stream)
            m_sound.stream->set_paused(paused);
    }
    // A missing stream counts as paused, so nobody takes it for one that is playing.
    bool paused() const override { return !m_sound.stream || m_sound.stream->paused(); }
    // Returns a reference, so the text for a missing stream has to be a member; a temporary would
    // be gone before the caller read it.
    const std::string& error() const override { return m_sound.stream ? m_sound.stream->error() : m_none; }

private:
    sound_output& m_sound;
    std::string m_none = "no sound stream";
};

// What the frame feed asks of the front end, answered by the loop.
class loop_feed_shell final : public feed_shell {
public:
    // The callback is copied in here, so one assigned to the loop's parts afterwards would not
    // reach this shell.
    loop_feed_shell(main_loop& loop, loop_parts& parts, std::function<void()> open_menu)
        : m_loop(loop), m_parts(parts), m_open_menu(std::move(open_menu))
    {
    }
    bool menu_has_assets() const override { return m_parts.menu && m_parts.menu->has_assets(); }
    bool menu_open() const override { return m_parts.menu && m_parts.menu->is_open(); }
    void open_root_menu() override
    {
        // Empty when the run has no menu; calling an empty std::function would throw.
        if (m_open_menu)
            m_open_menu();
    }
    void show_toast(const std::string& text, double seconds) override
    {
        if (m_parts.menu)
            m_parts.menu->show_toast(text, seconds);
    }
    void apply_scale(int scale) override { m_parts.picture.apply_scale(scale); }
    void set_picture_shape(int shape) override { m_parts.picture.set_picture_shape(shape); }
    bool picture_stopped() const override { return m_loop.picture_stopped(); }
    void redraw_stopped_frame() override { m_loop.redraw_stopped_frame(); }
    // Whole milliseconds, rounded down: 1,999,999 ns gives 1.
    uint64_t now_ms() const override { return m_parts.clock.now_ns() / 1'000'000; }

private:
    main_loop& m_loop;
    loop_parts& m_parts;
    std::function<void()> m_open_menu;
};

}  // namespace

// Fills only the joins that need nothing but the loop and the clock; the caller adds the
// composition, the choice, the host and the board's two. The callbacks hold both arguments by
// reference and may run only while these exist.
picture_joins loop_picture_joins(main_loop& loop, platform::clock& clock)
{
    picture_joins joins;
    joins.reset_timing = [&loop, &clock] {
        loop.state().stats.restart(clock.now_ns());
        loop.pacing().reset_pacer();
    };
    joins.window_waited = [&loop] { loop.pacing().skip_wait(); };
    joins.redraw_stopped = [&loop] {
        if (loop.picture_stopped())
            loop.redraw_stopped_frame();
    };
    joins.reset_game = [&loop] { loop.session().reset_game(true, false); };
    return joins;
}

// Returns the exit status: the shutdown's result, or the loop's own status when the picture could
// not be drawn. Many of the setup's pointers and callbacks may be empty, and the part that depends
// on one is then left out. What the setup points to must last until this returns, because the
// callbacks made here refer to it.
int run_single_cabinet(single_cabinet_setup& setup)
{
    platform::clock& clock = platform::program_clock();
    corvin_board board(setup.board);
    // Made before the loop, which takes the picture as one of its parts; what the picture needs
    // from the loop is therefore joined further down.
    sdl_picture picture(setup.window, setup.renderer, board, setup.settings, setup.game_title,
                        setup.host.forces_4_3());
    picture.adopt_fullscreen(setup.fullscreen);
    sdl_event_queue events;
    sound_output sound;
    // The stream changes owner here: from now on it is reached through `sound`, where the loop may
    // replace it and the end closes it.
    sound.stream = std::move(setup.stream);
    // Reopening is offered only when the start-up had sound started; otherwise `reopen` stays
    // empty and a missing stream is left missing.
    if (setup.sound_started)
        sound.reopen = [](std::string& error, bool quiet) { return platform::open_audio_output({}, error, quiet); };
    // Stands in when the setup brings no recorder, so the input has one to refer to either way.
    // Declared before the input, it also outlives it.
    input_replay::input_recorder no_recording;
    input_replay::input_recorder& recorder = setup.recorder ? *setup.recorder : no_recording;
    live_frame_input input(recorder, platform::sdl_gamepads(), clock);
    game_thread thread;

    platform::focus_keys focus_keys;
    const platform::focus_keyboard focused(platform::sdl_keyboard(), focus_keys);
    // The keyboard is layered: SDL's keys are seen through the focus keys, and this outer layer
    // adds the keys pressed through `hold_key`. The loop and the frame feed both read this one.
    held_keys keyboard(focused);
    loop_parts parts{clock, board, setup.host, input, events, picture, sound, keyboard, setup.settings, thread};
    parts.focus_keys = &focus_keys;
    parts.hold_key = [&keyboard](uint32_t scancode, bool down) { keyboard.set(scancode, down); };
    parts.context = &setup.context;
    parts.menu = setup.menu;
    parts.recording = setup.recording;
    parts.camera = setup.camera;
    parts.script = setup.script;
    parts.trace = setup.trace;
    parts.pc_play_style = setup.pc_play_style;
    parts.data_folder = setup.data_folder;
    parts.game_name = setup.game_name;
    parts.game_title = setup.game_title;
    parts.replaying = setup.replaying;
    parts.free_camera_supported = setup.free_camera_supported;
    parts.save_settings = setup.save_settings;
    parts.pass_work = setup.pass_work;
    parts.recompile = setup.recompile;
    parts.bind = setup.bind;
    parts.unbind = setup.unbind;
    // Both drawing callbacks are set together or not at all, and they keep their own copy of the
    // view pointer.
    if (setup.view) {
        parts.render_menu = [view = setup.view] { view->render(); };
        parts.menu_device_reset = [view = setup.view] { view->render_device_reset(); };
    }
    // `paused` and `running` go through by reference, so a timed action can stop or end the run.
    if (setup.timed_actions)
        parts.timed_actions = [&setup](double t, bool& paused, bool& running) {
            run_timed_actions(t, *setup.timed_actions, setup.board, paused, running);
        };
    // Replays keep the player's saves untouched.
    if (setup.saves && !setup.replaying && !setup.player)
        parts.save_check = [saves = setup.saves](uint64_t now) { saves->poll(now); };

    main_loop loop(parts, setup.switches);
    loop_state& state = loop.state();
    // Starts silent only when there is a way to reopen: no stream and no `reopen` means a run
    // without sound, with nothing to watch for.
    if (!sound.stream && sound.reopen)
        loop.pacing().watchdog().start_silent();  // the start-up told there is no sound
    state.interpreted = setup.interpreted;
    // A change the start-up already made is carried over, so it is still written at the end even
    // if nothing else changes.
    state.settings_changed = setup.settings_changed;
    // The picture, the menu and the renderer choice all raise this same flag, and the end reads it
    // to decide whether to save.
    picture.mark_settings_changed_in(&state.settings_changed);

    // Pictures put together on the GPU, and what the picture output
    // reaches in the loop and the board.
    composer::corvin_parts_board parts_board(setup.board);
    composition_hooks composing;
    composing.log = [](const std::string& line) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    // A notice needs a renderer choice to show it and a 3D renderer setting other than 0;
    // otherwise it is dropped.
    composing.notice = [&setup](const std::string& reason, const std::string& advice) {
        if (setup.choice && setup.settings.renderer_3d != 0)
            setup.choice->show_gpu_notice(reason, advice);
    };
    composing.data_folder = setup.data_folder;
    // atoi gives 0 for text that is not a number and max lifts negatives to 0: "30" gives 30,
    // "abc" and "-5" both give 0. With the variable unset the default stays.
    if (const char* every = std::getenv("CV_GPU_CHECK"))
        composing.check_every = std::max(0, std::atoi(every));
    if (const char* dump = std::getenv("CV_GPU_CHECK_DUMP"))
        composing.check_dump = dump;
    // A smoothed picture's moment; whole frames have none (-1).
    composing.frame = [&loop] { return uint64_t(loop.pacing().frames_run); };
    composing.moment = [&picture] { return picture.picture_moment(); };
    // `composing` is moved from here, so every hook has to be set above this line.
    picture_composition composition(setup.composer, setup.composer_on, parts_board, std::move(composing));
    picture_joins joins = loop_picture_joins(loop, clock);
    joins.composition = &composition;
    joins.choice = setup.choice;
    joins.host = &setup.host;
    // Frame smoothing is switched by the start-up's choice in this build,
    // not by a new scale: `set_smoothing` stays unjoined.
    joins.low_antialiasing_changed = [&board = setup.board] { board.reset_gpu3d_checks(); };
    // Reads the board's state on each call, so the answer follows a switch made during the run.
    joins.interpolated = [&board = setup.board] { return board.smooth_state.on; };
    picture.join(std::move(joins));

    // The renderer choice reaches the running loop while it runs.
    struct choice_join {
        // The choice comes from the setup and outlives this function, while the callbacks given to
        // it refer to locals. On every way out this puts callbacks that do nothing in their place.
        // It is declared after the loop and the picture, so it is destroyed before them.
        renderer_choice::gpu3d_choice* choice;
        ~choice_join()
        {
            if (choice)
                choice->join_loop({[] {}, [] {}, [] {}, [](const char*) {}});
        }
    } joined{setup.choice};
    // The four callbacks go by position: settings changed, redraw, toast, render log. The
    // destructor above has to match this order.
    if (setup.choice)
        setup.choice->join_loop({[&state] { state.settings_changed = true; },
                                 [&loop] {
                                     if (loop.picture_stopped())
                                         loop.redraw_stopped_frame();
                                 },
                                 [menu = setup.menu] {
                                     if (menu)
                                         menu->show_toast("", 0);
                                 },
                                 [&picture](const char* reason) { picture.log_render_state(reason); }});

    player_pads own_pads;
    std::array<player_input_state, 2> own_states{};
    // The setup's pads and input states are used when given, the local ones otherwise. The menu
    // pages and the frame feed must get the same objects, or the pages would show other pads than
    // the game reads.
    player_pads& pads = setup.pads ? *setup.pads : own_pads;
    std::array<player_input_state, 2>& live_states = setup.input_states ? *setup.input_states : own_states;
    // The menu's Swap pads row; a change of connected pads assigns afresh.
    bool pad_swap = false;

    current_stream menu_stream(sound);
    single_menu_state menu_state;
    // Without a menu this whole block is skipped and `open_pause_menu` stays empty.
    if (setup.menu) {
        menu_state.menu = setup.menu;
        menu_state.settings = &setup.settings;
        menu_state.host = &setup.host;
        menu_state.settings_changed = &state.settings_changed;
        menu_state.running = &state.running;
        menu_state.paused = &state.paused;
        menu_state.pc_play_style = setup.pc_play_style;
        menu_state.test_menu_request = input.test_menu_request();
        menu_state.reset_game = [&loop](bool apply) { loop.session().reset_game(apply, false); };
        menu_page_parts page_parts{*setup.menu, setup.settings, setup.host, setup.board, picture};
        page_parts.choice = setup.choice;
        page_parts.settings_changed = &state.settings_changed;
        page_parts.free_camera_supported = setup.free_camera_supported;
        page_parts.stopped = [&loop] { return loop.picture_stopped(); };
        page_parts.redraw_stopped = [&loop] {
            if (loop.picture_stopped())
                loop.redraw_stopped_frame();
        };
        // The same pair as in the picture's joins: statistics restarted at the present time and
        // the pacer reset with them.
        page_parts.reset_timing = [&loop, &clock] {
            loop.state().stats.restart(clock.now_ns());
            loop.pacing().reset_pacer();
        };
        page_parts.gamepads = &platform::sdl_gamepads();
        page_parts.pads = &pads;
        page_parts.input_states = &live_states;
        // The frame feed gets this same flag, which is how a swap chosen on the page reaches the
        // input.
        page_parts.pad_swap = &pad_swap;
        // A page supplied by the setup wins; only without one is the page built from these parts.
        menu_state.display_page = setup.display_page ? setup.display_page : bound_display_page(page_parts);
        menu_state.controls_page = setup.controls_page ? setup.controls_page : bound_controls_page(page_parts);
        menu_state.stream = &menu_stream;
        menu_state.hidden = setup.switches.hidden;
        menu_state.set_sound_levels = [&board = setup.board](float music, float effects) {
            board.set_sound_levels(music, effects);
        };
        bind_host_menu(setup.context, menu_state);
        parts.open_pause_menu = [&menu_state] { open_pause_menu(menu_state); };
    }

    test_menu_assist assist;
    bool handoff_message = setup.replaying;
    // The play style for a setup that names none; static, so it lasts as long as anything refers
    // to it.
    static const uint8_t pc_style = 1;
    // Has to come after the menu block, since the shell copies `open_pause_menu` as it is now.
    loop_feed_shell shell(loop, parts, parts.open_pause_menu);
    frame_feed feed{setup.board,
                    setup.host,
                    shell,
                    keyboard,
                    setup.settings,
                    pads,
                    live_states,
                    assist,
                    input.machine_frames(),
                    setup.pc_play_style ? *setup.pc_play_style : pc_style,
                    state.quick_restart_requested,
                    handoff_message,
                    setup.player,
                    setup.script,
                    &pad_swap};
    // The input gets the addresses of the feed and of the loop's frame counter, so this must be
    // done before the loop runs and both must stay in place while it does.
    input.attach(&feed, &loop.pacing().frames_run);

    // Paused before the first pass, the run would have no picture yet, so one is drawn here.
    if (setup.start_paused) {
        state.paused = true;
        loop.redraw_stopped_frame();
    }

    // What the end writes, in order or at once.
    shutdown_steps steps;
    steps.save_input_recording = [&input] { input.save_recording("quit", true); };
    // With nothing changed this answers true without writing; otherwise the answer is the writer's
    // own result.
    if (setup.save_settings)
        steps.save_settings = [&state, &setup] { return !state.settings_changed || setup.save_settings(); };
    // A run by an automatic player counts as a replay here, so the shutdown treats both alike.
    const bool replay_run = setup.replaying || setup.player != nullptr;
    // Any `quit_after` from 0 up is a timed run, and a negative one is not. So 10 without the save
    // switch gives true, and -1 gives false.
    const bool timed_without_save = setup.switches.quit_after >= 0 && !setup.switches.save;
    // Another client destroying the window ends the run as closing it does.
    platform::end_the_run_when_window_goes(setup.window);
    // The X server going away ends the program in the middle of a pass,
    // with only the writes of the end: the game thread's frame done first.
    const platform::end_if_the_display_goes display_gone([&] {
        thread.wait_idle();
        // The third value of the mode is fixed at true, where the ordinary end passes whether the
        // exit status is non-zero: losing the display counts as a failed run. Without a saver and
        // saves only the input recording is written.
        if (setup.saver && setup.saves)
            write_what_the_end_writes({replay_run, timed_without_save, true}, steps, setup.host, *setup.saver,
                                      *setup.saves);
        else
            steps.save_input_recording();
    });
    loop.run();
    // Only the end is left: a second signal to stop ends the program at once.
    platform::stop_signals_end_at_once();
    // An automatic player's verdict is the run's outcome.
    if (setup.player && setup.player->finish() != 0 && state.exit_status == 0)
        state.exit_status = game::auto_play_failed_status;

    // The end of the run. Every texture made on the window's renderer goes
    // in the graphics step, before the sound and SDL itself go.
    if (!state.cpu_fault.empty())
        steps.report_fault = [&setup, fault = state.cpu_fault] {
            // The fault text was copied into the callback, so it does not depend on the loop's
            // state when the shutdown calls it.
            if (setup.fatal_message)
                setup.fatal_message("The game stopped: its main CPU can't go on (" + fault + ").");
        };
    // A recording whose first frame the run never reached has made no
    // files: the run says so rather than ending as if it had recorded.
    if (setup.recording && !setup.recording->active() && setup.recording->video_frames() == 0 &&
        state.exit_status == 0)
        std::fprintf(stderr,
                     "record: the run ended before game frame %llu, where the recording was to start; nothing was "
                     "recorded in %s\n",
                     static_cast<unsigned long long>(setup.recording->first_frame()),
                     setup.recording->folder().c_str());
    // Set only for a recording that has begun; the step hands its error text to the shutdown, with
    // an empty text meaning success.
    if (setup.recording && setup.recording->active())
        steps.finish_recording = [rec = setup.recording] {
            const std::string error = rec->finish();
            if (error.empty())
                std::fprintf(stderr, "record: finished %llu video frames in %s\n",
                             static_cast<unsigned long long>(rec->video_frames()), rec->folder().c_str());
            return error;
        };
    // The order matters. The picture lets go first because it may be showing a texture the
    // composition made; then the composition drops its own, and the composer is released last. The
    // renderer must still exist, so this has to run before SDL is quit.
    steps.release_graphics = [&setup, &picture, &composition] {
        if (setup.choice)
            if (const std::string summary = setup.choice->end_summary(); !summary.empty())
                std::fputs(summary.c_str(), stderr);
        picture.release();
        composition.drop_textures();
        if (const std::string summary = composition.check_summary(); !summary.empty())
            std::fputs(summary.c_str(), stderr);
        if (setup.composer)
            setup.composer->release();
    };
    steps.close_audio = [&sound] { sound.stream.reset(); };
    steps.quit_sdl = setup.quit_sdl;

    // Of all the steps prepared above, only the graphics one runs on this path, and the loop's
    // status is returned unchanged.
    if (state.fatal) {
        // Ended at once (the picture could not be drawn): no saves.
        steps.release_graphics();
        return state.exit_status;
    }
    // The mode tells the shutdown what kind of end this is: an ordinary game closed by the player
    // gives false, false, false, and a failed automatic run gives true first and true last.
    const shutdown_mode mode{replay_run, timed_without_save, state.exit_status != 0};
    // A run without saves (a test's) ends in the same order.
    if (!setup.saver || !setup.saves)
        return shut_down(mode, steps);
    // The form with the host, saver and saves is used only when both pointers are there, since
    // they are dereferenced here.
    return shut_down(mode, steps, setup.host, *setup.saver, *setup.saves);
}

}  // namespace loop
