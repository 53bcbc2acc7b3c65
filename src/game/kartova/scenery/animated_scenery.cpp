// The poses of the game's animated scenery records when the draw distance
// draws them in place of the game: each kind's parts as the game's own
// routine for the kind places them.

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/scenery/draw_distance.h"

#include <cmath>

namespace game::kv {

namespace {

constexpr uint32_t record_view = 14;
constexpr uint32_t record_model = 24;
constexpr uint32_t record_variant = 28;
constexpr uint32_t palm_options = 54;
constexpr uint32_t palm_fronds = 55;
constexpr uint32_t palm_tilt = 56;

constexpr std::array<float, 3> overhead_light{0.0f, 0.0f, 1.0f};

// Collects the parts of one record in `out`. Each part's pose starts from the record's own pose or
// from that of an earlier part, and invalid data ends the build by way of `fail`.
struct record_parts {
    corvin& board;
    uint32_t r;
    std::vector<game::extra_object> out;

    uint16_t field16(uint32_t offset) { return read16(board, r + offset); }
    int16_t angle(uint32_t offset) { return int16_t(field16(offset)); }
    uint16_t variant() { return field16(record_variant); }
    uint32_t own_model() { return read32(board, r + record_model); }
    // Entry i of the record's table of descriptors.
    uint32_t table(uint32_t i) { return read_scenery_rom32(board, own_model() + 4 * i, 4); }

    void add(const pose& p, uint32_t descriptor, uint32_t part) { add_animated_part(board, out, p, descriptor, r, part); }

    // Reaches only the parts already in `out`, so it has to come after the last `add`.
    void light_all(const std::array<float, 3>& light)
    {
        for (game::extra_object& o : out) {
            o.light = light;
            o.has_light = 1;
        }
    }

    static pose moved(pose p, glm::vec3 offset)
    {
        move(p, offset);
        return p;
    }

    void build(uint32_t kind);
    void flock();
    void palm();
    std::array<float, 3> palm_light();
};

// A signed 16-bit angle of the program's tables.
int16_t table_angle(corvin& board, uint32_t address)
{
    // Called only for its range check on the two bytes; the value it returns is dropped.
    read_scenery_rom32(board, address, 2);
    return int16_t(bus16(board, address));
}

uint16_t table_word(corvin& board, uint32_t address)
{
    read_scenery_rom32(board, address, 2);
    return bus16(board, address);
}

void record_parts::build(uint32_t kind)
{
    // Worked out for every kind, even those placed from a ROM point, so a record with a non-finite
    // position fails whatever its kind.
    const pose yaw = record_yaw_pose(board, r);
    switch (kind) {
    case kind_post:
    case kind_post_b:
        add(yaw, own_model(), 0);
        return;
    case kind_sign:
        // Variants count from 1 and the mask keeps the entry within 32: variant 1 takes entry 0,
        // 33 takes entry 0 again, and 0 wraps round to entry 31.
        add(yaw, table((variant() - 1u) & 31), 0);
        light_all(overhead_light);
        return;
    case kind_windmill: {
        add(yaw, own_model(), 0);
        pose p = moved(yaw, {0.0f, 11.54f, -4.44f});
        turn_z(p, angle(46));
        add(p, 0x2E00E0, 1);
        return;
    }
    case kind_board:
        add(yaw, 0x2E01C0, 0);
        add(yaw, table((variant() - 1u) & 31), 1);
        return;
    case kind_tumbler: {
        pose p = yaw;
        turn_x(p, angle(42));
        turn_z(p, angle(46));
        scale_axes(p, 2.0f);
        add(p, own_model(), 0);
        light_all(overhead_light);
        return;
    }
    case kind_crane: {
        const pose base = rom_point_pose(board, r, 0xFFD8E3);
        add(base, own_model(), 0);
        pose p = moved(base, {0.0f, 26.5f, 0.0f});
        const uint16_t v = variant();
        // The low six bits pick the swing and bit 6 its sign: variant 6 gives entry 6, and variant
        // 70 gives the same entry negated.
        const int16_t swing = int16_t(table_word(board, 0xFFD863 + 2 * (v & 63)));
        turn_z(p, v & 64 ? int16_t(-swing) : swing);
        add(p, 0x2E0110, 1);
        return;
    }
    case kind_gantry: {
        const pose base = rom_point_pose(board, r, 0xFFDA78);
        add(moved(base, {0.0f, 0.0f, -0.5f}), 0x2E0130, 0);
        add(moved(base, {0.0f, 44.2f, -1.0f}), 0x2E0140, 1);
        pose p = moved(base, {0.0f, 44.2f, 2.0f});
        turn_z(p, angle(46));
        add(p, 0x2E0150, 2);
        return;
    }
    case kind_bridge: {
        const pose base = rom_point_pose(board, r, 0xFFDBDE);
        add(base, own_model(), 0);
        const uint16_t w = field16(42);
        const uint16_t h = w / 2;
        pose deck = moved(base, {0.0f, 4.0f, -3.02f});
        // The deck's angle falls and rises again over the range of w: 0 gives 0x3FFF, 0x7FFF gives
        // 0, 0x8000 gives 1 and 0xFFFF gives 0x4000. The halves are subtracted as int, so neither
        // branch wraps.
        turn_x(deck, int16_t(w & 0x8000 ? h - 0x3FFF : 0x3FFF - h));
        add(deck, 0x2E0170, 1);
        pose arm = moved(deck, {0.0f, -0.9f, 11.02f});
        // The product is cut to 16 bits, so the arm goes round 16 times while w runs through its
        // range once. It starts from the deck's turned pose and so tilts with it.
        turn_y(arm, int16_t(uint16_t(w * 16)));
        add(arm, 0x2E0180, 2);
        return;
    }
    case kind_flock:
        flock();
        return;
    case kind_palm:
        palm();
        return;
    default:
        return;
    }
}

// Spreads ten parts around a ring. Each starts at its own ROM point and is turned 6553 steps
// further than the one before, about a tenth of the 65536 in a full turn; the sums wrap at 16
// bits.
void record_parts::flock()
{
    const uint16_t a = field16(44);
    const uint32_t v = variant() & 0xFF;
    for (uint32_t i = 0; i < 10; ++i) {
        pose p;
        const uint32_t at = 0xFFC0B6 + 12 * i;
        p.t = {read_scenery_rom_float(board, at), read_scenery_rom_float(board, at + 4),
               read_scenery_rom_float(board, at + 8)};
        turn_y(p, int16_t(uint16_t(a + 6553 * i)));
        // Each part reads the same word table 25 entries after the previous one, so the parts are
        // at different stages of the motion for the same variant.
        const uint16_t h = table_word(board, 0xFD9BC3 + 2 * v + 50 * i);
        const float z = read_scenery_rom_float(board, 0xFFC156 + 4 * i);
        move(p, {0.0f, -0.00075f * float(h), z});
        turn_y(p, 0x4000);
        turn_x(p, int16_t(uint16_t(h - 768)));
        // Twice the angle of the turn before it, and both are zero at h = 768; h = 1024 gives 256
        // and 512.
        turn_z(p, int16_t(uint16_t(2 * h - 1536)));
        add(p, table(i), i);
    }
}

std::array<float, 3> record_parts::palm_light()
{
    const uint32_t l = read32(board, r + record_view);
    // The unsigned difference also rejects addresses below 0x500000, which wrap to huge values.
    // The upper limit is 0x40000 less 28, so the last float, at 24 to 27, still ends inside the
    // range.
    if (l - 0x500000 > 0x3FFE4)
        fail("KV draw distance: invalid palm view %08x for record %06x", l, r);
    const std::array<float, 3> light{read_float(board, l + 16), read_float(board, l + 20), read_float(board, l + 24)};
    const float length2 = light[0] * light[0] + light[1] * light[1] + light[2] * light[2];
    // Finite components can still overflow when squared, so the sum is tested as well; a zero
    // vector has no direction and is refused too.
    if (!std::isfinite(light[0]) || !std::isfinite(light[1]) || !std::isfinite(light[2]) || length2 == 0.0f ||
        !std::isfinite(length2))
        fail("KV draw distance: invalid palm light for record %06x", r);
    return light;
}

void record_parts::palm()
{
    const pose b = record_yaw_pose(board, r);
    const uint32_t trunk = table((variant() - 1u) & 127);
    // Without this option bit the palm is an upright trunk alone, and its tilt and frond bytes are
    // not read.
    if (!(read8(board, r + palm_options) & 2)) {
        add(b, trunk, 0);
        light_all(palm_light());
        return;
    }
    pose bent = b;
    const uint8_t tilt = read8(board, r + palm_tilt);
    if (tilt != 0)
        turn_x(bent, table_angle(board, 0xFD9061 + 2 * tilt));
    add(bent, trunk, 0);
    const uint32_t w = read8(board, r + palm_fronds);
    // The crown starts from the upright pose, not from the bent trunk; the tables below supply its
    // height and reach.
    const pose crown = moved(b, {0.0f, 0.0f, 1.5f});
    constexpr std::array<uint16_t, 3> spread{0x93FF, 0x47FF, 0xBC01};
    for (uint32_t i = 0; i < 3; ++i) {
        pose p = crown;
        turn_y(p, int16_t(spread[i]));
        // Each frond has a row of four floats and w picks the column: w = 2 and i = 1 read at
        // offset 24. The angle table has the same layout with 16-bit entries.
        const float along = read_scenery_rom_float(board, 0xFD9271 + 4 * w + 16 * i);
        const float up = read_scenery_rom_float(board, 0xFD90B1 + 4 * w + 16 * i);
        move(p, {0.0f, up, along});
        turn_x(p, table_angle(board, 0xFD9429 + 2 * w + 8 * i));
        if (i > 0)
            scale_axes(p, 0.75f);
        add(p, 0x2E04E0, i + 1);
    }
    light_all(palm_light());
}

}  // namespace

// Has to list the same kinds as `record_parts::build`, which adds no parts for a kind it does not
// know.
bool animated_kind(uint32_t kind)
{
    switch (kind) {
    case kind_post: case kind_post_b: case kind_sign: case kind_windmill: case kind_board: case kind_tumbler:
    case kind_flock: case kind_palm: case kind_crane: case kind_gantry: case kind_bridge:
        return true;
    default:
        return false;
    }
}

// These kinds are also left out while the game's switch byte is zero; they are the ones `build`
// places at a fixed ROM point.
bool switched_animated_kind(uint32_t kind) { return kind == kind_crane || kind == kind_gantry || kind == kind_bridge; }

std::vector<game::extra_object> animated_record_parts(corvin& board, uint32_t record)
{
    record_parts parts{board, record, {}};
    parts.build(read32(board, record + record_kind));
    // A member is not moved out of a local object by itself, so without the move the vector would
    // be copied.
    return std::move(parts.out);
}

}  // namespace game::kv
