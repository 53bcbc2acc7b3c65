/*
 * Puts up message boxes through SDL and runs an external program, zenity or kdialog, for choosing
 * files. Both routes first ask whether video has a screen, and report failure instead of trying
 * without one. For a file choice, the caller's filters are copied, turned into the found tool's
 * own argument syntax on a detached thread, and the tool's output is split into paths for the
 * callback. While a caller waits for that callback, pump_events keeps SDL's queue from filling
 * without losing a request to quit.
 */
#include "host/system/platform/dialogs.h"

#include "host/system/platform/process.h"
#include "host/system/platform/video_screen.h"
#include "host/system/platform/x11_errors.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace platform {

// Only the variable's presence counts, so CV_HIDDEN=0 hides too. Of the functions here,
// show_message_box alone consults this; the others open their box or dialog regardless.
bool hidden_run() { return std::getenv("CV_HIDDEN") != nullptr; }

namespace {

// SDL2 "shows" a box where no display can be opened (it runs zenity, which
// fails, and takes that for the box being closed): nothing is asked there.
bool box_can_show()
{
    std::string why;
    return video_has_screen(why);
}

}  // namespace

bool show_simple_message_box(message_kind kind, const std::string& title, const std::string& text)
{
    if (!box_can_show())
        return false;
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (kind == message_kind::warning)
        flags = SDL_MESSAGEBOX_WARNING;
    else if (kind == message_kind::error)
        flags = SDL_MESSAGEBOX_ERROR;
    return SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0;
}

void show_message_box(message_kind kind, const std::string& title, const std::string& text)
{
    if (hidden_run()) {
        std::fprintf(stderr, "(hidden: no dialog) %s\n", text.c_str());
        return;
    }
    show_simple_message_box(kind, title, text);
}

int show_two_button_box(message_kind kind, const std::string& title, const std::string& text,
                        const std::string& first, const std::string& second)
{
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (kind == message_kind::warning)
        flags = SDL_MESSAGEBOX_WARNING;
    else if (kind == message_kind::error)
        flags = SDL_MESSAGEBOX_ERROR;
    const SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, first.c_str()},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, second.c_str()},
    };
    const SDL_MessageBoxData data = {flags, nullptr, title.c_str(), text.c_str(), 2, buttons, nullptr};
    // Stays -1 unless SDL stores the id of a pressed button, so a box closed without a choice
    // can't be mistaken for button 0.
    int chosen = -1;
    if (!box_can_show())
        return -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0)
        return -1;
    return chosen;
}

bool start_dialog_video()
{
    go_on_after_x_errors();
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void pump_events()
{
    // Everything else that came while waiting is stale by the time the wait
    // ends; a quit or a window's close is the user's wish all the same.
    SDL_PumpEvents();
    std::vector<SDL_Event> kept;
    SDL_Event batch[64];
    int count;
    // Each pass takes up to 64 events out of the queue until none is left: 70 waiting events come
    // as 64, then 6, then 0.
    while ((count = SDL_PeepEvents(batch, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
        for (int i = 0; i < count; ++i)
            if (batch[i].type == SDL_QUIT ||
                (batch[i].type == SDL_WINDOWEVENT && batch[i].window.event == SDL_WINDOWEVENT_CLOSE))
                kept.push_back(batch[i]);
    // The kept events go back only after the draining loop has ended; put back inside it, they
    // would be fetched again and the loop would not finish. Their order is preserved.
    if (!kept.empty())
        SDL_PeepEvents(kept.data(), int(kept.size()), SDL_ADDEVENT, 0, 0);
}

namespace {

// Owns copies of one filter's texts, because the worker thread reads them after the caller's
// pointers may have become invalid.
struct filter_text {
    std::string name;
    std::string pattern;
};

// "zip;png" → "*.zip *.png"
std::string glob_list(const std::string& p)
{
    std::string globs;
    std::size_t start = 0;
    // For "zip;png", of length 7, the parts are 0 to 3 and 4 to 7; start then becomes 8 and the
    // loop ends. Empty parts, as in "zip;;png", add nothing.
    while (start <= p.size()) {
        std::size_t end = p.find(';', start);
        if (end == std::string::npos)
            end = p.size();
        if (end > start) {
            if (!globs.empty())
                globs += ' ';
            const std::string ext = p.substr(start, end - start);
            // A lone "*" stays as it is, since "*.*" would leave out files without a dot in their
            // names.
            globs += ext == "*" ? ext : "*." + ext;
        }
        start = end + 1;
    }
    return globs;
}

std::vector<std::string> zenity_arguments(const std::string& program,
                                          const std::vector<filter_text>& filters,
                                          const std::string& location, bool allow_many)
{
    std::vector<std::string> argv = {program, "--file-selection"};
    for (const filter_text& f : filters)
        argv.push_back("--file-filter=" + f.name + " | " + glob_list(f.pattern));
    if (!location.empty())
        argv.push_back("--filename=" + location);
    if (allow_many) {
        argv.push_back("--multiple");
        // A real newline replaces zenity's default separator "|", because answer splits the output
        // at newlines.
        argv.push_back("--separator=\n");
    }
    return argv;
}

std::vector<std::string> kdialog_arguments(const std::string& program,
                                           const std::vector<filter_text>& filters,
                                           const std::string& location, bool allow_many)
{
    // kdialog takes the start folder and the filter by position, so "." must stand in for an empty
    // location, or the filter would be read as the folder.
    std::vector<std::string> argv = {program, "--getopenfilename", location.empty() ? "." : location};
    std::string filter_lines;
    for (const filter_text& f : filters) {
        if (!filter_lines.empty())
            filter_lines += '\n';
        // The patterns come before the name here, the reverse of zenity's order, and all filters
        // share one argument with a line for each.
        filter_lines += glob_list(f.pattern) + "|" + f.name;
    }
    if (!filter_lines.empty())
        argv.push_back(filter_lines);
    if (allow_many) {
        argv.push_back("--multiple");
        argv.push_back("--separate-output");
    }
    return argv;
}

// The dialog tool's answer: one path a line. Exit status 0 is a choice,
// 1 a cancel (both tools agree); anything else means the tool failed, which
// counts as no dialog.
void answer(dialog_file_callback callback, void* userdata, const process_output& run)
{
    // A null list means that no dialog was shown, while a cancel goes on below and yields a list
    // holding just the closing null. Callers tell the two apart by testing the list pointer
    // itself.
    if (!run.started || (run.exit_status != 0 && run.exit_status != 1)) {
        callback(userdata, nullptr, -1);
        return;
    }
    std::vector<std::string> paths;
    if (run.exit_status == 0) {
        std::size_t start = 0;
        // "/a.zip\n/b.zip\n" gives the two paths and leaves start at 14, the output's length, so
        // the final newline adds no empty path.
        while (start < run.output.size()) {
            std::size_t end = run.output.find('\n', start);
            if (end == std::string::npos)
                end = run.output.size();
            if (end > start)
                paths.push_back(run.output.substr(start, end - start));
            start = end + 1;
        }
    }
    // Pointers are gathered only once `paths` is complete, as its growth could move the strings.
    // They die when this function returns, so the callback must copy what it wants to keep.
    std::vector<const char*> list;
    for (const std::string& p : paths)
        list.push_back(p.c_str());
    list.push_back(nullptr);
    callback(userdata, list.data(), -1);
}

}  // namespace

void show_open_file_dialog(dialog_file_callback callback, void* userdata, const dialog_file_filter* filters,
                           int filter_count, const char* default_location, bool allow_many)
{
    // The caller's texts may be gone by the time the thread reads them.
    std::vector<filter_text> filter_list;
    // A null name or pattern becomes empty text, since a std::string can't be built from null.
    for (int i = 0; i < filter_count; ++i)
        filter_list.push_back({filters[i].name ? filters[i].name : "", filters[i].pattern ? filters[i].pattern : ""});
    std::string location = default_location ? default_location : "";
    // A dialog program where no display can be opened fails with the status
    // of a cancel (zenity's 1): it is not started there at all.
    const bool can_show = box_can_show();

    // The thread is detached and nothing here waits for it, so whatever `userdata` points to must
    // live until the callback has run. All else is captured by value, including the screen test
    // made on the calling thread.
    std::thread([callback, userdata, filter_list = std::move(filter_list),
                 location = std::move(location), allow_many, can_show] {
        std::vector<std::string> argv;
        const std::string zenity = can_show ? find_program("zenity") : std::string();
        // kdialog is looked up only when zenity wasn't found. With neither, or without a screen,
        // argv stays empty and the callback gets the null list.
        const std::string kdialog = can_show && zenity.empty() ? find_program("kdialog") : std::string();
        if (!zenity.empty())
            argv = zenity_arguments(zenity, filter_list, location, allow_many);
        else if (!kdialog.empty())
            argv = kdialog_arguments(kdialog, filter_list, location, allow_many);
        if (argv.empty()) {
            callback(userdata, nullptr, -1);
            return;
        }
        answer(callback, userdata, run_process(argv));
    }).detach();
}

}  // namespace platform
