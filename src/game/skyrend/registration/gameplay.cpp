#include "game/skyrend/registration/gameplay.h"

#include "core/board/corvin.h"
#include "game/framework/data_fault.h"
#include "game/skyrend/horizon/horizon_effects.h"
#include "game/skyrend/scenery/interpolation.h"
#include "game/skyrend/state/gameplay_state.h"
#include "game/skyrend/state/read_hooks.h"
#include "game/skyrend/state/screen_hooks.h"

#include <memory>

namespace game::skyrend {

game::gameplay_callbacks create_gameplay(corvin& board)
{
    game::gameplay_callbacks g;
    auto state = std::make_shared<gameplay_state>();
    g.supported_cheats = supported_cheats;
    g.state = state;

    // Each hook holds the board, and those that use the state a pointer to
    // it with a shared owner.
    corvin* b = &board;
    gameplay_state* s = state.get();
    // The hooks that check the game's data share one log, which names each
    // kind of fault once; the hook then leaves that frame's work undone.
    auto faults = std::make_shared<fault_log>();

    g.reset = [s, owner = state] { reset_run_state(*s); };
    g.geometry_read = [s, owner = state](uint32_t pc, uint32_t value) { return patch_geometry_read(*s, pc, value); };
    g.read_pc_range = {cheat_pc_low, cheat_pc_high};
    g.read16 = [b, s, owner = state, faults](uint32_t pc, uint32_t address, uint16_t value) {
        return missile_magazine_read16(*b, *s, *faults, pc, address, value);
    };
    g.extra_objects = [b, s, owner = state, faults](uint32_t& list_word) {
        return interpolation_objects(*b, *s, *faults, list_word);
    };
    g.bank_camera = [b, s, owner = state](int bank) { return recent_bank_camera(*b, *s, bank); };
    g.object_effects_for = [b, faults](uint32_t, uint32_t texture, uint32_t polygon, uint32_t size,
                                       const float* data) {
        return horizon_effects(*b, *faults, texture, polygon, size, data);
    };
    g.layer_spans_wide = [b](int layer) { return title_layers_span_wide(*b, layer); };
    g.layer_reuse = [](int layer, bool flag) { return layer_reuse_rule(layer, flag); };
    return g;
}

}  // namespace game::skyrend
