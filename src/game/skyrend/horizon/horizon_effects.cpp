/*
 * Chooses a vertex adjustment for one object on a widened picture. horizon_effects matches the
 * object's words and polygon pointer against known sets, then returns a callback that scales x or
 * moves a ground square's edges; other objects get default effects. The callbacks hold their
 * factor or edges by value, so they don't depend on the call's locals. The new edges come from the
 * eye position that eye_of derives from the board's view.
 */
#include "game/skyrend/horizon/horizon_effects.h"

#include "core/board/corvin.h"
#include "game/framework/data_fault.h"
#include "game/framework/object_pose.h"

#include <algorithm>
#include <cmath>

namespace game::skyrend {

namespace {

constexpr float half_width = 248.0f;  // half the game's 496 columns
constexpr float half_height = 192.0f;

// The edges must equal the vertices' floats exactly, because extend_ground_vertex compares them
// with ==.
struct ground_square {
    uint32_t texture, polygon, size;
    float x0, x1, z0, z1, height;
};

constexpr uint32_t horizon_texture = 0x5B471, horizon_polygon = 0xA7, horizon_size = 10;
constexpr ground_square grounds[3] = {
    {0x46A75, 0xC6E0F, 8, -5120.0f, 12800.0f, -3072.0f, 23040.0f, -2.0f},
    {0x46A68, 0xC6D4D, 5, -12800.0f, 5120.0f, -2560.0f, 20480.0f, -2.0f},
    {0x46AAB, 0xC7CA2, 20, -8192.0f, 10240.0f, -8192.0f, 10240.0f, 0.0f},
};

// The eye in object space, -R^-1 t, in double precision.
bool eye_of(const std::array<float, 12>& m, double p[3])
{
    game::rows3d inv;
    if (!game::invert_rotation(m, inv, 1e-6))
        return false;
    for (std::size_t i = 0; i < 3; ++i)
        p[i] = -(inv[i][0] * m[9] + inv[i][1] * m[10] + inv[i][2] * m[11]);
    return true;
}

}  // namespace

void extend_ground_vertex(const ground_edges& e, float& x, float&, float& z)
{
    // The two axes are tested separately, so a corner vertex moves in both x and z, and one on a
    // single edge moves in one.
    if (x == e.x0)
        x = e.new_x0;
    else if (x == e.x1)
        x = e.new_x1;
    if (z == e.z0)
        z = e.new_z0;
    else if (z == e.z1)
        z = e.new_z1;
}

void scale_horizon_x(float factor, float& x, float&, float&) { x *= factor; }

game::object_effects horizon_effects(corvin& board, fault_log& faults, uint32_t texture, uint32_t polygon,
                                     uint32_t size, const float* polygon_data)
{
    game::object_effects effects;
    if (!board.wide_frame || board.side_columns <= 0)
        return effects;
    const float* rom = reinterpret_cast<const float*>(board.roms.polygons.data());
    const float* ram = reinterpret_cast<const float*>(board.polygon_ram.data());
    const float h = half_width + float(board.side_columns);

    if (texture == horizon_texture && polygon == horizon_polygon && size == horizon_size && polygon_data == ram) {
        // Half the picture's diagonal over the original half width, so the horizon reaches the
        // corners at any roll. With 52 side columns h is 300 and the factor about 356.2 / 248 =
        // 1.44.
        const float factor = float(std::hypot(double(h), double(half_height)) / double(half_width));
        effects.adjust_vertex = [factor](float& x, float& y, float& z) { scale_horizon_x(factor, x, y, z); };
        return effects;
    }
    const ground_square* g = nullptr;
    for (const ground_square& square : grounds)
        if (texture == square.texture && polygon == square.polygon && size == square.size)
            g = &square;
    if (!g || polygon_data != rom)
        return effects;

    try {
        double p[3];
        if (!eye_of(board.view.matrix, p))
            game::fail("Skyrend horizon: invalid ground camera rotation");
        const double projection = std::max(std::fabs(double(board.view.proj_x)), std::fabs(double(board.view.proj_y)));
        const double l = std::hypot(projection, std::hypot(double(h), double(half_height)));
        // The reach grows with the eye's height above the ground and is zero at ground level.
        const double j = std::fabs(p[1] - double(g->height)) * 8.0 * double(board.scale) * l;
        if (!std::isfinite(p[0]) || !std::isfinite(p[2]) || !std::isfinite(j))
            game::fail("Skyrend horizon: non-finite ground camera or projection");
        // min and max let the square grow but never shrink. For the first square, an eye at x = 0
        // with j = 10000 moves x0 from -5120 to -10000 and keeps x1 at 12800.
        const ground_edges e{g->x0, std::min(float(p[0] - j), g->x0), g->x1, std::max(float(p[0] + j), g->x1),
                             g->z0, std::min(float(p[2] - j), g->z0), g->z1, std::max(float(p[2] + j), g->z1)};
        effects.adjust_vertex = [e](float& x, float& y, float& z) { extend_ground_vertex(e, x, y, z); };
    } catch (const data_fault& f) {
        faults.note(f, "the ground keeps its edges for this object");
    }
    return effects;
}

}  // namespace game::skyrend
