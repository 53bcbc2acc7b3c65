// The Live Monitor mirror on two boards: a linked master and an observer
// whose hooks copy the master's computer-driven cars.

#include "core/link/link.h"
#include "game/kartova/hooks/live_monitor.h"
#include "game/kartova/memory/game_memory.h"
#include "kv_board.h"

#include <gtest/gtest.h>

namespace {

using namespace game::kv;

// Two boards in the same race, linked as master and slave. Their car records agree in the driver
// number at offset 4, which the mirror compares, and differ in head, course cell and last body
// byte, so a test can tell a copied record from the observer's own.
struct linked_boards : ::testing::Test {
    std::unique_ptr<corvin> master = kv_test::make_board();
    std::unique_ptr<corvin> observer = kv_test::make_board();

    void SetUp() override
    {
        for (corvin* b : {master.get(), observer.get()}) {
            b->link_board = std::make_unique<corvin::link>();
            b->link_board->enabled = true;
            b->link_board->link_ram[corvin::link::mode_byte] = corvin::link::mode_slave;
            kv_test::put8(*b, scene_address, scene_race);
            for (int i = 0; i < 16; ++i)
                b->write8(car_record(i) + 4, uint8_t(40 + i));  // the same drivers on both
        }
        // Comes after the loop, which has made both boards slaves.
        master->link_board->link_ram[corvin::link::mode_byte] = corvin::link::mode_master;
        master->link_board->link_ram[corvin::link::cabinet_byte] = 1;
        master->link_board->link_ram[corvin::link::count_byte] = 2;
        for (int i = 0; i < 16; ++i) {
            // The head fills bytes 0 to 3 and so leaves the driver number at offset 4 alone.
            kv_test::put32(*master, car_record(i), 0x80000000u | uint32_t(i));
            master->write16(car_record(i) + car::course_cell, uint16_t(100 + i));
            master->write8(car_record(i) + 453, uint8_t(i));  // the last body byte
        }
    }

    void mirror(corvin* source) { observer->gameplay.mirror_source(source); }

    // The game at the cell read of car i on the observer.
    uint16_t cell_read(int i, uint32_t offset = car::course_cell)
    {
        // The hook needs the car's record in the register and the PC at the mirror instruction.
        // The 7 stands for the word the game would read itself, so a result of 7 means that the
        // hook kept out.
        observer->cpu.m_regs[mirror_record_register] = car_record(i);
        observer->cpu.PC() = mirror_read_pc;
        return observer->gameplay.read16(mirror_read_pc, car_record(i) + offset, 7);
    }
};

TEST_F(linked_boards, ComputerCarsTakeTheMastersRecordsWhenTheGameReadsTheirCell)
{
    mirror(master.get());
    // The racer count comes from the master's link RAM. With 2 racers, cars 0 and 1 are human and
    // the computer drives from car 2 on.
    EXPECT_EQ(kv_test::state(*observer).mirror_racers, 2);

    EXPECT_EQ(cell_read(5), 105);
    // The read gives back more than the cell: it also puts the master's record into the observer's
    // RAM, where this head was 0 before.
    EXPECT_EQ(kv_test::get32(*observer, car_record(5)), 0x80000005u);
    EXPECT_EQ(observer->read8(car_record(5) + 453), 5);
    // The human racers come through the link: car 1 is left alone.
    EXPECT_EQ(cell_read(1), 7);
    EXPECT_EQ(kv_test::get32(*observer, car_record(1)), 0u);
    // Any other read at that instruction is the game's own.
    EXPECT_EQ(cell_read(6, car::course_cell + 2), 7);
    EXPECT_EQ(kv_test::get32(*observer, car_record(6)), 0u);
}

TEST_F(linked_boards, NothingIsMirroredOutsideTheSameRaceOrWithoutASource)
{
    // The master is still racing, so the two scenes differ and the racer count stays 0, which
    // turns the mirror off.
    kv_test::put8(*observer, scene_address, scene_grid);
    mirror(master.get());
    EXPECT_EQ(kv_test::state(*observer).mirror_racers, 0);
    EXPECT_EQ(cell_read(5), 7);

    kv_test::put8(*observer, scene_address, scene_race);
    mirror(master.get());
    ASSERT_EQ(kv_test::state(*observer).mirror_racers, 2);
    mirror(nullptr);
    EXPECT_EQ(kv_test::state(*observer).mirror_racers, 0);
    EXPECT_EQ(kv_test::state(*observer).mirror_cars[5].head, 0x80000005u);  // the copies stay
}

TEST_F(linked_boards, ADataFaultMirrorsNothingAndIsLoggedOnce)
{
    // Car 9 has driver 40 + 9 = 49 on the master. The record address in the message is that of car
    // 9: 0x400D00 + 9 * 640 = 0x402380.
    observer->write8(car_record(9) + 4, 99);
    ::testing::internal::CaptureStderr();
    mirror(master.get());
    // The second call meets the same fault and must add nothing to the log.
    mirror(master.get());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(kv_test::state(*observer).mirror_racers, 0);
    EXPECT_EQ(log,
              "KV Live Monitor: master/observer AI identity mismatch at 402380; the Live Monitor's computer-driven "
              "cars are not mirrored\n");

    // Car 9 is put right first, so that the racer count is the one fault left. It is logged
    // although another fault was logged before.
    observer->write8(car_record(9) + 4, 49);
    master->link_board->link_ram[corvin::link::count_byte] = 5;
    ::testing::internal::CaptureStderr();
    mirror(master.get());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("invalid racer count 5"), std::string::npos);
    EXPECT_EQ(kv_test::state(*observer).mirror_racers, 0);
}

}  // namespace
