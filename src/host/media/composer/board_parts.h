#pragma once

// The board's picture parts as the composer reads them, and back: the
// board collects a picture as up to ten slot pictures and a list of parts
// (corvin::gpu_parts); the composer takes the same thing in its own terms.
// The way back lets the board's own CPU composition (corvin::compose_cpu)
// be the reference the composer's self-test is compared with.

#include "core/board/corvin.h"
#include "host/media/composer/gpu_parts.h"

#include <vector>

namespace composer {

// `width` is the picture's width: the board's open clip ends there.
void from_board(const corvin::gpu_parts& in, int width, gpu_parts& out);
corvin::gpu_parts to_board(const gpu_parts& in);

// The board's CPU composition of composer parts.
std::vector<uint32_t> board_composition(const gpu_parts& parts, int width, int height);

// Which picture the board draws. By default its own picture: the frame as
// it stands or, with frame smoothing, the smoothed picture it remembered
// last (what a redraw of the stopped picture shows). A smoothed picture is
// drawn afresh at the board's render position between its two newest
// logic frames; a remembered one becomes the board's own picture, a held
// one (the newest logic frame itself) does not.
struct board_picture {
    bool smoothed = false;
    double position = 0;
    bool remember = true;
};

// The board as the frame loop's composition sees it.
class parts_board {
public:
    virtual ~parts_board() = default;
    // Draws the picture, as parts when the board can hand it over so; true
    // with `out`, `width` and `height` filled when it did, false when the
    // board drew the whole picture into its screen bitmap.
    virtual bool draw_as_parts(const board_picture& picture, gpu_parts& out, int& width, int& height) = 0;
    // The whole picture drawn on the CPU into the screen bitmap, as `pixels`
    // (width x height words, 0x00RRGGBB in the low 24 bits).
    virtual const std::vector<uint32_t>& draw_whole(const board_picture& picture) = 0;
    // The board's scaled sky picture once it is finished (before the board
    // shows it as its sky layer); false when none is waiting.
    virtual bool finished_sky(layer_picture&) { return false; }
};

// The real board: its picture is collected as parts while the host's
// composition switches are on; a picture the board can't hand over as
// parts is drawn directly.
class corvin_parts_board final : public parts_board {
public:
    explicit corvin_parts_board(corvin& board) : m_board(board) {}
    bool draw_as_parts(const board_picture& picture, gpu_parts& out, int& width, int& height) override;
    const std::vector<uint32_t>& draw_whole(const board_picture& picture) override;
    bool finished_sky(layer_picture& out) override;

private:
    // The picture into the screen bitmap, as the board draws it without
    // the composer.
    void draw_directly(const board_picture& picture);

    corvin& m_board;
};

}  // namespace composer
