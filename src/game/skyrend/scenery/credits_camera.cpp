/*
 * Recovers a camera from points the game has already transformed. interpolate_camera gathers pairs
 * of model point and written point per bank and frame, and refits after each new pair;
 * fit_credits_camera solves by least squares and returns a matrix only if it is close to a rigid
 * motion that explains all pairs. The bank's camera is therefore invalid until at least three
 * pairs fit, and a later pair can make it invalid again.
 */
#include "core/board/corvin.h"
#include "game/framework/bus.h"
#include "game/framework/data_fault.h"
#include "game/skyrend/scenery/interpolation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace game::skyrend {

namespace {

constexpr uint32_t credits_write_pc = 0x26D8;
constexpr uint32_t credits_caller = 0x3AFA0;
constexpr uint32_t min_list_word = 23;
// A point is three floats, 12 bytes, so its last 16-bit word lies 10 bytes after its start.
constexpr uint32_t point_back = 10;  // bytes from the written word back to the point

using vec3 = std::array<double, 3>;

double det3(const std::array<vec3, 3>& r)
{
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

double norm(const vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

std::optional<camera_matrix> fit_credits_camera(const std::vector<point_pair>& pairs)
{
    if (pairs.size() < 3)
        return std::nullopt;
    // The credits' points lie in planes of one model y: fit each output
    // coordinate as a * x + b * z + c.
    double sxx = 0, sxz = 0, szz = 0, sx = 0, sz = 0;
    vec3 sox{}, soz{}, so{};
    for (const point_pair& p : pairs) {
        const double x = p.model[0], z = p.model[2];
        sxx += x * x;
        sxz += x * z;
        szz += z * z;
        sx += x;
        sz += z;
        for (std::size_t o = 0; o < 3; ++o) {
            sox[o] += x * p.list[o];
            soz[o] += z * p.list[o];
            so[o] += p.list[o];
        }
    }
    const double n = double(pairs.size());
    // The matrix is the same for all three output coordinates; only the right-hand side changes.
    const std::array<vec3, 3> normal{{{sxx, sxz, sx}, {sxz, szz, sz}, {sx, sz, n}}};
    const double d = det3(normal);
    // The determinant vanishes when the points lie on one line in x and z. The negated test also
    // turns away NaN.
    if (!(std::fabs(d) >= 1e-6))
        return std::nullopt;
    vec3 a{}, b{}, c{};
    for (std::size_t o = 0; o < 3; ++o) {
        const vec3 rhs{sox[o], soz[o], so[o]};
        // Cramer's rule: each unknown is the determinant with its column replaced by rhs, over d.
        // The copy is restored from normal before the next column is replaced.
        std::array<vec3, 3> m = normal;
        for (std::size_t r = 0; r < 3; ++r)
            m[r][0] = rhs[r];
        a[o] = det3(m) / d;
        m = normal;
        for (std::size_t r = 0; r < 3; ++r)
            m[r][1] = rhs[r];
        b[o] = det3(m) / d;
        m = normal;
        for (std::size_t r = 0; r < 3; ++r)
            m[r][2] = rhs[r];
        c[o] = det3(m) / d;
    }
    const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // a and b are the images of the model's x and z axes, so they must have length 1 and be
    // perpendicular, within 0.01.
    if (!(std::fabs(norm(a) - 1.0) <= 0.01 && std::fabs(norm(b) - 1.0) <= 0.01 && std::fabs(ab) <= 0.01))
        return std::nullopt;
    // The fit can't see the y axis when all points share one y, so it is built as b cross a: x =
    // (1, 0, 0) and z = (0, 0, 1) give (0, 1, 0).
    const vec3 y{b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
    const double y0 = pairs.front().model[1];
    // c still contains the plane's height. With y = (0, 1, 0), y0 = 5 and c = (0, 7, 0), t is (0,
    // 2, 0).
    const vec3 t{c[0] - y[0] * y0, c[1] - y[1] * y0, c[2] - y[2] * y0};
    for (const point_pair& p : pairs) {
        vec3 predicted, diff;
        for (std::size_t o = 0; o < 3; ++o) {
            predicted[o] = a[o] * p.model[0] + y[o] * p.model[1] + b[o] * p.model[2] + t[o];
            diff[o] = predicted[o] - p.list[o];
        }
        // The allowed error is 5% of the point's distance but at least 0.05: a point 100 units
        // away may be off by 5.
        if (norm(diff) > 0.05 * std::max(1.0, norm(predicted)))
            return std::nullopt;
    }
    camera_matrix m;
    for (std::size_t o = 0; o < 3; ++o) {
        m[o] = float(a[o]);
        m[3 + o] = float(y[o]);
        m[6 + o] = float(b[o]);
        m[9 + o] = float(t[o]);
    }
    return m;
}

void interpolate_camera(corvin& board, gameplay_state& s, uint32_t list_word)
{
    if (board.cpu.PC() != credits_write_pc || !(list_word & 1) || game::stack_word(board) != credits_caller)
        return;
    const uint32_t cursor = board.cpu.m_regs[11];
    if (!in_lists(cursor) || list_word < min_list_word)
        game::fail("Skyrend interpolation: invalid credits matrix cursor %08x/%04x", cursor, list_word);
    const std::size_t bank = std::size_t(bank_of(cursor));
    credits_point_list& list = s.credits_points[bank];
    // Pairs from different frames must not mix, since the camera may have moved between them.
    if (list.frame != board.frame_count) {
        list.points.clear();
        list.frame = board.frame_count;
    }
    point_pair pair;
    const uint32_t model = board.cpu.m_regs[24] + 8;
    const uint32_t written = (cursor & 0xFF0000) + 2 * list_word - point_back;
    for (uint32_t k = 0; k < 3; ++k) {
        pair.model[k] = game::read_float(board, model + 4 * k);
        pair.list[k] = game::read_float(board, written + 4 * k);
    }
    list.points.push_back(pair);

    // capture_camera fills the same record, so the later of the two in a frame decides the bank's
    // camera.
    bank_camera_record& camera = s.bank_cameras[bank];
    camera.frame = board.frame_count;
    camera.valid = false;
    if (const std::optional<camera_matrix> m = fit_credits_camera(list.points)) {
        camera.matrix = *m;
        camera.valid = true;
    }
}

}  // namespace game::skyrend
