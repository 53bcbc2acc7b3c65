#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the background loader needs of a board: the names of the game's
// stage backgrounds, a way to give one of them a picture, a way to add a
// new backdrop art with its picture, and the main CPU's program image.
class sky_art_board {
public:
    virtual ~sky_art_board() = default;

    // The stage backgrounds the game's video profile names, in its order.
    virtual std::vector<std::string> sky_art_names() = 0;
    // True when an art of that name exists and took the picture.
    virtual bool replace_sky_picture(const std::string& name, std::vector<uint32_t>&& pixels, int width,
                                     int height) = 0;
    // A new art: its name, `bank_count` x 256 board colours of tile banks,
    // the first palette bank they use, the colours the picture was painted
    // for, and the picture. False when refused (bad sizes, a name in use).
    virtual bool add_sky_art(const std::string& name, std::vector<uint16_t>&& banks, int bank_count, int first_bank,
                             std::vector<uint32_t>&& colours, std::vector<uint32_t>&& pixels, int width,
                             int height) = 0;
    virtual const std::vector<uint8_t>& program_image() const = 0;
};
