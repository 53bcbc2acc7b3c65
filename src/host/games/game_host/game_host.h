#pragma once

// `game_host`: everything the game-independent front end (start-up, frame
// loop, menus, settings file, saves, two-cabinet sessions, LAN play) asks or
// tells the code that knows one game. The front end never names a game.
// Every operation but `profile` and `controls` has a default that behaves as
// for a game with no special needs, so a host overrides only what its game
// uses. One host per cabinet, bound to it once through `start`.
//
// Calling rules every front end keeps:
// - Before `start` only `profile`, `controls`, `local_multiplayer`,
//   `read_settings`, `load_course_pack` and `default_eeprom` are asked;
//   `read_settings` after `start` applies to the bound board at once.
// - Every operation runs on the main thread except `before_machine_frame`,
//   which runs inside the frame job; the two never run at once.
// - A caller may skip an operation whose answer it knows to be the default,
//   so a host must not rely on a default operation being called.
// - The host reaches the front end only through its `game_host_context`.

#include "core/board/corvin.h"
#include "host/games/game_host/lan_config.h"
#include "host/games/game_host/local_cabinet_link.h"
#include "host/games/game_host/menu_page.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct control_layout;
union SDL_Event;

namespace game {
struct profile;
}

// The per-cabinet record through which a host reaches its board and the
// front end. The front end owns it and keeps it alive as long as the host;
// the host keeps the pointer `start` gave it.
struct game_host_context {
    corvin* board = nullptr;
    std::string data_folder;  // settings.ini, saves and packs/ live here
    std::string assets_folder;
    uint8_t* play_style = nullptr;  // the program's play-style byte: 1 PC, 0 Arcade

    // The front end always sets these seven; a host calls them untested.
    std::function<void()> settings_changed;  // marks settings.ini for rewriting
    std::function<void(menu_page)> push_page;
    std::function<menu_item()> make_back_row;  // every page of the host ends with this row
    std::function<void()> close_and_request;   // closes the menu and opens the game's test menu
    std::function<void(menu_page, int)> replace_page;  // replaces the top page, selects the row
    // Shows a prompt and routes events to the handler until it answers true;
    // the third function runs on cancel.
    std::function<void(const std::string&, std::function<bool(const SDL_Event&)>, std::function<void()>)> prompt;
    std::function<void()> refresh_menu;

    // Optional: called after the host put a saved game state back into the
    // board (native code rebuilds its CPU context then).
    std::function<void()> after_state_restore;
    bool input_replay = false;  // a recording drives the run: no after_boot
    int link_role = 0;          // 0 standalone, 1 link master, 2 link slave, 3 the fourth link mode
    bool live_monitor = false;  // the spectator board of a two-cabinet session
    // The host boots the cabinet with the game's link mode cleared: a
    // cabinet of a linked session boots alone first, and the single cabinet
    // of a one-player session runs unlinked.
    bool standalone_boot = false;
    // Optional: switch to another course set; empty where the front end cannot.
    std::function<void(std::string)> request_course_pack;
    std::function<void(const std::string&)> notice;  // optional: an 8-second toast
    std::function<void()> close_menu;                // optional
};

// Local multiplayer on one computer, as a game offers it (a constant record
// the host owns).
struct local_multiplayer_info {
    bool supported = false;
    const char* game_page_help = "";    // the two-cabinet Game page
    const char* shared_rows_help = "";  // rows shared by every cabinet
    const char* player_rows_help = "";  // a player's own rows
    const char* join_wait_help = "";    // shown while a join waits
    const char* analog_axes_help = "";  // the analog-axes page
    // A player whose controller disconnects may be removed without ending
    // the session; otherwise the split screen stays.
    bool players_can_leave = false;
    uint32_t max_players = 0;
};

// What a linked game shows of its cabinet; all zero: nothing known.
struct cabinet_status {
    uint32_t scene = 0;
    uint32_t link_role = 0;
    uint32_t participants = 0;
    uint32_t reserved = 0;
    bool operator==(const cabinet_status&) const = default;
};

// The game's settings inside the board's backup RAM; {0, 0}: none.
struct nvram_range {
    uint64_t offset = 0;
    uint64_t size = 0;
    bool operator==(const nvram_range&) const = default;
};

// One course set and the names of its courses.
struct course_set {
    std::string key;
    std::vector<std::string> course_names;
};

// One 4,096-byte page of link RAM, and what stands in the seat of a cabinet
// that left a LAN race.
using link_page = std::array<uint8_t, 4096>;
using link_page_filter = std::function<link_page(const link_page&)>;

class game_host {
public:
    virtual ~game_host() = default;

    // The game's profile; its first member is the registry key.
    virtual const game::profile* profile() const = 0;
    virtual const control_layout& controls() const = 0;

    // Loads a course set's regions; false with the reason in `error`.
    virtual bool load_course_pack(const std::string& data_folder, const std::string& set_key, corvin::regions& out,
                                  std::string& error);
    // The byte of an analog channel that two digital inputs drive: `rest`
    // when both or neither are down, else low_down - 1 as a byte (0 with only
    // the low input down, 255 with only the high one).
    virtual int analog_from_buttons(corvin& board, int channel, uint8_t low_down, uint8_t high_down, uint8_t rest,
                                    bool standard_curve);
    virtual std::vector<std::string> course_names(const corvin::regions& regions);
    virtual void set_course_sets(const std::string& active_key, const std::vector<course_set>& sets);
    // The native-code map; empty: none.
    virtual std::string code_map_path(const corvin::regions& regions);
    // A value 0..255 replaces the channel's byte; -1: not driven.
    virtual int analog_override(corvin& board, int channel);
    // The whole settings.ini map, after the front end took its keys.
    virtual void read_settings(const std::map<std::string, std::string>& keys);
    // Whole "key = value" lines, written between the front end's graphics
    // line and its colour lines.
    virtual void write_settings(std::FILE* file);
    virtual std::map<std::string, std::string> display_quality_settings() const;
    // Only a result of exactly 128 bytes becomes the EEPROM image.
    virtual std::vector<uint8_t> default_eeprom(corvin& board);
    virtual void start(game_host_context* context);
    virtual void before_boot();
    // True makes a reset recompile the game's code.
    virtual bool code_patches_changed();
    // True asks for one more boot (the host changed the EEPROM).
    virtual bool after_boot();
    virtual void after_fast_boot();
    // True asks for a game reset.
    virtual bool picture_shape_changed(float aspect);
    virtual bool forces_4_3() const;
    virtual const char* picture_shape_help() const;
    virtual bool has_play_style() const;
    // Brings pending menu changes into the EEPROM image.
    virtual void apply_machine_settings();
    // The play-style byte changed (read it through the context).
    virtual void set_play_style();
    virtual std::vector<menu_item> display_menu_items();
    virtual std::vector<menu_item> display_quality_menu_items();
    virtual std::vector<menu_item> sound_menu_items();
    virtual std::vector<menu_item> game_menu_items();
    // Default: the game rows, so a host with one list shows it on each
    // player's page.
    virtual std::vector<menu_item> player_menu_items();
    virtual std::vector<menu_item> shared_menu_items();
    // Copies the shared settings from the first cabinet's board; true when
    // this cabinet's EEPROM changed.
    virtual bool sync_shared_settings(corvin& source);
    virtual std::vector<menu_item> root_items_after_game();
    virtual std::vector<menu_item> root_items_after_controls();
    // At menu close: 0 nothing, 1 reset the game, 2 reset and recompile.
    virtual int apply_pending_settings();
    virtual void before_machine_frame();
    virtual void frame_step_begin();
    // True makes the pad's View hotkey act only after a one-second hold.
    virtual bool view_hold_restarts() const;
    // False: the caller tells the player when a quick restart is possible.
    virtual bool quick_restart();
    virtual bool after_input_poll();
    // Whether a player may join or a LAN room start now.
    virtual bool at_join_point() const;
    // Null: no two-cabinet modes.
    virtual const local_multiplayer_info* local_multiplayer() const;
    virtual std::unique_ptr<local_cabinet_link> make_local_link(corvin* first, corvin* second, corvin* monitor);
    // One or two players: make_local_link; any other count: a message and no
    // link.
    virtual std::unique_ptr<local_cabinet_link> make_local_link_group(std::span<corvin* const> players,
                                                                      corvin* monitor);
    virtual cabinet_status link_status(corvin& board) const;
    virtual void before_reset();
    // Default: the board's game-ready test of the profile's boot flag.
    virtual bool boot_complete(corvin& board) const;
    virtual bool supports_lan() const;
    virtual ::lan_config lan_config() const;
    virtual link_page_filter lan_link_page_filter() const;
    virtual std::vector<uint8_t> lan_shared_settings() const;
    virtual bool apply_lan_shared_settings(const std::vector<uint8_t>& bytes);
    virtual nvram_range nvram_settings_range() const;
    // The host's own save file in the save folder; "": none.
    virtual const char* save_file_name() const;
    virtual std::string save_data() const;
    virtual void load_save_data(const std::string& bytes);
    // A change counter: the front end saves save_data whenever it moves.
    virtual int save_generation() const;
    // The six game columns of the frame-timings line (zeroed by the caller).
    virtual void frame_timing_probes(uint32_t values[6]);
};
