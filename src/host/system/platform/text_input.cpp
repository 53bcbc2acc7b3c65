/*
 * Forwards the interface to SDL's program-wide text input and keeps no state of its own, so one
 * stop ends it for all callers.
 */
#include "host/system/platform/text_input.h"

#include <SDL.h>

namespace platform {

namespace {

class sdl_text final : public text_input {
public:
    void start() override { SDL_StartTextInput(); }
    void stop() override { SDL_StopTextInput(); }
    bool active() const override { return SDL_IsTextInputActive() == SDL_TRUE; }
};

}  // namespace

text_input& sdl_text_input()
{
    static sdl_text instance;
    return instance;
}

}  // namespace platform
