// Skyrend's boot and attract checks on synthetic frame sequences: a board
// whose I/O board, geometry program, handshake bytes and per-frame 3D count
// the test sets before each frame's check.

#include "core/game_api/registry.h"
#include "core/io_board/io_board.h"
#include "game/skyrend/players/auto_player.h"
#include "sky_board.h"

#include <gtest/gtest.h>

namespace {

using namespace sky_test;
using game::skyrend::play;

// Starts as a bare board without I/O board or geometry program, which some tests need; fit() adds
// what a successful run requires, and tests then take single parts away.
struct machine {
    std::unique_ptr<corvin> board = make_board();

    // The advanced I/O board (its CPU has run), the real geometry program
    // (it has run) and the handshake in the window.
    void fit(bool handshake = true)
    {
        // The I/O board gets a blank ROM and shares the main board's window. Its CPU never really
        // runs here: the cycle counts set by hand stand for having run.
        board->io2 = std::make_unique<io_board2>(std::vector<uint8_t>(io_board2::rom_size, 0), board->io_window.data());
        board->io2->z80.cycles = 1000;
        std::vector<uint8_t> program(corvin::gxu_program_min_size, 0);
        ASSERT_TRUE(board->create_gxu_lle(program));
        board->gxu_cycle_total = 5000;
        // The handshake bytes belong at offset 26 of the window. Leaving them out is how a test
        // makes the boot fail on them.
        if (handshake)
            std::copy(game::skyrend::io_handshake_placeholder.begin(), game::skyrend::io_handshake_placeholder.end(),
                      board->io_window.begin() + 26);
    }

    // Frames first..last, with 3D in those for which `drawn` says so; the
    // first failure text (empty: none) and its frame.
    std::pair<std::string, int> run(game::auto_play& p, int first, int last, bool (*drawn)(int))
    {
        // check() has to see every frame in order, because the player counts frames with 3D
        // between calls. The count is set before the call, and the first non-empty text ends the
        // run.
        for (int frame = first; frame <= last; ++frame) {
            board->object_count_3d = drawn(frame) ? 12 : 0;
            std::string text = p.check(frame, *board);
            if (!text.empty())
                return {text, frame};
        }
        return {"", 0};
    }
};

bool always(int) { return true; }
bool until_699(int frame) { return frame < 700; }

TEST(skyrend_players, scenarios_by_exact_name)
{
    // An empty name gives the attract scenario, with its 7200 frames; only "boot" has the short
    // budget of 700.
    for (std::string_view name : {"", "attract", "boot"}) {
        std::unique_ptr<game::auto_play> p = game::create_auto_play_for("skyrend", name, 0, true);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(dynamic_cast<play&>(*p).boot, name == "boot");
        EXPECT_EQ(p->frame_budget(), name == "boot" ? 700 : 7200);
    }
    // Names must match exactly: other capitals or a trailing space give no player.
    for (std::string_view name : {"Boot", "boot ", "ATTRACT", "race"})
        EXPECT_FALSE(game::create_auto_play_for("skyrend", name, 0, true)) << name;
}

TEST(skyrend_players, recording_scenarios_without_their_files_give_null)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(game::skyrend::create_auto_play("complete", 0, true));
    EXPECT_FALSE(game::skyrend::create_auto_play("recording", 0, true));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Skyrend recording scenario"), std::string::npos) << log;
    EXPECT_NE(log.find("tests/games/skyrend/recordings/manual-complete-game.inputs"), std::string::npos) << log;
}

TEST(skyrend_players, controls_rest_every_frame)
{
    play p(false, true);
    for (int frame : {1, 700, 5000}) {
        const game::input_frame f = p.scripted_input(frame);
        EXPECT_EQ(f.buttons, (std::array<uint8_t, 4>{}));
        // The first three channels rest at the stick centres, 0x80, and the throttle's low end, 1;
        // the other five carry -1.
        EXPECT_EQ(f.analog, (std::array<int32_t, 8>{0x80, 0x80, 1, -1, -1, -1, -1, -1}));
        EXPECT_EQ(f.cheats, 0u);
    }
}

TEST(skyrend_players, unarmed_boot_never_reports_and_has_no_budget)
{
    machine m;  // no I/O board, no geometry program
    play p(true, false);
    // The same bare board makes an armed player fail on its first check, so the silence over 800
    // frames comes from the second constructor argument being false.
    EXPECT_EQ(m.run(p, 1, 800, always).first, "");
    EXPECT_EQ(p.frame_budget(), 0);
    EXPECT_EQ(p.verdict(), "");
}

TEST(skyrend_players, missing_boards_and_programs_are_named)
{
    machine m;
    play p(true, true);
    // The checks run in a fixed order, so each step supplies what the last message asked for and
    // uncovers the next: I/O board, geometry program, then a call the program did not handle.
    EXPECT_EQ(p.check(1, *m.board), "Skyrend script requires the Advanced I/O board ROM");
    m.board->io2 = std::make_unique<io_board2>(std::vector<uint8_t>(io_board2::rom_size, 0), m.board->io_window.data());
    EXPECT_EQ(p.check(2, *m.board), "Skyrend script requires the real GXU program");
    std::vector<uint8_t> program(corvin::gxu_program_min_size, 0);
    ASSERT_TRUE(m.board->create_gxu_lle(program));
    m.board->gxu_unhandled_ops[3] = 1;
    EXPECT_EQ(p.check(3, *m.board), "Skyrend script encountered an unhandled GXU call");
}

TEST(skyrend_players, boot_without_the_handshake_fails_at_frame_700)
{
    machine m;
    m.fit(false);
    play p(true, true);
    // The missing handshake is reported only at the checkpoint, frame 700, and not in any frame
    // before it. The verdict then says that the checkpoint was not passed.
    const auto [text, frame] = m.run(p, 1, 700, until_699);
    EXPECT_EQ(text, "Skyrend boot did not complete the I/O board handshake");
    EXPECT_EQ(frame, 700);
    EXPECT_EQ(p.verdict(), "Skyrend script ended before its boot/attract checkpoint");
}

TEST(skyrend_players, boot_passes_with_100_frames_of_3d)
{
    const struct {
        int first_3d;  // 3D from this frame on
        bool passes;
    } cases[] = {{601, true}, {602, false}};
    // 3D from frame 601 to 700 makes exactly 100 frames; starting at 602 leaves 99, one too few.
    for (const auto& c : cases) {
        machine m;
        m.fit();
        play p(true, true);
        // run() takes a plain function pointer, so the lambda cannot capture the case. The static
        // carries the value instead and is assigned in each round because it would be initialised
        // only once.
        static int first;
        first = c.first_3d;
        const auto [text, frame] = m.run(p, 1, 700, [](int f) { return f >= first; });
        EXPECT_EQ(text, c.passes ? "" : "Skyrend boot did not reach sustained geometry submission") << c.first_3d;
        EXPECT_EQ(p.passed, c.passes);
        EXPECT_EQ(p.verdict(), c.passes ? "" : "Skyrend script ended before its boot/attract checkpoint");
    }
}

TEST(skyrend_players, boot_with_a_board_whose_cpu_never_ran_does_not_pass)
{
    machine m;
    m.fit();
    // Takes back the count that fit() set. Every frame has 3D, so the geometry message here comes
    // from the idle CPU alone.
    m.board->io2->z80.cycles = 0;
    play p(true, true);
    EXPECT_EQ(m.run(p, 1, 700, always).first, "Skyrend boot did not reach sustained geometry submission");
}

TEST(skyrend_players, attract_needs_100_late_frames_of_3d)
{
    for (int late : {99, 100}) {
        machine m;
        m.fit();
        play p(false, true);
        static int last_drawn;
        // Late frames are those after 700: drawing up to frame 799 gives 99 and up to 800 gives
        // 100. The shortfall is not a failure during the run, whose text stays empty; it appears
        // only in the verdict.
        last_drawn = 700 + late;
        EXPECT_EQ(m.run(p, 1, 7200, [](int f) { return f <= last_drawn; }).first, "");
        EXPECT_EQ(p.late_frames_with_3d, late);
        EXPECT_EQ(p.verdict(), late >= 100 ? "" : "Skyrend attract run did not sustain geometry submission");
    }
}

TEST(skyrend_players, a_run_that_stops_before_its_checkpoint)
{
    machine m;
    m.fit();
    play attract(false, true);
    // One frame short of the checkpoint at 700, so nothing has failed but nothing has passed
    // either.
    EXPECT_EQ(m.run(attract, 1, 699, always).first, "");
    EXPECT_EQ(attract.verdict(), "Skyrend script ended before its boot/attract checkpoint");
    // Passed at 700, but the attract run ends before frame 7200.
    play early(false, true);
    EXPECT_EQ(m.run(early, 1, 7199, always).first, "");
    EXPECT_TRUE(early.passed);
    EXPECT_EQ(early.verdict(), "Skyrend script ended before its boot/attract checkpoint");
}

}  // namespace
