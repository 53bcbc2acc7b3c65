/*
 * Passes each request of the background loader straight to the corvin board it refers to, which
 * must outlive this object.
 */
#include "host/courses/backgrounds/board_sky_arts.h"

#include "core/board/corvin.h"

std::vector<std::string> board_sky_arts::sky_art_names() { return m_board.sky_art_names(); }

bool board_sky_arts::replace_sky_picture(const std::string& name, std::vector<uint32_t>&& pixels, int width,
                                         int height)
{
    // A named rvalue reference is an lvalue, so without std::move the pixels wouldn't be passed on
    // as movable.
    return m_board.replace_sky_picture(name, std::move(pixels), width, height);
}

bool board_sky_arts::add_sky_art(const std::string& name, std::vector<uint16_t>&& banks, int bank_count,
                                 int first_bank, std::vector<uint32_t>&& colours, std::vector<uint32_t>&& pixels,
                                 int width, int height)
{
    return m_board.add_sky_art(name, std::move(banks), bank_count, first_bank, std::move(colours), std::move(pixels),
                               width, height);
}

// A reference to the board's own image, not a copy.
const std::vector<uint8_t>& board_sky_arts::program_image() const { return m_board.roms.maincpu; }
