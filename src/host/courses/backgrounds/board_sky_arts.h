#pragma once

#include "host/courses/backgrounds/sky_art_board.h"

class corvin;

// The board's stage skies behind the loader's interface: the names its
// video profile gives, its art list and its main CPU program image.
class board_sky_arts final : public sky_art_board {
public:
    explicit board_sky_arts(corvin& board) : m_board(board) {}

    std::vector<std::string> sky_art_names() override;
    bool replace_sky_picture(const std::string& name, std::vector<uint32_t>&& pixels, int width,
                             int height) override;
    bool add_sky_art(const std::string& name, std::vector<uint16_t>&& banks, int bank_count, int first_bank,
                     std::vector<uint32_t>&& colours, std::vector<uint32_t>&& pixels, int width,
                     int height) override;
    const std::vector<uint8_t>& program_image() const override;

private:
    corvin& m_board;
};
