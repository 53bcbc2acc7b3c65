#pragma once

// The start-up's services on the real desktop: SDL through the platform
// room, the parts of the program that other rooms build, the replay up to
// its manual hand-off, and the frame loop, or the multi-cabinet session.

#include "host/input/input_replay/recorder.h"
#include "host/games/native_code/native_code.h"
#include "host/system/platform/audio_output.h"
#include "host/system/platform/desktop.h"
#include "host/single_cabinet/window/fullscreen.h"
#include "host/program/startup/startup_services.h"

#include <memory>

class menu_view;
namespace composer {
class picture_composer;
}

class desktop_services final : public startup_services {
public:
    desktop_services();
    ~desktop_services() override;

    std::string raw_base_path() override;
    std::string pref_path(const std::string& application) override;
    bool standard_error_is_terminal() override;
    void redirect_standard_error(const std::string& path) override;
    machine_facts machine() override;
    void set_hint(const char* name, const char* value) override;
    bool message_box(message_kind kind, const std::string& title, const std::string& text) override;
    std::string last_error() override;

    rom_search_end find_game_romset(std::string_view game_key, const std::string& data_folder,
                          const std::string& second_rom_place, const std::string& rom_folder,
                          corvin::regions& out) override;
    bool build_course_pack(const std::string& data_folder, const std::string& set,
                           const std::string& source) override;
    std::vector<std::string> built_course_sets(const std::string& data_folder) override;
    void first_start_course_prompts(const std::string& data_folder) override;
    int run_two_cabinets(corvin::regions&& regions, const std::string& data_folder,
                         const std::string& assets_folder, const command_options& options,
                         const build_texts& version) override;
    bool start_native_code(corvin& board, std::string_view game_key, const std::string& code_map,
                           bool map_required, const std::string& pack_map, std::string& reason) override;
    void stop_native_code(corvin& board) override;

    bool start_video() override;
    bool start_gamepads(std::string& error) override;
    bool start_audio(std::string& error) override;
    std::optional<std::pair<int, int>> usable_display_size() override;
    bool open_window(const std::string& title, int width, int height, bool hidden) override;
    bool enter_fullscreen() override;
    bool set_window_icon(const uint8_t* rgba, int width, int height, std::string& error) override;
    void hide_cursor() override;
    void raise_window() override;
    bool start_renderer(std::string& name) override;
    bool start_composer(bool cpu_2d, std::string& reason) override;
    std::unique_ptr<renderer_choice::gpu3d_factory> make_gpu3d_factory() override;
    bool open_audio(float gain, std::string& error) override;
    void assign_pads(loop_handover& loop) override;
    bool start_menu_view(loop_handover& loop) override;

    bool run_input_replay(loop_handover& loop) override;
    int run_loop(loop_handover& loop) override;

private:
    platform::program_window m_window;
    window::fullscreen_state m_fullscreen;  // the borderless full screen entered at start
    std::unique_ptr<platform::audio_output> m_audio;
    bool m_audio_started = false;  // SDL's sound part is up: a lost stream may be reopened
    menu_view* m_view = nullptr;    // the menu's drawing, owned by the hand-over
    std::unique_ptr<composer::picture_composer> m_composer;  // released before the renderer
    // What native code was built from, for a rebuild after code patches.
    native_code::maps m_native_maps;
    std::string m_native_key;
    // --record-inputs: the replayed frames and then the player's, from the
    // hand-off until a reset, the frame limit or the end.
    input_replay::input_recorder m_recorder;
};
