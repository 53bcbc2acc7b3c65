// Display-list memory: the control registers, the bank choice and the flip
// at vertical blank, the stale-bank fallback of a capture, and the upload
// records of the vertical-blank prescan.

#include "board_fixture.h"
#include "../list_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

using namespace board_test;
using render3d_test::list_writer;

// Written with u32, so it fills two words of the list, 0x00FF and then 0.
constexpr uint32_t end_code = 0xFF;

// Gives the tests a board with lists switched on. Table tests call SetUp again between cases to
// get a new board, so nothing uploaded by one case can satisfy the next.
class list_memory : public ::testing::Test {
protected:
    void SetUp() override
    {
        b = make_board();
        b->run_hook = [](int) {};
        // Bit 0 of register 1 is the switch: a later test writes 0x1E in place of 0x1F and gets
        // neither uploads nor counted objects.
        b->write_list_control(1, 0x1F, 0xFFFF);  // lists processed
    }
    // The writer keeps a reference to the current board, so take a new one after SetUp has
    // replaced `b`.
    list_writer list(int bank = 0) { return list_writer{*b, bank, 0}; }
    std::unique_ptr<corvin> b;
};

TEST_F(list_memory, control_registers_merge_by_lane_and_read_back)
{
    // `before` is put straight into the register, so the write has old bits to merge with. Under
    // mask 0x00FF, 0xAB00 keeps its high byte and takes 0x34 from 0x1234, giving 0xAB34. `read` is
    // separate because register 0 reads with bits 4 and 5 set: 0x0000 reads as 0x0030, while
    // 0xAB34 has both bits already. The last row holds 0xFFCF, with both bits clear, to show that
    // register 1 adds nothing.
    struct control_case {
        const char* why;
        uint32_t index;
        uint16_t before;
        uint32_t value, mask;
        uint16_t after;
        uint32_t read;
    } cases[] = {
        {"register 0 reads with bits 4 and 5 set", 0, 0xAB00, 0x0000, 0xFFFF, 0x0000, 0x0030},
        {"the low lane merges into register 0", 0, 0xAB00, 0x1234, 0x00FF, 0xAB34, 0xAB34},
        {"the high lane merges into register 1", 1, 0x00CD, 0x1234, 0xFF00, 0x12CD, 0x12CD},
        {"register 1 reads back as written", 1, 0x0000, 0xFFCF, 0xFFFF, 0xFFCF, 0xFFCF},
    };
    for (const control_case& c : cases) {
        b->list_control[c.index] = c.before;
        EXPECT_EQ(b->write_list_control(c.index, c.value, c.mask), c.after) << c.why;
        EXPECT_EQ(b->list_control[c.index], c.after) << c.why;
        EXPECT_EQ(b->read_list_control(c.index), c.read) << c.why;
    }
}

TEST_F(list_memory, the_bank_choice_takes_the_request_bit_unless_the_banks_flip_by_themselves)
{
    // In register 0, bit 3 (0x08) requests bank 1, bit 6 (0x40) is the selected bank and bit 2
    // (0x04) is flip mode. Without flip mode bit 3 is copied to bit 6, so 0x0008 becomes 0x0048;
    // with it the register stays as it was.
    struct choice_case {
        const char* why;
        uint16_t before;
        int bank;
        uint16_t after;
    } cases[] = {
        {"bank 1 requested", 0x0008, 1, 0x0048},
        {"bank 0 requested over a selected bank 1", 0x0040, 0, 0x0000},
        {"flip mode ignores a request for bank 1", 0x000C, 0, 0x000C},
        {"flip mode keeps bank 1 without a request", 0x0044, 1, 0x0044},
    };
    for (const choice_case& c : cases) {
        b->list_control[0] = c.before;
        EXPECT_EQ(b->choose_list_bank(), c.bank) << c.why;
        EXPECT_EQ(b->list_control[0], c.after) << c.why;
        EXPECT_EQ(b->current_list, b->list_banks[c.bank].data()) << c.why;
    }
}

TEST_F(list_memory, in_flip_mode_the_bank_changes_at_line_384_of_each_odd_frame)
{
    b->frame_count = 0;
    b->write_list_control(0, 0x004C, 0xFFFF);  // flip mode; the request bit is ignored
    // Checks at each stop that the pointer moved together with the register bit, then returns the
    // bit for the caller to compare.
    auto selected = [&] {
        const int bit = b->list_control[0] & 0x40;
        EXPECT_EQ(b->current_list, b->list_banks[bit ? 1 : 0].data()) << "the current list follows the bank";
        return bit;
    };
    run_lines(*b, 424);
    EXPECT_EQ(selected(), 0x40) << "frame 0 is even";
    run_lines(*b, 384);
    EXPECT_EQ(selected(), 0x40) << "frame 1 before its vertical blank";
    run_lines(*b, 1);
    EXPECT_EQ(selected(), 0x00) << "frame 1 at line 384";
    // 384 + 1 + 39 = 424 lines complete frame 1, and the other 424 take the board through all of
    // frame 2.
    run_lines(*b, 39 + 424);
    EXPECT_EQ(selected(), 0x00) << "frame 2 is even";
    run_lines(*b, 424);
    EXPECT_EQ(selected(), 0x40) << "frame 3";
}

TEST_F(list_memory, a_capture_takes_a_freshly_written_bank_over_a_stale_selection)
{
    // A bank's age is `frame` minus its last write, and -1 means never written. The rows put a
    // selected bank of age 10 on the stale side and 8 on the other, and an alternative of age 1 on
    // the fresh side and 3 on the other. A plain subtraction would mislead for -1: at frame 0 it
    // gives age 1, which would pass as fresh, and at frame 5 it gives 6, which would not pass as
    // stale.
    struct stale_case {
        const char* why;
        uint64_t frame;
        int64_t last0, last1;
        uint16_t control;  // bit 3 asks for bank 1
        uint32_t chosen;
    } cases[] = {
        {"selected bank 10 frames old, the other 1", 100, 90, 99, 0x0000, 1},
        {"selected bank 8 frames old is not stale", 100, 92, 99, 0x0000, 0},
        {"the other bank 3 frames old is not fresh", 100, 90, 97, 0x0000, 0},
        {"a selected bank never written is stale", 5, -1, 4, 0x0000, 1},
        {"bank 1 selected and stale, bank 0 fresh", 50, 49, 30, 0x0008, 0},
        {"at frame 0 a bank never written is not fresh", 0, -1, -1, 0x0008, 1},
        {"at frame 1 a bank never written is not fresh", 1, -1, -1, 0x0000, 0},
    };
    for (const stale_case& c : cases) {
        b->frame_count = c.frame;
        b->list_last_write = {c.last0, c.last1};
        b->list_control[0] = c.control;
        // Two results are kept apart: the returned words and `chosen_bank` may name the fallback
        // bank, while `current_list` must still follow the request bit.
        const uint16_t* words = b->select_list_bank();
        EXPECT_EQ(b->chosen_bank, c.chosen) << c.why;
        EXPECT_EQ(words, b->list_banks[c.chosen].data()) << c.why;
        // The walk's own bank stays the selected one.
        EXPECT_EQ(b->current_list, b->list_banks[c.control ? 1 : 0].data()) << c.why;
    }
}

// Exits with the bank a capture takes at frame 100 when bank 0 (selected)
// was last written at frame 90 and bank 1 at frame 99.
void exit_with_captured_bank()
{
    // Set before the board is built, so the switch is in place by the time anything on the board
    // can look for it. The change stays in the death test's child process.
    setenv("CV_LIST_AS_SELECTED", "", 1);
    auto b = make_board();
    b->frame_count = 100;
    b->list_last_write = {90, 99};
    b->select_list_bank();
    std::exit(int(b->chosen_bank));
}

TEST(list_memory_switch, CV_LIST_AS_SELECTED_keeps_the_selected_bank)
{
    // The threadsafe style runs the test binary anew for the child. The same write frames without
    // the switch give bank 1, as the first stale case shows, so exit code 0 means the selection
    // was kept.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with_captured_bank(), ::testing::ExitedWithCode(0), "");
}

// Word and record helpers for the upload cases.
void load_words(list_writer& w, uint32_t address, int32_t n, std::initializer_list<uint16_t> words)
{
    // The header is three 32-bit values, 6 words, and each data word takes a pair. A record 4
    // carries N + 1 data words, so it is 6 + 2(N + 1) words long: 8 for N = 0, 6 for N = -1. `n`
    // is not checked against `words`; the caller must keep them in step.
    w.u32(4).u32(address).u32(uint32_t(n));
    for (uint16_t x : words)
        w.word(x).word(0xDEAD);  // only the low word of each pair is used
}
void load_longs(list_writer& w, uint32_t code, uint32_t address, int32_t n, std::initializer_list<uint32_t> longs)
{
    // Unlike a record 4, these carry exactly N values, so the length is 6 + 2N words.
    w.u32(code).u32(address).u32(uint32_t(n));
    for (uint32_t x : longs)
        w.u32(x);
}

TEST_F(list_memory, the_prescan_uploads_and_steps_by_each_records_count)
{
    // Step lengths are tested through what follows: a second record lands at its address only if
    // the first was stepped over by its true length.
    struct upload_case {
        const char* why;
        std::function<void(list_writer&)> write;
        std::function<void(corvin&)> check;
    } cases[] = {
        {"a record 4 with N = 0 copies one word and is 8 words long",
         [](list_writer& w) {
             load_words(w, 0x40010, 0, {0xBEEF});
             load_words(w, 0x40011, 0, {0x1234});
         },
         [](corvin& b) {
             EXPECT_EQ(b.texture_ram[0x10], 0xBEEF);
             EXPECT_EQ(b.texture_ram[0x11], 0x1234);
             EXPECT_EQ(b.texture_ram[0x12], 0);
         }},
        {"a record 4 with N = -1 copies nothing and is 6 words long",
         [](list_writer& w) {
             load_words(w, 0x40020, -1, {});
             load_words(w, 0x40021, 1, {0x5555, 0x6666});
         },
         [](corvin& b) {
             EXPECT_EQ(b.texture_ram[0x20], 0);
             EXPECT_EQ(b.texture_ram[0x21], 0x5555);
             EXPECT_EQ(b.texture_ram[0x22], 0x6666);
         }},
        {"records 5 and 6 with N = 0 copy nothing and are 6 words long",
         [](list_writer& w) {
             load_longs(w, 5, 0x800000, 0, {});
             load_longs(w, 6, 0, 0, {});
             load_longs(w, 5, 0x800004, 2, {0x3F800000, 0xC0000000});
             // Entry 7 unpacks from the top byte down as exponent code 0x05, specular 0xFF,
             // ambient 0x80 and diffuse 0x40, the last three divided by 255.
             load_longs(w, 6, 7, 1, {0x05FF8040});
         },
         [](corvin& b) {
             EXPECT_EQ(b.polygon_ram[0], 0u);
             EXPECT_EQ(b.polygon_ram[4], 0x3F800000u);
             EXPECT_EQ(b.polygon_ram[5], 0xC0000000u);
             EXPECT_EQ(b.view.lights[0].diffuse, 0.0f);
             const render3d::light_entry& e = b.view.lights[7];
             EXPECT_EQ(e.ambient, float(0x80) / 255.0f);
             EXPECT_EQ(e.diffuse, float(0x40) / 255.0f);
             EXPECT_EQ(e.specular, 1.0f);
             EXPECT_EQ(e.exponent_code, 5);
         }},
        {"uploads are clipped at their table's ends",
         [](list_writer& w) {
             // Texture addresses count from 0x40000, so this starts at index 0xBFFFE: 1 and 2 fill
             // the last two places and 3 and 4 fall past the end. In the next record 5 falls one
             // word below the table and 6 lands at index 0.
             load_words(w, 0xFFFFE, 3, {1, 2, 3, 4});
             load_words(w, 0x3FFFF, 1, {5, 6});
             load_longs(w, 5, 0xBFFFFF, 2, {7, 8});
             // Entries 255, 256 and 257 are addressed; if the index wrapped, entry 0 would get
             // diffuse 1.0 as well.
             load_longs(w, 6, 255, 3, {0xFF, 0xFF, 0xFF});
         },
         [](corvin& b) {
             ASSERT_EQ(b.texture_ram.size(), corvin::texture_ram_words);
             EXPECT_EQ(b.texture_ram[0xBFFFE], 1);
             EXPECT_EQ(b.texture_ram[0xBFFFF], 2);
             EXPECT_EQ(b.texture_ram[0], 6) << "below the table only the word at its start lands";
             ASSERT_EQ(b.polygon_ram.size(), corvin::polygon_ram_words);
             EXPECT_EQ(b.polygon_ram[0x3FFFFF], 7u);
             EXPECT_EQ(b.view.lights[255].diffuse, 1.0f);
             EXPECT_EQ(b.view.lights[0].diffuse, 0.0f) << "light entries do not wrap";
         }},
    };
    for (const upload_case& c : cases) {
        SetUp();
        // Must come after SetUp, since the writer refers to the board that exists when it is made.
        list_writer w = list();
        c.write(w);
        w.u32(end_code);
        b->list_vblank(true);
        SCOPED_TRACE(c.why);
        c.check(*b);
    }
}

TEST_F(list_memory, list_reads_and_steps_wrap_round_the_bank)
{
    // A record 4 in the bank's last six words takes its data from words 0 and 2.
    list_writer w{*b, 0, 0x7FFA};
    w.u32(4).u32(0x40005).u32(1).word(0x1111).word(0).word(0x2222);
    // No vertical blank runs in this test, so the bank is selected by hand before the list is
    // read.
    b->choose_list_bank();
    EXPECT_EQ(b->list_u32(0x7FFA), 4u);
    // N = 1 makes the record 6 + 4 = 10 words long, and 0x7FFA + 10 = 0x8004, which wraps to word
    // 4.
    EXPECT_EQ((*b->list_record_size(0x7FFA) + 0x7FFA) & 0x7FFF, 4u);
    b->upload_list_record(0x7FFA);
    EXPECT_EQ(b->texture_ram[5], 0x1111);
    EXPECT_EQ(b->texture_ram[6], 0x2222);
}

TEST_F(list_memory, no_upload_after_a_walk_or_while_lists_are_off_and_the_walk_mark_is_cleared)
{
    list_writer w = list();
    load_words(w, 0x40000, 0, {0x77});
    w.u32(end_code);

    // The mark suppresses one upload and is cleared by that same vertical blank.
    b->list_walked = true;  // a picture walked this list already
    b->list_vblank(true);
    EXPECT_EQ(b->texture_ram[0], 0);
    EXPECT_FALSE(b->list_walked);

    // With lists off the mark must still be cleared, or it would suppress the first upload after
    // they are switched on again.
    b->write_list_control(1, 0x1E, 0xFFFF);
    b->list_walked = true;
    b->list_vblank(true);
    EXPECT_EQ(b->texture_ram[0], 0);
    EXPECT_FALSE(b->list_walked);
    EXPECT_EQ(b->count_list_objects(), 0u);

    b->list_vblank(false);
    EXPECT_EQ(b->texture_ram[0], 0);
    b->write_list_control(1, 0x1F, 0xFFFF);
    // The untouched list now uploads, which shows that the zeros above came from the mark and the
    // switch and not from a badly written record.
    b->list_vblank(true);
    EXPECT_EQ(b->texture_ram[0], 0x77);
}

TEST_F(list_memory, objects_are_counted_by_record_and_a_list_without_end_stops_at_the_record_bound)
{
    list_writer w = list();
    w.u32(1).u32(0).u32(0).u32(0);               // object
    w.u32(65).u32(0).u32(0).u32(0);              // overlay object
    w.u32(9).f32(1.0f).f32(1.0f);                // projection
    w.u32(1).u32(0).u32(0).u32(0);               // object
    // Three records of 8 words and a projection of 6 make 30, so the code 9 record is stepped over
    // by its own length and not counted.
    EXPECT_EQ(w.at, 30u);
    w.u32(end_code);
    EXPECT_EQ(b->count_list_objects(), 3u);

    // A record 6 whose negative count steps back to the list's start: the
    // list repeats (object, overlay object, record 6) forever.
    list_writer loop = list();
    loop.u32(1).u32(0).u32(0).u32(0);
    loop.u32(65).u32(0).u32(0).u32(0);
    loop.u32(6).u32(0).u32(uint32_t(-11));  // 6 - 22 words: back to word 0
    // Each cycle is three records, two of them objects. The extra 1 is the object that opens the
    // cycle cut short by the record bound.
    const uint32_t cycles = corvin::max_list_records / 3;
    EXPECT_EQ(b->count_list_objects(), 2 * cycles + 1);
    b->list_vblank(true);  // ends too
}

TEST_F(list_memory, a_list_written_through_the_bus_is_uploaded_at_vertical_blank)
{
    // Low halves come first, as in list_writer::u32. The count of 1 means two data words, each
    // followed by an unused one.
    const uint16_t words[] = {4, 0, 0x0008, 0x0004, 1, 0, 0xCAFE, 0, 0xF00D, 0, 0xFF, 0};  // record 4 to 0x40008
    for (uint32_t i = 0; i < std::size(words); ++i)
        b->write16(0x610000 + 2 * i, words[i]);
    // Requested after the words are written: the bus writes reach bank 1 whichever bank is
    // selected, and stamp its last-write frame.
    b->write16(0x680000, 0x0008);  // request bank 1
    EXPECT_EQ(b->list_last_write[1], int64_t(b->frame_count));
    run_lines(*b, 384);
    EXPECT_EQ(b->texture_ram[8], 0);
    run_lines(*b, 1);
    EXPECT_EQ(b->texture_ram[8], 0xCAFE);
    EXPECT_EQ(b->texture_ram[9], 0xF00D);
}

// The texture and polygon RAMs come from the system unfilled: a board built
// where an earlier one wrote them still starts from zeros.
TEST(list_memory_start, a_new_board_starts_with_zeroed_texture_and_polygon_ram)
{
    // The second round matters most: its board may be given memory the first one dirtied and
    // released.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto b = make_board();
        ASSERT_EQ(b->texture_ram.size(), corvin::texture_ram_words);
        ASSERT_EQ(b->polygon_ram.size(), corvin::polygon_ram_words);
        EXPECT_TRUE(std::all_of(b->texture_ram.begin(), b->texture_ram.end(), [](uint16_t w) { return w == 0; }));
        EXPECT_TRUE(std::all_of(b->polygon_ram.begin(), b->polygon_ram.end(), [](uint32_t w) { return w == 0; }));
        // A stride of 997 elements is 1994 bytes here and 3988 in the polygon RAM, under 4096, so
        // no 4 KB page is missed. The last word is set separately because the stride need not land
        // on it.
        for (std::size_t i = 0; i < b->texture_ram.size(); i += 997)
            b->texture_ram[i] = 0xA5A5;
        for (std::size_t i = 0; i < b->polygon_ram.size(); i += 997)
            b->polygon_ram[i] = 0xDEADBEEF;
        b->texture_ram.back() = 0xA5A5;
        b->polygon_ram.back() = 0xDEADBEEF;
    }
}

TEST(list_memory_start, a_moved_zeroed_array_hands_its_memory_over)
{
    render3d::zeroed_array<uint32_t> a(1000);
    a[999] = 7;
    // Comparing this address after the moves proves that the block itself changed hands and was
    // not copied.
    const uint32_t* memory = a.data();
    render3d::zeroed_array<uint32_t> b(std::move(a));
    EXPECT_EQ(b.data(), memory);
    EXPECT_EQ(b.size(), 1000u);
    EXPECT_EQ(b.back(), 7u);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);

    render3d::zeroed_array<uint32_t> c(5);
    // The target already owns a block of 5 elements, so this covers assignment over existing
    // contents, not only into an empty array.
    c = std::move(b);
    EXPECT_EQ(c.data(), memory);
    EXPECT_EQ(c[999], 7u);
    EXPECT_TRUE(b.empty());

    // Zero length must still give a valid empty range, so loops over it run no times.
    const render3d::zeroed_array<uint16_t> none(0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());
}

}  // namespace
