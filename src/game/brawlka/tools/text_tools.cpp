#include "game/brawlka/tools/text_tools.h"

#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/brawlka/text/text_layer.h"

#include <memory>

namespace game::bk {

namespace {

constexpr std::size_t panels_ram_size = 0x7601;

}  // namespace

bool load_picture(corvin& board, const std::optional<std::vector<uint32_t>>& pixels)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s && load_picture(*s, pixels);
}

void show_player_panels(corvin& board, bool on)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    if (s && on && ram_size(board) >= panels_ram_size)
        draw_player_panels(*s);
}

// A board running another game holds another game's state: the ranking
// text is read and written only on Brawlka's own.
std::string export_ranking_names(corvin& board)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s ? export_ranking_names(*s) : std::string();
}

void import_ranking_names(corvin& board, std::string_view text)
{
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        import_ranking_names(*s, text);
}

}  // namespace game::bk
