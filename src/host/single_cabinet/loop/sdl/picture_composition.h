#pragma once

// The frame loop's pictures put together on the GPU: while composition is
// on and the board draws at a factor that has not failed, the board hands
// its picture over as parts, the composer puts them together (and reduces a
// supersampled picture) on the renderer, and the watch compares pictures 1,
// 60 and 600 with the board's own whole picture. A failed composition keeps
// that drawn-at factor on the CPU; wrong or unreadable pictures turn
// composition off for the run.

#include "host/media/composer/board_parts.h"
#include "host/media/composer/composition_watch.h"

#include <functional>
#include <string>
#include <vector>

struct SDL_Texture;

namespace composer {
class picture_composer;
}

namespace loop {

struct composition_hooks {
    std::function<void(const std::string& line)> log;
    // The player's notice (reason, advice); the owner decides whether it is
    // shown (not with the 3D renderer set to the CPU).
    std::function<void(const std::string& reason, const std::string& advice)> notice;
    // The first failing check's two pictures go here ("" : not written).
    std::string data_folder;
    // CV_GPU_CHECK: every this many composed pictures are also compared
    // (0: none); CV_GPU_CHECK_DUMP: a folder for the pictures that differ.
    int check_every = 0;
    std::string check_dump;
    // The board frame and moment the picture shows, for those lines.
    std::function<uint64_t()> frame;
    std::function<double()> moment;
};

class picture_composition {
public:
    // `composer` null or `on` false: every picture is drawn by the board.
    picture_composition(composer::picture_composer* composer, bool on, composer::parts_board& board,
                        composition_hooks hooks);

    bool on() const { return m_on; }
    // Composition on and this drawn-at factor not failed.
    bool composes_at(int drawn_at) const;
    // Draws the board's picture at `drawn_at` (a smoothed picture when
    // `picture` says so), reduced by `n` to the output size when above 1.
    // Returns the composed texture to show, or null when the board's screen
    // bitmap holds the whole picture instead.
    SDL_Texture* draw(int drawn_at, int n, int output_width, int output_height,
                      const composer::board_picture& picture = {});
    // A finished sky picture of the board goes into the composer's preload
    // texture a band at a time, so that the picture that first shows it
    // needs no large upload.
    void preload_sky(int drawn_at);
    // The picture last drawn, whole into the board's screen bitmap
    // (screenshots after a composed picture).
    void draw_whole();
    void drop_textures();
    // The count of composed pictures starts again.
    void restart() { m_watch.restart(); }
    const composer::composition_watch& watch() const { return m_watch; }
    // "gpu check: ..." with the totals of the CV_GPU_CHECK comparisons
    // (empty when none were asked for).
    std::string check_summary() const;

private:
    // Compares the composed picture with the board's whole picture, which
    // then fills the screen bitmap; may turn composition off.
    void check(int width, int height);
    // The CV_GPU_CHECK comparison of one composed picture.
    void extra_check(int width, int height);
    void turn_off(const std::string& reason);
    void log(const std::string& line) const;

    composer::picture_composer* m_composer;
    bool m_on;
    composer::parts_board& m_board;
    composition_hooks m_hooks;
    composer::composition_watch m_watch;
    composer::gpu_parts m_parts;
    composer::board_picture m_picture;  // the picture last drawn
    int m_extra_checked = 0, m_extra_differ = 0;
};

}  // namespace loop
