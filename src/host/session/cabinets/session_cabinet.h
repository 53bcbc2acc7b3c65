#pragma once

// One cabinet of a multi-cabinet session: an emulated board and what the
// host keeps beside it (its own game host and the context handed to it,
// its settings, folders, native code, live-input state and the session's
// pictures of it). A session has five slots: players 1 to 4 in slots 0 to
// 3, the Live Monitor in slot 4. Cabinet 0 shares its files with the
// single-cabinet front end: its folder is the data folder itself.

#include "core/board/corvin.h"
#include "host/games/game_host/game_host.h"
#include "host/input/live_input/live_input.h"
#include "host/user_data/settings/app_settings.h"

#include <memory>
#include <string>

class cabinet_native;

inline constexpr int session_slot_count = 5;
inline constexpr int session_player_slots = 4;
inline constexpr int live_monitor_slot = 4;

// What the session's pictures keep of one cabinet (its renderer, composer,
// textures and GPU 3D). The session derives its own record from this; the
// cabinet releases it first when it goes, before the host and the board.
class cabinet_pictures {
public:
    virtual ~cabinet_pictures() = default;
};

struct session_cabinet {
    // Builds the board from its own copy of the session's regions: cabinets
    // never share ROM images (a game module may write its board's program
    // image while the game runs).
    explicit session_cabinet(const corvin::regions& session_regions);
    ~session_cabinet();
    session_cabinet(const session_cabinet&) = delete;
    session_cabinet& operator=(const session_cabinet&) = delete;

    // Members go in reverse order: the pictures first, the host before the
    // context it points into, the native code before the board whose CPU
    // it drives, the board last.
    corvin board;
    std::unique_ptr<cabinet_native> native;  // null: the main CPU runs on the interpreter
    std::unique_ptr<game_host_context> context;
    std::unique_ptr<game_host> host;
    std::unique_ptr<cabinet_pictures> pictures;
    app_settings settings;

    // The cabinet's own folder (the host's data folder), its saves' folder
    // (the same, or its course set's folder within it) and the host's save
    // file (empty: none). They are the cabinet's for its life: a cabinet
    // that moves up a slot keeps its saves where they were loaded from.
    std::string cabinet_folder;
    std::string save_folder;
    std::string host_save_path;

    // The player's latched live input (held-button latches, the pending
    // Start, the View hold's start time) and the cabinet's test-menu
    // assist; emptied whenever the cabinet's game restarts.
    player_input_state input;
    test_menu_assist assist;
    // The session menu's presses when this cabinet's input was last read,
    // and whether one of them may still be down: it opens no menu until
    // its key or button is seen up.
    uint64_t menu_presses_seen = 0;
    bool menu_press_held = false;
};

// The cabinet's folder for a slot: the data folder for slot 0,
// "<data>/live-monitor" for the Live Monitor, "<data>/two-cabinets/<n>"
// (n = slot + 1) for the others.
std::string cabinet_folder_for(const std::string& data_folder, int slot);

// Where a cabinet's saves live: its folder, or for a variant of the game
// (a course set "packs/<name>", the extended program) a folder of that name
// within it, so each keeps its own saves as the single-cabinet front end
// does.
std::string cabinet_save_folder_for(const std::string& cabinet_folder, const std::string& variant);
