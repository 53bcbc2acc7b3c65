/*
 * Builds the table of callbacks through which the board runs the game's additions, and changes the
 * chosen extra car later on. The callbacks are thin lambdas that forward to functions elsewhere,
 * and they work together through one gameplay state per board, a fault log and a paint mapping,
 * each held by shared pointers. The board itself is held as a plain pointer, so it has to outlive
 * the callbacks.
 */
#include "game/kartova/registration/gameplay.h"

#include "core/board/corvin.h"
#include "game/kartova/cars/car_objects.h"
#include "game/kartova/cars/rival_paint.h"
#include "game/kartova/hooks/end_of_frame.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "game/kartova/hooks/live_monitor.h"
#include "game/kartova/hooks/read_hooks.h"
#include "game/kartova/hooks/screen_hooks.h"
#include "game/kartova/scenery/draw_distance.h"

namespace game::kv {

void select_extra_car(corvin& board, int32_t number)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    if (!s)
        return;
    s->extra_car_count = int32_t(extra_car_names(board.roms.maincpu).size());
    // A number outside 1 to the count becomes 0; with 5 extra cars, 5 is kept while 6 and -1 both
    // give 0.
    s->chosen_car = number >= 1 && number <= s->extra_car_count ? number : 0;
}

game::gameplay_callbacks create_gameplay(corvin& board)
{
    game::gameplay_callbacks g;
    auto state = std::make_shared<gameplay_state>();
    g.state = state;
    state->extra_car_count = int32_t(extra_car_names(board.roms.maincpu).size());
    state->extra_car_record_size = extra_car_record_size(board.roms.maincpu);

    // Each hook holds the board, and those that use the state a pointer to
    // it with a shared owner.
    corvin* b = &board;
    // The lambdas work through this plain pointer, and the `owner` copy beside it keeps the state
    // alive as long as the callback exists.
    gameplay_state* s = state.get();

    g.layer_reuse = [](int, bool) { return reuse_layer_whole_key(); };
    g.reset = [b, s, owner = state] { reset_race_state(*b, *s); };
    // The study lives inside the callable and is carried from one frame to the next, which is why
    // this lambda has to be mutable.
    g.frame_end = [b, s, owner = state, study = canary_study{}]() mutable { end_of_frame(*b, *s, study); };

    g.marks_reference_record = [b](uint32_t tag) { return is_player_reference_record(*b, tag); };
    g.remap_unlisted_object = [b](uint32_t tag, uint32_t& texture, uint32_t& polygon, uint32_t& size) {
        rear_view_remap(*b, tag, texture, polygon, size);
    };
    g.geometry_read = [s, owner = state](uint32_t pc, uint32_t value) { return patch_geometry_read(*s, pc, value); };
    g.read32_range = patched_read32_range;
    g.read32 = [b, s, owner = state](uint32_t pc, uint32_t address, uint32_t value) {
        return patch_read32(*b, *s, pc, address, value);
    };
    g.tracked_objects = [b](uint32_t tag) { return tracked_cars(*b, tag); };

    g.decide_wide = [b](uint32_t state_word, bool was_wide) { return decide_wide_frame(*b, state_word, was_wide); };
    g.keep_narrow_sides = [b] { return keep_side_columns(*b); };
    g.fill_layer_sides = [b](int layer, uint32_t* pixels, int width, int height, int side_columns) {
        return fill_title_layer_sides(*b, layer, pixels, width, height, side_columns);
    };

    // The hooks that add to what the game draws share one log, which names
    // each kind of fault in the game's data once.
    auto faults = std::make_shared<fault_log>();
    // One mapping serves both the remap and the effects callback below, so what one of them
    // records there is seen by the other.
    auto mapping = std::make_shared<rival_paint_mapping>();
    rival_paint_mapping* m = mapping.get();

    g.mirror_source = [b, s, owner = state, faults](corvin* source) {
        mirror_master_race(*b, *s, source, *faults);
    };
    // Both ends name the same instruction.
    g.read_pc_range = {mirror_read_pc, mirror_read_pc};
    g.read16 = [b, s, owner = state](uint32_t pc, uint32_t address, uint16_t value) {
        return mirror_car_read16(*b, *s, pc, address, value);
    };
    g.watch_address = scenery_count_address;
    // This callback notes the frame's cells in the state, and `extra_objects` below adds nothing
    // until that has succeeded.
    g.watched_write = [b, s, owner = state, faults](uint16_t mask) { note_scenery_cells(*b, *s, mask, *faults); };
    g.extra_objects = [b, s, owner = state, faults](uint32_t& index) {
        return draw_distance_objects(*b, *s, index, *faults);
    };
    g.remap_object = [b, s, owner = state, m, mapping, faults](uint32_t tag, uint32_t& texture, uint32_t& polygon,
                                                               uint32_t& size) {
        rival_paint_remap(*b, *s, *m, *faults, tag, texture, polygon, size);
    };
    // The switches are read from the environment once, when the callbacks are created. The memory
    // sits behind a shared pointer, so it lasts from call to call and copies of the callback share
    // it.
    g.object_effects_for = [b, s, owner = state, m, mapping, faults,
                            memory = std::make_shared<car_object_memory>(
                                car_object_memory{car_object_switches_from_environment(), {}, {}, {}})](
                               uint32_t tag, uint32_t, uint32_t polygon, uint32_t size, const float* data) {
        return car_object_effects(*b, *s, *m, *memory, *faults, tag, polygon, size, data);
    };
    return g;
}

}  // namespace game::kv
