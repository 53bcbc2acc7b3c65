#include "game/brawlka/registration/gameplay.h"

#include "game/brawlka/frame/frame_hooks.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/brawlka/state/screen_hooks.h"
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
    g.frame_begin = [s, owner = state] { begin_frame_players(*s); };
    g.frame_end = [s, owner = state] { end_of_frame(*s); };
    g.reset = [s, owner = state] { reset_builder(*s); };
    g.side_picture_word = [s, owner = state](uint32_t index) { return side_word_answer(masked_hash_word(*s, index)); };
    g.side_picture_hashes = [](std::string_view name) { return screen_hashes(name); };
    g.side_picture_name = [](uint32_t hash) { return screen_name_for_hash(hash); };
    g.decide_wide = [](uint32_t state_word, bool previous) { return decide_wide_frame(state_word, previous); };
    configure_video(board, state, g);
    return g;
}

}  // namespace game::bk
