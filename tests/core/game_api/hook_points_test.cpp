// Each hook of the table is called by the board at its own point of the
// frame and nowhere else: a test game whose hooks only record their names
// runs on a real board, one frame event at a time.

#include "board_fixture.h"
#include "core/link/linked_pair.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr std::string_view recording_game = "cvrecord";
// Odd on purpose: the hook watches the whole word, so a byte write to 0x500100 must call it, while
// a word write to 0x500102 must not.
constexpr uint32_t watched = 0x500101;  // the word at 0x500100
constexpr uint32_t read32_at = 0x500200;
// Both ends belong to the window; the word-read event sits on the low end and the byte-read event
// on the high one.
constexpr uint32_t read16_pc_low = 0x1000, read16_pc_high = 0x1FFF;
constexpr uint32_t pc_elsewhere = 0x8000;
constexpr uint32_t geometry_fifo = 0xD80000;

// What the recording hooks saw, and the one answer a test chooses.
struct recorder {
    std::mutex lock;  // layer hooks may run on the worker pool
    std::set<std::string> called;
    bool wide_answer = false;

    // Keeps a set, so a hook called many times in a frame counts once; neither the number of calls
    // nor their order is checked.
    void note(const char* hook)
    {
        std::lock_guard guard(lock);
        called.insert(hook);
    }
};

// Global because the hooks capture nothing and reach it by name. It outlives each board, so it has
// to be cleared between events.
recorder rec;

// Every hook the table has whose record types exist here; each records its
// name and gives the answer that changes nothing.
game::gameplay_callbacks recording_hooks(corvin&)
{
    game::gameplay_callbacks g;
    g.state = std::make_shared<game::gameplay_state>();
    g.reset = [] { rec.note("reset"); };
    g.frame_begin = [] { rec.note("frame_begin"); };
    g.frame_end = [] { rec.note("frame_end"); };
    g.mirror_source = [](corvin*) { rec.note("mirror_source"); };
    g.watch_address = watched;
    g.watched_write = [](uint16_t) { rec.note("watched_write"); };
    // The comma operator records the name first and then yields the value that came in, so the
    // read goes on unchanged. The hooks below that return something use the same form.
    g.geometry_read = [](uint32_t, uint32_t v) { return rec.note("geometry_read"), v; };
    g.geometry_write = [](uint32_t, uint32_t v) { return rec.note("geometry_write"), v; };
    // Low and high are the same and both count, so the range holds one address: 0x500200 calls the
    // hook and 0x500204 does not.
    g.read32_range = {read32_at, read32_at};
    g.read32 = [](uint32_t, uint32_t, uint32_t v) { return rec.note("read32"), v; };
    g.read_pc_range = {read16_pc_low, read16_pc_high};
    g.read16 = [](uint32_t, uint32_t, uint16_t v) { return rec.note("read16"), v; };
    // From here to wireframe_colour no hook has a row in call_points, so finding one of them
    // recorded at the end of an event fails the test.
    g.bank_camera = [](int) { return rec.note("bank_camera"), std::optional<std::array<float, 12>>{}; };
    g.marks_reference_record = [](uint32_t) { return rec.note("marks_reference_record"), false; };
    g.tracked_objects = [](uint32_t) { return rec.note("tracked_objects"), std::vector<game::tracked_object>{}; };
    g.list_begin = [] { rec.note("list_begin"); };
    g.list_end = [] { rec.note("list_end"); };
    g.remap_unlisted_object = [](uint32_t, uint32_t&, uint32_t&, uint32_t&) { rec.note("remap_unlisted_object"); };
    g.remap_object = [](uint32_t, uint32_t&, uint32_t&, uint32_t&) { rec.note("remap_object"); };
    g.wireframe_colour = [](uint32_t, uint32_t) { return rec.note("wireframe_colour"), std::optional<uint32_t>{}; };
    g.side_picture_word = [](uint32_t) { return rec.note("side_picture_word"), 0u; };
    g.side_picture_hashes = [](std::string_view) {
        return rec.note("side_picture_hashes"), std::vector<uint32_t>{};
    };
    g.side_picture_name = [](uint32_t) {
        return rec.note("side_picture_name"), std::optional<std::string_view>{};
    };
    // The one answer that varies: compose sets it before drawing, and it decides whether
    // layer_spans_wide or keep_narrow_sides is expected.
    g.decide_wide = [](uint32_t, bool) { return rec.note("decide_wide"), rec.wide_answer; };
    g.keep_narrow_sides = [] { return rec.note("keep_narrow_sides"), true; };
    g.layer_spans_wide = [](int) { return rec.note("layer_spans_wide"), false; };
    g.fill_layer_sides = [](int, uint32_t*, int, int, int) { return rec.note("fill_layer_sides"), false; };
    g.layer_key = [](int) { return rec.note("layer_key"), uint64_t(0); };
    g.layer_reuse = [](int, bool) { return rec.note("layer_reuse"), 0; };
    return g;
}

const game::cabinet_inputs inputs{};
game::video_profile video{.wide_allowed = 1};
const game::profile profile{recording_game, "Recorder", "cvrecord", "", "", std::nullopt, std::nullopt, 0, 8.0};

const bool registered = [] {
    // Runs during static initialisation, before any test builds a board. The records are passed by
    // address, so they stay at namespace scope, and they are defined above this so that they are
    // initialised first.
    game::register_game({&profile, &inputs, &video, nullptr, &recording_hooks, nullptr, nullptr});
    return true;
}();

std::unique_ptr<corvin> recording_board()
{
    auto board = board_test::make_board(board_test::tiny_regions(recording_game));
    board->run_hook = [](int) {};  // the CPU stays out of the way: no reads of its own
    // Outside the read16 window, so reads made by an event call that hook only if the event moves
    // the PC itself.
    board->cpu.PC() = pc_elsewhere;
    return board;
}

// Composes one picture on a 16:9 screen with a side picture stored, the
// game answering `wide` for the frame.
void compose(corvin& b, bool wide)
{
    rec.wide_answer = wide;
    b.set_aspect(16.0f / 9.0f);
    b.side_pictures.push_back({"stage", bitmap_rgb32(4, 4)});
    // Cleared after the setup, so that what gets compared is what screen_update called and not
    // anything the steps above may have set off.
    rec.called.clear();
    b.screen_update(b.screen, {0, b.screen.width - 1, 0, b.screen.height - 1});
}

using event = void (*)(corvin&);

// The keys tie these events to the rows of call_points, so a name must be spelled the same in
// both. The lambdas capture nothing, which lets them convert to plain function pointers; what they
// need comes in through the board.
const std::map<std::string, event> events{
    {"board reset", [](corvin& b) { b.reset(); }},
    {"scan line 0", [](corvin& b) { b.run_scanline(); }},
    {"a whole frame", [](corvin& b) { b.run_frame(); }},
    {"linked frame with the board as monitor",
     [](corvin& b) {
         // Declared before the pair, which gets a raw pointer to it, so the player is destroyed
         // after the pair.
         auto player = board_test::make_board();
         player->run_hook = [](int) {};
         linked_pair pair({player.get()}, &b);
         pair.run_frame();
     }},
    {"byte write to the other byte of the watched word", [](corvin& b) { b.write8(watched - 1, 1); }},
    {"write to the next word", [](corvin& b) { b.write16(watched + 1, 1); }},
    {"32-bit read at the range", [](corvin& b) { b.read32(read32_at); }},
    {"32-bit read outside the range", [](corvin& b) { b.read32(read32_at + 4); }},
    {"word read with the PC in the window",
     [](corvin& b) {
         b.cpu.PC() = read16_pc_low;
         b.read16(0x500000);
     }},
    {"byte read with the PC in the window",
     [](corvin& b) {
         b.cpu.PC() = read16_pc_high;
         b.read8(0x500001);
     }},
    {"word read with the PC outside the window", [](corvin& b) { b.read16(0x500000); }},
    {"geometry output word", [](corvin& b) { b.read16(geometry_fifo); }},
    {"geometry input word",
     [](corvin& b) {
         // The hook takes a 32-bit value while the bus write is 16 bits wide, so the event sends
         // both halves, two bytes apart.
         b.write16(geometry_fifo, 0x1234);
         b.write16(geometry_fifo + 2, 0x0000);
     }},
    {"display-list write", [](corvin& b) { b.write16(0x600010, 1); }},
    {"4:3 frame on a widened screen", [](corvin& b) { compose(b, false); }},
    {"wide frame", [](corvin& b) { compose(b, true); }},
};

// Hook -> the event that must call it. An event calls exactly the hooks
// listed against it.
const std::multimap<std::string, std::string> call_points{
    {"board reset", "reset"},
    {"scan line 0", "frame_begin"},
    {"a whole frame", "frame_begin"},
    {"a whole frame", "frame_end"},
    {"linked frame with the board as monitor", "mirror_source"},
    {"linked frame with the board as monitor", "frame_begin"},
    {"linked frame with the board as monitor", "frame_end"},
    {"byte write to the other byte of the watched word", "watched_write"},
    {"32-bit read at the range", "read32"},
    {"word read with the PC in the window", "read16"},
    {"byte read with the PC in the window", "read16"},
    {"geometry output word", "geometry_read"},
    {"geometry input word", "geometry_write"},
    {"4:3 frame on a widened screen", "side_picture_word"},
    {"4:3 frame on a widened screen", "side_picture_name"},
    {"4:3 frame on a widened screen", "decide_wide"},
    {"4:3 frame on a widened screen", "keep_narrow_sides"},
    {"4:3 frame on a widened screen", "fill_layer_sides"},
    {"4:3 frame on a widened screen", "layer_key"},
    {"4:3 frame on a widened screen", "layer_reuse"},
    {"wide frame", "side_picture_word"},
    {"wide frame", "side_picture_name"},
    {"wide frame", "decide_wide"},
    {"wide frame", "layer_spans_wide"},
    {"wide frame", "fill_layer_sides"},
    {"wide frame", "layer_key"},
    {"wide frame", "layer_reuse"},
};

// Compares sets for equality, so a hook that is missing and a hook too many both fail. An event
// without rows in call_points, such as the write to the next word, must call no hook at all.
TEST(hook_points, each_event_calls_exactly_its_hooks)
{
    for (const auto& [name, run] : events) {
        // A new board for each event keeps a moved PC, a stored side picture or a changed aspect
        // from reaching the next one.
        auto board = recording_board();
        // Drops whatever was recorded while the board was being built.
        rec.called.clear();
        run(*board);
        std::set<std::string> expected;
        // For a name without rows both iterators are equal, the loop below does not run and the
        // expected set stays empty.
        const auto [first, end] = call_points.equal_range(name);
        for (auto it = first; it != end; ++it)
            expected.insert(it->second);
        EXPECT_EQ(rec.called, expected) << name;
    }
    // The loop above looks up rows by event name and would pass over a row whose name matches no
    // event; this catches such a misspelled row.
    for (const auto& [name, hook] : call_points)
        EXPECT_TRUE(events.count(name)) << name;
}

}  // namespace
