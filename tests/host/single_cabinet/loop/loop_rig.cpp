/*
 * Builds the key events tests push, wires the fakes into a main_loop and steps it, moving the fake
 * clock before each pass.
 */
#include "loop_rig.h"

#include "host/single_cabinet/loop/pacer.h"

namespace loop_test {

SDL_Event key_down(uint32_t scancode, uint16_t mod)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.mod = mod;
    return e;
}

// made_picture is declared before parts, so it is ready when parts picks the output. The maker may
// use the board and settings, but parts and loop don't exist yet.
loop_rig::loop_rig(loop::loop_switches switches, bool with_menu, const picture_maker& make)
    : made_picture(make ? make(*this) : nullptr),
      parts{clock, board, host, input, events, made_picture ? *made_picture : picture, sound, keyboard, settings,
            thread}
{
    auto s = std::make_unique<draining_stream>(clock, loop::board_frame_hz * loop::sound_bytes_per_frame);
    // Taken before the move, which leaves s empty; sound owns the stream.
    stream = s.get();
    sound.stream = std::move(s);
    parts.focus_keys = &focus_keys;
    if (with_menu) {
        menu = std::make_unique<menu_ui>(clock, text);
        menu->set_has_assets(true);
        parts.menu = menu.get();
        parts.open_pause_menu = [this] {
            ++menu_opens;
            menu->open(menu_page{"Paused", "", {}});
        };
    }
    picture.board = &board;
    parts.data_folder = ".";
    parts.game_name = "kv";
    parts.game_title = "Kartova";
    loop = std::make_unique<loop::main_loop>(parts, switches);
}

void loop_rig::run_passes(int passes, double pass_ms)
{
    for (int i = 0; i < passes; ++i) {
        clock.advance_ms(pass_ms);
        // A pass that returns false ends the run early, whatever count was asked for.
        if (!loop->pass())
            return;
    }
}

}  // namespace loop_test
