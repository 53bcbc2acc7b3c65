// The saves of a session's cabinets, in each cabinet's save folder:
//
//   "nvram.sav"         65,536  RAM 0x400000                  always
//   "nvram_extra.sav"    8,192  RAM 0x410000                  while some byte is not 0xFF;
//                                                             removed once all are 0xFF again
//   "eeprom_93c46.sav"     128  the I/O board's EEPROM        (a cabinet always has an I/O board)
//   the host's save             game_host::save_data          when the host names a file
//   "settings.ini"              the cabinet's app_settings    direct writes only; cabinet 0's
//                                                             in the data folder, the others'
//                                                             in their slot's folder
//
// The three board images are written as one set (a crash leaves them all
// old or all new; see write_file_set). Queued saves go through the
// background writer; direct writes first wait for it to go idle, so an
// older queued image never lands over them.

#include "core/common/file_set.h"
#include "core/common/file_util.h"
#include "core/workers/bg_saver.h"
#include "host/session/cabinets/cabinet_session.h"
#include "host/courses/course_sets/course_sets.h"
#include "host/menus/menu/menu_ui.h"
#include "host/user_data/saves/crash_cleanup.h"
#include "host/user_data/settings/settings_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The board's images of a cabinet as one set, with the LAN's set-aside
// images in place of the board's own where a LAN game keeps them.
std::vector<file_change> cabinet_image_changes(const cabinet_session& s, int slot, const session_cabinet& c)
{
    std::vector<file_change> changes = c.board.save_image_changes(c.save_folder);
    for (file_change& change : changes) {
        if (change.path == c.save_folder + "/" + c.board.save_image_name(corvin::save_image::nvram))
            change.bytes = cabinet_nvram_image(s, slot, c);
        else if (change.path == c.save_folder + "/" + c.board.save_image_name(corvin::save_image::eeprom))
            change.bytes = cabinet_eeprom_image(s, slot, c);
    }
    return changes;
}

}  // namespace

std::vector<uint8_t> cabinet_nvram_image(const cabinet_session& s, int slot, const session_cabinet& c)
{
    std::vector<uint8_t> image = c.board.save_image_bytes(corvin::save_image::nvram);
    const std::vector<uint8_t>& kept = s.lan.set_aside_nvram;
    if (slot != 0 || kept.empty())
        return image;
    // The machine's own settings block goes back where the game keeps it;
    // a block that does not fit that place is not put anywhere.
    const nvram_range range = c.host->nvram_settings_range();
    if (range.size == kept.size() && range.offset <= image.size() && range.size <= image.size() - range.offset)
        std::copy(kept.begin(), kept.end(), image.begin() + std::ptrdiff_t(range.offset));
    return image;
}

std::vector<uint8_t> cabinet_eeprom_image(const cabinet_session& s, int slot, const session_cabinet& c)
{
    const std::vector<uint8_t>& kept = s.lan.set_aside_eeprom;
    if (slot == 0 && kept.size() == corvin::eeprom_image_size)
        return kept;
    return c.board.save_image_bytes(corvin::save_image::eeprom);
}

int queue_cabinet_saves(cabinet_session& s)
{
    bg_saver& saver = *s.saver;
    int visited = 0;
    for (int slot = 0; slot < s.visited_slots(); ++slot, ++visited) {
        const session_cabinet* c = s.slots[size_t(slot)].get();
        if (!c)
            continue;
        // An extra RAM back to all ones is removed with the set: it must not
        // come back at the next start from an older image.
        saver.queue_set(corvin::save_set_record_path(c->save_folder), cabinet_image_changes(s, slot, *c));
        if (!c->host_save_path.empty()) {
            const std::string bytes = c->host->save_data();
            saver.queue(c->host_save_path, bytes.data(), bytes.size());
        }
    }
    return visited;
}

bool write_session_saves(cabinet_session& s)
{
    if (s.saver)
        s.saver->wait_idle();
    const bool menu_open = s.menu_state.menu && s.menu().is_open();

    bool result = true;
    for (int slot = 0; slot < s.visited_slots(); ++slot) {
        session_cabinet* c = s.slots[size_t(slot)].get();
        if (!c)
            continue;
        // Machine settings chosen in a closed menu reach the EEPROM image;
        // during a LAN game the image saved is the machine's own instead.
        if (!menu_open && s.lan.set_aside_eeprom.empty())
            c->host->apply_machine_settings();
        if (slot < s.players && slot < session_player_slots)
            copy_player_bindings(c->settings.players[0], s.controls.bindings[size_t(slot)]);

        bool ok = write_file_set(corvin::save_set_record_path(c->save_folder), cabinet_image_changes(s, slot, *c));
        // A settings file the start could not read is kept as it is (told
        // then): no failed save that would end the session at a join, a
        // leave or a closed menu.
        ok = write_settings_or_keep(cabinet_settings_to_store(s, slot, c->settings), cabinet_settings_path(s, slot),
                                    *c->host) &&
             ok;
        if (!c->host_save_path.empty()) {
            const std::string bytes = c->host->save_data();
            ok = write_file_atomically(c->host_save_path, bytes.data(), bytes.size()) && ok;
        }
        if (!ok) {
            std::fprintf(stderr, "two cabinets: could not save %s\n", c->cabinet_folder.c_str());
            result = false;
        }
    }

    // The controls of players who have no cabinet now, for when they join.
    if (s.split_on_demand() && s.slots[0]) {
        for (int slot = s.players; slot < s.max_players && slot < session_player_slots; ++slot) {
            if (s.slots[size_t(slot)])
                continue;
            app_settings& kept = s.stored_settings[size_t(slot)];
            copy_player_bindings(kept.players[0], s.controls.bindings[size_t(slot)]);
            const std::string folder = cabinet_folder_for(s.data_folder, slot);
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                std::fprintf(stderr, "local multiplayer: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
                return false;
            }
            const std::string path = folder + "/settings.ini";
            if (!write_settings_or_keep(kept, path, s.first_host())) {
                std::fprintf(stderr, "local multiplayer: could not save player %d controls\n", slot + 1);
                result = false;
            }
        }
    }
    return result;
}

bool save_before_change(cabinet_session& s) { return s.automated_run || write_session_saves(s); }

void copy_player_bindings(player_bindings& to, const player_bindings& from) { to = from; }

void swap_app_settings(app_settings& a, app_settings& b) { std::swap(a, b); }

void clear_crashed_session_saves(const cabinet_session& s)
{
    std::error_code ec;
    for (int slot = 0; slot <= live_monitor_slot; ++slot) {
        const std::string folder = cabinet_folder_for(s.data_folder, slot);
        if (!std::filesystem::is_directory(folder, ec))
            continue;
        std::vector<std::string> written_folders = course_sets::packs_write_folders(folder);
        written_folders.insert(written_folders.begin(), folder);
        clear_crashed_saves(cabinet_save_folder_for(folder, s.regions.variant), written_folders);
    }
}
