/*
 * Checks how a player's LAN name is typed, judged, saved and carried into a room. The first test
 * works on the bare editor state; the later ones open an edit with edit_lan_name and feed SDL
 * events to lan_name_keys, or to the menu that shows the name row. An edit ends in a save, which
 * reaches both the settings of slot 0 and settings.ini, or in a cancel, which changes neither. The
 * last part of the path is the LAN session: a changed name ends a running search, and a room
 * created afterwards must carry the new name.
 */
#include "lan_play_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using lan_play_test::key;
using lan_play_test::lan_bench;
using lan_play_test::typed;

// One editing step: text typed ("\b" is Backspace).
struct name_case {
    const char* what;
    const char* start;
    // While set, the next accepted piece replaces the whole text instead of being added to it. A
    // refused piece does not use it up: "a_b" and then "c" on "OLD" give "C", not "OLDC".
    bool replace;
    std::vector<std::string> steps;
    const char* text;
    bool error;
    // A pending refusal comes first, even when the text itself is good: "AB" after a refused "a_b"
    // still may not be saved.
    const char* save_problem;  // "" when the text may be saved
};

const char* const refused = "Use up to 10 letters, numbers, spaces, dots or hyphens.";
// Also the answer for an empty name.
const char* const spaces = "Enter a name without leading or trailing spaces.";

TEST(lan_name_editor, typing_and_saving_rules)
{
    // A piece is accepted or refused as a whole, never cut to fit: "IJK" after eight letters would
    // make eleven, so none of it is added, while "IJ" makes exactly ten. Outer spaces are accepted
    // while typing, since more letters may follow, and are only refused on saving.
    const name_case cases[] = {
        {"lower case is raised", "OLD", true, {"ab.c-1"}, "AB.C-1", false, ""},
        {"the first typing replaces the name", "OLD", true, {"x", "y"}, "XY", false, ""},
        {"later typing appends", "OLD", false, {"x"}, "OLDX", false, ""},
        {"a refused piece is refused whole", "OLD", true, {"ab", "a_b"}, "AB", true, refused},
        {"a good piece clears the refusal", "OLD", true, {"a_b", "c"}, "C", false, ""},
        {"Backspace clears the refusal", "AB", false, {"!", "\b"}, "A", false, ""},
        {"Backspace in replace mode empties", "RACER-1", true, {"\b"}, "", false, spaces},
        {"eleven characters are refused", "ABCDEFGHIJ", false, {"K"}, "ABCDEFGHIJ", true, refused},
        {"a piece that would pass ten", "ABCDEFGH", false, {"IJK"}, "ABCDEFGH", true, refused},
        {"ten characters fit", "ABCDEFGH", false, {"IJ"}, "ABCDEFGHIJ", false, ""},
        {"a leading space", "", true, {" AB"}, " AB", false, spaces},
        {"a trailing space", "", true, {"AB "}, "AB ", false, spaces},
        {"a space inside", "", true, {"A B"}, "A B", false, ""},
        {"empty", "", false, {}, "", false, spaces},
        {"non-ASCII bytes", "", true, {"\xC3\xA9"}, "", true, refused},
    };
    for (const name_case& c : cases) {
        lan_name_editor e;
        e.text = c.start;
        e.replace = c.replace;
        for (const std::string& step : c.steps) {
            if (step == "\b")
                lan_name_backspace(e);
            else
                lan_name_type(e, step);
        }
        EXPECT_EQ(e.text, c.text) << c.what;
        EXPECT_EQ(e.error, c.error) << c.what;
        EXPECT_EQ(lan_name_save_problem(e), c.save_problem) << c.what;
    }
}

SDL_Event pad(SDL_GameControllerButton button)
{
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = uint8_t(button);
    return e;
}

std::string file_text(const std::string& path)
{
    // A file that cannot be opened yields an empty string, so a missing settings.ini fails the
    // searches below.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(lan_name_editor, the_editor_saves_into_settings_ini)
{
    lan_test::lan_net net;
    lan_bench b(net, 4, "OLD");
    edit_lan_name(b.s, b.lan);
    ASSERT_TRUE(b.lan.name_editor.editing);
    EXPECT_TRUE(b.s.menu().text_input_active());

    // lan_name_keys returns true only when the edit is over, saved or cancelled. False here means
    // that the prompt stays open.
    EXPECT_FALSE(lan_name_keys(b.s, b.lan, typed("a_b")));
    EXPECT_FALSE(lan_name_keys(b.s, b.lan, key(SDL_SCANCODE_RETURN)));  // blocked by the refusal
    EXPECT_EQ(b.lan.name_editor.message, refused);
    EXPECT_FALSE(lan_name_keys(b.s, b.lan, typed("ab.c-1")));
    EXPECT_FALSE(lan_name_keys(b.s, b.lan, key(SDL_SCANCODE_RETURN, true)));  // a key repeat does not save
    EXPECT_TRUE(lan_name_keys(b.s, b.lan, key(SDL_SCANCODE_KP_ENTER)));
    EXPECT_FALSE(b.lan.name_editor.editing);
    EXPECT_EQ(b.s.slots[0]->settings.lan_name, "AB.C-1");
    // The line end is part of the search, so a longer name starting with the same letters would
    // not match.
    EXPECT_NE(file_text(b.bench.data() + "/settings.ini").find("lan_name = AB.C-1\n"), std::string::npos);

    // The pad: South saves, East cancels and keeps the name.
    edit_lan_name(b.s, b.lan);
    // A new edit starts in replace mode, so the text is now " X" and not the old name with " X"
    // added; the leading space is what blocks the save.
    lan_name_keys(b.s, b.lan, typed(" X"));
    EXPECT_FALSE(lan_name_keys(b.s, b.lan, pad(SDL_CONTROLLER_BUTTON_A)));
    EXPECT_EQ(b.lan.name_editor.message, spaces);
    EXPECT_TRUE(lan_name_keys(b.s, b.lan, pad(SDL_CONTROLLER_BUTTON_B)));
    EXPECT_FALSE(b.lan.name_editor.editing);
    EXPECT_EQ(b.s.slots[0]->settings.lan_name, "AB.C-1");
}

TEST(lan_name_editor, a_new_name_stops_a_search_and_the_same_name_does_not)
{
    lan_test::lan_net net;
    lan_bench b(net, 4, "SAME");
    ASSERT_TRUE(b.open());
    lan_find_rooms(b.context());
    ASSERT_EQ(b.lan.session.state(), lan_searching);

    edit_lan_name(b.s, b.lan);
    // Replaces the name with the same text, so the save succeeds with nothing changed and the
    // search must go on.
    lan_name_keys(b.s, b.lan, typed("SAME"));
    EXPECT_TRUE(lan_name_keys(b.s, b.lan, key(SDL_SCANCODE_RETURN)));
    EXPECT_EQ(b.lan.session.state(), lan_searching);

    edit_lan_name(b.s, b.lan);
    lan_name_keys(b.s, b.lan, typed("OTHER"));
    EXPECT_TRUE(lan_name_keys(b.s, b.lan, key(SDL_SCANCODE_RETURN)));
    // A null context means that the session is closed. The search ran under the old name and is
    // not started again by the save.
    EXPECT_EQ(b.lan.session.context, nullptr);
}

TEST(lan_name_editor, a_name_that_cannot_be_saved_is_kept_as_it_was)
{
    lan_test::lan_net net;
    lan_bench b(net, 4, "KEEP");
    // A folder where settings.ini should be: the file cannot be written.
    std::filesystem::create_directories(b.bench.data() + "/settings.ini");
    edit_lan_name(b.s, b.lan);
    lan_name_keys(b.s, b.lan, typed("NEW"));
    // The failed write keeps the edit open, and the settings in memory must still hold the old
    // name.
    EXPECT_FALSE(lan_name_keys(b.s, b.lan, key(SDL_SCANCODE_RETURN)));
    EXPECT_EQ(b.lan.name_editor.message, "Could not save your LAN name. Check the settings folder.");
    EXPECT_EQ(b.s.slots[0]->settings.lan_name, "KEEP");
}

// The default name depends on the player limit of the bench: four gives the RACER form, two the
// PILOT form.
struct default_case {
    int max_players;
    const char* name;
};

TEST(lan_name_editor, create_room_names_a_computer_without_a_name_first)
{
    for (const default_case c : {default_case{4, "RACER-4711"}, default_case{2, "PILOT-4711"}}) {
        lan_test::lan_net net;
        lan_bench b(net, c.max_players, "");
        ASSERT_TRUE(b.open());
        // With an empty name, creating a room first picks a default and saves it like a typed one,
        // then opens the room without asking the player.
        create_lan_room(b.s, b.lan);
        EXPECT_EQ(b.s.slots[0]->settings.lan_name, c.name);
        EXPECT_NE(file_text(b.bench.data() + "/settings.ini").find(std::string("lan_name = ") + c.name),
                  std::string::npos);
        EXPECT_EQ(b.lan.session.state(), lan_in_room);
    }
}

}  // namespace

namespace {

// The name row as the menu drew it last: its value and the error line
// under it ("" none).
struct drawn_name {
    std::string value;
    std::string error;
};
// An error line belongs to the row whose number it repeats, so this relies on the name row coming
// before its error line. Without a name row both fields stay empty.
drawn_name name_row(const menu_ui& menu)
{
    drawn_name out;
    int row = -1;
    for (const menu_row_view& line : menu.rows_view()) {
        if (!line.error_line && line.label == "Your name") {
            row = line.row;
            out.value = line.value.value_or("");
        } else if (line.error_line && line.row == row) {
            out.error = line.label;
        }
    }
    return out;
}

TEST(lan_name_editor, the_row_shows_what_is_typed_and_why_it_is_refused)
{
    lan_test::lan_net net;
    lan_bench b(net, 4, "OLD");
    menu_ui& menu = b.s.menu();
    menu.open(menu_test::page("Settings", {menu_test::row("Resume")}));
    menu.push_page(lan_page(b.s, b.lan));
    // The row is found by its label, so the test does not depend on its position on the page.
    for (const menu_row_view& line : menu.rows_view())
        if (line.label == "Your name")
            menu.select(line.row, false);
    ASSERT_TRUE(menu.handle_event(key(SDL_SCANCODE_RETURN)));
    ASSERT_TRUE(menu.prompt_active());
    // The bar is the text cursor, drawn after the text only while the prompt is active.
    EXPECT_EQ(name_row(menu).value, "OLD|");

    struct step {
        SDL_Event event;
        const char* value;
        const char* error;
    };
    // The steps run on one prompt, each starting from the text the last one left. Backspace clears
    // the refusal itself but not its message, which is why the next Return complains about the
    // trailing space of "A " instead.
    const step steps[] = {
        {typed("ab"), "AB|", ""},
        {typed("_"), "AB|", refused},
        {key(SDL_SCANCODE_RETURN), "AB|", refused},  // the refusal blocks saving
        {key(SDL_SCANCODE_BACKSPACE), "A|", refused},  // the message stays until the next save
        {typed(" "), "A |", refused},
        {key(SDL_SCANCODE_RETURN), "A |", spaces},
        {key(SDL_SCANCODE_BACKSPACE), "A|", spaces},
        {typed(".1"), "A.1|", spaces},
    };
    for (const step& st : steps) {
        // The menu takes each of these events as handled, even a Return that saves nothing.
        EXPECT_TRUE(menu.handle_event(st.event));
        const drawn_name drawn = name_row(menu);
        EXPECT_EQ(drawn.value, st.value);
        EXPECT_EQ(drawn.error, st.error) << st.value;
    }
    EXPECT_TRUE(menu.handle_event(key(SDL_SCANCODE_RETURN)));
    EXPECT_FALSE(menu.prompt_active());
    EXPECT_EQ(name_row(menu).value, "A.1");
    EXPECT_EQ(name_row(menu).error, "");
}

// The session was opened under the old name and stays open through the edit, so the save must also
// reach the name its context holds, not just the settings.
TEST(lan_name_editor, a_new_name_reaches_the_next_room_after_a_failed_one)
{
    lan_test::lan_net net;
    lan_bench b(net, 4, "OLD");
    ASSERT_TRUE(b.open());  // open and idle, as after NO ANSWER or ROOM FULL
    b.lan.session.set_status("LAN: NO ANSWER");
    edit_lan_name(b.s, b.lan);
    lan_name_keys(b.s, b.lan, typed("NEW"));
    ASSERT_TRUE(lan_name_keys(b.s, b.lan, key(SDL_SCANCODE_RETURN)));
    create_lan_room(b.s, b.lan);
    ASSERT_EQ(b.lan.session.state(), lan_in_room);
    const std::vector<lan_roster_entry> room = b.lan.session.roster(false);
    ASSERT_EQ(room.size(), 1u);
    EXPECT_EQ(lan_test::name_of(room[0].name), "NEW") << "the room carries the name the page shows";
    EXPECT_EQ(lan_test::name_of(b.context()->own_name), "NEW") << "and advertises it";
}

}  // namespace
