#pragma once

// The least picture output that shows the game: the board's screen picture
// in one streaming texture, drawn letterboxed at the board's aspect into
// the window's renderer, with SDL's own full screen. The frame textures,
// supersampling, picture composer, colour pass and screen filter replace
// it later behind the same interface.

#include "host/loop/loop_board.h"
#include "host/loop/loop_ports.h"

#include <string>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
struct app_settings;

namespace loop {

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
    void note_event(const SDL_Event&) override {}
    void note_stage(const char*) override {}
    void upload_frame() override;
    void clear() override;
    bool draw_picture(std::string& error) override;
    bool present(std::string& error) override;
    void toggle_fullscreen() override;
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

private:
    bool fit_aspect();
    void drop_texture();

    SDL_Window* m_window;
    SDL_Renderer* m_renderer;
    loop_board& m_board;
    app_settings& m_settings;
    std::string m_title;
    bool m_forces_4_3;
    SDL_Texture* m_texture = nullptr;
    int m_texture_width = 0;
    int m_texture_height = 0;
    std::array<uint32_t, 2> m_uploads{};
};

}  // namespace loop
