#pragma once

// Message boxes and the open-file dialog, for the moments before a window
// exists (the ROM set picker) and for the host's own notices.

#include <string>

namespace platform {

// The run is automated (CV_HIDDEN is set, to anything): no window, message
// box or dialog may open.
bool hidden_run();

enum class message_kind { information, warning, error };

// SDL's simple message box without a parent window; false when it could not
// be shown (no display, or SDL's video has no screen: video_screen.h).
bool show_simple_message_box(message_kind kind, const std::string& title, const std::string& text);

// The host's message box: SDL's simple message box without a parent window,
// or, in a hidden run, the line "(hidden: no dialog) <text>" on standard
// error instead.
void show_message_box(message_kind kind, const std::string& title, const std::string& text);

// SDL's message box without a parent window, with two buttons: `first`
// (id 0, the Escape default) and `second` (id 1, the Return default). The
// chosen button's id, or -1 when the box could not be shown or was closed.
int show_two_button_box(message_kind kind, const std::string& title, const std::string& text,
                        const std::string& first, const std::string& second);

// Starts SDL's video part, which message boxes need before any window does.
bool start_dialog_video();

// Drains SDL's event queue, keeping only quit and window-close events for
// the loop that reads the queue next; a wait for a dialog does this between
// sleeps.
void pump_events();

// The open-file dialog. The callback receives a null-terminated list of
// the chosen paths (an empty list when the user cancelled), or a null list
// when no dialog could be shown, and the chosen filter's index (-1: not
// known). It runs once, on another thread, after the call has returned.
struct dialog_file_filter {
    const char* name;     // shown to the user, "Arcade ROM sets (zip)"
    const char* pattern;  // extensions without dots, ";" between them: "zip"
};
using dialog_file_callback = void (*)(void* userdata, const char* const* filelist, int filter);

// Runs zenity, else kdialog, from PATH on a worker thread; without either,
// or where SDL's video has no screen (video_screen.h), the callback gets the
// null list. `default_location` may be null.
void show_open_file_dialog(dialog_file_callback callback, void* userdata, const dialog_file_filter* filters,
                           int filter_count, const char* default_location, bool allow_many);

}  // namespace platform
