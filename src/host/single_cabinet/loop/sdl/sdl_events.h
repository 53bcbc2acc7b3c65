#pragma once

// SDL's event queue as the loop reads it.

#include "host/single_cabinet/loop/loop_ports.h"

namespace loop {

class sdl_event_queue final : public event_queue {
public:
    bool poll(SDL_Event& event) override;
    void push(const SDL_Event& event) override;
    uint32_t scancode_from_name(const std::string& name) override;
    int32_t key_from_scancode(uint32_t scancode) override;
};

}  // namespace loop
