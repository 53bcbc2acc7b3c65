// Pending machine settings reaching the game's EEPROM image, the settings
// linked cabinets and LAN rooms share, and the menu-close answers.

#include "host_fixture.h"

#include "game/kartova/memory/game_memory.h"
#include "game/kartova/settings/machine_settings.h"

#include <gtest/gtest.h>

#include <array>

namespace {

namespace kv = game::kv;
using kv_host_test::cabinet;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using four = std::array<int, 4>;

// A formatted EEPROM holding these values.
void set_eeprom(corvin& b, int language, const four& settings)
{
    // Formatting has to come first: on a board whose image was never formatted, language and
    // settings read back as -1, as the "no valid image" case below expects.
    kv_host_test::format_eeprom(b);
    kv::write_language(b, language);
    for (int i = 0; i < 4; ++i)
        kv::write_machine_setting(b, i, settings[std::size_t(i)]);
}

// Reads the four settings one by one straight from the EEPROM image, past the host's cache, so a
// comparison shows what was really stored. Without a valid image the result is {-1, -1, -1, -1}.
four settings_of(corvin& b)
{
    four out;
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = kv::read_machine_setting(b, i);
    return out;
}

TEST(machine_settings_host, pending_changes_become_eeprom_writes)
{
    const four zero{0, 0, 0, 0};
    const struct {
        const char* why;
        int eeprom_language;  // -1: no valid image
        bool language_filled;
        int cached_language, pending_language;
        bool settings_filled;
        four pending;  // the cache read from the EEPROM: zero
        // 1 when at least one value was written, 0 when none was. It is a flag, not a count: two
        // settings written still answer 1, and a refused language beside one written setting also
        // answers 1.
        int answer;
        // Counts the values written, so {3, 0, 0, 2} over zeros gives 2. Refused and unchanged
        // values add nothing.
        int settings_changes;
        int language_after;
        four settings_after;
        // A message is looked for anywhere in the captured text, while "" demands that the host
        // printed nothing at all.
        const char* message;  // the host's own line, or ""
    } cases[] = {
        {"the language alone", 0, true, 0, 1, false, zero, 1, 1, 1, zero, ""},
        {"a setting to its current value", 0, false, 0, 0, true, zero, 0, 0, 0, zero, ""},
        {"two settings", 0, false, 0, 0, true, {3, 0, 0, 2}, 1, 2, 0, {3, 0, 0, 2}, ""},
        {"the language refused, a setting written", 0, true, 0, 5, true, {0, 1, 0, 0}, 1, 1, 0, {0, 1, 0, 0},
         "KV: could not apply language to the game's EEPROM settings"},
        {"the language refused alone", 0, true, 0, 5, false, zero, 0, 0, 0, zero,
         "KV: could not apply language to the game's EEPROM settings"},
        {"the image already speaks the language", 1, true, 0, 1, false, zero, 0, 0, 1, zero, ""},
        {"a value out of range", 0, false, 0, 0, true, {0, 0, 4, 0}, 0, 0, 0, zero,
         "KV: could not apply machine setting 2 to EEPROM"},
        {"no valid image", -1, true, 0, 1, false, zero, 0, 0, -1, {-1, -1, -1, -1},
         "KV: could not apply language to the game's EEPROM settings"},
    };
    // One cabinet: each case starts from its first I/O window (the EEPROM
    // image not yet valid) and sets the host's whole cache.
    cabinet cab;
    // Copied before anything is formatted. Putting it back undoes the previous case's writes,
    // which the -1 case needs in order to find no valid image.
    const auto first_window = cab.board->io_window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        cab.board->io_window = first_window;
        cab.settings_changes = 0;
        // The -1 row skips the formatting, so the reads after the call give -1 too.
        if (c.eeprom_language >= 0)
            set_eeprom(*cab.board, c.eeprom_language, zero);
        // A reference, so the flags checked at the end of the loop are the host's own after the
        // call.
        kv::machine_settings_cache& m = cab.host.machine;
        m.language_filled = c.language_filled;
        m.language = c.cached_language;
        m.pending_language = c.pending_language;
        m.settings_filled = c.settings_filled;
        // The cache agrees with the zeros in the EEPROM, so a pending entry counts as a change
        // only where it is not 0.
        m.settings = zero;
        m.pending = c.pending;

        CaptureStderr();
        const int answer = cab.host.apply_pending_settings();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(cab.settings_changes, c.settings_changes);
        EXPECT_EQ(kv::read_language(*cab.board), c.language_after);
        EXPECT_EQ(settings_of(*cab.board), c.settings_after);
        if (*c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        // Both flags must drop even when a value was refused or nothing changed; otherwise stale
        // cached values would be shown again.
        EXPECT_FALSE(m.language_filled || m.settings_filled) << "the next Game page reads the EEPROM again";
    }
}

TEST(machine_settings_host, a_course_set_switch_comes_before_everything)
{
    cabinet cab;
    set_eeprom(*cab.board, 0, {0, 0, 0, 0});
    cab.host.course_set_asked = "velmor";
    cab.host.machine.language_filled = true;
    cab.host.machine.language = 0;
    // Differs from the 0 in the EEPROM, so applying the language before the course set would show
    // up as a 1 in the read below.
    cab.host.machine.pending_language = 1;
    // 0 although a language change is pending: the course set request is handled first and the
    // call stops there.
    EXPECT_EQ(cab.host.apply_pending_settings(), 0);
    EXPECT_EQ(cab.course_requests, std::vector<std::string>{"velmor"});
    EXPECT_TRUE(cab.host.course_set_asked.empty());
    EXPECT_TRUE(cab.host.race.course_autostart_stored);
    EXPECT_EQ(cab.settings_changes, 1);
    EXPECT_EQ(kv::read_language(*cab.board), 0) << "this run ends; nothing is written";

    // A front end that cannot switch sets: the request waits, the rest applies.
    cab.context.request_course_pack = nullptr;
    cab.host.course_set_asked = "ombra";
    // The test does not fill the cache again, so writing the language now also shows that the
    // first call left the pending change in place.
    EXPECT_EQ(cab.host.apply_pending_settings(), 1);
    EXPECT_EQ(kv::read_language(*cab.board), 1);
}

TEST(machine_settings_host, a_cup_race_resets_the_game_unless_it_is_between_games)
{
    for (const uint8_t scene : {uint8_t(3), uint8_t(16)}) {
        cabinet cab;
        kv_test::put8(*cab.board, kv::scene_address, scene);
        cab.host.cup_race_requested = true;
        // Scene 3 answers 0 and scene 16 answers 1. In both the request is used up and the
        // automatic start is armed, so only the answer depends on the scene.
        EXPECT_EQ(cab.host.apply_pending_settings(), scene == 3 ? 0 : 1) << "scene " << int(scene);
        EXPECT_TRUE(cab.host.race.course_autostart_armed);
        EXPECT_FALSE(cab.host.cup_race_requested);
    }
}

TEST(machine_settings_host, the_arcade_style_notices_a_coinage_changed_in_the_test_menu)
{
    for (const bool pc : {false, true}) {
        cabinet cab;
        cab.play_style = pc ? 1 : 0;
        set_eeprom(*cab.board, 0, {0, 0, 0, 0});
        // Goes straight into the EEPROM, as a change in the test menu would, and leaves the host's
        // own count of 3 out of date.
        kv::write_coin_setting(*cab.board, 7);
        cab.host.arcade_coins = 3;
        cab.host.apply_machine_settings();
        // Play style 0 takes over the 7 and reports one change; play style 1 keeps its 3 and
        // reports none.
        EXPECT_EQ(cab.host.arcade_coins, pc ? 3 : 7);
        EXPECT_EQ(cab.settings_changes, pc ? 0 : 1);
    }
}

TEST(machine_settings_host, linked_cabinets_take_the_first_cabinets_shared_settings)
{
    cabinet first, second;
    set_eeprom(*first.board, 1, {5, 1, 3, 2});
    set_eeprom(*second.board, 0, {0, 0, 0, 0});
    EXPECT_TRUE(second.host.sync_shared_settings(*first.board));
    EXPECT_EQ(kv::read_language(*second.board), 1);
    // Only settings 1 and 2 travel with the language: from {5, 1, 3, 2} the second cabinet takes
    // the 1 and the 3 and keeps its own 0 at both ends.
    EXPECT_EQ(settings_of(*second.board), (four{0, 1, 3, 0})) << "car colour and difficulty stay the player's";
    // One change for the whole sync although three values were written, unlike the pending
    // settings, which count each value.
    EXPECT_EQ(second.settings_changes, 1);
    // The values now agree, so a second sync has nothing to write and answers false.
    EXPECT_FALSE(second.host.sync_shared_settings(*first.board));

    // An unformatted source: each value is skipped with its line.
    cabinet blank;
    CaptureStderr();
    EXPECT_FALSE(second.host.sync_shared_settings(*blank.board));
    // The whole text is compared, which also fixes the order: language, then setting 2, then
    // setting 1.
    EXPECT_EQ(GetCapturedStderr(),
              "KV: cannot synchronize language before valid EEPROM settings are available\n"
              "KV: cannot synchronize shared setting 2 before valid EEPROM settings are available\n"
              "KV: cannot synchronize shared setting 1 before valid EEPROM settings are available\n");
}

TEST(machine_settings_host, lan_shared_settings)
{
    cabinet cab;
    EXPECT_TRUE(cab.host.lan_shared_settings().empty()) << "no valid EEPROM yet";
    set_eeprom(*cab.board, 0, {6, 0, 1, 3});
    // The bytes are the language, setting 1 and setting 2, so language 0 with {6, 0, 1, 3} becomes
    // {0, 0, 1}.
    EXPECT_EQ(cab.host.lan_shared_settings(), (std::vector<uint8_t>{0, 0, 1}));

    // Exactly three bytes are accepted. The refused rows put one byte just past its range, 2 for
    // the language, 2 for setting 1 and 4 for setting 2, or give four bytes or none.
    const struct {
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {{1, 1, 3}, true}, {{1, 1, 3}, true},  // the second finds them already there
        {{2, 0, 0}, false}, {{0, 2, 0}, false}, {{0, 0, 4}, false}, {{0, 0, 0, 0}, false}, {{}, false},
    };
    for (const auto& c : cases) {
        CaptureStderr();
        EXPECT_EQ(cab.host.apply_lan_shared_settings(c.bytes), c.accepted) << testing::PrintToString(c.bytes);
        EXPECT_EQ(GetCapturedStderr(), c.accepted ? "" : "KV LAN: invalid shared race settings\n");
    }
    // Still the accepted {1, 1, 3}: the refused rows that followed, some with valid bytes beside
    // the bad one, changed nothing.
    EXPECT_EQ(cab.host.lan_shared_settings(), (std::vector<uint8_t>{1, 1, 3}));
    EXPECT_EQ(settings_of(*cab.board), (four{6, 1, 3, 3}));
    EXPECT_EQ(cab.settings_changes, 0) << "the room's values are not the player's settings";

    cabinet unformatted;
    // All three bytes are in range, so the refusal here comes from the missing EEPROM image.
    EXPECT_FALSE(unformatted.host.apply_lan_shared_settings({0, 0, 0})) << "nothing could be written";
}

}  // namespace
