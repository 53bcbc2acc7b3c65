// Stance mode and roster: the patched bytes on, the game's own bytes off,
// and the whole program image back byte for byte once everything is off,
// but for the stance mode's routines in the scratch area, which stay.

#include "cast_fixture.h"
#include "game/brawlka/builder/builder.h"

#include <gtest/gtest.h>

namespace {

using namespace game::bk;
using bk_test::peek32_rom;
using bk_test::rom_bytes;

using bytes = std::vector<uint8_t>;

class bk_stance : public bk_test::cast_test {};

// The address of a place in the program and the bytes it holds while the stance mode is on.
struct site {
    uint32_t at;
    bytes patched;
};

// The last three entries must remain the routines, because the check after switching off counts
// them from the end. New sites belong before them. A call is E8 F2 and a signed distance from its
// own address, lowest byte first: at 0xFCE87D the distance 0xFFFB1E83 leads to the routine at
// 0xF80700.
const std::vector<site>& patched_sites()
{
    static const std::vector<site> sites{
        {0xFFC4B6, {0x40, 0x26, 0xF2, 0x4A, 0x43, 0xF8, 0xFF}},
        {0xFEAB54, {0x0D, 0x63, 0x13, 0xB0, 0x0D, 0x44, 0x63, 0xC3, 0xF3, 0x00, 0x0C, 0xF8, 0x00}},
        {0xFFC7E6, {0xB8, 0x80, 0x19, 0xA0, 0xE2}},
        {0xFCE87D, {0xE8, 0xF2, 0x83, 0x1E, 0xFB, 0xFF, 0xCD}},
        {0xFEDDFE, {0xE8, 0xF2, 0x42, 0x29, 0xF9, 0xFF, 0xCD, 0xCD}},
        {0xFF60F0, {0x0D, 0x61, 0x19, 0xB0, 0x0D, 0x0D, 0x61, 0xC1, 0xF3, 0x00, 0x0B, 0xF8, 0x00, 0x6A, 0x08}},
        // Special slot 1 at 0xFE9DA3: a call 0xF90820 - 0xFE9DA3 away.
        {0xFE9DA3, {0xE8, 0xF2, 0x7D, 0x6A, 0xFA, 0xFF, 0xCD, 0xCD}},
        {0xF80740, {0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0D, 0x0D, 0x62, 0xC2, 0xF3, 0x00, 0x0A, 0xF8, 0x00, 0xCA}},
        {0xF80700, {0x2D, 0x4B, 0x60, 0x87, 0x80, 0xF4, 0x19, 0x00, 0x00, 0x00, 0x13, 0x80, 0x64, 0x05,
                    0x84, 0x20, 0xE9, 0x09, 0x60, 0xC0, 0x6A, 0xE8, 0xF2, 0x32, 0xE2, 0x04, 0x00, 0xCA}},
        {0xF90820, {0x0D, 0x60, 0x13, 0xB0, 0x0D, 0x09, 0x60, 0xC0, 0xF3, 0x00, 0x01, 0xF9, 0x00, 0xB8, 0x20, 0xE2, 0xCA}},
    };
    return sites;
}

// The routines the stance mode writes into the scratch area: 28 bytes at
// 0xF80700, 17 at 0xF80740 and 17 at 0xF90800 + 32 i for the six special
// slots (the last three of the list above are among them).
bool in_routine(uint64_t x)
{
    // The remainder finds the place within a slot's 32 bytes. 0xF90830 is 48 bytes in, remainder
    // 16, and belongs to a routine; 0xF90831 has remainder 17 and does not.
    return (x >= 0xF80700 && x < 0xF80700 + 28) || (x >= 0xF80740 && x < 0xF80740 + 17) ||
           (x >= 0xF90800 && x < 0xF90800 + 6 * 32 && (x - 0xF90800) % 32 < 17);
}

// The image equals `before` except in the routines, which hold the routines.
void expect_sites_back_and_routines_kept(const corvin& board, const bytes& before)
{
    const bytes& now = board.roms.maincpu;
    // The loop indexes both images with one counter, so it must stop here if the sizes differ.
    ASSERT_EQ(now.size(), before.size());
    std::size_t differing = 0;
    for (std::size_t x = 0; x < now.size(); ++x)
        if (now[x] != before[x] && !in_routine(x) && ++differing < 5)
            ADD_FAILURE() << std::hex << "byte " << x << " is " << int(now[x]) << ", was " << int(before[x]);
    for (std::size_t k = patched_sites().size() - 3; k < patched_sites().size(); ++k) {
        const site& s = patched_sites()[k];
        EXPECT_EQ(rom_bytes(board, s.at, s.patched.size()), s.patched) << std::hex << s.at << " stays written";
    }
}

TEST_F(bk_stance, on_writes_the_patched_forms_and_off_restores_every_site_but_keeps_the_routines)
{
    // A real copy, taken before any switch, since the image is patched in place.
    const bytes image = board().roms.maincpu;
    EXPECT_TRUE(set_stance_mode(state(), true));
    EXPECT_TRUE(state().tables_on);
    EXPECT_TRUE(state().id_tables_on);
    for (const site& s : patched_sites())
        EXPECT_EQ(rom_bytes(board(), s.at, s.patched.size()), s.patched) << std::hex << s.at;
    // The return value tells whether anything changed, so a second call with the same setting
    // gives false.
    EXPECT_FALSE(set_stance_mode(state(), true)) << "nothing left to change";

    EXPECT_TRUE(set_stance_mode(state(), false));
    EXPECT_FALSE(state().tables_on);
    expect_sites_back_and_routines_kept(board(), image);
    // Nor does the roster going back to 0 later take them.
    set_roster(state(), 2);
    // Taking the roster back also restores saved bytes, and that must not reach into the scratch
    // routines.
    set_roster(state(), 0);
    expect_sites_back_and_routines_kept(board(), image);
}

TEST_F(bk_stance, a_foreign_fighter_site_keeps_the_id_patches_off)
{
    // One changed byte puts the site in neither its own nor its patched form. Everything that
    // relies on the ID tables then stays unpatched, while the rest of the stance mode goes ahead.
    bk_test::put_rom(board(), 0xFEAB54, {0x00});
    const bytes own_call = rom_bytes(board(), 0xFEDDFE, 8);
    set_stance_mode(state(), true);
    EXPECT_TRUE(state().tables_on);
    EXPECT_FALSE(state().id_tables_on);
    EXPECT_EQ(rom_bytes(board(), 0xFEDDFE, 8), own_call);
    // 09 60 is how the special slot's own code starts; a patched slot would start with the call E8
    // F2.
    EXPECT_EQ(rom_bytes(board(), 0xFE9DA3, 2), (bytes{0x09, 0x60}));
    EXPECT_EQ(rom_bytes(board(), 0xFCE87D, 2), (bytes{0xE8, 0xF2})) << "the strand call does not need the IDs";
}

TEST_F(bk_stance, the_guard_refuses_an_unknown_program)
{
    // This is the fourth byte of the first site, at 0xFFC4B6. A mismatch there stops the whole
    // switch before a single byte is written, unlike the fighter site above.
    bk_test::put_rom(board(), 0xFFC4B9, {0x00});
    const bytes image = board().roms.maincpu;
    EXPECT_FALSE(set_stance_mode(state(), true));
    EXPECT_FALSE(state().tables_on);
    EXPECT_TRUE(board().roms.maincpu == image);
}

TEST_F(bk_stance, a_site_in_neither_form_is_left_alone)
{
    bk_test::put_rom(board(), 0xFF60F0, {0x99});
    const bytes odd = rom_bytes(board(), 0xFF60F0, 15);
    // Writing over unknown bytes could not be undone by form, so all 15 must stay, including the
    // 14 that were not touched.
    set_stance_mode(state(), true);
    EXPECT_EQ(rom_bytes(board(), 0xFF60F0, 15), odd);
}

TEST_F(bk_stance, stance_mode_on_two_boards_is_independent)
{
    bk_test::bk_board other = bk_test::make_cast_board();
    const bytes image = other.board->roms.maincpu;
    // The saved bytes and flags belong to each state, so switching one board must show neither in
    // the other's image nor in its state.
    set_stance_mode(state(), true);
    set_roster(state(), 2);
    EXPECT_TRUE(other.board->roms.maincpu == image);
    EXPECT_FALSE(other.state->tables_on);
    EXPECT_FALSE(other.state->roster_saved.has_value());
}

TEST_F(bk_stance, builder_and_stance_together_then_off_restore_every_byte_but_the_routines)
{
    const bytes image = board().roms.maincpu;
    // Mode 2 takes a seed as its choice and mode 3 a kind, so player 0 gets the fighter of seed 5
    // and player 1 kind 1.
    state().player_mode = {2, 3};
    state().player_choice = {5, 1};
    set_stance_mode(state(), true);
    set_builder_mode(state(), true, true, true);
    EXPECT_NE(board().roms.maincpu, image);
    // The builder goes off first, while the stance patches are still in place. It may take back
    // only its own changes, and the image must match once both are off.
    set_builder_mode(state(), false, false, false);
    EXPECT_NE(board().roms.maincpu, image) << "stance mode still on";
    set_stance_mode(state(), false);
    expect_sites_back_and_routines_kept(board(), image);
}

TEST_F(bk_stance, roster_rows)
{
    const bytes image = board().roms.maincpu;
    set_roster(state(), 1);
    // The address is entry 22 of the character table from 0xFD2E8F, as 0x58 = 4 * 22. Only its low
    // half is compared: AF 33 stands for the record 0xFD33AF.
    EXPECT_EQ(rom_bytes(board(), 0xFD2EE7, 2), (bytes{0xAF, 0x33}));
    EXPECT_EQ(rom_bytes(board(), 0xFD2A73, 4), (bytes{0x8F, 0x1A, 0x1D, 0x00}));
    EXPECT_EQ(rom_bytes(board(), 0xFD2B60, 1)[0], 0x19);
    EXPECT_EQ(state().roster_records, (std::array<uint32_t, 2>{0xFD33AF, 0xFD4843}));
    EXPECT_EQ(state().attach_key_overrides, (std::array<uint8_t, 2>{0x19, 0x19}));
    EXPECT_EQ(rom_bytes(board(), 0xFC7ACC, 1)[0], 0x7D);

    // The change goes straight from 1 to 3 without passing 0. What roster 1 wrote must be undone
    // first, which the key shows by going from 0x19 back to 22.
    set_roster(state(), 3);
    EXPECT_EQ(rom_bytes(board(), 0xFD2EE7, 2), (bytes{0xF9, 0x3D}));
    EXPECT_EQ(rom_bytes(board(), 0xFD2B60, 1)[0], 22) << "roster 3 leaves the keys";
    EXPECT_EQ(rom_bytes(board(), 0xFDA944, 1)[0], 22);

    // Values outside 0 to 7 are brought to the nearer end: 9 becomes 7 and, below, -3 becomes 0.
    set_roster(state(), 9);
    EXPECT_EQ(state().roster, 7);
    EXPECT_EQ(rom_bytes(board(), 0xFD2EE7, 2), (bytes{0x9B, 0x36}));
    EXPECT_EQ(rom_bytes(board(), 0xFD2F1B, 1)[0], 5) << "QUESSA's roster gives up the first select place";
    EXPECT_EQ(peek32_rom(board(), 0xFD369B + 114), 0xF80000u) << "QUESSA gets the synthetic head";

    set_roster(state(), -3);
    EXPECT_EQ(state().roster, 0);
    EXPECT_EQ(state().roster_records, (std::array<uint32_t, 2>{0, 0}));
    // The stance mode was never on in this test, so the whole image must match, scratch area
    // included.
    EXPECT_TRUE(board().roms.maincpu == image);
}

}  // namespace
