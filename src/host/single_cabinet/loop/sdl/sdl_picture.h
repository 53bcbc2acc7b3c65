#pragma once

// The picture output on SDL2's renderer: the frame texture at output size
// (a supersampled picture downscaled on the row pool), the colour pass on
// the CPU, the picture letterboxed at the board's aspect, the screen
// filter over it, borderless full screen, the title and the display
// diagnostics.

#include "host/media/composer/board_parts.h"
#include "host/media/frame_textures/frame_texture.h"
#include "host/single_cabinet/loop/loop_board.h"
#include "host/single_cabinet/loop/loop_ports.h"
#include "host/media/screen_filter/colour_pass.h"
#include "host/media/screen_filter/filter_texture.h"
#include "host/single_cabinet/window/fullscreen.h"
#include "host/single_cabinet/window/sdl_window_system.h"

#include <functional>
#include <string>

class game_host;
namespace renderer_choice {
class gpu3d_choice;
}

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
struct app_settings;

namespace loop {

class picture_composition;

// What the picture output reaches beyond the window and the board; every
// member may be left empty.
struct picture_joins {
    picture_composition* composition = nullptr;  // null: the board draws every picture
    renderer_choice::gpu3d_choice* choice = nullptr;
    game_host* host = nullptr;  // hears a new picture shape and may ask for a reset
    // The frame loop's timing history, counters and pacing record.
    std::function<void()> reset_timing;
    // The loop waited for the window to settle (a full-screen change):
    // its own wait, no suspend of the machine.
    std::function<void()> window_waited;
    // Redraws the picture when the game is stopped (nothing otherwise).
    std::function<void()> redraw_stopped;
    // The reset a host asks for when the picture shape changes.
    std::function<void()> reset_game;
    // Frame smoothing on or off (off at 30 pictures a second).
    std::function<void(bool)> set_smoothing;
    // "Low" antialiasing switched on or off: the board compares its GPU
    // 3D with the CPU's again.
    std::function<void()> low_antialiasing_changed;
    // Smoothing on and allowed by the game: interpolated pictures.
    std::function<bool()> interpolated;
};

class sdl_picture final : public picture_output {
public:
    // `title` is the game's; `forces_4_3` keeps the picture at 4:3 whatever
    // the shape.
    sdl_picture(SDL_Window* window, SDL_Renderer* renderer, loop_board& board, app_settings& settings,
                std::string title, bool forces_4_3);
    ~sdl_picture() override;
    sdl_picture(const sdl_picture&) = delete;
    sdl_picture& operator=(const sdl_picture&) = delete;

    display_facts display() override;
    void note_event(const SDL_Event& event) override;
    void note_stage(const char* stage) override;
    void upload_frame() override;
    void clear() override;
    bool draw_picture(std::string& error) override;
    bool present(std::string& error) override;
    void toggle_fullscreen() override;
    // The full screen the start-up entered, so that leaving it puts the
    // window back as it was.
    void adopt_fullscreen(const window::fullscreen_state& state) { m_fullscreen = state; }
    // The window system the full-screen key works through (the window's own
    // until then); it must outlive the picture.
    void use_window_system(window::window_system& system) { m_window_system = &system; }
    void apply_scale(int scale) override;
    void set_picture_shape(int shape) override;
    void shape_changed() override;
    bool resized() override;
    void set_title(const std::string& title) override;
    void restore_title() override;
    void raise_window() override;
    void targets_reset(bool device) override;
    bool read_output(platform::pixel_buffer& out, std::string& error) override;
    platform::pixel_buffer board_picture() override;
    std::array<uint32_t, 2> take_upload_counts() override;

    // "<title>  <scale>x  <shape>".
    std::string window_title() const;
    // The loop's flag that settings.ini is to be written: a full-screen
    // change and a render scale lowered to fit the renderer are saved.
    void mark_settings_changed_in(bool* flag) { m_settings_changed = flag; }
    void join(picture_joins joins) { m_joins = std::move(joins); }
    // Lets go of every texture it made on the renderer; the renderer must
    // still exist. Called before the renderer goes at shutdown; the picture
    // draws nothing afterwards.
    void release();

    bool draw_board_picture() override;
    picture_route draw_smoothed_picture(double moment) override;
    picture_route draw_held_picture() override;
    // The loop's moment of the picture last put together (-1: a whole
    // frame), for the composition's check lines.
    double picture_moment() const { return m_moment; }
    void log_render_state(const char* reason) override;
    std::string take_notice() override;
    // Another client destroyed the window: the picture shows nothing more
    // in it, and the full-screen key, the title and raising it leave it be.
    bool window_gone() override;

private:
    bool fit_aspect();
    // A new frame texture at output size, the render scale lowered until it
    // can be made.
    void recreate_frame_texture();
    int supersampling() const;
    void settings_changed();
    // Composition on at the drawn-at factor, and no colour pass to run on
    // the CPU over the frame texture.
    bool composes() const;
    // The board's picture through the composition; the composed texture
    // waits for the upload (null: the screen bitmap holds the picture).
    void compose(const composer::board_picture& picture, double moment);
    picture_route compose_smoothed(double moment, bool held);
    double m_moment = -1.0;
    // The composed texture shown instead of the frame texture (null: none).
    SDL_Texture* m_composed = nullptr;
    SDL_Texture* m_composed_pending = nullptr;

    SDL_Window* m_window;
    SDL_Renderer* m_renderer;
    loop_board& m_board;
    app_settings& m_settings;
    std::string m_title;
    bool m_forces_4_3;
    frame_textures::frame_texture m_frame;
    bool m_frame_wanted = true;  // remade before the next upload
    int m_drawn_at = 0;          // the factor last handed to the board
    screen_filter::colour_pass m_colour;
    screen_filter::filter_texture m_filter;
    window::sdl_window_system m_sdl_window_system;
    window::window_system* m_window_system = &m_sdl_window_system;
    window::fullscreen_state m_fullscreen;
    int m_frames_to_log = 0;
    bool* m_settings_changed = nullptr;
    std::array<uint32_t, 2> m_uploads{};
    picture_joins m_joins;
    bool m_low_antialiasing;
    bool m_released = false;  // the textures are gone for good (shutdown)
};

}  // namespace loop
