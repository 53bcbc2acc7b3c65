/*
 * Passes a session's display changes on to the window log and keeps the one countdown,
 * m_remaining, that decides whether the session loop's stage names are logged.
 */
#include "host/session/front_end/display_stages.h"

#include "host/session/front_end/session_loop.h"
#include "host/single_cabinet/window/display_log.h"

namespace two_cabinets {

bool display_stages::note_event(const SDL_Event& event, SDL_Window* window, SDL_Renderer* renderer)
{
    return window::log_display_event(event, window, renderer, m_remaining);
}

void display_stages::fullscreen_request(bool on, SDL_Window* window, SDL_Renderer* renderer)
{
    // toggle_fullscreen calls this before it switches the window, so the countdown is already
    // running even when the switch fails and fullscreen_returned is never reached.
    m_remaining = window::display_log_frames;
    window::log_display_state(on ? "enter fullscreen: request" : "leave fullscreen: request", window, renderer);
}

void display_stages::fullscreen_returned(SDL_Window* window, SDL_Renderer* renderer) const
{
    window::log_display_state("fullscreen change returned", window, renderer);
}

void display_stages::stage(const char* name, SDL_Window* window) const
{
    window::log_display_frame(m_remaining, name, window);
}

void session_loop::stage(const char* name, int slot) const
{
    // Outside a countdown this skips the window lookup below.
    if (m_display.remaining() <= 0)
        return;
    const std::shared_ptr<cabinet_window> w = window_of(slot);
    // A slot without a window still logs its stage, with a null window.
    m_display.stage(name, w ? w->window : nullptr);
}

void session_loop::note_display_event(const SDL_Event& e)
{
    // A window's own event names its window; a render reset is the first
    // window's.
    for (const std::shared_ptr<cabinet_window>& w : m_windows)
        if (m_display.note_event(e, w->window, w->renderer))
            return;
}

}  // namespace two_cabinets
