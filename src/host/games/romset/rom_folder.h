#pragma once

// The ROM folder and the game picker. At start-up the game's set and its
// BIOS zip are looked for in the ROM folder (the one the user chose, then
// the data folder's "roms") and loaded; when that fails the picker explains
// what is needed, asks for the user's copy of the set's zip with the
// open-file dialog, checks that it is the right set, copies it and the BIOS
// zip beside it into the ROM folder, so that the question comes only once,
// and loads it. In a hidden run (CV_HIDDEN) no dialog ever opens. Where no
// message box can be shown at all (no display, or a desktop whose boxes
// need a tool that is not installed), what the box would have said goes to
// standard error instead (the log when that is no terminal), with a way to
// try the program without a set.

#include "host/system/platform/dialogs.h"
#include "host/games/romset/romset.h"

#include <atomic>
#include <string>
#include <vector>

// What the open-file dialog's callback fills while the picker waits. The
// callback may run on another thread: it writes `failed` and `paths`
// before it sets `done` (release), and the picker reads them only after it
// has seen `done` (acquire).
struct picker_dialog_state {
    std::atomic<bool> done{false};
    bool failed = false;  // no file list came: the dialog could not be shown
    std::vector<std::string> paths;
};

// The open-file dialog's callback; `userdata` is a picker_dialog_state.
void collect_dialog_paths(void* userdata, const char* const* filelist, int filter);

// What the picker needs of the system, so that tests can hand in fakes.
class picker_services {
public:
    virtual ~picker_services() = default;
    virtual void start_video();
    // SDL's message box; false when it could not be shown.
    virtual bool show_simple_message_box(const std::string& title, const std::string& text);
    // The host's message box (in a hidden run a line on standard error);
    // false when it could not be shown.
    virtual bool show_message_box(const std::string& title, const std::string& text);
    virtual void show_open_file_dialog(picker_dialog_state& state, const platform::dialog_file_filter& filter);
    // One round of the wait for the dialog: drain the events, sleep 10 ms.
    virtual void wait_a_moment();
};

// The system's own services.
picker_services& system_picker_services();

// The set's zip in `folder` when it is a regular file, then the BIOS zip
// when it is one: zero, one or two paths.
std::vector<std::string> romset_zip_paths(const romset& set, const std::string& folder);

// Copies a file through `target` + ".tmp", renamed over the target at the
// end; on false `error` says why and the target is as it was.
bool copy_rom_file(const std::string& source, const std::string& target, std::string& error);

// How the search for the game's set ended.
enum class romset_search {
    loaded,      // `out` holds the regions
    not_chosen,  // the user cancelled or was told where to put the set, or the run is hidden
    untold,      // no message box could be shown: the text went to standard error
};

// Finds and loads the game's set from the ROM folder (`rom_folder`, empty
// when the user chose none) or the data folder's "roms", else through the
// picker. Unless it is `loaded`, `out` is untouched.
romset_search find_game_romset(const romset& set, const std::string& data_folder, const std::string& rom_folder,
                               corvin::regions& out);
romset_search find_game_romset(const romset& set, const std::string& data_folder, const std::string& rom_folder,
                               corvin::regions& out, picker_services& services);

// What the user reads on standard error when no message box can be shown:
// `reason` (why the last try failed, may be empty), the set wanted, the
// folders searched, where to put the zips, --roms, and the synthetic board
// program as a way to try the program without a set.
std::string text_without_a_box(const romset& set, const std::string& reason, const std::vector<std::string>& searched,
                               const std::string& target);
