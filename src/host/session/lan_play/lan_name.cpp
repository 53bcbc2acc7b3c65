// The computer's LAN player name: the default name, the editor's rules and
// its key handler, and saving the name into settings.ini.

#include "host/session/lan_play/lan_play.h"

#include "host/menus/menu/menu_ui.h"
#include "host/user_data/settings/settings_file.h"

#include <SDL.h>

#include <random>

namespace {

constexpr size_t most_name_chars = 10;
const char* const refused_text = "Use up to 10 letters, numbers, spaces, dots or hyphens.";
const char* const spaces_text = "Enter a name without leading or trailing spaces.";
const char* const unsaved_text = "Could not save your LAN name. Check the settings folder.";

// Lower-case letters are not accepted here; lan_name_type raises them before it asks.
bool name_char(char c) { return c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// The settings of cabinet 0 with player 1's current bindings, written to
// the data folder's settings.ini.
bool write_name(cabinet_session& s, const std::string& name)
{
    // The name in memory changes only after the file was written, so a failed write leaves the
    // running settings as they were.
    session_cabinet& first = *s.slots[0];
    app_settings settings = cabinet_settings_to_store(s, 0, first.settings);
    settings.lan_name = name;
    copy_player_bindings(settings.players[0], s.controls.bindings[0]);
    if (!write_settings_file(settings, (s.data_folder + "/settings.ini").c_str(), *first.host))
        return false;
    first.settings.lan_name = name;
    return true;
}

uint32_t default_random()
{
    static std::random_device device;
    return device();
}

}  // namespace

// All or nothing: the text is built in a copy, and one refused character or an eleventh one leaves
// the old text and the replace flag alone. With "ABC" not being replaced, typing "d!" keeps "ABC"
// and sets the error.
void lan_name_type(lan_name_editor& e, std::string_view typed)
{
    std::string result = e.replace ? std::string() : e.text;
    for (char c : typed) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (!name_char(c) || result.size() >= most_name_chars) {
            e.error = true;
            e.message = refused_text;
            return;
        }
        result.push_back(c);
    }
    e.text = result;
    e.replace = false;
    e.error = false;
}

// While the old name is still marked for replacement, one backspace clears it whole. Clearing the
// error matters too, because save_name refuses as long as it is set.
void lan_name_backspace(lan_name_editor& e)
{
    if (e.replace)
        e.text.clear();
    else if (!e.text.empty())
        e.text.pop_back();
    e.replace = false;
    e.error = false;
}

// An empty result means the name may be saved. The characters are checked again because
// edit_lan_name loads the stored name without passing it through lan_name_type.
std::string lan_name_save_problem(const lan_name_editor& e)
{
    if (e.error)
        return refused_text;
    const std::string& t = e.text;
    if (t.empty() || t.size() > most_name_chars || t.front() == ' ' || t.back() == ' ')
        return spaces_text;
    for (char c : t)
        if (!name_char(c))
            return spaces_text;
    return "";
}

bool ensure_lan_name(cabinet_session& s, lan_play& lan)
{
    std::string& name = s.slots[0]->settings.lan_name;
    if (!name.empty())
        return true;
    // The number is 0 to 9999 without padding, so 42 gives "PILOT-42" and the longest result has
    // exactly the 10 characters allowed.
    const uint32_t number = (lan.random ? lan.random() : default_random()) % 10000;
    const std::string chosen = (lan.two_player_wording() ? "PILOT-" : "RACER-") + std::to_string(number);
    if (!write_name(s, chosen)) {
        // Leaving the name empty makes the next call try again.
        name.clear();
        lan.session.set_status(unsaved_text);
        return false;
    }
    return true;
}

// The first typed text replaces the stored name because replace starts out true. Both callbacks
// hold s and lan by reference, so these must outlive the text input.
void edit_lan_name(cabinet_session& s, lan_play& lan)
{
    lan_name_editor& e = lan.name_editor;
    e.text = s.slots[0]->settings.lan_name;
    e.replace = true;
    e.error = false;
    e.message.clear();
    e.editing = true;
    const bool started = s.menu().start_text_input(
        "Typing replaces the name. Enter saves, Esc cancels. A-Z, 0-9, space, . and - (10 characters).",
        [&s, &lan](const SDL_Event& event) { return lan_name_keys(s, lan, event); },
        [&lan] {
            lan.name_editor.editing = false;
            lan.name_editor.message.clear();
        });
    if (!started) {
        e.editing = false;
        e.message = "Cannot open text input. Check your keyboard settings.";
    }
}

namespace {

// True when the name was saved (the editor closes).
bool save_name(cabinet_session& s, lan_play& lan)
{
    lan_name_editor& e = lan.name_editor;
    if (e.error)
        return false;
    if (const std::string problem = lan_name_save_problem(e); !problem.empty()) {
        e.message = problem;
        return false;
    }
    // The old name is copied first because write_name overwrites it, and the test below needs it
    // to tell whether the name really changed.
    std::string& name = s.slots[0]->settings.lan_name;
    const std::string old = name;
    if (!write_name(s, e.text)) {
        name = old;
        e.message = unsaved_text;
        return false;
    }
    // A context keeps the name it was opened with: one that is searching or
    // idle (after NO ANSWER, ROOM FULL, HOST GONE ...) closes, so that the
    // next room or search opens with the new name.
    const int state = lan.session.state();
    // In any other state the context stays open and goes on under its earlier name.
    if (e.text != old && lan.session.context && (state == lan_searching || state == lan_idle))
        stop_lan_search(lan);
    lan.session.set_status("");
    e.editing = false;
    e.message.clear();
    return true;
}

}  // namespace

// True tells the text input to close: after a successful save, or on the controller's B, which
// leaves the settings untouched.
bool lan_name_keys(cabinet_session& s, lan_play& lan, const SDL_Event& event)
{
    lan_name_editor& e = lan.name_editor;
    switch (event.type) {
    case SDL_TEXTINPUT:
        lan_name_type(e, event.text.text);
        return false;
    case SDL_KEYDOWN:
        if (event.key.keysym.scancode == SDL_SCANCODE_BACKSPACE) {
            lan_name_backspace(e);
            return false;
        }
        // Enter held down does not save by its repeats; it takes a fresh press.
        if ((event.key.keysym.scancode == SDL_SCANCODE_RETURN || event.key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
            !event.key.repeat)
            return save_name(s, lan);
        return false;
    case SDL_CONTROLLERBUTTONDOWN:
        if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A)
            return save_name(s, lan);
        if (event.cbutton.button == SDL_CONTROLLER_BUTTON_B) {
            e.editing = false;
            e.message.clear();
            return true;
        }
        return false;
    default:
        return false;
    }
}
