/*
 * Builds a repeatable picture out of seeded random layers and draw commands, has the composer draw
 * it, and compares the pixels read back with a CPU composition of the same parts. Two trials share
 * one composer and keep its textures in between, so the second, run after the parts change,
 * exercises the upload by identity and the partial upload of the 3D layer. A failing trial ends
 * the run with its reason. The admission step runs this test last, and its result decides whether
 * the composer is used.
 */
#include "host/media/composer/self_test.h"

#include "host/media/composer/compose_cpu.h"
#include "host/media/composer/picture_composer.h"
#include "host/media/renderer_choice/picture_differences.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace composer {

namespace {

constexpr int width = self_test_width;
constexpr int height = self_test_height;

// The top byte is transparency: 0 is opaque and 0xFF fully transparent. `alpha_mask` selects which
// of its bits may be random, so 0 makes every pixel opaque and 0x80000000 gives either 0 or 0x80.
void fill_random(std::vector<uint32_t>& pixels, std::mt19937& rng, uint32_t alpha_mask)
{
    for (uint32_t& p : pixels)
        p = (rng() & 0x00FFFFFFu) | (rng() & alpha_mask);
}

// The layer keeps a raw pointer into the picture's vector, so the vector must have its final size
// before this call and must not be reallocated afterwards.
void set_layer(synthetic_parts& s, int index, int w, int h, int64_t identity)
{
    layer_picture& l = s.parts.layers[std::size_t(index)];
    l.pixels = s.pictures[std::size_t(index)].data();
    l.width = w;
    l.height = h;
    l.stride = w;
    l.identity = identity;
}

// Transparent except for random opaque rectangles.
void rectangles(std::vector<uint32_t>& pixels, int w, int h, std::mt19937& rng)
{
    std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
    for (int i = 0; i < 12; ++i) {
        // The corner lies inside the picture and the far edges are cut to it, so a rectangle is
        // never empty: with w = 252 and x0 = 250, x1 becomes 252 and two columns are filled.
        // Uncut, it is 4 to 43 wide and 4 to 33 high.
        const int x0 = int(rng() % uint32_t(w)), y0 = int(rng() % uint32_t(h));
        const int x1 = std::min(w, x0 + 4 + int(rng() % 40)), y1 = std::min(h, y0 + 4 + int(rng() % 30));
        const uint32_t colour = rng() & 0x00FFFFFFu;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                pixels[std::size_t(y * w + x)] = colour;
    }
}

// The default clip spans the full picture width; a narrower one leaves the columns outside it to
// whatever was drawn before.
draw_command command(int layer, frect src, frect dst, int clip0 = 0, int clip1 = width)
{
    draw_command c;
    c.layer = layer;
    c.source = src;
    c.destination = dst;
    c.clip_x0 = clip0;
    c.clip_x1 = clip1;
    return c;
}

}  // namespace

synthetic_parts make_synthetic_parts(uint32_t seed)
{
    synthetic_parts s;
    s.seed = seed;
    // One generator feeds all layers and the sprite positions in sequence, so an added or removed
    // draw changes everything random that follows it.
    std::mt19937 rng(seed);
    // 0: a small background tile, enlarged 3 times and opaque.
    s.pictures[0].resize(84 * 48);
    fill_random(s.pictures[0], rng, 0);
    set_layer(s, 0, 84, 48, 1);
    // 2: larger than the picture, shown a third of its size (3:1).
    s.pictures[2].resize(std::size_t(3 * width) * 3 * height);
    fill_random(s.pictures[2], rng, 0);
    set_layer(s, 2, 3 * width, 3 * height, 2);
    // 3: about 80 % fully transparent, random transparency elsewhere.
    s.pictures[3].resize(std::size_t(width) * height);
    for (uint32_t& p : s.pictures[3])
        p = (rng() % 5 != 0) ? 0xFF000000u : (rng() & 0x00FFFFFFu) | ((rng() & 0xFFu) << 24);
    set_layer(s, 3, width, height, 3);
    // 5: picture-sized, transparent but for random rectangles.
    s.pictures[5].resize(std::size_t(width) * height);
    rectangles(s.pictures[5], width, height, rng);
    set_layer(s, 5, width, height, 5);
    // 7: the 3D, picture-sized, partly transparent.
    s.pictures[7].resize(std::size_t(width) * height);
    for (uint32_t& p : s.pictures[7])
        p = (rng() % 3 == 0) ? 0xFF000000u : (rng() & 0x00FFFFFFu);
    set_layer(s, 7, width, height, 7);
    // 9: a small sprite sheet for small commands, enlarged 2 times.
    s.pictures[9].resize(32 * 32);
    // The mask leaves one random transparency bit, so each sprite pixel is either opaque or
    // blended at 0x80.
    fill_random(s.pictures[9], rng, 0x80000000u);
    set_layer(s, 9, 32, 32, 9);

    std::vector<draw_command>& c = s.parts.commands;
    draw_command fill;
    // Layer -1 is a plain colour fill without a picture. The same object is reused for the second
    // fill below, which keeps this clip and replaces just the destination and the colour.
    fill.layer = -1;
    fill.destination = {0, 0, float(width), float(height)};
    fill.clip_x1 = width;
    fill.colour = 0x203040;
    c.push_back(fill);
    c.push_back(command(0, {0, 0, 84, 48}, {0, 0, float(width), float(height)}));
    // Clipped at both sides, so the enlarged tile of layer 0 stays visible at the left and right
    // edges.
    c.push_back(command(2, {0, 0, float(3 * width), float(3 * height)}, {0, 0, float(width), float(height)}, 20, 230));
    fill.destination = {100, 40, 60, 30};
    fill.colour = 0xC08010;
    c.push_back(fill);
    // Comes after the small fill and before layers 3 and 5, so the partly transparent 3D is
    // blended over one and under the others.
    c.push_back(command(7, {0, 0, float(width), float(height)}, {0, 0, float(width), float(height)}, 0, 180));
    c.push_back(command(3, {0, 0, float(width), float(height)}, {0, 0, float(width), float(height)}));
    c.push_back(command(5, {0, 0, float(width), float(height)}, {0, 0, float(width), float(height)}, 40, width));
    for (int i = 0; i < 20; ++i) {
        // The ranges keep each command inside its bounds: x is at most 235, so the 16 wide sprite
        // ends by 251, and sx is at most 23, so the 8 wide source ends by 31 on the 32 wide sheet.
        // Every second sprite is clipped to 10..200 and may be cut or vanish.
        const float x = float(rng() % (width - 16)), y = float(rng() % (height - 16));
        const float sx = float(rng() % 24), sy = float(rng() % 24);
        c.push_back(command(9, {sx, sy, 8, 8}, {x, y, 16, 16}, i % 2 ? 10 : 0, i % 2 ? 200 : width));
    }
    // The first trial has no earlier 3D picture to build on, so the whole layer counts as changed.
    s.parts.whole_3d_changed = true;
    // The layers stay valid when the result is moved, because a moved vector keeps its storage. A
    // copy would still point at the pixels of the object it was copied from.
    return s;
}

// Pixels are rewritten in place at unchanged sizes, which keeps the layers' pointers valid. Each
// rewritten layer also gets a new identity, without which the composer would go on drawing the old
// texture. Seeding with seed + 1 gives other random numbers than the first picture had.
void synthetic_parts::change()
{
    std::mt19937 rng(seed + 1);
    rectangles(pictures[5], self_test_width, self_test_height, rng);
    parts.layers[5].identity += 100;
    for (uint32_t& p : pictures[0])
        if (rng() % 4 == 0)
            p = rng() & 0x00FFFFFFu;
    parts.layers[0].identity += 100;
    // Two rectangles of the 3D change; only they are uploaded.
    parts.whole_3d_changed = false;
    // The 3D pixels outside these rectangles stay as they were in the first trial, so the composed
    // picture is right only if the kept texture still holds them. The far edges are exclusive, as
    // the loops show.
    parts.changed_3d = {{10, 10, 60, 40}, {150, 90, 230, 140}};
    for (const change_rect& r : parts.changed_3d)
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                pictures[7][std::size_t(y * self_test_width + x)] = rng() & 0x00FFFFFFu;
    parts.layers[7].identity += 100;
}

bool compare_trial(const std::vector<uint32_t>& gpu, const std::vector<uint32_t>& cpu, std::string& reason,
                   const std::function<void(const std::string&)>& log)
{
    // The shorter length bounds the comparison, so neither buffer is read past its end.
    const int count = int(std::min(gpu.size(), cpu.size()));
    const renderer_choice::picture_difference d =
        renderer_choice::count_picture_differences(gpu.data(), cpu.data(), count, false);
    const std::size_t differ = std::size_t(d.differ), beyond = std::size_t(d.beyond);
    // The limit itself still passes: 64 pixels beyond rounding are kept, 65 fail.
    if (beyond > self_test_beyond_allowed) {
        reason = std::to_string(beyond) + " of " + std::to_string(gpu.size()) +
                 " pixels differ from the CPU's by more than rounding";
        return false;
    }
    if (differ > 0 && log) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "pictures put together on the GPU: %zu of %zu pixels differ from the CPU's by rounding (%zu "
                      "by more than %d, up to %zu kept): kept\n",
                      differ, gpu.size(), beyond, renderer_choice::rounding_limit, self_test_beyond_allowed);
        log(line);
    }
    return true;
}

// The composer must have been initialised on its renderer before this call. `reason` is written
// only on failure.
bool compose_checked(picture_composer& composer, std::string& reason, const cpu_composition& cpu,
                     const std::function<void(const std::string&)>& log)
{
    // An empty function selects compose_cpu.
    const cpu_composition reference = cpu ? cpu : cpu_composition(compose_cpu);
    synthetic_parts s = make_synthetic_parts(0x5EED);
    // The synthetic identities are the same on every run, so textures left from an earlier one
    // could pass for current and skip their upload.
    composer.drop_textures();
    bool passed = true;
    for (int trial = 0; trial < 2 && passed; ++trial) {
        if (trial == 1)
            s.change();
        std::vector<uint32_t> gpu;
        if (!composer.compose_parts(s.parts, width, height, false)) {
            // SDL's error is read straight after the failing call, before another SDL call can
            // replace it.
            reason = std::string("couldn't put the picture together (") + SDL_GetError() + ")";
            passed = false;
        } else if (!composer.read_back(gpu)) {
            reason = std::string("couldn't read the picture back (") + SDL_GetError() + ")";
            passed = false;
        } else {
            passed = compare_trial(gpu, reference(s.parts, width, height), reason, log);
        }
    }
    // Reached after a failure too. Real layers may carry the same identity numbers as the
    // synthetic ones, and a texture kept from the test would then be taken for theirs.
    composer.drop_textures();
    return passed;
}

// The setting is checked before the renderer, because start_composer also passes `can_start` as
// false when CV_CPU_2D is set and the reason should name the setting. The self-test runs only when
// neither check objects, and writes its reason straight into the result.
admission admit_composer(bool cv_cpu_2d, bool can_start,
                         const std::function<bool(std::string& reason)>& self_test)
{
    admission a;
    if (cv_cpu_2d)
        a.reason = "CV_CPU_2D";
    else if (!can_start)
        a.reason = "this renderer can't";
    else
        a.on = self_test(a.reason);
    return a;
}

}  // namespace composer
