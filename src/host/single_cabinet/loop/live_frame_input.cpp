#include "host/single_cabinet/loop/live_frame_input.h"

#include "game/framework/auto_play_run.h"
#include "host/input/input_replay/recorder.h"

namespace loop {

player_input_state settled_input_state()
{
    player_input_state s;
    s.view_held = s.view_used = 1;
    s.pad_start_prev = s.menu_button_prev = s.touchpad_prev = s.stick_clicks_prev = 1;
    s.coin_button_prev = s.left_shoulder_prev = s.right_shoulder_prev = s.right_stick_prev = 1;
    // The keys too: Escape that closed the menu, bound as the Menu key,
    // is still down at the next frame and opens nothing.
    s.start_key_prev = s.coin_key_prev = s.menu_key_prev = 1;
    return s;
}

live_frame_input::live_frame_input(input_replay::input_recorder& recorder, platform::gamepad_system& pads,
                                   const platform::clock& clock)
    : m_recorder(recorder), m_pads(pads), m_clock(clock)
{
}

void live_frame_input::before_feed()
{
    if (m_frames_run)
        m_machine_frames = uint64_t(*m_frames_run);
    // The menu's request for the game's test menu travels with the next
    // frame's input.
    if (m_test_menu_request) {
        m_feed->assist.enter_requested = true;
        m_test_menu_request = 0;
    }
}

bool live_frame_input::feed()
{
    before_feed();
    return feed_frame_input(*m_feed);
}

void live_frame_input::record()
{
    input_replay::record_input_frame(m_recorder, m_feed->board, m_feed->host, m_feed->player != nullptr);
}

bool live_frame_input::feed_and_record()
{
    before_feed();
    return input_replay::feed_input_and_record(*m_feed, m_recorder);
}

uint64_t live_frame_input::run_frame_job(bool record)
{
    return input_replay::run_frame_job(record, m_feed->board, m_recorder, m_feed->host, m_feed->player != nullptr,
                                       m_clock);
}

bool live_frame_input::reassign_pads()
{
    // Swapped pads stay swapped: the swap is the player's choice, not the
    // order in which the pads were found.
    const bool swap = m_feed->pad_swap && *m_feed->pad_swap;
    return reassign_player_pads(m_pads, m_feed->pads, m_feed->settings, swap, m_feed->states);
}

void live_frame_input::reset_live_states(bool from_hold)
{
    for (player_input_state& s : m_feed->states) {
        if (from_hold) {
            // The View hold that asked for the restart is still down.
            s = player_input_state{};
            s.view_held = s.view_used = 1;
        } else {
            s = settled_input_state();
        }
    }
}

bool live_frame_input::making_recording() const { return m_recorder.recording; }

void live_frame_input::save_recording(const char* reason, bool end)
{
    input_replay::save_input_recording(m_recorder, m_feed->board, reason);
    if (end)
        m_recorder.recording = false;
}

bool live_frame_input::recorded_play() const { return m_feed->player != nullptr; }

}  // namespace loop

namespace loop {

bool live_frame_input::after_frame() { return !m_feed->player || m_feed->player->after_frame(m_feed->board); }

}  // namespace loop
