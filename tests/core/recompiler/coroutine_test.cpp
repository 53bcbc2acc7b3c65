// The stack switch and the first frame of a coroutine: callee-saved
// registers, the floating-point control state each side keeps, the body's
// stack alignment, and the guard page below the stack.

#include "core/recompiler/coroutine.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <array>

extern "C" void marked_switch(void** save_to, void* const* load_from, uint64_t out[6]);

namespace {

struct sides {
    void* host = nullptr;
    void* body = nullptr;
};
sides g_sides;

struct seen {
    uint32_t mxcsr = 0;
    uint16_t x87 = 0;
    bool aligned = false;
    uint32_t mxcsr_after = 0;
    int rounds = 0;
};
seen g_seen;

uint16_t x87_control()
{
    uint16_t cw = 0;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void set_x87_control(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }

// Round toward zero in both units: not what a new coroutine starts with.
constexpr uint32_t host_mxcsr = 0x1F80 | 0x6000;
constexpr uint16_t host_x87 = 0x0F7F;
constexpr uint32_t body_mxcsr = 0x1F80 | 0x2000;  // round down

[[gnu::noinline]] void body(void* argument)
{
    // With the frame pointer this function sets up, the stack was aligned as
    // after a call when rbp is a multiple of 16.
    g_seen.aligned = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) % 16 == 0;
    g_seen.mxcsr = _mm_getcsr();
    g_seen.x87 = x87_control();
    _mm_setcsr(body_mxcsr);
    for (;;) {
        ++g_seen.rounds;
        *static_cast<int*>(argument) += 1;
        // Garbage in the callee-saved registers before switching back.
        asm volatile("movabs $0x0BADBADBADBADBAD, %%rbx\n\t"
                     "movabs $0x0BADBADBADBADBAD, %%r12\n\t"
                     "movabs $0x0BADBADBADBADBAD, %%r13\n\t"
                     "movabs $0x0BADBADBADBADBAD, %%r14\n\t"
                     "movabs $0x0BADBADBADBADBAD, %%r15\n\t" ::
                         : "rbx", "r12", "r13", "r14", "r15");
        fiber_switch(&g_sides.body, &g_sides.host);
        g_seen.mxcsr_after = _mm_getcsr();
    }
}

TEST(coroutine, the_switch_keeps_each_sides_registers_and_control_words)
{
    for (std::size_t size : {std::size_t(64) << 10, (std::size_t(64) << 10) - 7}) {
        SCOPED_TRACE(size);
        rec::coroutine_stack stack;
        ASSERT_TRUE(stack.allocate(64 << 10));
        g_seen = {};
        int argument = 0;
        rec::make_coroutine(&g_sides.body, stack.base(), size, &body, &argument);

        const uint32_t old_mxcsr = _mm_getcsr();
        const uint16_t old_x87 = x87_control();
        _mm_setcsr(host_mxcsr);
        set_x87_control(host_x87);
        std::array<uint64_t, 6> regs{};
        marked_switch(&g_sides.host, &g_sides.body, regs.data());
        const uint32_t mxcsr_back = _mm_getcsr();
        const uint16_t x87_back = x87_control();
        marked_switch(&g_sides.host, &g_sides.body, regs.data());
        _mm_setcsr(old_mxcsr);
        set_x87_control(old_x87);

        EXPECT_EQ(argument, 2);
        EXPECT_TRUE(g_seen.aligned);
        EXPECT_EQ(g_seen.mxcsr, 0x1F80u);
        EXPECT_EQ(g_seen.x87, 0x037F);
        EXPECT_EQ(mxcsr_back, host_mxcsr);
        EXPECT_EQ(x87_back, host_x87);
        EXPECT_EQ(g_seen.mxcsr_after, body_mxcsr) << "the body's own setting back on its side";
        EXPECT_EQ(regs, (std::array<uint64_t, 6>{0x1111111111111111, 0x2222222222222222, 0x3333333333333333,
                                                 0x4444444444444444, 0x5555555555555555, 0x6666666666666666}));
    }
}

TEST(coroutine, a_restart_lays_a_new_first_frame_on_the_same_stack)
{
    rec::coroutine_stack stack;
    ASSERT_TRUE(stack.allocate(64 << 10));
    int argument = 0;
    std::array<uint64_t, 6> regs{};
    rec::make_coroutine(&g_sides.body, stack.base(), stack.size(), &body, &argument);
    marked_switch(&g_sides.host, &g_sides.body, regs.data());
    marked_switch(&g_sides.host, &g_sides.body, regs.data());
    g_seen = {};
    rec::make_coroutine(&g_sides.body, stack.base(), stack.size(), &body, &argument);
    marked_switch(&g_sides.host, &g_sides.body, regs.data());
    EXPECT_EQ(g_seen.rounds, 1);  // started again from the top
    EXPECT_EQ(argument, 3);
}

TEST(coroutine, the_stack_is_mapped_with_a_guard_page_below_it)
{
    rec::coroutine_stack stack;
    ASSERT_TRUE(stack.allocate(100000));
    EXPECT_GE(stack.size(), 100000u);
    EXPECT_EQ(stack.size() % stack.guard_size(), 0u);
    stack.base()[0] = 1;  // the lowest usable byte
    stack.base()[stack.size() - 1] = 1;
    EXPECT_DEATH(
        {
            volatile uint8_t* guard = const_cast<uint8_t*>(stack.guard());
            guard[stack.guard_size() - 1] = 1;
        },
        "");
}

}  // namespace
