/*
 * Repeats the game's objects around the camera so that a widened view finds them beyond the 4:3
 * edges. placed_objects recognises a display-list write by program counter and list index and
 * passes the object block to serve_block, which captures the object or, at the briefing's view
 * block, stores the view matrix and places the briefing's tables. Both routes end in place_object,
 * which adds the visible copies to capture_store. They wait there until a view word is known, and
 * are then returned with the view undone and the caller's index redirected to that word.
 */
#include "game/nebrix/hooks/placement.h"

#include "core/board/corvin.h"
#include "game/framework/object_pose.h"
#include "game/nebrix/hooks/capture.h"
#include "game/nebrix/hooks/extra_objects.h"
#include "game/nebrix/hooks/memory.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace game::nbx {

namespace {

constexpr uint32_t behaviour_lattice = 0xDB88C;
constexpr uint32_t behaviour_object_list = 0xDBEDC;
constexpr uint32_t behaviour_small_ship = 0xDB200;
constexpr uint32_t behaviour_large_ship = 0xDB502;
constexpr uint32_t behaviour_listed = 0xDD612;
constexpr uint32_t briefing_polygon = 0x1F46A4;

// The briefing's tables in the program: the listed objects' entries, the
// first table (38 entries of 28 bytes) and the second (5 entries of 20).
constexpr uint32_t list_count = 0xDF2EE, list_entries = 0xDF2F8;
constexpr uint32_t first_table = 0xDF38A, second_table = 0xDF7B2;
constexpr uint32_t first_entries = 38, second_entries = 5;
// The listed objects' entries end where the first table begins.
constexpr uint32_t list_capacity = (first_table - list_entries) / 20;

// The places where the game writes an object into the display list. At the
// first group the site's object block follows; the last has no block.
constexpr uint32_t sites_with_block[] = {0xC18C1, 0xC191B, 0xC1995, 0xC1A12, 0xC1AE6};
constexpr uint32_t site_without_block = 0xC1A63;
constexpr uint32_t blocks_of_site[] = {0xC19B4, 0xC1A88};

// How a captured object repeats around the camera.
struct lattice {
    double period_x, period_z;
    // Copies repeat along x in every case; this says whether they repeat along z too.
    bool along_z;
    // Copies at this distance from the camera or beyond are dropped, and they fade over the last
    // quarter before it.
    double radius;
    double layer;  // vertical step of the second layer; 0 = none
};

lattice lattice_of(corvin& board, const gameplay_state& s, bool lattice_object)
{
    const uint32_t r25 = reg(board, 25);
    // Periods of 2^15 and 2^16 and a layer step of 2^13 match the 15-, 16- and 13-bit wraps
    // place_second_table uses for table entries, so a wrapped offset lands on the same lattice.
    if (lattice_object)
        return {32768.0, 65536.0, peek8(board, r25 + 0x7009) < 4, 65536.0, 8192.0};
    const bool along_z = s.capture_scene || (peek16(board, r25 + 0x77C4) & 0x8001) != 0;
    return {131072.0, 131072.0, along_z, 262144.0, 0.0};
}

game::matrix12 with_translation(const std::array<float, 9>& r, std::array<float, 3> t)
{
    return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], t[0], t[1], t[2]};
}

// Multiplies v as a row vector, so each group of three in r is the image of one axis. place_object
// relies on this when it takes row lengths as scales.
std::array<float, 3> apply(const std::array<float, 9>& r, std::array<double, 3> v)
{
    const float x = float(v[0]), y = float(v[1]), z = float(v[2]);
    return {x * r[0] + y * r[3] + z * r[6], x * r[1] + y * r[4] + z * r[7], x * r[2] + y * r[5] + z * r[8]};
}

// Copies on one axis: every k with -radius <= at + k period <= radius.
std::pair<int64_t, int64_t> copies(double at, double period, bool repeats, double radius)
{
    if (!repeats)
        return {0, 0};
    // With at = 10000, period 32768 and radius 65536, the bounds are ceil(-2.31) = -2 and
    // floor(1.69) = 1, four copies. A start far outside the radius is brought back near the camera
    // by the same formula.
    return {int64_t(std::ceil((-radius - at) / period)), int64_t(std::floor((radius - at) / period))};
}

std::array<double, 3> offset_of(const captured_object& o, const camera_view& c)
{
    std::array<double, 3> p{};
    for (std::size_t k = 0; k < 3; ++k)
        p[k] = double(int32_t(o.position[k])) - double(c.position[k]);
    return p;
}

std::array<float, 9> times(std::array<float, 9> r, float k)
{
    for (float& v : r)
        v *= k;
    return r;
}

// An offset that wraps: the low `bits` of the difference, sign-extended.
double wrapped_difference(uint32_t value, int32_t camera, int bits)
{
    // Subtracting unsigned and shifting the unwanted bits out gives the shortest way round: with
    // 15 bits, value 0x7FF0 and camera 0x10 differ by 0x7FE0, which becomes -32. Results run from
    // -16384 to 16383 there.
    const uint32_t d = (value - uint32_t(camera)) << (32 - bits);
    return double(int32_t(d) >> (32 - bits));
}

// The live object a briefing entry's slot key names, when it still runs the
// entry's behaviour.
uint32_t live_object(corvin& board, const gameplay_state& s, uint32_t entry)
{
    auto found = s.slot_keys.find(entry);
    if (found == s.slot_keys.end() || found->second == 0)
        return 0;
    // The key may outlast the object it named, so the behaviour word at +0x24 must still equal the
    // entry's first word. A 0 tells the caller to use the entry's own data.
    return peek32(board, found->second + 0x24) == peek32(board, entry) ? found->second : 0;
}

void place_listed(corvin& board, gameplay_state& s, const camera_view& camera, int side_columns)
{
    const uint32_t base = s.capture_base;
    if (base != 0 && peek32(board, base + 0x24) == behaviour_object_list) {
        // The count comes from game memory, so it is capped at the table's room: (0xDF38A -
        // 0xDF2F8) / 20 = 7 entries.
        const uint32_t count = std::min<uint32_t>(peek16(board, base + 0x32), list_capacity);
        for (uint32_t i = 0; i < count; ++i) {
            // The list holds only the low halves of RAM addresses: 0x8120 stands for 0x408120.
            const uint32_t object = peek16(board, base + 0x36 + 2 * i) | 0x400000u;
            // Objects already captured are placed by serve_block's own loop; placing them here too
            // would draw them twice.
            if (s.capture_store.addresses.count(object))
                continue;
            captured_object o;
            o.position = {peek32(board, object + 12), peek32(board, object + 16), peek32(board, object + 20)};
            o.rotation = scaled(2.48f);
            o.models = default_models(board, s.patches_off, peek8(board, object + 0x3B));
            o.lattice_object = peek32(board, object + 0x24) == behaviour_lattice;
            place_object(board, s, camera, o, offset_of(o, camera), side_columns);
        }
        return;
    }
    const uint32_t count = std::min<uint32_t>(peek16(board, list_count), list_capacity);
    const uint32_t lift = peek32(board, reg(board, 25) + 0x773A);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = list_entries + 20 * i;
        captured_object o;
        // The lift is added unsigned and offset_of reads the sum as signed, so a negative lift
        // lowers the entry as expected.
        o.position = {peek32(board, e), peek32(board, e + 4) + lift, peek32(board, e + 8)};
        o.rotation = scaled(2.48f);
        o.models = default_models(board, s.patches_off, 0);
        place_object(board, s, camera, o, offset_of(o, camera), side_columns);
    }
}

void place_first_table(corvin& board, gameplay_state& s, const camera_view& camera, int side_columns)
{
    for (uint32_t n = 0; n < first_entries; ++n) {
        const uint32_t e = first_table + 28 * n;
        const uint32_t behaviour = peek32(board, e);
        captured_object o;
        // A live object supplies its current pose and models. Without one, the entry gives
        // position, scale and behaviour, and the behaviour picks between the two models.
        if (const uint32_t live = live_object(board, s, e)) {
            if (s.capture_store.addresses.count(live))
                continue;
            o = posed_object(board, live);
            o.rotation = times(o.rotation, 2.48f);
        } else {
            o.position = {peek32(board, e + 8), peek32(board, e + 0xC), peek32(board, e + 0x10)};
            o.rotation = scaled(2.48f * peek_float(board, e + 0x14));
            o.models = {behaviour == behaviour_small_ship ? plain_object(0x51961 + 1, peek32(board, 0x23BA7A))
                                                          : plain_object(0x51961, peek32(board, 0x23BA76))};
        }
        o.lattice_object = behaviour == behaviour_lattice;
        place_object(board, s, camera, o, offset_of(o, camera), side_columns);
    }
}

void place_second_table(corvin& board, gameplay_state& s, const camera_view& camera, int side_columns)
{
    const bool near_side = peek8(board, reg(board, 25) + 0x7009) <= 3;
    for (uint32_t n = 0; n < second_entries; ++n) {
        const uint32_t e = second_table + 20 * n;
        const uint32_t behaviour = peek32(board, e);
        captured_object o;
        std::array<double, 3> offset{};
        if (const uint32_t live = live_object(board, s, e)) {
            // A live object named by a lattice entry is marked, and a later entry of another
            // behaviour naming the same object is skipped. The entries' order matters, since the
            // mark works only on those that follow.
            if (behaviour == behaviour_lattice)
                s.seen_objects.insert(live);
            else if (s.seen_objects.count(live))
                continue;
            if (s.capture_store.addresses.count(live))
                continue;
            // Position (+0x32, +0x30) as 16-bit offsets around the camera,
            // height (+0x14) and angle (+0x1C).
            offset = {wrapped_difference(peek16(board, live + 0x32), camera.position[0], 16),
                      double(int32_t(peek32(board, live + 0x14))) - double(camera.position[1]),
                      wrapped_difference(peek16(board, live + 0x30), camera.position[2], 16)};
            o.rotation = turned_z(2.48f, peek16(board, live + 0x1C));
            o.models = {plain_object(peek32(board, live + 6), peek32(board, peek32(board, live + 2)))};
        } else {
            const uint32_t x = peek32(board, e + 8), y = peek32(board, e + 0xC), z = peek32(board, e + 0x10);
            // Table positions are reduced to the nearest lattice instance before place_object
            // spreads the copies, which keeps the height offset within half of the 8192 step.
            offset = {wrapped_difference(x, camera.position[0], 15), wrapped_difference(y, camera.position[1], 13),
                      near_side ? wrapped_difference(x & 0xFFFF, camera.position[2], 16)
                                : double(int32_t(z)) - double(camera.position[2])};
            o.rotation = scaled(2.48f * peek_float(board, e + 0x14));
            o.models = {plain_object(0x5222B, peek32(board, 0x23BEBA))};
        }
        o.lattice_object = behaviour == behaviour_lattice;
        place_object(board, s, camera, o, offset, side_columns);
    }
}

// The object at R20 written at an ordinary block, when it is one the
// widened view repeats; objects the geometry reads captured this frame are
// not taken twice.
void capture_written(corvin& board, gameplay_state& s)
{
    const uint32_t object = reg(board, 20);
    const uint32_t behaviour = peek32(board, object + 0x24);
    const bool listed = behaviour == behaviour_listed && (s.capture_flag || s.capture_scene) &&
                        peek8(board, reg(board, 25) + 0x7009) <= 3;
    const bool repeated =
        behaviour == behaviour_small_ship || behaviour == behaviour_large_ship || behaviour == behaviour_lattice;
    if (!(listed || repeated) || s.capture_store.addresses.count(object))
        return;
    // Only the repeated kinds enter `addresses`, the set that the briefing's placements also check
    // before placing a live object.
    if (!listed)
        s.capture_store.addresses.insert(object);
    s.capture_store.objects.push_back(ordinary_object(board, s, object));
}

// Compares the caller's list index with the word index of an address, plus one: 0x400100 halves to
// 0x200080, keeps 0x80 and so matches index 0x81. An address of 0 matches nothing.
bool served(uint32_t address, uint32_t index) { return address != 0 && index == ((address >> 1) & 0x7FFF) + 1; }

// Serves an object block: the briefing view's block sets the view, any
// other adds its object; then the captured objects not yet placed are, and
// what is placed goes to the view's word.
std::vector<game::extra_object> serve_block(corvin& board, gameplay_state& s, int side_columns, uint32_t block,
                                            uint32_t& index)
{
    capture_store_t& c = s.capture_store;
    const camera_view camera = camera_of(board);
    if ((peek32(board, block + 8) & 0x7FFFFF) == briefing_polygon) {
        c.view_index = (block >> 1) & 0x7FFF;  // the block's own list word
        // The twelve matrix words lie directly before the block: 12 * 4 = 0x30 bytes.
        for (uint32_t k = 0; k < 12; ++k)
            c.view_matrix[k] = peek32(board, block - 0x30 + 4 * k);
        if (s.capture_scene)
            place_briefing(board, s, camera, side_columns);
    } else {
        capture_written(board, s);
    }
    // The counter lives in the store, so a later block resumes where this one stopped.
    // place_object appends to `placed`, not to `objects`, so the reference stays valid during the
    // call.
    for (; c.placed_objects < c.objects.size(); ++c.placed_objects) {
        const captured_object& o = c.objects[c.placed_objects];
        place_object(board, s, camera, o, offset_of(o, camera), side_columns);
    }
    // Before the view block has been met, placements stay in the store with `pending` still set
    // and go out at a later block. `index` is left untouched on this path.
    if (c.view_index == 0 || !c.pending)
        return {};
    c.pending = false;

    game::matrix12 view;
    for (std::size_t k = 0; k < 12; ++k)
        view[k] = std::bit_cast<float>(c.view_matrix[k]);
    game::matrix12 inverse;
    const bool undo = game::invert(view, inverse, 1e-12);
    // This copies the whole list so far, not just the newest additions, and leaves the stored
    // matrices in camera space. The inverse must be applied to the copy, or the next call would
    // apply it twice.
    std::vector<game::extra_object> out = c.placed;
    if (undo)
        for (game::extra_object& o : out)
            o.matrix = game::compose(inverse, o.matrix);
    index = c.view_index;
    return out;
}

}  // namespace

camera_view camera_of(corvin& board)
{
    const uint32_t r25 = reg(board, 25);
    camera_view c;
    for (uint32_t k = 0; k < 3; ++k)
        c.position[k] = int32_t(peek32(board, r25 + 0x7700 + 4 * k));
    for (uint32_t k = 0; k < 9; ++k)
        c.rotation[k] = peek_float(board, r25 + 0x7570 + 4 * k);
    return c;
}

void place_object(corvin& board, gameplay_state& s, const camera_view& camera, const captured_object& o,
                  std::array<double, 3> p, int side_columns)
{
    const lattice l = lattice_of(board, s, o.lattice_object);
    // A second layer a step nearer the camera's height fades in as the
    // object's height offset approaches half the step.
    struct layer {
        double shift;
        float weight;
    };
    std::vector<layer> layers{{0.0, 1.0f}};
    // With a step of 8192 the edge is 2048. An object at height offset 3072 gets a second copy at
    // -5120 with weight 0.5; at 4096 both copies have full weight, so nothing jumps when a wrapped
    // height flips from one side to the other.
    const double edge = l.layer / 2.0 - 2048.0;
    if (l.layer > 0.0 && std::fabs(p[1]) > edge)
        layers.push_back({p[1] > 0.0 ? -l.layer : l.layer, float(std::min((std::fabs(p[1]) - edge) / 2048.0, 1.0))});

    const game::matrix12 rotation =
        game::compose(with_translation(camera.rotation, {}), with_translation(o.rotation, {}));
    // A scale or camera word that is no number places nothing.
    if (!std::all_of(rotation.begin(), rotation.end(), [](float v) { return std::isfinite(v); }))
        return;
    // The longest row is the largest scale on any model axis, so multiplying a model's bounding
    // radius by it never makes the sphere too small for that axis.
    float row = 0.0f;
    for (std::size_t k = 0; k < 3; ++k)
        row = std::max(row, std::sqrt(rotation[3 * k] * rotation[3 * k] + rotation[3 * k + 1] * rotation[3 * k + 1] +
                                      rotation[3 * k + 2] * rotation[3 * k + 2]));
    // The half-width per unit of depth grows with the added columns: 62 of them give 1.5 * 310 /
    // 248 = 1.875.
    const float wide = side_columns > 0 ? 1.5f * (float(side_columns) + 248.0f) / 248.0f : 1.5f;
    const float slant = std::sqrt(wide * wide + 1.0f);
    const float radius = float(l.radius);

    const auto [x0, x1] = copies(p[0], l.period_x, true, l.radius);  // always along x
    const auto [z0, z1] = copies(p[2], l.period_z, l.along_z, l.radius);
    capture_store_t& c = s.capture_store;
    for (const layer& y : layers) {
        for (int64_t kx = x0; kx <= x1; ++kx) {
            for (int64_t kz = z0; kz <= z1; ++kz) {
                const std::array<double, 3> q{p[0] + double(kx) * l.period_x, p[1] + y.shift,
                                              p[2] + double(kz) * l.period_z};
                const std::array<float, 3> t = apply(camera.rotation, q);
                const float distance = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                // Written as a negated less-than so that a distance that is not a number is
                // dropped too.
                if (!(distance < radius))
                    continue;
                // For radius 65536 the fade starts at 49152; at distance 57344 it is 8192 / 16384
                // = 0.5.
                const float fade = (radius - distance) / (radius / 4.0f);
                for (const game::extra_object& m : o.models) {
                    const float reach = row * polygon_bounds(board, s, m.polygon).radius;
                    // Drops a model only when its whole bounding sphere is behind the camera or
                    // outside a side plane. `slant` and 1.4142135 are the lengths of the planes'
                    // normals: with wide = 1.5, depth 1000 and reach 100, the model goes once |x|
                    // passes about 1500 + 180.
                    if (t[2] < -reach || std::fabs(t[0]) - t[2] * wide > slant * reach ||
                        std::fabs(t[1]) - t[2] > reach * 1.4142135f)
                        continue;
                    game::extra_object copy = m;
                    copy.matrix = rotation;
                    copy.matrix[9] = t[0];
                    copy.matrix[10] = t[1];
                    copy.matrix[11] = t[2];
                    copy.has_matrix = 1;
                    copy.brightness = m.brightness * y.weight * (fade < 1.0f ? fade : 1.0f);
                    c.placed.push_back(copy);
                    c.pending = true;
                }
            }
        }
    }
}

void place_briefing(corvin& board, gameplay_state& s, const camera_view& camera, int side_columns)
{
    // With capture_flag set, listed objects are taken as the game handles them, so the list is not
    // placed from memory as well.
    if (!s.capture_flag)
        place_listed(board, s, camera, side_columns);
    place_first_table(board, s, camera, side_columns);
    place_second_table(board, s, camera, side_columns);
}

std::vector<game::extra_object> placed_objects(corvin& board, gameplay_state& s, int side_columns, uint32_t& index)
{
    const uint32_t pc = board.cpu.PC();
    const uint32_t r11 = reg(board, 11);
    uint32_t block = 0;
    if (std::find(std::begin(sites_with_block), std::end(sites_with_block), pc) != std::end(sites_with_block)) {
        // This site adds nothing while the replacement requested by patch_read32 is still pending.
        if (pc == 0xC18C1 && s.replacement_pending)
            return {};
        const uint32_t site = r11 - 0x44;
        if (!served(site, index))
            return {};
        start_capture_frame(s, site);
        s.site_address = site;
        block = r11 - 0x10;
    } else if (pc == site_without_block) {
        // No object block follows here, so the site is only remembered. A later write at one of
        // blocks_of_site needs that address to be nonzero before its block is served.
        const uint32_t site = r11 - 0x34;
        if (served(site, index)) {
            start_capture_frame(s, site);
            s.site_address = site;
        }
        return {};
    } else if (std::find(std::begin(blocks_of_site), std::end(blocks_of_site), pc) != std::end(blocks_of_site)) {
        block = r11 - 0x10;
        if (s.site_address == 0 || !served(block, index))
            return {};
    } else {
        return {};
    }
    return serve_block(board, s, side_columns, block, index);
}

}  // namespace game::nbx
