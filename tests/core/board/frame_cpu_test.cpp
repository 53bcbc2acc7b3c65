// The board running real V60 code: a program started from the reset address
// unmasks vertical blank, enables interrupts and counts in a loop; its
// vertical-blank handler counts frames in work RAM and acknowledges.

#include "board_fixture.h"
#include "v60_encoder.h"

#include <gtest/gtest.h>

namespace {

using namespace board_test;
using namespace v60enc;

constexpr uint32_t reset_address = 0xFFFFF0;
constexpr uint32_t main_address = 0x001000;
constexpr uint32_t handler_address = 0x002000;
constexpr uint32_t vblank_vector = 64 + 1;  // the vector table is at SBR = 0 after reset
constexpr uint32_t stack_top = 0x50F000;
constexpr uint32_t frame_counter = 0x500000;
constexpr uint32_t psw_interrupt_enable = 1u << 18;

void place(std::vector<uint8_t>& image, const assembler& a)
{
    const std::vector<uint8_t>& code = a.code();
    std::copy(code.begin(), code.end(), image.begin() + a.origin());
}

corvin::regions program_regions()
{
    corvin::regions r = tiny_regions(game8);
    r.maincpu.assign(0x1000000, 0xFF);

    assembler boot(reset_address);
    boot.emit("JMP", {direct(main_address)});
    place(r.maincpu, boot);

    assembler main(main_address);
    main.emit("MOV.W", {imm(stack_top), R(31)});
    main.emit("MOV.B", {imm(0xFD), direct(0xE00002)});  // unmask vertical blank only
    main.emit("UPDPSW.W", {imm(psw_interrupt_enable), imm(psw_interrupt_enable)});
    const uint32_t loop = main.here();
    main.emit("ADD.W", {quick(1), R(0)});
    main.branch("BR", loop);
    place(r.maincpu, main);

    assembler handler(handler_address);
    handler.emit("ADD.W", {quick(1), direct(frame_counter)});
    handler.emit("MOV.B", {imm(0x20), direct(0xE00000)});  // acknowledge the current source
    handler.emit("RETIS", {quick(0)});
    place(r.maincpu, handler);

    const uint32_t entry = vblank_vector * 4;
    for (int i = 0; i < 4; ++i)
        r.maincpu[entry + i] = uint8_t(handler_address >> (8 * i));
    return r;
}

uint32_t counter(corvin& b) { return b.read32(frame_counter); }

TEST(frame_cpu, vertical_blank_handler_runs_at_line_384_of_every_frame)
{
    auto board = make_board(program_regions());
    corvin& b = *board;
    std::vector<int> counted_at;
    uint32_t last = 0;
    b.line_hook = [&](int line) {
        const uint32_t now = counter(b);
        if (now != last) {
            counted_at.push_back(line);
            last = now;
        }
    };
    b.run_frame();
    b.run_frame();
    b.run_frame();
    EXPECT_EQ(counter(b), 3u);
    EXPECT_EQ(counted_at, (std::vector<int>{384, 384, 384}));
    // The handler acknowledged: nothing stays pending and the line is free.
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(b.cpu.m_irq_line, 0);
    EXPECT_EQ(b.irq_current, 1u);
    // Every instruction costs 8 cycles: three frames are 104,304 of them,
    // less the four of the boot code and three handlers of three, and the
    // loop's two instructions share the rest.
    EXPECT_NEAR(double(b.cpu.m_regs[0]), (104304.0 - 4.0 - 9.0) / 2.0, 1.0);
    EXPECT_EQ(b.cpu.SP(), stack_top);
}

TEST(frame_cpu, a_frame_gives_the_interpreter_424_slices_of_656_cycles)
{
    // 8 cycles an instruction: a frame of 424 x 656 cycles is 34,768
    // instructions, of which the loop's two alternate.
    auto board = make_board(program_regions());
    corvin& b = *board;
    b.run_frame();
    const uint32_t after_one = b.cpu.m_regs[0];
    b.run_frame();
    const uint32_t per_frame = b.cpu.m_regs[0] - after_one;
    // Each frame also runs one interrupt handler of three instructions.
    EXPECT_NEAR(double(per_frame), (424.0 * 656.0 / 8.0 - 3.0) / 2.0, 2.0);
}

}  // namespace
