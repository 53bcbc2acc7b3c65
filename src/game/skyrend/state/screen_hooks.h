#pragma once

// Skyrend's answers about its tile layers: the title screen's patterned
// layers that can be drawn straight across a widened picture, and which
// layers the layer cache may reuse.

class corvin;

namespace game::skyrend {

// The layer_reuse hook: layers 4 and 5 are redrawn whenever their frame
// differs; the others follow the cache entry's flag.
int layer_reuse_rule(int layer, bool flag);

// The layer_spans_wide hook: true for layers 4 and 5 while the title
// screen's background fills tile-RAM rows 0x2000.. with one 16-word pattern
// of tiles 0x1C80-0x1DC1 repeated across each row, unscrolled.
bool title_layers_span_wide(const corvin& board, int layer);

}  // namespace game::skyrend
