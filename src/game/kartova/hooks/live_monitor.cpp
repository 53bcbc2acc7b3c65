/*
 * Carries the master's computer-driven cars into the observer in two steps. Before a frame, the
 * mirror call checks that both boards are in the same race and copies the master's records into
 * the observer's state. During the frame, the read hook writes a copy into the observer's RAM when
 * the game reads that car's course cell. The racer count joins the steps: 0 switches the read hook
 * off, any other value is the first mirrored slot.
 */
#include "game/kartova/hooks/live_monitor.h"

#include "core/board/corvin.h"
#include "core/link/link.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>

namespace game::kv {

namespace {

constexpr int mirrored_cars = 16;

bool link_usable(const corvin::link& l)
{
    return l.enabled && !l.offline && l.mode() <= corvin::link::mode_slave;
}

// The computer-driven car of a record address, or -1.
int mirrored_car_of(uint32_t record)
{
    // Slots count from 1 and 0 means no car record, so taking 1 off turns that case into -1.
    const int slot = car_slot_of_record(record) - 1;
    return slot >= 0 && slot < mirrored_cars ? slot : -1;
}

void copy_cars(corvin& observer, gameplay_state& state, corvin& source)
{
    if (source.roms.key != observer.roms.key || !source.link_board)
        fail("KV Live Monitor: race source must be the linked master");
    if (!link_usable(*observer.link_board) || !link_usable(*source.link_board))
        return;
    const corvin::link::frame& ram = source.link_board->link_ram;
    if (ram[corvin::link::cabinet_byte] != 1)
        fail("KV Live Monitor: race source must be the linked master");
    const int racers = ram[corvin::link::count_byte];
    if (racers < 1 || racers > corvin::link::max_cabinets)
        fail("KV Live Monitor: invalid racer count %d", racers);

    // Filled aside and stored only after the last car has passed its check, so a failure halfway
    // leaves no mix of old and new records in the state.
    std::array<mirrored_car, mirrored_cars> copies = state.mirror_cars;
    for (int i = racers; i < mirrored_cars; ++i) {
        const uint32_t r = car_record(i);
        const uint32_t offset = r - ram_a_base;
        // Record bytes 4 to 19 are not copied, so the two boards must already agree on byte 4.
        if (source.ram_a[offset + 4] != observer.ram_a[offset + 4])
            fail("KV Live Monitor: master/observer AI identity mismatch at %06x", r);
        copies[std::size_t(i)].head = source.read32(r);
        const auto body = source.ram_a.begin() + offset + mirror_body_offset;
        std::copy(body, body + mirrored_car{}.body.size(), copies[std::size_t(i)].body.begin());
    }
    state.mirror_cars = copies;
    state.mirror_racers = racers;
}

}  // namespace

void mirror_master_race(corvin& observer, gameplay_state& state, corvin* source, fault_log& log)
{
    // Cleared first, so that each early return below leaves nothing mirrored for this frame.
    state.mirror_racers = 0;
    if (!source || !observer.link_board || observer.link_board->link_ram[corvin::link::cabinet_byte] != 0)
        return;
    if (observer.scene_byte() != scene_race || source->scene_byte() != scene_race)
        return;
    if (read8(observer, mirror_match_address) != read8(*source, mirror_match_address))
        return;
    try {
        copy_cars(observer, state, *source);
    } catch (const data_fault& fault) {
        state.mirror_racers = 0;
        log.note(fault, "the Live Monitor's computer-driven cars are not mirrored");
    }
}

uint16_t mirror_car_read16(corvin& observer, gameplay_state& state, uint32_t pc, uint32_t address, uint16_t value)
{
    if (pc != mirror_read_pc || state.mirror_racers == 0 || observer.scene_byte() != scene_race)
        return value;
    const uint32_t r = observer.cpu.m_regs[mirror_record_register];
    if (address != r + car::course_cell)
        return value;
    const int i = mirrored_car_of(r);
    // Slots below the racer count belong to the linked players. The test also catches -1, as the
    // count is at least 1 here.
    if (i < state.mirror_racers)
        return value;
    const mirrored_car& copy = state.mirror_cars[std::size_t(i)];
    observer.write32(r, copy.head);
    std::copy(copy.body.begin(), copy.body.end(), observer.ram_a.begin() + (r - ram_a_base) + mirror_body_offset);
    // The value passed in was read before the record was replaced, so the answer comes from the
    // copy, low byte first; otherwise the game would pair the old cell with the new record.
    const std::size_t cell = car::course_cell - mirror_body_offset;
    return uint16_t(copy.body[cell] | copy.body[cell + 1] << 8);
}

}  // namespace game::kv
