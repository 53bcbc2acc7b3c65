// Captured objects repeated on their lattices around the camera, kept where
// the (widened) view can show them, and handed to the display list at the
// briefing view's word, undone from the view's matrix.

#include "nbx_board.h"

#include "game/nebrix/hooks/placement.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace nbx_test;
namespace nbx = game::nbx;

void set_reg(corvin& board, int n, uint32_t v) { board.cpu.m_regs[n] = v; }

uint32_t written_index(uint32_t address) { return ((address >> 1) & 0x7FFF) + 1; }

nbx::camera_view looking_along_z()
{
    nbx::camera_view c;
    c.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return c;
}

nbx::captured_object lattice_object()
{
    nbx::captured_object o;
    o.rotation = {2.5f, 0, 0, 0, 2.5f, 0, 0, 0, 2.5f};
    o.lattice_object = true;
    game::extra_object m;
    m.texture = 0x51234;
    o.models.push_back(m);
    return o;
}

TEST(nebrix_placement, lattice_copies_within_the_view_with_a_fading_second_layer)
{
    // Every 32768 along x and 65536 along z within 65536 of the camera; the
    // height offset 3000 is past 8192 / 2 - 2048, so a layer 8192 lower
    // joins with weight (3000 - 2048) / 2048.
    const struct {
        int side_columns;
        std::size_t kept;
    } cases[] = {{0, 2}, {496, 6}};
    for (const auto& c : cases) {
        auto board = make_board();
        set_reg(*board, 25, 0x400000);
        nbx::gameplay_state& s = state(*board);
        nbx::place_object(*board, s, looking_along_z(), lattice_object(), {0.0, 3000.0, 10000.0}, c.side_columns);
        const std::vector<game::extra_object>& placed = s.capture_store.placed;
        ASSERT_EQ(placed.size(), c.kept) << c.side_columns;
        for (const game::extra_object& o : placed) {
            EXPECT_EQ(o.matrix[11], 10000.0f);  // the copy behind the camera is gone
            EXPECT_EQ(o.matrix[0], 2.5f);
            EXPECT_EQ(o.has_matrix, 1);
            EXPECT_EQ(o.brightness, o.matrix[10] == 3000.0f ? 1.0f : 0.46484375f);
        }
        EXPECT_EQ(std::count_if(placed.begin(), placed.end(), [](const auto& o) { return o.matrix[10] == -5192.0f; }),
                  std::ptrdiff_t(c.kept / 2));
        EXPECT_TRUE(s.capture_store.pending);
    }
}

TEST(nebrix_placement, a_copy_fades_over_the_last_quarter_of_the_lattice_radius)
{
    auto board = make_board();
    set_reg(*board, 25, 0x400000);
    put8(*board, 0x407009, 4);  // not along z
    nbx::gameplay_state& s = state(*board);
    nbx::place_object(*board, s, looking_along_z(), lattice_object(), {0.0, 0.0, 57344.0}, 0);
    ASSERT_EQ(s.capture_store.placed.size(), 1u);
    EXPECT_FLOAT_EQ(s.capture_store.placed[0].brightness, 0.5f);  // (65536 - 57344) / 16384
}

TEST(nebrix_placement, a_scale_that_is_no_number_places_nothing)
{
    auto board = make_board();
    set_reg(*board, 25, 0x400000);
    nbx::gameplay_state& s = state(*board);
    nbx::captured_object o = lattice_object();
    o.rotation[4] = std::numeric_limits<float>::quiet_NaN();
    nbx::place_object(*board, s, looking_along_z(), o, {0.0, 0.0, 1000.0}, 0);
    EXPECT_TRUE(s.capture_store.placed.empty());
}

TEST(nebrix_placement, objects_written_at_the_sites_go_to_the_briefing_views_word_undone_from_its_matrix)
{
    program p;
    p.put32(0x23B000, 0);  // the object's polygon word (no model bounds)
    auto board = make_board(p);
    nbx::gameplay_state& s = state(*board);
    s.object_capture = true;
    set_reg(*board, 25, 0x400000);
    for (uint32_t k = 0; k < 9; ++k)
        put_float(*board, 0x407570 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);  // camera rotation: identity
    put32(*board, 0x407700, 1000);  // camera position
    // The object the game writes: a ship 200000 ahead, repeated every
    // 131072 along x within 262144.
    const uint32_t ship = 0x402000;
    put32(*board, ship + 0x24, 0xDB200);
    put32(*board, ship + 2, 0x23B000);
    put32(*board, ship + 6, 0x51777);
    put32(*board, ship + 12, 1000);
    put32(*board, ship + 20, 200000);
    put_float(*board, ship + 0x38, 1.0f);
    set_reg(*board, 20, ship);

    board->cpu.PC() = 0xC1995;
    set_reg(*board, 11, 0x401000);
    uint32_t index = written_index(0x401000 - 0x44);
    EXPECT_TRUE(board->gameplay.extra_objects(index).empty());  // no view yet
    EXPECT_EQ(s.capture_store.placed.size(), 3u);
    EXPECT_TRUE(s.capture_store.addresses.count(ship));

    // The briefing view's block: its matrix (scale 2, moved by (10, 20, 30))
    // in the twelve words before it.
    const uint32_t block = 0x401100 - 0x10;
    const float view[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 10, 20, 30};
    for (uint32_t k = 0; k < 12; ++k)
        put_float(*board, block - 0x30 + 4 * k, view[k]);
    put32(*board, block + 8, 0x1F46A4);
    board->cpu.PC() = 0xC1A12;  // a site whose block follows it
    set_reg(*board, 11, 0x401100);
    index = written_index(0x401100 - 0x44);
    const std::vector<game::extra_object> r = board->gameplay.extra_objects(index);
    EXPECT_EQ(index, written_index(block) - 1);
    ASSERT_EQ(r.size(), 3u);
    const auto ahead = std::find_if(r.begin(), r.end(), [](const auto& o) { return o.brightness > 0.9f; });
    ASSERT_NE(ahead, r.end());
    EXPECT_EQ(ahead->texture, 0x51777u);
    EXPECT_EQ(ahead->matrix[0], 0.5f);
    EXPECT_EQ(ahead->matrix[9], -5.0f);
    EXPECT_EQ(ahead->matrix[11], (200000.0f - 30.0f) / 2.0f);
    EXPECT_FLOAT_EQ(ahead->brightness, (262144.0f - 200000.0f) / 65536.0f);

    // The site's block again, with nothing new: nothing handed over again.
    board->cpu.PC() = 0xC19B4;
    index = written_index(block);
    EXPECT_TRUE(board->gameplay.extra_objects(index).empty());
}

TEST(nebrix_placement, briefing_entries_without_a_live_object_wrap_around_the_camera)
{
    program p;
    p.put16(0xDF2EE, 0);  // no listed objects
    // The second table's first entry: x a 15-bit lap and 100 past the
    // camera, 50 above it, scale 1. The other entries keep the erased
    // words (a scale that is no number) and place nothing.
    const uint32_t entry = 0xDF7B2;
    p.put32(entry, 0);
    p.put32(entry + 8, 0x10000 + 0x8000 + 100);
    p.put32(entry + 0xC, 50);
    p.put32(entry + 0x10, 0);
    p.put32(entry + 0x14, 0x3F800000);
    p.put32(0x23BEBA, 0);
    auto board = make_board(p);
    nbx::gameplay_state& s = state(*board);
    s.object_capture = true;
    s.capture_scene = true;
    set_reg(*board, 25, 0x400000);
    nbx::camera_view camera = looking_along_z();
    camera.position = {0x10000, 0, 0x28000};  // z's low half 0x8000
    nbx::place_briefing(*board, s, camera, 0);
    const std::vector<game::extra_object>& placed = s.capture_store.placed;
    // While the game's step byte is at most 3 the z offset is the x word's
    // low half around the camera's z: 100. Copies every 131072 along x and
    // z within the view: one at the entry, three a lap further along z.
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed[0].texture, 0x5222Bu);
    const auto nearest = std::min_element(placed.begin(), placed.end(),
                                          [](const auto& a, const auto& b) { return a.matrix[11] < b.matrix[11]; });
    EXPECT_EQ(nearest->matrix[9], 100.0f);
    EXPECT_EQ(nearest->matrix[10], 50.0f);
    EXPECT_EQ(nearest->matrix[11], 100.0f);
    EXPECT_FLOAT_EQ(nearest->matrix[0], 2.48f);
}

}  // namespace
