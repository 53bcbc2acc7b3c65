// The mixer and the named catalogue on the synthetic cast.

#include "cast_fixture.h"
#include "game/brawlka/builder/builder.h"

#include <gtest/gtest.h>

namespace {

using namespace game::bk;
using bk_test::peek32_rom;
using bk_test::rom_bytes;

constexpr uint32_t brann = 0xFD3525;

// With the tables collected in SetUp, the copies hold every record as it was before a mix, and a
// mixed slot can be traced back to its donor.
class bk_mixer : public bk_test::collected_cast_test {
protected:
    // The name of the cast record whose pristine slot holds `value`.
    std::string owner_of(uint32_t slot, uint32_t value)
    {
        // The first match wins, so a value that several records share gives the name of whichever
        // comes first. An empty string means that no donor has it.
        for (const auto& [r, copy] : state().cast.copies)
            if (peek_copy(copy, slot) == value)
                return record_name(r);
        return "";
    }
    static uint32_t peek_copy(const record_bytes& c, uint32_t at)
    {
        // The copy is a row of bytes, lowest first: 99 4F FD 00 reads as 0xFD4F99.
        return uint32_t(c[at]) | uint32_t(c[at + 1]) << 8 | uint32_t(c[at + 2]) << 16 | uint32_t(c[at + 3]) << 24;
    }
};

// Everything a mix leaves behind, to compare two mixes.
struct mix_result {
    // The scratch range covers the mixed moves tables from 0xF81000 and the fighter entries from
    // 0xF88000, so a difference there shows up even when the record itself is equal.
    std::vector<uint8_t> record, scratch;
    std::string name;
    float look;
    std::map<uint32_t, uint32_t> entries;
    // The defaulted comparison takes in each member and compares the look fraction exactly,
    // without a tolerance.
    bool operator==(const mix_result&) const = default;
};

mix_result mix(gameplay_state& s, uint32_t record, uint32_t seed)
{
    // Draws move the seed on, so it has to be set again before each mix that is to be repeated.
    s.seed = seed;
    s.mix_moves = 1;
    make_look(s, record);
    // The at() calls throw when the mix has left no name or fraction, so two failed mixes cannot
    // pass as equal.
    return {rom_bytes(s.board, record, 374), rom_bytes(s.board, 0xF80000, 0x40000), s.made_names.at(record),
            s.look_fraction.at(record), s.fighter_entry_override};
}

TEST_F(bk_mixer, a_seed_makes_the_same_fighter_on_two_boards_and_twice_on_one)
{
    // Nothing here collects the second board's tables beforehand, so its first mix has to manage
    // without that step.
    bk_test::bk_board other = bk_test::make_cast_board();
    for (uint32_t seed : {1u, 4242u, 0x8000u}) {
        const mix_result here = mix(state(), brann, seed);
        EXPECT_EQ(here, mix(*other.state, brann, seed)) << seed;
        // Mode 0 puts the record back, so the second mix on this board starts from the pristine
        // bytes, just as the first one did.
        set_record_mode(state(), brann, 0, 0);
        EXPECT_EQ(rom_bytes(board(), brann, 374), std::vector<uint8_t>(state().cast.copies.at(brann).begin(),
                                                                        state().cast.copies.at(brann).end()));
        EXPECT_EQ(here, mix(state(), brann, seed)) << seed;
    }
}

TEST_F(bk_mixer, a_made_fighter_is_renko_dressed_in_donor_parts)
{
    mix(state(), brann, 99);
    const std::vector<uint8_t> made = rom_bytes(board(), brann, 374);
    const record_bytes& renko = state().cast.copies.at(0xFD4F99);
    EXPECT_EQ(made[13], state().cast.copies.at(brann)[13]) << "its own ID byte";
    // This slot points into its own record, so the mix keeps the distance from the record's start:
    // 0xFD4F99 + d in RENKO becomes 0xFD3525 + d here.
    EXPECT_EQ(peek32_rom(board(), brann + 0x5E), brann + (peek_copy(renko, 0x5E) - 0xFD4F99));
    for (uint32_t slot : {0x12u, 0x32u, 0x1Au, 0x26u, 0x1Eu, 0x2Au, 0x36u, 0x42u})
        EXPECT_NE(owner_of(slot, peek32_rom(board(), brann + slot)), "") << std::hex << slot;
    const uint32_t moves = peek32_rom(board(), brann + 4);
    const auto p = std::find(state().cast.records.begin(), state().cast.records.end(), brann) - state().cast.records.begin();
    // Each record position has its own block of 0x300 bytes. The 187 slots take 748 of its 768
    // bytes. Position 2 would have its table at 0xF81600.
    EXPECT_EQ(moves, 0xF81000 + 0x300 * uint32_t(p));
    for (uint32_t k = 0; k < 187; ++k) {
        const uint32_t v = peek32_rom(board(), moves + 4 * k);
        // These are the used runs of the synthetic cast. A slot outside them must come out empty.
        const bool in_run = k < 10 || (k >= 20 && k < 30) || (k >= 40 && k < 45) || k == 100 || (k >= 0x7F && k < 0x9F);
        if (!in_run) {
            EXPECT_EQ(v, 0u) << k;
            continue;
        }
        // The first bytes are the low half of the word, so 0x0103 becomes 0x017D. The changed
        // value is in no donor's table and cannot go through the search below.
        if (k == 3) {
            EXPECT_EQ(v, 0x17Du) << "an entry starting 03 01 starts 7D 01";
            continue;
        }
        if (v == 0)
            continue;
        // The search looks at the same slot k of each table: a move may come from any character,
        // but it may not change its slot.
        bool found = false;
        for (uint32_t t : state().cast.moves_tables)
            found = found || peek32_rom(board(), t + 4 * k) == v;
        EXPECT_TRUE(found) << "slot " << k << " holds a value of no table";
    }
    EXPECT_EQ(state().fighter_entry_override.at(brann), 0xF88000 + 0x160 * uint32_t(p));
}

TEST_F(bk_mixer, funny_mixes_take_torso_and_arms_from_the_funny_pair_and_the_head_from_its_partner)
{
    state().switches.random_funny = true;
    state().mix_moves = 0;
    const std::set<std::string> small{"TOVA", "MILVA"}, big{"BRANN", "OSTOR"};
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        state().seed = seed;
        make_look(state(), brann);
        const std::string a = owner_of(0x12, peek32_rom(board(), brann + 0x12));
        EXPECT_TRUE(small.count(a) || big.count(a)) << a;
        // Both arms must have the torso's owner, so the torso's name in a stands for all five
        // slots.
        for (uint32_t slot : {0x1Au, 0x26u, 0x1Eu, 0x2Au})
            EXPECT_EQ(owner_of(slot, peek32_rom(board(), brann + slot)), a) << seed;
        // Several records have no head table, so a zero here could not be traced to one owner.
        const uint32_t head = peek32_rom(board(), brann + 114);
        if (head == 0)
            continue;  // QUESSA's head part
        const std::string h = owner_of(114, head);
        // A small torso wants a big head and a big torso a small one. The three names below are
        // accepted with either.
        const bool partner = small.count(a) ? big.count(h) != 0 : small.count(h) != 0;
        EXPECT_TRUE(partner || h == "ULVEN" || h == "OSTO" || h == "ZHARIM") << a << " with " << h << " at " << seed;
    }
}

TEST_F(bk_mixer, a_forced_quessa_head)
{
    // The switch takes a name in any letter case or, further down, a hexadecimal head table
    // address that goes into the record as it stands. QUESSA has no head table, so her head shows
    // in the part slot 0x16 and the table pointer is zero.
    state().switches.force_head = "quessa";
    for (uint32_t seed : {3u, 17u, 1234u}) {
        state().seed = seed;
        make_look(state(), brann);
        EXPECT_EQ(peek32_rom(board(), brann + 114), 0u);
        EXPECT_EQ(peek32_rom(board(), brann + 0x16), peek_copy(state().cast.copies.at(0xFD369B), 0x16));
    }
    state().switches.force_head = "fd6100";
    make_look(state(), brann);
    EXPECT_EQ(peek32_rom(board(), brann + 114), 0xFD6100u);
}

TEST(bk_mixer_small_cast, with_two_standard_characters_the_record_stays_renko)
{
    bk_test::bk_board b = bk_test::make_cast_board();
    // Clearing the part pointer at +18 keeps a record out of the tables. It must happen before
    // make_look, so that only RENKO and HOSK are collected.
    for (const bk_test::cast_entry& e : bk_test::synthetic_cast())
        if (e.name != "RENKO" && e.name != "HOSK")
            bk_test::put_rom(*b.board, e.record + 18, {0, 0, 0, 0});
    gameplay_state& s = *b.state;
    s.seed = 5;
    make_look(s, 0xFD4F99);
    const record_bytes& renko = s.cast.copies.at(0xFD4F99);
    EXPECT_EQ(rom_bytes(*b.board, 0xFD4F99, 374), std::vector<uint8_t>(renko.begin(), renko.end()));
    EXPECT_TRUE(s.made_names.empty());
    EXPECT_EQ(s.seed, 5u) << "no draw";
}

TEST_F(bk_mixer, the_catalogue_covers_both_ends_of_the_seed_range_and_leaves_the_image_alone)
{
    state().switches.any_look = true;
    // Name, seed and image are set or saved beforehand, because working out the catalogue must
    // leave no trace of the fighters it tries.
    const std::vector<uint8_t> image = board().roms.maincpu;
    state().made_names[0xFD2F45] = "KEPT";
    state().seed = 777;

    const std::map<std::string, uint32_t> catalogue = named_catalogue(state());
    ASSERT_FALSE(catalogue.empty());
    EXPECT_TRUE(board().roms.maincpu == image);
    EXPECT_EQ(state().made_names, (std::map<uint32_t, std::string>{{0xFD2F45, "KEPT"}}));
    EXPECT_EQ(state().seed, 777u);
    EXPECT_EQ(state().mix_moves, 0);

    uint32_t highest = 0;
    for (const auto& [name, seed] : catalogue)
        highest = std::max(highest, seed);
    EXPECT_LE(highest, 0x8000u);

    // Seed 1's fighter is the first of its name; seed 32768's name is in.
    mix_result first = mix(state(), 0xFD4F99, 1);
    // Seeds are tried upwards from 1 and a name keeps its first seed. Seed 32768 may therefore
    // share its name with an earlier one, so for the last fighter only the name is compared.
    EXPECT_EQ(catalogue.at(first.name), 1u);
    mix_result last = mix(state(), 0xFD4F99, 0x8000);
    ASSERT_EQ(catalogue.count(last.name), 1u);
    EXPECT_EQ(mix(state(), 0xFD4F99, catalogue.at(last.name)).name, last.name);

    // Name entry against the catalogue.
    const struct {
        const char* text;
        bool accepted;
        uint32_t mode, choice;
    } cases[] = {
        {"  #3", true, 3, 3}, {"#9", false, 3, 3}, {"#5abc", true, 3, 5}, {"# 7 x", true, 3, 7}, {"#x", false, 3, 7},
        {"#", false, 3, 7},   {"*", true, 1, 0},   {"", true, 0, 0},      {"#0", false, 0, 0},    {"NOBODY", false, 0, 0},
    };
    // The cases run in order on one player, as a refused text must leave mode and choice as they
    // were: "#9" still shows the 3 of "#3", and "#x" the 7 before it.
    for (const auto& c : cases) {
        EXPECT_EQ(enter_player_name(state(), 1, c.text), c.accepted) << c.text;
        EXPECT_EQ(state().player_mode[1], c.mode) << c.text;
        EXPECT_EQ(state().player_choice[1], c.choice) << c.text;
    }
    std::string lower = last.name;
    for (char& ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // A lower-case name with a space in it, such as "r enran" for RENRAN, must still be found. The
    // choice then holds the seed.
    lower.insert(1, " ");
    EXPECT_TRUE(enter_player_name(state(), 0, lower));
    EXPECT_EQ(state().player_mode[0], 2u);
    EXPECT_EQ(state().player_choice[0], catalogue.at(last.name));
    // Only players 0 and 1 exist, so even a text that is otherwise accepted is refused for player
    // 2.
    EXPECT_FALSE(enter_player_name(state(), 2, "*"));
}

TEST_F(bk_mixer, the_catalogue_keeps_only_balanced_fighters_unless_any_look_is_set)
{
    const std::map<std::string, uint32_t> balanced = named_catalogue(state());
    ASSERT_FALSE(balanced.empty());
    int checked = 0;
    for (const auto& [name, seed] : balanced) {
        // Only the first forty names are mixed again, which bounds the time the test takes.
        if (checked++ == 40)
            break;
        EXPECT_EQ(mix(state(), 0xFD4F99, seed).name, name);
        EXPECT_LE(state().look_share, 0.6f) << name;
        EXPECT_FALSE(state().head_is_torso) << name;
    }
    bk_test::bk_board other = bk_test::make_cast_board();
    other.state->switches.any_look = true;
    const std::map<std::string, uint32_t>& any = named_catalogue(*other.state);
    EXPECT_GE(any.size(), balanced.size());
    bool earlier = false;
    for (const auto& [name, seed] : balanced) {
        // Without the balance condition there are only more candidates, so a name's first seed can
        // move down but never up. If seed 12 gives an unbalanced fighter and seed 40 a balanced
        // one of the same name, this catalogue has 12 and the other 40.
        EXPECT_LE(any.at(name), seed) << name;
        earlier = earlier || any.at(name) < seed;
    }
    EXPECT_TRUE(earlier) << "an unbalanced fighter came first for some name";
}

TEST_F(bk_mixer, named_fighters_come_from_the_catalogue)
{
    state().switches.any_look = true;
    state().seed = 31;
    named_fighter(state(), brann);
    const std::string name = state().made_names.at(brann);
    // The test never asks for the catalogue itself, so named_fighter has to fill the one in the
    // state.
    EXPECT_EQ(state().named_catalogue.count(name), 1u);
    EXPECT_EQ(state().outfit_theme.count(brann), 1u);
}

}  // namespace
