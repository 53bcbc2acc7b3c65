/*
 * Reads gamepads and the keyboard through SDL2 behind the abstract input interfaces. Callers list
 * ids, then open one by id; each call looks the id up again among SDL's current device indexes,
 * since an index can shift as pads come and go. An opened pad owns its SDL controller and is
 * polled through it. The two accessors at the end hand out shared objects that keep no state of
 * their own.
 */
#include "host/system/platform/input_devices.h"

#include <SDL.h>

namespace platform {

namespace {

// SDL2 numbers its joysticks from 0; our ids start at 1.
uint32_t id_of(SDL_JoystickID instance) { return uint32_t(instance) + 1; }

// The device index of a connected gamepad, or -1.
int device_index_of(uint32_t id)
{
    // A negative count, SDL's error result, skips the loop and so ends as "not found".
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_IsGameController(i) && SDL_JoystickGetDeviceInstanceID(i) >= 0 &&
            id_of(SDL_JoystickGetDeviceInstanceID(i)) == id)
            return i;
    return -1;
}

class sdl_gamepad final : public gamepad {
public:
    // Takes over the controller: the destructor closes it, so copying is deleted to keep it from
    // being closed twice.
    explicit sdl_gamepad(SDL_GameController* controller) : m_controller(controller) {}
    ~sdl_gamepad() override { SDL_GameControllerClose(m_controller); }
    sdl_gamepad(const sdl_gamepad&) = delete;
    sdl_gamepad& operator=(const sdl_gamepad&) = delete;

    uint32_t id() const override { return id_of(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controller))); }

    bool button(int button) const override
    {
        // Checked before the cast, so numbers outside SDL's enum read as not pressed.
        if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX)
            return false;
        return SDL_GameControllerGetButton(m_controller, SDL_GameControllerButton(button)) != 0;
    }

    int16_t axis(int axis) const override
    {
        if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX)
            return 0;
        return SDL_GameControllerGetAxis(m_controller, SDL_GameControllerAxis(axis));
    }

    std::string name() const override
    {
        const char* text = SDL_GameControllerName(m_controller);
        // Building a std::string from a null pointer is undefined, so a missing name becomes empty
        // text.
        return text ? text : "";
    }

private:
    SDL_GameController* m_controller;
};

class sdl_gamepad_system final : public gamepad_system {
public:
    bool list(std::vector<uint32_t>& ids, std::string& error) override
    {
        ids.clear();
        const int count = SDL_NumJoysticks();
        if (count < 0) {
            error = SDL_GetError();
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(i);
            // An instance of -1 would become id 0, which means "no pad", so it is left out.
            if (SDL_IsGameController(i) && instance >= 0)
                ids.push_back(id_of(instance));
        }
        return true;
    }

    std::string guid_string(uint32_t id) override
    {
        const int index = device_index_of(id);
        SDL_JoystickGUID guid{};
        if (index >= 0)
            guid = SDL_JoystickGetDeviceGUID(index);
        // Room to spare for the 32 digits and the terminator.
        char text[64];
        SDL_GUIDToString(guid, text, sizeof text);
        return text;
    }

    std::unique_ptr<gamepad> open(uint32_t id, std::string& error) override
    {
        const int index = device_index_of(id);
        if (index < 0) {
            error = "the gamepad is no longer connected";
            return nullptr;
        }
        SDL_GameController* controller = SDL_GameControllerOpen(index);
        if (!controller) {
            error = SDL_GetError();
            return nullptr;
        }
        return std::make_unique<sdl_gamepad>(controller);
    }
};

class sdl_keyboard_state final : public keyboard {
public:
    bool key_down(uint32_t scancode) const override
    {
        int count = 0;
        // SDL owns this array, so it is not freed; `count` bounds the index below.
        const Uint8* state = SDL_GetKeyboardState(&count);
        return state && scancode < uint32_t(count) && state[scancode] != 0;
    }
};

}  // namespace

gamepad_system& sdl_gamepads()
{
    static sdl_gamepad_system system;
    return system;
}

const keyboard& sdl_keyboard()
{
    static const sdl_keyboard_state state;
    return state;
}

uint64_t ticks_ms() { return SDL_GetTicks64(); }

}  // namespace platform
