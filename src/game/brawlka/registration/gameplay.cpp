/*
 * Builds one board's game state and fills the hook table through which the board calls the game.
 * The hooks pass that state on to the frame, text and video functions, while the links inside the
 * state let the builder reach the text layer and picture effects. The state refers to the board
 * without owning it, so the board must outlive the hooks' use.
 */
#include "game/brawlka/registration/gameplay.h"

#include "game/brawlka/frame/frame_hooks.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/brawlka/state/screen_hooks.h"
#include "game/brawlka/text/text_layer.h"
#include "game/brawlka/video/head_fit.h"
#include "game/brawlka/video/object_adjustments.h"
#include "game/brawlka/video/video_config.h"

#include <memory>

namespace game::bk {

game::gameplay_callbacks create_gameplay(corvin& board)
{
    game::gameplay_callbacks g;
    auto state = std::make_shared<gameplay_state>(board);
    g.state = state;
    g.supported_cheats = 0;

    // Each hook that uses the state holds it with a shared owner.
    gameplay_state* s = state.get();

    // The builder reaches the text layer and the picture effects through its
    // links; they live in the state, so they hold it plainly.
    builder_links& l = s->links;
    // A shared owner captured in these links would make the state own itself, and it would never
    // be freed.
    l.logo_present = [s] { return logo_present(s->board); };
    l.update_picture = [s] { update_picture(*s); };
    l.draw_player_panels = [s] { draw_player_panels(*s); };
    l.draw_name_plates = [s] { draw_name_plates(*s); };
    l.update_ranking_names = [s] { update_ranking_names(*s); };
    l.lean_by_move = [s] { lean_by_move(*s); };
    l.reset_player_views = [s] { reset_player_views(*s); };
    l.player_of_polygon = [s](uint32_t polygon) { return owner_of_polygon(*s, polygon); };
    l.forget_looks = [s](uint32_t record) { forget_looks(*s, record); };
    l.keep_outgoing_looks = [s](int player, uint32_t record) { keep_outgoing_looks(*s, player, record); };

    // The call goes through s; owner is there only to keep the state alive as long as the hook
    // exists.
    g.frame_begin = [s, owner = state] { begin_frame_players(*s); };
    g.frame_end = [s, owner = state] { end_of_frame(*s); };
    g.reset = [s, owner = state] { reset_builder(*s); };
    // Bit 16 keeps a replacement word of 0 apart from no replacement: the first is answered as
    // 0x10000, the second as 0.
    g.side_picture_word = [s, owner = state](uint32_t index) { return side_word_answer(masked_hash_word(*s, index)); };
    g.side_picture_hashes = [](std::string_view name) { return screen_hashes(name); };
    g.side_picture_name = [](uint32_t hash) { return screen_name_for_hash(hash); };
    g.decide_wide = [](uint32_t state_word, bool previous) { return decide_wide_frame(state_word, previous); };
    configure_video(board, state, g);
    return g;
}

}  // namespace game::bk
