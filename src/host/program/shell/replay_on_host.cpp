#include "host/program/shell/replay_on_host.h"

#include "host/single_cabinet/loop/loop_ports.h"
#include "host/system/platform/audio_output.h"
#include "host/system/platform/clock.h"
#include "host/program/startup/startup.h"

replay_port::replay_port(loop_handover& loop, loop::event_queue& events, const platform::clock& clock, joins j)
    : m_loop(loop), m_events(events), m_clock(clock), m_joins(std::move(j))
{
}

void replay_port::set_title(const std::string& title)
{
    if (m_joins.set_title)
        m_joins.set_title(title);
}

bool replay_port::cancel_requested()
{
    bool cancel = false;
    SDL_Event event;
    while (m_events.poll(event))
        if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE))
            cancel = true;
    return cancel;
}

void replay_port::show_error(const std::string& title, const std::string& text)
{
    if (m_joins.show_error)
        m_joins.show_error(title, text);
}

uint64_t replay_port::now_ns() const { return m_clock.now_ns(); }

void replay_port::start_credits_preview()
{
    // From here the game host serves a player, not a replay.
    m_loop.context.input_replay = false;
    m_loop.host->start(&m_loop.context);
    m_loop.board->set_aspect(m_joins.user_aspect);
    // 30 pictures a second are the game's own; more are drawn between its frames.
    m_loop.board->set_smoothing(m_loop.settings.fps != 30);
}

void replay_port::hand_over(bool paused)
{
    // The loop starts from here with fresh pacing and frame timing, and
    // reports its first live frame (it does in every run that replayed).
    m_loop.paused = paused;
    if (m_joins.audio)
        m_joins.audio->clear();
}

bool replay_to_handoff(loop_handover& loop, input_replay::replay_shell& shell, input_replay::input_recorder& recorder)
{
    const command_options& o = loop.options;
    recorder.path = o.record_inputs;
    input_replay::replay_run run{*loop.board,
                                 shell,
                                 loop.recording,
                                 o.replay_until >= 1,
                                 o.preview_credits,
                                 current_game_title(loop.host->profile()->name),
                                 o.record_inputs.empty() ? nullptr : &recorder};
    return input_replay::run_input_replay(run);
}
