// Shared by the kernels: item numbering of the 64 x 1 kernels, polygon
// fields, and the division the span edges need.

const uint items_per_row = 4194240u;  // 65,535 groups of 64

uint item_number() { return gl_GlobalInvocationID.x + items_per_row * gl_GlobalInvocationID.y; }

// Polygon fields: 18 words a polygon.
const uint poly_words = 18u;
const uint f_clip_x0 = 8u, f_clip_x1 = 9u, f_first_row = 12u, f_rows = 13u, f_span_base = 14u;
const uint f_colour = 15u, f_flags = 16u, f_group = 17u;

const uint flag_shadow = 1u, flag_alternate = 2u, flag_shadow_depth = 4u, flag_own_group = 8u;
const uint flag_gpu_rows = 16u, flag_no_depth = 32u;
const uint no_shade = 0xFFFFFFFFu;
