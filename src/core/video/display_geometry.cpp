#include "core/board/corvin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Display geometry: the internal scale, the widened aspect with its side
// columns, the screen buffers they size, the free camera, the fixed rules
// that move 3D objects into the sides of wide scenes, and the per-frame
// decision whether a frame uses the sides at all.

namespace {

constexpr int32_t columns = tile_renderer::screen_columns;
constexpr int32_t rows = tile_renderer::screen_rows;

// 64:9 gives round(1074.667) columns a side.
constexpr int32_t widest_side_columns = 1075;

// Scenes whose 3D may be moved into the side columns: 3, 7, 18, 20, 21,
// 22, 25 and 26 (bit n = scene n).
constexpr uint32_t wide_scene_bits = 0x6740088;
constexpr uint8_t last_wide_scene = 26;

// Objects ending left of this column, or starting right of the other, sit
// at a screen edge and follow it outward.
constexpr float left_edge_band = 216.0f;
constexpr float right_edge_band = 280.0f;

constexpr float two_pi = 6.2831855f;
// The pitch limit's sine and cosine, fixed so that a clamped camera moves
// the same on every machine.
constexpr float limit_sine = 0.99984765f;
constexpr float limit_cosine = 0.017455483f;

// Tile map 2, hashed to recognise a stage's backdrop.
constexpr uint32_t backdrop_first_word = 0x2000;
constexpr uint32_t backdrop_end_word = 0x3000;
constexpr uint32_t fnv_offset = 0x811C9DC5u;
constexpr uint32_t fnv_prime = 16777619u;
constexpr uint32_t hook_word_marker = 0x00FF0000u;

bool switch_set(const char* name) { return std::getenv(name) != nullptr; }

bool native_raster_forced()
{
    static const bool forced = switch_set("CV_NATIVE_RASTER");
    return forced;
}

bool log_wide()
{
    static const bool on = switch_set("CV_LOG_WIDE");
    return on;
}

struct sine_cosine {
    float s;
    float c;
};

sine_cosine yaw_terms(float yaw) { return {float(std::sin(double(yaw))), float(std::cos(double(yaw)))}; }

sine_cosine pitch_terms(float pitch)
{
    if (pitch >= corvin::pitch_limit)
        return {limit_sine, limit_cosine};
    if (pitch <= -corvin::pitch_limit)
        return {-limit_sine, limit_cosine};
    return {float(std::sin(double(pitch))), float(std::cos(double(pitch)))};
}

float clamp_pitch(float p) { return std::clamp(p, -corvin::pitch_limit, corvin::pitch_limit); }

}  // namespace

void corvin::set_scale(int32_t n)
{
    scale = std::clamp(n, 1, max_scale);
    scaled = scale > 1;
    hires_raster = scaled && !native_raster_forced();
    resize_frame_buffers();
}

void corvin::set_aspect(float a)
{
    // A NaN aspect compares false with both limits; it is taken as the
    // narrowest rather than fed to the rounding below.
    if (!(a >= narrowest_aspect)) {
        aspect = narrowest_aspect;
        side_columns = 0;
    } else if (a > widest_aspect) {
        aspect = widest_aspect;
        side_columns = widest_side_columns;
    } else {
        aspect = a;
        // The 4:3 picture is 384 rows tall on a 512-wide raster: at aspect a
        // the screen is 384 x a x 496 / 512 = 372 a columns wide.
        const double wide = 384.0 * double(a) * double(columns) / 512.0;
        side_columns = std::max(0, int32_t(std::lround((wide - columns) / 2.0)));
    }
    resize_frame_buffers();
}

void corvin::resize_frame_buffers()
{
    const int32_t width = scale * (columns + 2 * side_columns);
    const int32_t height = scale * rows;
    if (width != screen.width || height != screen.height)
        reset_gpu3d_checks();

    // Undo the previous widening of a full-width viewport before the new
    // side width widens it again.
    const float s = view.wide_columns;
    if (s > 0.0f && view.x_lo < 0.0f) {
        view.x_lo += s;
        view.x_hi -= s;
    }

    screen.resize(width, height, 0);
    wide_work.resize(columns + 2 * side_columns, rows, 0);
    background_changed = true;

    tiles.x_offset = 0;
    layer4_frame = -1;

    view.scaled_edges = hires_raster;
    view.scale = float(scale);
    view.wide_columns = float(side_columns);
    view.set_viewport(float(view.centre_x), float(view.centre_y), view.x_lo, view.x_hi, view.y_lo, view.y_hi);

    gpu_readback.width = screen.width;
    for (std::vector<uint32_t>& b : gpu_readback.buffers)
        std::vector<uint32_t>().swap(b);
}

void corvin::set_free_camera(bool on)
{
    free_camera = free_camera_t{};
    free_camera.on = on;
}

void corvin::reset_free_camera()
{
    const bool on = free_camera.on;
    free_camera = free_camera_t{};
    free_camera.on = on;
}

void corvin::set_free_camera_pose(const float* pose)
{
    for (int i = 0; i < 5; ++i) {
        if (!std::isfinite(pose[i]))
            return;
    }
    free_camera_t& fc = free_camera;
    fc.x = pose[0];
    fc.y = pose[1];
    fc.z = pose[2];
    fc.yaw = std::remainder(pose[3], two_pi);
    fc.pitch = clamp_pitch(pose[4]);

    const sine_cosine y = yaw_terms(fc.yaw);
    const sine_cosine p = pitch_terms(fc.pitch);
    fc.rotation = {y.c,        0.0f, -y.s,         //
                   -y.s * p.s, p.c,  -y.c * p.s,   //
                   y.s * p.c,  p.s,  y.c * p.c};
    for (int i = 0; i < 3; ++i) {
        const float* row = &fc.rotation[3 * i];
        fc.translation[i] = -(row[0] * fc.x + row[1] * fc.y + row[2] * fc.z);
    }
}

void corvin::move_free_camera(float forward, float sideways, float up, float turn, float tilt)
{
    const free_camera_t& fc = free_camera;
    const float yaw = std::remainder(fc.yaw + turn, two_pi);
    const float pitch = clamp_pitch(fc.pitch + tilt);
    const sine_cosine y = yaw_terms(yaw);
    const sine_cosine p = pitch_terms(pitch);
    // Forward goes along the view direction, sideways along rotation row 0,
    // up along world y. The new position is only kept when the whole pose
    // is finite.
    const float pose[5] = {fc.x + (forward * y.s * p.c + sideways * y.c), fc.y + (forward * p.s + up),
                           fc.z + (forward * y.c * p.c - sideways * y.s), yaw, pitch};
    set_free_camera_pose(pose);
}

bool corvin::wide_scene() const
{
    if (!video_profile || !video_profile->wide_allowed || side_columns <= 0 || !wide_frame)
        return false;
    const uint8_t s = scene_byte();
    return s <= last_wide_scene && ((wide_scene_bits >> s) & 1);
}

float corvin::wide_shift(float left, float right) const
{
    if (!wide_scene())
        return 0.0f;
    if (right < left_edge_band)
        return -float(side_columns);
    if (left > right_edge_band)
        return float(side_columns);
    return 0.0f;
}

float corvin::wide_viewport_shift(float x, float y, bool alternate) const
{
    if (!wide_scene())
        return 0.0f;
    const std::vector<game::view_shift>& table =
        alternate ? video_profile->viewport_shifts : video_profile->centre_shifts;
    for (const game::view_shift& e : table) {
        if (e.x == x && e.y == y)
            return float(e.factor * side_columns);
    }
    return 0.0f;
}

void corvin::shift_point_x(point_t& point, float dx) const
{
    point.screen_xf += dx * view.scale;
    point.screen_x = render3d::truncate_to_int(point.screen_xf);
}

uint32_t corvin::layer_edge_pixel(const bitmap_rgb32& picture, int32_t y, int32_t x) const
{
    const int32_t edge = x < side_columns ? side_columns : side_columns + columns - 1;
    return picture.pix(y, edge);
}

uint32_t corvin::backdrop_hash()
{
    uint32_t hash = fnv_offset;
    for (uint32_t i = backdrop_first_word; i < backdrop_end_word; ++i) {
        uint32_t w = tiles.tile_ram[i];
        if (gameplay.side_picture_word) {
            const uint32_t r = gameplay.side_picture_word(i);
            if (r & hook_word_marker)
                w = r & 0xFFFF;
        }
        hash = (hash ^ w) * fnv_prime;
    }
    return hash;
}

void corvin::decide_wide_frame()
{
    if (side_columns <= 0) {
        // No sides to fill: a picture chosen while there were some must not
        // outlive that, as the stored pictures it points into may be
        // replaced.
        side_picture = nullptr;
        return;
    }

    // The game's state word (0 when its profile names none).
    uint32_t state = 0;
    if (profile && profile->boot_flag_offset && *profile->boot_flag_offset <= work_ram_size - 4) {
        const uint8_t* p = &work_ram[*profile->boot_flag_offset];
        state = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    const named_picture* found = nullptr;
    if (!side_pictures.empty() && gameplay.side_picture_name) {
        if (const std::optional<std::string_view> name = gameplay.side_picture_name(backdrop_hash())) {
            for (const named_picture& p : side_pictures) {
                if (p.name == *name) {
                    found = &p;
                    break;
                }
            }
        }
    }

    if (gameplay.decide_wide)
        wide_decision = gameplay.decide_wide(state, wide_decision);

    bool wide = false;
    if (found && state == 0) {
        // The side picture fills the sides of a 4:3 frame.
        wide_decision = false;
    } else if (state == 0) {
        if (wide_decision) {
            wide = true;
        } else if (match_sky_art() >= 0) {
            // A recognised stage background can be continued into the
            // sides; from now on the frames stay wide.
            wide_decision = true;
            wide = true;
        }
    } else {
        wide = wide_decision;
    }

    if (log_wide() && wide != wide_frame)
        std::fprintf(stderr, "frame %llu: %s\n", static_cast<unsigned long long>(frame_count), wide ? "wide" : "4:3");
    wide_frame = wide;
    side_picture = wide ? nullptr : found;
}
