// The synthetic board program with its main CPU on native code, beside the
// same board on the interpreter: after every frame the two CPUs agree
// (registers, flags, PC, cycle counter) and so does their sound; at
// checkpoints the memories and pictures; across a state load and a board
// reset too.

#include "synthetic_board.h"

#include "core/persist/snapshot.h"
#include "core/recompiler/native_code.h"
#include "core/recompiler/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace synth;

::testing::AssertionResult same_cpu(const v60& a, const v60& b)
{
    for (int i = 0; i < v60_reg::count; ++i)
        if (a.m_regs[i] != b.m_regs[i])
            return ::testing::AssertionFailure() << "register " << i << ": " << std::hex << a.m_regs[i] << " vs "
                                                 << b.m_regs[i];
    if (a.m_cy != b.m_cy || a.m_ov != b.m_ov || a.m_s != b.m_s || a.m_z != b.m_z)
        return ::testing::AssertionFailure() << "flags differ";
    if (a.m_cycles != *b.m_active_cycles)
        return ::testing::AssertionFailure() << "cycle counter " << a.m_cycles << " vs " << *b.m_active_cycles;
    return ::testing::AssertionSuccess();
}

TEST(synthetic_board_native, runs_frame_by_frame_as_on_the_interpreter)
{
    std::unique_ptr<corvin> interp = make_board(geometry::program);
    std::unique_ptr<corvin> native = make_board(geometry::program);

    rec::runtime runtime;
    ASSERT_TRUE(runtime.bind(native->cpu, game_key));
    rec::hints h;
    ASSERT_TRUE(rec::read_code_map(h, code_map()));
    std::vector<uint8_t> image(0x2000000, 0);
    std::copy(native->roms.maincpu.begin(), native->roms.maincpu.end(), image.begin());
    rec::native_stats stats;
    ASSERT_TRUE(rec::build_native(image, h, &stats));
    EXPECT_GT(stats.functions, 5u);
    EXPECT_GT(stats.native_ops, 0u);
    native->run_hook = [&runtime](int cycles) { runtime.run(cycles); };
    native->reset_hook = [&runtime] { runtime.restart(); };

    constexpr uint64_t frames = 260, saved_at = 90, loaded_at = 150, reset_at = 200;
    corvin::state saved_interp, saved_native;
    for (uint64_t f = 0; f < frames; ++f) {
        if (f == saved_at) {
            ASSERT_TRUE(interp->save_state(saved_interp));
            ASSERT_TRUE(native->save_state(saved_native));
        }
        if (f == loaded_at) {
            ASSERT_TRUE(interp->load_state(saved_interp));
            ASSERT_TRUE(native->load_state(saved_native));
            runtime.restart();  // as the host does after a state load
        }
        if (f == reset_at) {
            interp->reset();
            native->reset();
        }
        run_frame(*interp);
        run_frame(*native);
        ASSERT_TRUE(same_cpu(interp->cpu, native->cpu)) << "frame " << f;
        ASSERT_EQ(interp->audio, native->audio) << "frame " << f;
        interp->audio.clear();
        native->audio.clear();
        if (f % 40 == 39 || f + 1 == frames) {
            ASSERT_EQ(memory_hash(*interp), memory_hash(*native)) << "frame " << f;
            interp->update_screen();
            native->update_screen();
            ASSERT_EQ(picture_hash(interp->screen), picture_hash(native->screen)) << "frame " << f;
        }
    }
    EXPECT_TRUE(native->game_ready());
    // Every entry the program reaches is in the build or the code map.
    runtime.make_current();
    EXPECT_EQ(rec::interpreted_count(), 0u) << std::hex << rec::first_interpreted();
}

}  // namespace
