#pragma once

// The text-layer operations tools and tests call on a board running
// Brawlka: the replacement title picture, the player panels and the
// ranking names as text. On a board running another game they answer their
// neutral result (false, empty text) and touch nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class corvin;

namespace game::bk {

// 3,584 pixels (56 x 64, 0xRRGGBB) of at most 15 colours, or none to take
// the picture down.
bool load_picture(corvin& board, const std::optional<std::vector<uint32_t>>& pixels);
void show_player_panels(corvin& board, bool on);
std::string export_ranking_names(corvin& board);
void import_ranking_names(corvin& board, std::string_view text);

}  // namespace game::bk
