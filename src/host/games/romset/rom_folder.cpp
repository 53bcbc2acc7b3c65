/*
 * Finds a game's zips on disk, or asks the user for them, and hands them to load_rom_set.
 * find_game_romset tries the chosen folder, then the data folder's roms, and opens the picker only
 * when neither loads; the picked zip is copied into a target folder and loaded from there. Boxes,
 * dialog and waiting go through picker_services, and the dialog's answer comes back in a
 * picker_dialog_state that collect_dialog_paths fills. A hidden run stops before the picker, and
 * where no box can be shown the text goes to standard error.
 */
#include "host/games/romset/rom_folder.h"

#include "host/system/platform/clock.h"
#include "host/system/platform/files.h"
#include "host/system/platform/stop_signals.h"
#include "host/games/romset/loader.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

// A null list marks the dialog as failed, while an empty one leaves `paths` empty, meaning nothing
// was picked. `done` must be set last: its release store makes the paths and the failed flag
// visible to the loop that reads it with acquire.
void collect_dialog_paths(void* userdata, const char* const* filelist, int /*filter*/)
{
    picker_dialog_state& state = *static_cast<picker_dialog_state*>(userdata);
    if (!filelist)
        state.failed = true;
    else
        for (const char* const* p = filelist; *p; ++p)
            state.paths.emplace_back(*p);
    state.done.store(true, std::memory_order_release);
}

void picker_services::start_video() { platform::start_dialog_video(); }

bool picker_services::show_simple_message_box(const std::string& title, const std::string& text)
{
    return platform::show_simple_message_box(platform::message_kind::information, title, text);
}

// In a hidden run the platform's answer is ignored and the message counts as shown. Otherwise a
// false goes back to find_game_romset, which takes it to mean that the user wasn't told.
bool picker_services::show_message_box(const std::string& title, const std::string& text)
{
    if (platform::hidden_run()) {
        platform::show_message_box(platform::message_kind::information, title, text);  // its line
        return true;
    }
    return platform::show_simple_message_box(platform::message_kind::information, title, text);
}

// The callback gets only the address of `state`, so the caller must keep it alive until `done` is
// set.
void picker_services::show_open_file_dialog(picker_dialog_state& state, const platform::dialog_file_filter& filter)
{
    platform::show_open_file_dialog(collect_dialog_paths, &state, &filter, 1, nullptr, false);
}

void picker_services::wait_a_moment()
{
    platform::pump_events();
    // This is 10 ms, so the waiting loop polls at most about 100 times a second.
    platform::sleep_ns(10'000'000);
}

picker_services& system_picker_services()
{
    static picker_services services;
    return services;
}

// The set's zip comes before the BIOS zip, and load_rom_set searches in that order. Whichever
// exists is listed, so a folder with just the BIOS zip gives a non-empty list, and the load then
// reports the set's missing files. A path that can't be examined counts as absent.
std::vector<std::string> romset_zip_paths(const romset& set, const std::string& folder)
{
    std::vector<std::string> paths;
    for (const char* name : {set.zip_name, bios_zip_name(set)}) {
        const fs::path path = fs::path(folder) / name;
        std::error_code ec;
        if (fs::is_regular_file(path, ec))
            paths.push_back(path.string());
    }
    return paths;
}

bool copy_rom_file(const std::string& source, const std::string& target, std::string& error)
{
    return platform::copy_file(source, target, error);
}

romset_search find_game_romset(const romset& set, const std::string& data_folder, const std::string& rom_folder,
                               corvin::regions& out)
{
    return find_game_romset(set, data_folder, rom_folder, out, system_picker_services());
}

namespace {

bool take(romset_load_result& loaded, corvin::regions& out)
{
    // A failed load leaves `out` as it was, and its error stays in `loaded` for the caller.
    if (!loaded.ok)
        return false;
    out = std::move(loaded.regions);
    return true;
}

// A message's text without the empty lines that end it.
std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace

std::string text_without_a_box(const romset& set, const std::string& reason, const std::vector<std::string>& searched,
                               const std::string& target)
{
    std::string folders;
    for (const std::string& folder : searched)
        folders += (folders.empty() ? "" : " and ") + folder;
    std::string text;
    // The reason can be empty, which gives no line, or can end in blank lines, which are cut to a
    // single line end.
    if (!trimmed(reason).empty())
        text += trimmed(reason) + "\n";
    text += std::string(set.title) + ": no ROM set found, and no message box can be shown here.\n";
    text += std::string(set.title) + " needs its arcade set \"" + set.catalogue_name + "\" (" + set.zip_name +
            ") with " + bios_zip_name(set) + " beside it; looked in " + folders + ".\n";
    text += std::string("Put both zips in ") + target + ", or name the folder that holds them with --roms DIR (or " +
            "CV_ROMS=DIR), then start the game again.\n";
    text += "To try the program without a set, run the synthetic board program the build writes: "
            "./run.sh build/release/synthetic_board\n";
    return text;
}

romset_search find_game_romset(const romset& set, const std::string& data_folder, const std::string& rom_folder,
                               corvin::regions& out, picker_services& services)
{
    const fs::path default_folder = fs::path(data_folder) / "roms";
    const bool folder_chosen = !rom_folder.empty();
    const fs::path folder = folder_chosen ? fs::path(rom_folder) : default_folder;
    const std::string folder_text = folder.string();
    const std::string default_text = default_folder.string();
    // Picked zips are copied here. It stays the chosen folder when that holds neither zip, and
    // changes only when the set found there fails to load.
    fs::path target = folder;

    std::vector<std::string> zips = romset_zip_paths(set, folder_text);
    // Kept now because `zips` is replaced below when the chosen folder has nothing.
    const bool zips_in_chosen_folder = folder_chosen && !zips.empty();
    if (folder_chosen) {
        if (zips.empty()) {
            std::error_code ec;
            std::fprintf(stderr, "ROM folder: no %s in %s%s: looking in %s next\n", set.zip_name, folder_text.c_str(),
                         fs::is_directory(folder, ec) ? "" : " (no such folder)", default_text.c_str());
            zips = romset_zip_paths(set, default_text);
            if (!zips.empty())
                std::fprintf(stderr, "the game from %s\n", default_text.c_str());
        } else {
            std::fprintf(stderr, "the game from the ROM folder %s\n", folder_text.c_str());
        }
    }

    std::string prefix;
    if (!zips.empty()) {
        romset_load_result loaded = load_rom_set(set, zips);
        if (take(loaded, out))
            return romset_search::loaded;
        prefix = loaded.error + "\n\n";
        // The chosen folder holds a broken set: the data folder's own set
        // may still be good, and a picked copy goes there, not over the
        // user's folder.
        if (zips_in_chosen_folder) {
            target = default_folder;
            const std::vector<std::string> fallback = romset_zip_paths(set, default_text);
            if (!fallback.empty()) {
                romset_load_result second = load_rom_set(set, fallback);
                // If this load fails too, its error is dropped, and the messages below keep the
                // one from the chosen folder.
                if (second.ok) {
                    std::fprintf(stderr, "the ROM folder's set: %s; the game from %s\n", prefix.c_str(),
                                 default_text.c_str());
                    take(second, out);
                    return romset_search::loaded;
                }
            }
        }
    }

    if (platform::hidden_run()) {
        std::fprintf(stderr, "%sno game found in %s (hidden: no picker)\n", prefix.c_str(), folder_text.c_str());
        return romset_search::not_chosen;
    }

    services.start_video();
    // Nothing runs yet that a quit would have to save: from here on Ctrl+C
    // or a kill ends the program even while a box or the dialog is open.
    const platform::stop_signals_end_the_program while_asking;
    const std::string zip_name = set.zip_name;
    const std::string bios = bios_zip_name(set);
    const std::string target_text = target.string();
    const std::string copied = "It's copied into " + target_text + ", so you only do this once.";
    const std::string catalogue_desc =
        std::string("the arcade set \"") + set.catalogue_name + "\" set (" + zip_name + ")";
    const std::string keep = "Keep " + bios + " beside " + zip_name + "; both are required.";
    std::string message =
        prefix + "Choose your copy of " + set.title + ": " + catalogue_desc + ".\n\n" + keep + "\n\n" + copied;
    const platform::dialog_file_filter filter = {"Arcade ROM sets (zip)", "zip"};
    // Where nothing can be shown, the text goes to standard error, which is
    // the log when it is no terminal.
    std::vector<std::string> searched = {folder_text};
    if (folder_chosen && default_text != folder_text)
        searched.push_back(default_text);
    std::string reason = prefix;  // why the last try failed
    // It captures by reference, so it prints the reason of the latest try.
    const auto untold = [&] {
        std::fputs(text_without_a_box(set, reason, searched, target_text).c_str(), stderr);
        return romset_search::untold;
    };

    // Each failed try sets `reason` for standard error and `message` for the next box, then goes
    // round again. The ways out are a loaded set, an empty choice, a failed dialog and a box that
    // can't be shown.
    for (;;) {
        if (!services.show_simple_message_box(set.title, message))
            return untold();
        // Each round needs a fresh state, since a `done` left over from the last try would end the
        // wait at once. Waiting for `done` also keeps the state alive until the callback has
        // finished filling it.
        picker_dialog_state dialog;
        services.show_open_file_dialog(dialog, filter);
        while (!dialog.done.load(std::memory_order_acquire))
            services.wait_a_moment();

        std::error_code ec;
        if (dialog.failed) {
            // The folder is created so that the one named in the message is there for the user to
            // fill; an error here is ignored.
            fs::create_directories(target, ec);
            if (!services.show_message_box(set.title, "There's no file picker here. Put your " + zip_name + " and " +
                                                          bios + " in this folder, then start the game again:\n\n" +
                                                          target_text))
                return untold();
            return romset_search::not_chosen;
        }
        if (dialog.paths.empty())
            return romset_search::not_chosen;

        const fs::path chosen = dialog.paths.front();
        // Checked before the copy, so a wrong file doesn't replace a set that is already in the
        // target.
        if (!set.zip_is_romset(chosen.string())) {
            reason = chosen.filename().string() + " isn't the arcade " + set.title + " set.";
            message = reason + "\n\nChoose your " + zip_name + ".\n\n" + copied;
            continue;
        }
        fs::create_directories(target, ec);  // a failure shows in the copy
        std::string error;
        // The copy gets the set's fixed name whatever the picked file was called, because
        // romset_zip_paths looks for that name: "kv (1).zip" is stored as "kv.zip".
        if (!copy_rom_file(chosen.string(), (target / zip_name).string(), error)) {
            reason = "Couldn't copy it into " + target_text + ": " + error;
            message = reason + "\n\nChoose your " + zip_name + ".";
            continue;
        }
        const fs::path bios_beside = chosen.parent_path() / bios;
        // No BIOS zip beside the pick is no error yet: one already in the target may serve, and if
        // not, the load below reports it.
        if (fs::exists(bios_beside, ec) && !copy_rom_file(bios_beside.string(), (target / bios).string(), error)) {
            reason = "Couldn't copy " + bios + " into " + target_text + ": " + error;
            message = reason + "\n\n" + keep;
            continue;
        }
        // Loading the copies instead of the picked file tests the very files that a later start
        // will look for.
        romset_load_result loaded = load_rom_set(set, romset_zip_paths(set, target_text));
        if (take(loaded, out))
            return romset_search::loaded;
        reason = loaded.error;
        message = loaded.error + "\n\n" + keep + "\n\nChoose " + catalogue_desc + ".";
    }
}
