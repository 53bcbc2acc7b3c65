/*
 * Decodes a picture through stb_image and repacks its bytes into colour words; the outputs are
 * written only once decoding has succeeded.
 */
#include "host/courses/backgrounds/picture_file.h"

#include <stb/stb_image.h>

#include <memory>

namespace {

struct stb_free {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

bool decode_picture(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height)
{
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels fixes the step at four bytes a pixel, whatever the file holds.
    const std::unique_ptr<stbi_uc, stb_free> data(stbi_load(path.c_str(), &w, &h, &channels, 4));
    if (!data || w < 1 || h < 1)
        return false;
    const std::size_t count = std::size_t(w) * std::size_t(h);
    pixels.resize(count);
    const stbi_uc* p = data.get();
    for (std::size_t i = 0; i < count; ++i, p += 4)
        pixels[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    width = w;
    height = h;
    return true;
}
