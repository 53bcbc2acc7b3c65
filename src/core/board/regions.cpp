#include "core/board/corvin.h"
#include "game/framework/registry.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

// Sizes and fills are those of the board's ROM sets: a region loaded from a
// short file is completed the way the set's own layout would have left it.
const std::array<corvin::region_info, corvin::region_count> corvin::region_table = {{
    {"maincpu", &regions::maincpu, true, 0x2000000, 0xFF},
    {"copro_tables", &regions::copro_tables, true, 0x40000, 0x00},
    {"copro_data", &regions::copro_data, false, 0x200000, 0x00},
    {"polygons", &regions::polygons, true, 0x1000000, 0x00},
    {"sndcpu", &regions::sndcpu, true, 0xC0000, 0x00},
    {"pcm1", &regions::pcm1, true, 0x400000, 0x00},
    {"pcm2", &regions::pcm2, true, 0x400000, 0x00},
    // The geometry program's size chooses the geometry processor, and the
    // boards below read their own images with their own bounds: these keep
    // the size of their files.
    {"gxu_program", &regions::gxu_program, false, 0, 0x00},
    {"ioboard", &regions::ioboard, false, 0, 0xFF},
    {"ioboard2", &regions::ioboard2, false, 0, 0xFF},
    {"mpegcpu", &regions::mpegcpu, false, 0, 0x00},
    {"mpeg", &regions::mpeg, false, 0, 0x00},
}};

void corvin::pad_regions(regions& r)
{
    for (const region_info& info : region_table) {
        std::vector<uint8_t>& image = r.*info.member;
        if (!image.empty() && image.size() < info.full_size)
            image.resize(info.full_size, info.fill);
    }
}

namespace {

// The racing game's extended program image, made by the course builder,
// carries these two blocks; the loader tells it from the arcade image by them.
constexpr std::string_view extended_key = "kv";
constexpr std::size_t extended_block_size = 0x20000;
constexpr std::size_t extended_block_a = 0xFC0000;
constexpr std::size_t extended_block_b = 0xFE0000;
constexpr uLong extended_crc_a = 0x8678F78D;
constexpr uLong extended_crc_b = 0x4AECBA14;

uLong block_crc(const std::vector<uint8_t>& image, std::size_t offset)
{
    return crc32(0, image.data() + offset, uInt(extended_block_size));
}

bool is_extended_image(const std::vector<uint8_t>& image)
{
    return image.size() > 0xFFFFFF && block_crc(image, extended_block_a) == extended_crc_a &&
           block_crc(image, extended_block_b) == extended_crc_b;
}

}  // namespace

std::vector<uint8_t> read_region_file(std::string path, std::string_view key)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        const std::string_view hint = game::profile_of(key)->rom_hint;
        std::fprintf(stderr, "missing %s (%.*s)\n", path.c_str(), int(hint.size()), hint.data());
        std::exit(1);
    }
    std::vector<uint8_t> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0) {
            bytes.resize(std::size_t(size));
            std::rewind(f);
            // A file that shrinks while it is read keeps what was read.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        }
    }
    std::fclose(f);
    return bytes;
}

corvin::regions load_regions(std::string folder, std::string_view key)
{
    corvin::regions r;
    r.key = key;
    auto path_of = [&folder](const char* name) { return folder + "/" + name + ".bin"; };

    for (const corvin::region_info& info : corvin::region_table) {
        if (!info.required)
            continue;
        r.*info.member = read_region_file(path_of(info.name), key);
        if (info.member == &corvin::regions::maincpu && key == extended_key && is_extended_image(r.maincpu))
            r.variant = "extended";
    }
    for (const corvin::region_info& info : corvin::region_table) {
        if (info.required)
            continue;
        const std::string path = path_of(info.name);
        if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
            std::fclose(probe);
            r.*info.member = read_region_file(path, key);
        }
    }
    corvin::pad_regions(r);
    return r;
}
