#pragma once

// The "display frame" lines of a session: a display change (a window's
// pixel size, a render-target or device reset, a full-screen switch) sets a
// countdown of three presents of the first window, and while it is above
// zero every stage of the pass names itself with the window it works on, so
// that a picture that goes wrong after the change can be traced to its step.

union SDL_Event;
struct SDL_Renderer;
struct SDL_Window;

namespace two_cabinets {

class display_stages {
public:
    // Logs a display event of this window and starts the countdown; false
    // for any other event.
    bool note_event(const SDL_Event& event, SDL_Window* window, SDL_Renderer* renderer);
    // A full-screen switch: the request starts the countdown.
    void fullscreen_request(bool on, SDL_Window* window, SDL_Renderer* renderer);
    void fullscreen_returned(SDL_Window* window, SDL_Renderer* renderer) const;
    // One stage's line while the countdown runs.
    void stage(const char* name, SDL_Window* window) const;
    // The first window presented: one fewer frame to trace.
    void presented()
    {
        if (m_remaining > 0)
            --m_remaining;
    }
    int remaining() const { return m_remaining; }

private:
    int m_remaining = 0;
};

}  // namespace two_cabinets
