#include "core/board/corvin.h"

// The side work that the layer cache asks for on a widened screen: HUD
// placement, the default side fill, the blank band and the periodic
// continuation of patterns. The wide layer extension replaces this file;
// until then the side columns keep what the layer drew there, and no row is
// marked for edge extension.

void corvin::spread_hud(bitmap_rgb32&, int, layer_record*) {}

void corvin::extend_layer_sides(bitmap_rgb32&, int, uint32_t) {}

void corvin::blank_side_band(bitmap_rgb32&, int, uint32_t) {}

void corvin::curtain_sides(layer_record& record, int, uint32_t) { record.edge_rows.fill(0); }
