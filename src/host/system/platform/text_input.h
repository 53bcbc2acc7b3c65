#pragma once

namespace platform {

// Typed text for prompts (names and other free text): while it is on, key
// presses also arrive as text in the user's keyboard layout, and an input
// method may show its window.
class text_input {
public:
    virtual ~text_input() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

// SDL's text input (one for the program: SDL2 keeps it for all windows).
text_input& sdl_text_input();

}  // namespace platform
