#pragma once

// What the start-up asks of the world around it: the system (the program's
// folder, the per-user folder, standard error, dialogs), the parts of the
// program that other rooms build (ROM sets and course packs, the two-cabinet
// modes, native code, the replay driver), the window and sound, and the
// frame loop it hands over to. The program's own implementation lives in
// the shell; tests hand in one that logs every call.

#include "core/board/corvin.h"
#include "host/program/startup/command_line.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct loop_handover;

namespace renderer_choice {
class gpu3d_factory;
}

enum class message_kind { information, warning, error };

// How the search for the game's ROM set ended: loaded; not loaded after the
// user was asked or told (a cancelled picker, a hidden run); or failed, where
// no set could be looked for or no dialog could reach the user (the finder
// wrote its text on standard error instead).
enum class rom_search_end { loaded, not_loaded, failed };

// This build's version texts: the version, and the build it came from.
struct build_texts {
    std::string version;
    std::string build;
};

struct machine_facts {
    std::string platform;  // "Linux"
    int logical_processors = 0;
    int memory_mb = 0;
};

class startup_services {
public:
    virtual ~startup_services() = default;

    // ---- the system
    // SDL's base path (ending with a separator), or "".
    virtual std::string raw_base_path() = 0;
    // SDL's per-user folder for the application, or "".
    virtual std::string pref_path(const std::string& application) = 0;
    virtual bool standard_error_is_terminal() = 0;
    // Reopens standard error on the file (mode "w", unbuffered); a file that
    // cannot be made leaves standard error as it was, with a line saying so.
    virtual void redirect_standard_error(const std::string& path) = 0;
    virtual machine_facts machine() = 0;
    virtual void set_hint(const char* name, const char* value) = 0;
    // SDL's simple message box without a parent window; false when it could
    // not be shown.
    virtual bool message_box(message_kind kind, const std::string& title, const std::string& text) = 0;
    // SDL's last error text.
    virtual std::string last_error() = 0;

    // ---- ROM sets and course packs
    // Finds and loads the game's ROM set.
    virtual rom_search_end find_game_romset(std::string_view game_key, const std::string& data_folder,
                                  const std::string& second_rom_place, const std::string& rom_folder,
                                  corvin::regions& out) = 0;
    // Builds a course set and reports; true when the build succeeded.
    virtual bool build_course_pack(const std::string& data_folder, const std::string& set,
                                   const std::string& source) = 0;
    // The course sets whose packs are built, in their fixed order.
    virtual std::vector<std::string> built_course_sets(const std::string& data_folder) = 0;
    // The first start's questions about adding courses.
    virtual void first_start_course_prompts(const std::string& data_folder) = 0;

    // ---- the two-cabinet modes; the result is the program's exit status
    virtual int run_two_cabinets(corvin::regions&& regions, const std::string& data_folder,
                                 const std::string& assets_folder, const command_options& options,
                                 const build_texts& version) = 0;

    // ---- native code: false with the reason when the game cannot run as
    // native code (it then runs on the interpreter). `code_map` must be
    // readable when `map_required` (the user named it); otherwise it and
    // `pack_map` (empty: none) are read when they exist.
    virtual bool start_native_code(corvin& board, std::string_view game_key, const std::string& code_map,
                                   bool map_required, const std::string& pack_map, std::string& reason) = 0;
    // Back to the interpreter: the recompiler's runtime, which outlives
    // main, lets go of the board's CPU while the board is still there.
    virtual void stop_native_code(corvin&) {}

    // ---- video, window and sound
    virtual bool start_video() = 0;
    virtual bool start_gamepads(std::string& error) = 0;
    virtual bool start_audio(std::string& error) = 0;
    // The primary display's usable size, when known.
    virtual std::optional<std::pair<int, int>> usable_display_size() = 0;
    virtual bool open_window(const std::string& title, int width, int height, bool hidden) = 0;
    virtual bool enter_fullscreen() = 0;
    // RGBA bytes, width x 4 a row; false with the reason.
    virtual bool set_window_icon(const uint8_t* rgba, int width, int height, std::string& error) = 0;
    virtual void hide_cursor() = 0;
    virtual void raise_window() = 0;
    // Creates the renderer with vsync; false when none can be made. `name`
    // is the renderer's driver.
    virtual bool start_renderer(std::string& name) = 0;
    // The picture composer's admission on that renderer (not with
    // `cpu_2d`, not on a renderer it can't run on, only after its
    // self-test); false with the reason the pictures stay on the CPU.
    virtual bool start_composer(bool cpu_2d, std::string& reason) = 0;
    // What makes the GPU 3D in this build.
    virtual std::unique_ptr<renderer_choice::gpu3d_factory> make_gpu3d_factory() = 0;
    // Opens the sound stream (48,000 Hz stereo 16-bit) at `gain`, resumed.
    virtual bool open_audio(float gain, std::string& error) = 0;
    virtual void assign_pads(loop_handover& loop) = 0;
    // Loads the view of `loop.menu` from the assets folder into
    // `loop.menu_view`; false when its documents cannot be loaded.
    virtual bool start_menu_view(loop_handover& loop) = 0;

    // ---- the replay up to the manual hand-off and the frame loop
    virtual bool run_input_replay(loop_handover& loop) = 0;
    // Runs the frame loop and the shutdown; the program's exit status.
    virtual int run_loop(loop_handover& loop) = 0;
};
