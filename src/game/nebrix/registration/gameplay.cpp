/*
 * Builds the table of callbacks through which the framework reaches this game's hooks. Each
 * callback binds the board, the run state or both, drops the arguments its hook has no use for and
 * passes the rest on. All hooks that need state work on one gameplay_state, so what one records
 * the others can see. The board is held by plain pointer and must outlive the table and any copy
 * of its callbacks.
 */
#include "game/nebrix/registration/gameplay.h"

#include "core/board/corvin.h"
#include "game/framework/data_fault.h"
#include "game/nebrix/hooks/gameplay_state.h"
#include "game/nebrix/hooks/extra_objects.h"
#include "game/nebrix/hooks/hooks.h"
#include "game/nebrix/hooks/side_fill.h"

namespace game::nbx {

game::gameplay_callbacks create_gameplay(corvin& board)
{
    game::gameplay_callbacks g;
    auto state = std::make_shared<gameplay_state>();
    g.state = state;

    // Each hook holds the board, and those that use the state a pointer to
    // it with a shared owner.
    corvin* b = &board;
    gameplay_state* s = state.get();
    // One fault log serves both object hooks; each holds a share of it, so it lives as long as
    // either callback.
    auto faults = std::make_shared<game::fault_log>();

    g.decide_wide = [b](uint32_t, bool) { return decide_wide_frame(*b); };
    g.fill_layer_sides = [b, s, owner = state](int layer, uint32_t* pixels, int width, int height, int side_columns) {
        return fill_layer3_sides(*b, *s, layer, pixels, width, height, side_columns);
    };
    g.layer_key = [s, owner = state](int layer) { return layer3_key(*s, layer); };
    g.layer_reuse = [b](int layer, bool) { return layer_reuse_rule(*b, layer); };
    // The state is reset in place, not replaced, so the pointers held by the other callbacks stay
    // valid.
    g.reset = [s, owner = state] { reset_run_state(*s); };
    g.frame_begin = [b, s, owner = state] { frame_begin_hook(*b, *s); };
    g.geometry_write = [b, s, owner = state](uint32_t, uint32_t value) { return patch_geometry_write(*b, *s, value); };
    g.geometry_read = [b, s, owner = state](uint32_t pc, uint32_t value) {
        return patch_geometry_read(*b, *s, pc, value);
    };
    g.object_effects_for = [b, s, owner = state, faults](uint32_t, uint32_t, uint32_t polygon, uint32_t,
                                                         const float*) {
        return effects_for_object(*b, *s, *faults, polygon);
    };
    g.extra_objects = [b, s, owner = state, faults](uint32_t& index) { return path_objects(*b, *s, *faults, index); };
    g.read_pc_range = read16_pc_window;
    g.read16 = [b, s, owner = state](uint32_t pc, uint32_t address, uint16_t value) {
        return patch_read16(*b, *s, pc, address, value);
    };
    g.read32_range = read32_window;
    g.read32 = [b, s, owner = state](uint32_t pc, uint32_t address, uint32_t value) {
        return patch_read32(*b, *s, pc, address, value);
    };
    return g;
}

}  // namespace game::nbx
