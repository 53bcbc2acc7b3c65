#pragma once

// A whole loop on fakes: the parts wired as the start-up wires them, with
// a stream draining at the board's sound rate and a 60 Hz vsynced display.

#include "host/single_cabinet/loop/main_loop.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/focus_keys.h"
#include "host/user_data/settings/app_settings.h"
#include "loop_fakes.h"

#include <functional>
#include <memory>

namespace loop_test {

struct null_text_input final : platform::text_input {
    void start() override { on = true; }
    void stop() override { on = false; }
    bool active() const override { return on; }
    bool on = false;
};

struct loop_rig {
    // Makes the picture output the loop draws on, from the rig's board and
    // settings; empty: the rig's `picture`.
    using picture_maker = std::function<std::unique_ptr<loop::picture_output>(loop_rig&)>;

    explicit loop_rig(loop::loop_switches switches = {}, bool with_menu = false, const picture_maker& make = {});

    // Runs passes with `pass_ms` of work each (the clock moves that far
    // before each pass; the pass's own end sleep moves it further).
    void run_passes(int passes, double pass_ms = 8.0);

    fake_clock clock;
    fake_board board;
    fake_input input{board};
    fake_events events;
    fake_picture picture;
    controls_test::fake_keyboard keyboard;
    platform::focus_keys focus_keys;
    scripted_host host;
    app_settings settings;
    loop::sound_output sound;
    draining_stream* stream = nullptr;
    null_text_input text;
    std::unique_ptr<menu_ui> menu;
    loop::game_thread thread;
    std::unique_ptr<loop::picture_output> made_picture;
    loop::loop_parts parts;
    std::unique_ptr<loop::main_loop> loop;
    int menu_opens = 0;
};

}  // namespace loop_test
