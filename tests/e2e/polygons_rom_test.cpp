// The synthetic program's polygons ROM read by the object format's rules:
// two start vertices, then ten-word polygon records until a header whose
// type bits are 0; a polygon with a link draws (P1, P0, A, B) and then keeps
// vertices by its link, link 0 only replaces P0 and P1.

#include "synthetic_board.h"
#include "vec3.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using vec = synth::vec3<double>;
using synth::cross;
using synth::dot;
using synth::sub;

struct object_summary {
    int polygons = 0;         // records with a link: drawn quads
    int starts = 0;           // link-0 records
    int texture_steps = 0;    // records with bit 12
    int two_sided = 0;        // drawn quads with bit 14
    int facing_normal = 0;    // drawn quads whose corners turn toward their normal
    int unit_normals = 0;     // drawn quads whose normal has length 1
    bool terminated = false;
};

object_summary read_object(const std::vector<uint8_t>& rom, uint32_t word_address)
{
    auto word = [&](uint32_t i) {
        const uint32_t at = 4 * (word_address + i);
        return uint32_t(rom.at(at)) | uint32_t(rom.at(at + 1)) << 8 | uint32_t(rom.at(at + 2)) << 16 |
               uint32_t(rom.at(at + 3)) << 24;
    };
    auto point = [&](uint32_t i) -> vec {
        return {std::bit_cast<float>(word(i)), std::bit_cast<float>(word(i + 1)), std::bit_cast<float>(word(i + 2))};
    };
    object_summary s;
    vec p0 = point(0), p1 = point(3);
    for (uint32_t x = 6; 4 * (word_address + x + 10) <= rom.size(); x += 10) {
        const uint32_t header = word(x);
        if ((header & 3) == 0) {
            s.terminated = true;
            break;
        }
        const vec n = point(x + 1), a = point(x + 4), b = point(x + 7);
        s.texture_steps += (header >> 12) & 1;
        const uint32_t link = (header >> 8) & 3;
        if (link == 0) {
            ++s.starts;
            p0 = a, p1 = b;
            continue;
        }
        ++s.polygons;
        s.two_sided += (header >> 14) & 1;
        s.facing_normal += dot(cross(sub(p0, p1), sub(a, p1)), n) > 0.0;
        s.unit_normals += std::fabs(std::sqrt(dot(n, n)) - 1.0) < 1e-5;
        if (link == 1)
            p1 = a;
        else if (link == 2)
            p0 = a, p1 = b;
        else
            p0 = b;
    }
    return s;
}

TEST(synthetic_polygons_rom, objects_are_whole_strips_of_quads_facing_their_normals)
{
    const corvin::regions r = load_regions(synth::rom_folder(), synth::game_key);
    const struct {
        const char* name;
        uint32_t address;
        int polygons, starts, texture_steps, two_sided;
    } cases[] = {
        // 12 strips around the tube of 24 quads each; each later strip starts
        // with a link-0 record that moves to the next colour word.
        {"torus", synth::object_polygons, 288, 11, 11, 0},
        // 12 rows of 12 cells, seen from both sides, one colour word a cell.
        {"ground", synth::ground_polygons, 144, 11, 144, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const object_summary s = read_object(r.polygons, c.address);
        EXPECT_TRUE(s.terminated);
        EXPECT_EQ(s.polygons, c.polygons);
        EXPECT_EQ(s.starts, c.starts);
        EXPECT_EQ(s.texture_steps, c.texture_steps);
        EXPECT_EQ(s.two_sided, c.two_sided);
        EXPECT_EQ(s.facing_normal, c.polygons);
        EXPECT_EQ(s.unit_normals, c.polygons);
    }
}

}  // namespace
