/*
 * Finds picture files by name, decodes them and offers them to a sky_art_board. Stage pictures
 * replace arts the board already names, while backdrop pictures are looked up by the digest name
 * of records found in the program image and added as new arts.
 */
#include "host/courses/backgrounds/background_loader.h"

#include "host/courses/backgrounds/picture_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* picture_extensions[] = {".png", ".jpg", ".jpeg"};

void log_background(const std::string& path, int width, int height)
{
    std::fprintf(stderr, "background: %s (%dx%d)\n", path.c_str(), width, height);
}

}  // namespace

void load_stage_backgrounds(sky_art_board& board, const std::string& folder)
{
    for (const std::string& name : board.sky_art_names()) {
        for (const char* extension : picture_extensions) {
            const std::string path = folder + "/stage_" + name + extension;
            std::vector<uint32_t> pixels;
            int width = 0, height = 0;
            // A missing or undecodable file only moves the search on to the next extension.
            if (!decode_picture(path, pixels, width, height))
                continue;
            if (board.replace_sky_picture(name, std::move(pixels), width, height))
                log_background(path, width, height);
            // Reached even when the board refuses the picture: the first file that decodes settles
            // the name.
            break;
        }
    }
}

void load_game_backgrounds(sky_art_board& board, const std::string& assets_folder, const std::string& game_key,
                           const std::string& data_folder)
{
    load_stage_backgrounds(board, assets_folder + "/games/" + game_key + "/backgrounds");
    // Runs second, so a picture here replaces one of the same name from the assets folder.
    load_stage_backgrounds(board, data_folder + "/backgrounds");
}

bool load_backdrop_picture(const std::string& folder, backdrop_art& art, sky_art_board& board)
{
    for (const char* extension : picture_extensions) {
        const std::string path = folder + "/" + art.name + extension;
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        if (!decode_picture(path, pixels, width, height))
            continue;
        // The art's banks and colours are given up in this call, so a refusal ends the search
        // instead of trying the next extension with a record that may be empty.
        if (!board.add_sky_art(art.name, std::move(art.banks), art.bank_count, art.first_bank, std::move(art.colours),
                               std::move(pixels), width, height))
            return false;
        log_background(path, width, height);
        return true;
    }
    return false;
}

int list_backdrop_pictures(sky_art_board& board, const std::string& folder)
{
    std::error_code ec;
    // The error_code form reports a failed lookup as false instead of throwing.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return 0;
    const std::vector<uint8_t>& image = board.program_image();
    int added = 0;
    // The scan is complete before the first art is added, and the records hold their own colours.
    for (backdrop_art& art : find_backdrop_arts(image.data(), image.size()))
        added += load_backdrop_picture(folder, art, board) ? 1 : 0;
    return added;
}
