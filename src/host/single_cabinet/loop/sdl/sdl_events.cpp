/*
 * Passes the loop's event and key-name requests on to SDL, converting between its enums and plain
 * integers.
 */
#include "host/single_cabinet/loop/sdl/sdl_events.h"

#include <SDL.h>

#include <cstdio>

namespace loop {

bool sdl_event_queue::poll(SDL_Event& event) { return SDL_PollEvent(&event) == 1; }

void sdl_event_queue::push(const SDL_Event& event)
{
    // SDL_PushEvent takes a pointer to a non-const event, so the caller's const event is copied
    // first.
    SDL_Event copy = event;
    if (SDL_PushEvent(&copy) < 0)
        std::fprintf(stderr, "events: couldn't push an event: %s\n", SDL_GetError());
}

uint32_t sdl_event_queue::scancode_from_name(const std::string& name)
{
    return uint32_t(SDL_GetScancodeFromName(name.c_str()));
}

int32_t sdl_event_queue::key_from_scancode(uint32_t scancode)
{
    return int32_t(SDL_GetKeyFromScancode(SDL_Scancode(scancode)));
}

}  // namespace loop
