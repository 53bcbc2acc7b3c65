// Making a cabinet: its board, folders, settings, saves, host and context,
// native code, and the first boot of a cabinet that joins others.

#include "host/courses/backgrounds/background_loader.h"
#include "host/courses/backgrounds/board_sky_arts.h"
#include "host/session/cabinets/cabinet_native.h"
#include "host/session/cabinets/cabinet_session.h"
#include "host/session/cabinets/session_steps.h"
#include "host/user_data/saves/host_save.h"
#include "host/user_data/saves/save_files.h"
#include "host/user_data/settings/settings_file.h"

#include "core/game_api/registry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int link_role_standalone = 0, link_role_master = 1, link_role_slave = 2, link_role_monitor = 3;
// A host that asks for another boot after every boot gets this many.
constexpr int standalone_boot_tries = 3;

bool make_folders(const std::string& folder, std::string& error)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

// Slots 1 to 4 show cabinet 0's picture and play its sound: every setting
// the session's Display and Sound pages change for all cabinets at once.
void take_shared_settings(app_settings& to, const app_settings& from)
{
    to.scale = from.scale;
    to.picture_shape = from.picture_shape;
    to.fps = from.fps;
    to.antialiasing = from.antialiasing;
    to.background_filter = from.background_filter;
    to.screen_filter = from.screen_filter;
    to.crt_colours = from.crt_colours;
    to.brightness = from.brightness;
    to.gamma = from.gamma;
    to.renderer_3d = from.renderer_3d;
    to.graphics = from.graphics;
    to.arcade_mode = from.arcade_mode;
    to.volume = from.volume;
    to.music_volume = from.music_volume;
    to.effects_volume = from.effects_volume;
    to.show_fps = from.show_fps;
    to.frame_timings = from.frame_timings;
    to.fullscreen = from.fullscreen;
}

// The settings that reach the board when the cabinet is made (the session
// applies later changes through apply_cabinet_settings).
void apply_board_settings(session_cabinet& c, int slot)
{
    corvin& board = c.board;
    const app_settings& s = c.settings;
    board.set_scale(cabinet_drawn_at(s.scale, s.antialiasing));
    const bool low = s.antialiasing == 0;
    if (board.edge_smoothing != low) {
        board.edge_smoothing = low;
        board.reset_gpu3d_checks();
    }
    board.set_smoothing(s.fps != 30);
    board.set_sky_smoothing(s.background_filter);
    board.set_aspect(cabinet_board_aspect(s.picture_shape));
    board.create_sound_board();
    const bool monitor = slot == live_monitor_slot;
    board.set_sound_levels(slot == 0 ? float(s.music_volume) / 100.0f : 0.0f,
                           monitor ? 0.0f : float(s.effects_volume) / 100.0f);
}

// The host's own save file, handed whole to the host when it exists.
bool load_host_save(session_cabinet& c)
{
    const char* name = c.host->save_file_name();
    c.host_save_path = name && *name ? c.save_folder + "/" + name : std::string();
    if (c.host_save_path.empty())
        return true;
    std::error_code ec;
    const fs::file_status status = fs::status(c.host_save_path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        std::fprintf(stderr, "two cabinets: cannot inspect save %s: %s\n", c.host_save_path.c_str(),
                     ec.message().c_str());
        return false;
    }
    if (!fs::exists(status))
        return true;
    std::string bytes, why;
    if (!read_host_save_file(c.host_save_path, bytes, why)) {
        std::fprintf(stderr, "two cabinets: cannot read save %s: it %s\n", c.host_save_path.c_str(), why.c_str());
        return false;
    }
    c.host->load_save_data(bytes);
    return true;
}

bool load_board_saves(cabinet_session& s, int slot, session_cabinet& c)
{
    corvin& board = c.board;
    // An extra RAM image of another size is no save of this board: it is
    // left alone, and the RAM keeps its power-on contents.
    read_file_of_size((c.save_folder + "/nvram_extra.sav").c_str(), board.ram_b.data(), board.ram_b.size());
    if (!load_cabinet_save(s, slot, "nvram.sav", board.ram_a.data(), board.ram_a.size(), false))
        return false;
    std::vector<uint8_t> eeprom = board.save_image_bytes(corvin::save_image::eeprom);
    const char* eeprom_name = board.save_image_name(corvin::save_image::eeprom);
    if (!load_cabinet_save(s, slot, eeprom_name, eeprom.data(), eeprom.size(), true))
        return false;
    board.load_save_image_bytes(corvin::save_image::eeprom, eeprom);
    return true;
}

}  // namespace

std::string own_cabinet_folder(const cabinet_session& s, int slot)
{
    auto in_use = [&](const std::string& folder) {
        for (int i = 0; i < session_slot_count; ++i)
            if (i != slot && s.slots[size_t(i)] && s.slots[size_t(i)]->cabinet_folder == folder)
                return true;
        return false;
    };
    const std::string own = cabinet_folder_for(s.data_folder, slot);
    if (slot == live_monitor_slot || !in_use(own))
        return own;
    for (int i = 0; i < session_player_slots; ++i)
        if (const std::string free = cabinet_folder_for(s.data_folder, i); !in_use(free))
            return free;
    return own;
}

std::string cabinet_settings_path(const cabinet_session& s, int slot)
{
    return (slot == 0 ? s.data_folder : cabinet_folder_for(s.data_folder, slot)) + "/settings.ini";
}

bool load_cabinet_save(cabinet_session& s, int slot, const char* name, void* destination, std::size_t size,
                       bool eeprom)
{
    session_cabinet& c = *s.slots[size_t(slot)];
    // Reads the file at `path` when it exists: true with *found when taken.
    auto try_path = [&](const std::string& path, bool& found) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            std::fprintf(stderr, "two cabinets: cannot inspect save %s: %s\n", path.c_str(), ec.message().c_str());
            return false;
        }
        found = fs::exists(status);
        if (!found)
            return true;
        if (!read_file_of_size(path.c_str(), destination, size)) {
            std::fprintf(stderr, "two cabinets: could not read save %s (expected %zu bytes)\n", path.c_str(), size);
            return false;
        }
        return true;
    };

    bool found = false;
    if (!try_path(c.save_folder + "/" + name, found))
        return false;
    // Player 1's saves of an earlier session of two cabinets, kept in its
    // own folder then; a course set's saves were always its own.
    const bool course_set = c.board.roms.variant.rfind("packs/", 0) == 0;
    if (!found && slot == 0 && c.cabinet_folder == s.data_folder && !course_set &&
        !try_path(s.data_folder + "/two-cabinets/1/" + name, found))
        return false;
    if (found || !eeprom)
        return true;

    const std::vector<uint8_t> defaults = c.host->default_eeprom(c.board);
    if (defaults.empty())
        return true;
    if (defaults.size() != size) {
        std::fprintf(stderr, "two cabinets: invalid default EEPROM size for cabinet %d\n", slot + 1);
        return false;
    }
    std::copy(defaults.begin(), defaults.end(), static_cast<uint8_t*>(destination));
    return true;
}

void destroy_cabinet(cabinet_session& s, std::unique_ptr<session_cabinet>& cabinet)
{
    if (!cabinet)
        return;
    if (s.hooks.release_pictures)
        s.hooks.release_pictures(*cabinet);
    cabinet->pictures.reset();
    cabinet.reset();
}

bool create_cabinet(cabinet_session& s, int slot)
{
    // 1: the record, in its slot from now on.
    std::unique_ptr<session_cabinet>& held = s.slots[size_t(slot)];
    destroy_cabinet(s, held);
    s.menu_state.places[size_t(slot)] = {};
    held = std::make_unique<session_cabinet>(s.regions);
    session_cabinet& c = *held;
    corvin& board = c.board;
    c.host = s.make_host();
    c.context = std::make_unique<game_host_context>();
    if (!s.interpreted) {
        c.native = s.make_native ? s.make_native() : nullptr;
        if (!c.native) {
            std::fprintf(stderr, "two cabinets: this build has no recompiler; the cabinets run on the interpreter\n");
            s.interpreted = true;
        }
    }
    s.sync_menu_places();

    // 2: each cabinet reads its own controls through an I/O board.
    if (!board.io && !board.io2) {
        // The file is named: a folder of region files may simply lack it.
        std::fprintf(stderr, "two cabinets: the Corvin I/O-board ROM is required for independent controls "
                             "(ioboard.bin among the region files; corvinio.zip beside a ROM set)\n");
        return false;
    }

    // 3-5: folders; a course set keeps its own saves and backdrops.
    const std::string& variant = board.roms.variant;
    c.cabinet_folder = own_cabinet_folder(s, slot);
    c.save_folder = cabinet_save_folder_for(c.cabinet_folder, variant);
    s.menu_state.places[size_t(slot)].data_folder = c.cabinet_folder;
    board_sky_arts skies(board);
    if (variant.size() > 6 && variant.rfind("packs/", 0) == 0) {
        if (const int count = list_backdrop_pictures(skies, s.data_folder + "/" + variant + "/backdrops"); count > 0)
            std::fprintf(stderr, "course pack: %d backdrop pictures\n", count);
    }
    if (std::string error; !make_folders(c.save_folder, error)) {
        std::fprintf(stderr, "two cabinets: cannot create %s: %s\n", c.save_folder.c_str(), error.c_str());
        return false;
    }

    // 6-8: defaults, then the cabinet's settings.ini over them. A cabinet
    // has one player: cabinets 3 and 4 and the monitor get no keys.
    app_settings& settings = c.settings;
    const control_layout& layout = c.host->controls();
    default_player_bindings(settings.players[0], slot == 0 ? 0 : 1, layout);
    if (slot >= 2)
        settings.players[0].keys.fill(0);
    if (const game::video_profile* video = game::video_profile_of(board.roms.key))
        settings.fps = int(video->picture_rate);
    if (s.steam_deck) {
        settings.fullscreen = true;
        settings.picture_shape = 2;
    }
    read_settings_file(settings, cabinet_settings_path(s, slot).c_str(), layout, c.host.get());

    // 9: the others show cabinet 0's picture and play its sound.
    if (slot != 0 && s.slots[0]) {
        const session_cabinet& first = *s.slots[0];
        c.host->read_settings(first.host->display_quality_settings());
        take_shared_settings(settings, first.settings);
    }

    // 10-11.
    settings.players[1] = player_bindings{};
    settings.players[1].pad = "none";
    if (slot == live_monitor_slot) {
        settings.players[0] = player_bindings{};
        settings.players[0].pad = "none";
    }
    if (slot == 0) {
        s.menu_state.pc_style = settings.arcade_mode ? 0 : 1;
        if (s.menu_state.play_style)
            *s.menu_state.play_style = s.menu_state.pc_style;
    }

    // 12: the command line wins.
    if (slot == 0)
        hold_command_line_lan_style(s, settings);
    if (s.fullscreen_option >= 0)
        settings.fullscreen = s.fullscreen_option == 1;
    // Held to 1..6 as the single cabinet holds it: a negative --scale would
    // size the board's picture below nothing and be kept in settings.ini.
    if (s.scale_option != 0)
        settings.scale = std::clamp(s.scale_option, 1, 6);
    if (s.shape_option >= 0)
        settings.picture_shape = s.shape_option;
    if (s.renderer_3d_option >= 0)
        settings.renderer_3d = s.renderer_3d_option;

    // 13-14.
    apply_board_settings(c, slot);
    if (!load_board_saves(s, slot, c))
        return false;

    // 15: the context, and the host bound to it.
    game_host_context& context = *c.context;
    context.board = &board;
    context.data_folder = c.cabinet_folder;
    context.assets_folder = s.assets_folder;
    context.play_style = &s.menu_state.pc_style;
    context.live_monitor = slot == live_monitor_slot;
    context.link_role = slot == live_monitor_slot ? link_role_monitor
                        : s.players < 2           ? link_role_standalone
                        : slot == 0               ? link_role_master
                                                  : link_role_slave;
    context.standalone_boot = s.players == 1 && slot != live_monitor_slot;
    if (slot == 0)
        s.menu_state.game_key = std::string(board.roms.key);
    bind_cabinet_menu(s, slot);
    c.host->start(&context);

    // 16-18.
    if (!load_host_save(c))
        return false;
    c.host->picture_shape_changed(cabinet_host_aspect(settings.picture_shape));
    c.host->before_boot();
    c.host->set_play_style();
    load_game_backgrounds(skies, s.assets_folder, std::string(board.roms.key), c.cabinet_folder);

    // 19: native code; a cabinet that cannot have it runs interpreted.
    if (!s.interpreted)
        compile_cabinet(c, slot, false);

    // 20-21: a session's only cabinet is booted by the session itself.
    if (s.players == 1 && slot == 0)
        return true;
    return boot_cabinet_standalone(s, slot);
}

bool boot_cabinet_standalone(cabinet_session& s, int slot)
{
    session_cabinet& c = *s.slots[size_t(slot)];
    corvin& board = c.board;
    game_host& host = *c.host;
    c.context->standalone_boot = true;
    host.after_boot();

    bool booted = false;
    for (int boot = 0; boot < standalone_boot_tries && !booted; ++boot) {
        host.before_reset();
        restart_board(s, c);
        board.draw_frames = false;
        bool complete = false;
        for (int frame = 0; frame < session_boot_frame_limit && !complete; ++frame) {
            board.run_frame();
            complete = host.boot_complete(board);
        }
        if (!complete)
            break;
        // True: the host changed the EEPROM and the game must read it again.
        booted = !host.after_boot();
    }
    board.draw_frames = true;
    board.audio.clear();  // nobody heard the boot
    if (!booted) {
        std::fprintf(stderr, "two cabinets: could not initialize cabinet %d standalone\n", slot + 1);
        return false;
    }
    c.context->standalone_boot = false;
    // Now the host writes the cabinet's link role into the game's EEPROM.
    host.after_boot();
    return true;
}
