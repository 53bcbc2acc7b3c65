// Starting a linked race on cabinet 0 of this computer, and going back to
// a standalone cabinet when it ends.

#include "host/session/lan_play/lan_play.h"

#include "core/link/link.h"
#include "host/session/cabinets/session_spine.h"
#include "host/session/cabinets/session_steps.h"
#include "host/network/lan_race/race_packets.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/system/platform/audio_output.h"

#include <cstdio>

namespace {

const char* const incompatible_text = "Incompatible LAN game data or protocol. Use matching ROMs and builds.";
const char* const busy_text = "Cannot start LAN while a local game is in progress.";
constexpr int join_point_frames = 120;

// The game's settings block inside the board's RAM at 0x400000, when it
// names one that fits; false when it names one that does not.
bool settings_range(const session_cabinet& c, nvram_range& out)
{
    out = c.host->nvram_settings_range();
    if (out.size == 0)
        return true;
    const uint64_t ram = c.board.save_image_bytes(corvin::save_image::nvram).size();
    return out.offset <= ram && out.size <= ram - out.offset;
}

void put_back_settings(cabinet_session& s, session_cabinet& c)
{
    std::vector<uint8_t>& eeprom = s.lan.set_aside_eeprom;
    if (eeprom.size() == corvin::eeprom_image_size)
        c.board.load_save_image_bytes(corvin::save_image::eeprom, eeprom);
    nvram_range range;
    std::vector<uint8_t>& kept = s.lan.set_aside_nvram;
    if (!kept.empty() && settings_range(c, range) && range.size == kept.size()) {
        std::vector<uint8_t> image = c.board.save_image_bytes(corvin::save_image::nvram);
        std::copy(kept.begin(), kept.end(), image.begin() + std::ptrdiff_t(range.offset));
        c.board.load_save_image_bytes(corvin::save_image::nvram, image);
    }
    eeprom.clear();
    kept.clear();
}

}  // namespace

bool begin_lan_race(cabinet_session& s, lan_play& lan, std::span<const uint8_t> packet)
{
    lan_start_fields start;
    if (!parse_lan_start(packet, lan.fingerprint, start)) {
        std::fprintf(stderr, "LAN: invalid start packet: size %zu, peer fingerprint %08x, settings size %u\n",
                     packet.size(), start.fingerprint, start.settings_size);
        lan.session.set_status(incompatible_text);
        return false;
    }
    session_cabinet& c = *s.slots[0];
    if (const std::string problem = lan_play_style_problem(s); !problem.empty()) {
        s.menu().show_toast(problem, 4);
        lan.session.set_status(busy_text);
        return false;
    }
    if (!c.host->at_join_point()) {
        s.menu().show_toast("Finish the current game before joining a LAN room.", 4);
        lan.session.set_status(busy_text);
        return false;
    }
    nvram_range range;
    if (!settings_range(c, range)) {
        lan.session.set_status("Invalid LAN NVRAM settings range.");
        return false;
    }
    if (!lan.link.prepare(lan.session, start.generation, c.host->lan_link_page_filter(), lan.max_players()))
        return false;

    s.lan.set_aside_eeprom = c.board.save_image_bytes(corvin::save_image::eeprom);
    if (range.size) {
        const std::vector<uint8_t> image = c.board.save_image_bytes(corvin::save_image::nvram);
        s.lan.set_aside_nvram.assign(image.begin() + std::ptrdiff_t(range.offset),
                                     image.begin() + std::ptrdiff_t(range.offset + range.size));
    }
    if (!c.host->apply_lan_shared_settings(start.settings)) {
        lan.session.set_status("Incompatible LAN race settings.");
        put_back_settings(s, c);
        lan.link.clear();
        return false;
    }

    s.lan.own_cabinet = int(lan.link.own_cabinet);
    c.context->link_role = lan.link.own_cabinet == 1 ? 1 : 2;
    c.context->standalone_boot = false;
    c.host->after_boot();
    c.board.link_board = std::make_unique<corvin::link>();
    c.board.link_external = true;  // stepped at line 384 by the LAN link
    c.host->before_reset();
    release_inputs(c.board);
    restart_board(s, c);
    c.board.draw_frames = false;
    s.lan.boot_pending = true;
    s.lan.boot_start_ns = s.now_ns();
    s.fast_frames = 0;

    s.join_queued = false;
    s.paused = false;
    s.turbo = false;
    s.menu_paused_lan = false;
    c.input = player_input_state{};
    s.menu().close();
    s.redraw_all();
    s.reset_pacer();
    s.last_pacing_ns = s.now_ns();
    s.restart_timer();
    s.clear_audio();
    if (s.audio)
        s.audio->set_paused(false);
    std::fprintf(stderr, "LAN: preparing cabinet %u, generation %u\n", lan.link.own_cabinet, start.generation);
    return true;
}

bool end_lan_race(cabinet_session& s, lan_play& lan, bool close_lan)
{
    s.lan.boot_pending = false;
    lan.last_participants = 0;
    const bool was_set_up = lan.link.active();
    session_cabinet& c = *s.slots[0];
    if (was_set_up) {
        c.board.link_board.reset();
        c.board.link_external = false;
        lan.link.clear();
        s.lan.own_cabinet = 0;
        put_back_settings(s, c);
        c.context->link_role = 0;
        c.context->standalone_boot = true;
    }
    if (close_lan) {
        lan.session.close();
        lan.session.started = false;
        lan.session.interrupted = false;
    } else if (lan.session.context) {
        lan.session.interrupted = false;
        if (!lan_create_room(lan.session.context)) {
            lan.session.set_status("Cannot create the LAN room.");
            return false;
        }
        lan.room_origin = lan_room_origin::reopened;
    } else {
        lan.session.set_status("LAN is not open.");
        return false;
    }
    if (was_set_up) {
        if (!reset_cabinets(s, false))
            return false;
        c.board.draw_frames = false;
        for (int frame = 0; frame < join_point_frames && !c.host->at_join_point(); ++frame)
            step_session_frame(s);
        c.board.draw_frames = true;
        c.board.audio.clear();
        if (!c.host->at_join_point()) {
            std::fprintf(stderr, "LAN: standalone reset did not reach a joinable phase\n");
            return false;
        }
    }
    s.paused = false;
    s.turbo = false;
    s.menu_paused_lan = false;
    s.lan_reset_done = true;
    // A timed run (CV_QUIT_AFTER) has nobody at the menu: it plays on, so
    // that it still ends at its frame count, and a menu open there is one
    // the user opened.
    if (s.quit_after < 0) {
        s.menu().open(cabinet_root_page(s.menu_state));
        s.menu().push_page(lan_page(s, lan));
        // The command line's players whose race ended with the room open
        // again race again as they did the first time, although this page
        // is open: nobody chose to open it. Player 1 starts when player 2
        // is back in its room; player 2, once it finds itself alone, looks
        // for player 1's next room. So do they after a start that this
        // computer refused as busy (a play style switched just as it came):
        // once the readiness check passes, they race by themselves. A room
        // left by hand is no such case, nor a start of another game, which
        // would be refused again: that page is the user's, and holds the
        // steps back whatever page was open before.
        const bool refused_as_busy = lan.session.status == busy_text;
        lan.link_next.beneath_page = !close_lan && (was_set_up || refused_as_busy) && lan.link_player != 0;
        lan.link_next.page_presses = s.menu().presses();
    }
    return true;
}
