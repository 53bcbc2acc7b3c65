// Quick restart of a solo race: the whole board and a copy of the game's
// state are kept from the first countdown frame to the end of the race and
// put back on request, any number of times.

#include "host/games/kartova_host/racing_host.h"

#include "core/board/corvin.h"
#include "core/persist/snapshot.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "game/kartova/memory/game_memory.h"

namespace game::kv {

namespace {

constexpr uint8_t scene_countdown = 19;

bool countdown_or_race(uint8_t scene) { return scene >= scene_grid && scene <= scene_race; }

}  // namespace

void host::keep_race_snapshot()
{
    if (!context || context->link_role != 0 || !countdown_or_race(board().scene_byte())) {
        drop_race_snapshot();
        return;
    }
    const uint8_t scene = board().scene_byte();
    if (scene == scene_countdown || scene == scene_race || race_snapshot)
        return;

    // The first frame of the grid: the countdown as it starts.
    const std::shared_ptr<gameplay_state> live = state_of(board());
    if (!live)
        return;
    auto taken = std::make_unique<corvin::state>();
    if (!board().save_state(*taken))
        return;  // a linked board or an advanced I/O board keeps no snapshot
    race_snapshot = std::move(taken);
    if (state_copy)
        *state_copy = *live;
    else
        state_copy = std::make_unique<gameplay_state>(*live);
}

bool host::quick_restart()
{
    if (!context || context->link_role != 0 || !race_snapshot || !state_copy ||
        !countdown_or_race(board().scene_byte()))
        return false;
    const std::shared_ptr<gameplay_state> live = state_of(board());
    if (!live || !board().load_state(*race_snapshot))
        return false;

    // The restarted race runs with the picture options chosen now.
    const uint8_t draw_distance = live->extended_draw_distance, detail = live->arcade_lod,
                  paint = live->rival_paint, colour = live->standalone_colour;
    *live = *state_copy;
    live->extended_draw_distance = draw_distance;
    live->arcade_lod = detail;
    live->rival_paint = paint;
    live->standalone_colour = colour;

    wheel = digital_wheel_state{};
    view_pulse = view_button_pulse{};
    board().look_back = 0;
    // The race left behind never ended: it is no result for a cup and no
    // reason to settle the rivals' opinions.
    previous_scene = board().scene_byte();
    vexaro_race_running = false;

    if (context->after_state_restore)
        context->after_state_restore();
    board().clear_logic_frames();
    return true;
}

}  // namespace game::kv
