#include "core/board/corvin.h"
#include "core/board/extended_program.h"
#include "core/common/file_util.h"
#include "core/game_api/registry.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Padded sizes and fills are those of the board's ROM sets, except that the
// program stops where the memory map stops reaching it: a region loaded
// from a short file is completed the way the set's own layout would have
// left it. The polygons ROM keeps the size it has: the object decoder and
// the game's readers bound every read by its length, so an object that runs
// past a short ROM's end is reported instead of drawn from a fill. The
// largest sizes are the places the readers have: the map for the program,
// the course pack's grown geometry data and polygon regions, the sets'
// sizes for the rest.
const std::array<corvin::region_info, corvin::region_count> corvin::region_table = {{
    {"maincpu", &regions::maincpu, true, program_reach, 0xFF, program_reach},
    {"copro_tables", &regions::copro_tables, true, 0x40000, 0x00, 0x40000},
    {"copro_data", &regions::copro_data, false, 0x200000, 0x00, 0x400000},
    {"polygons", &regions::polygons, true, 0, 0x00, 0x2000000},
    {"sndcpu", &regions::sndcpu, true, 0xC0000, 0x00, 0xC0000},
    {"pcm1", &regions::pcm1, true, 0x400000, 0x00, 0x400000},
    {"pcm2", &regions::pcm2, true, 0x400000, 0x00, 0x400000},
    // The geometry program's size chooses the geometry processor, and the
    // boards below read their own images with their own bounds: these keep
    // the size of their files.
    {"gxu_program", &regions::gxu_program, false, 0, 0x00, 0},
    {"ioboard", &regions::ioboard, false, 0, 0xFF, 0},
    {"ioboard2", &regions::ioboard2, false, 0, 0xFF, 0},
    {"mpegcpu", &regions::mpegcpu, false, 0, 0x00, 0},
    {"mpeg", &regions::mpeg, false, 0, 0x00, 0},
}};

namespace {

// Asks for the 2 MiB pages inside a buffer that is about to be written whole.
// Padding a short program image writes 24 MiB; page by page that is 6,144
// faults, and every board a test builds pays them. The content is the same
// either way.
void prefer_large_pages(const uint8_t* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t large_page = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + large_page - 1) & ~(large_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(large_page - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace

void corvin::pad_regions(regions& r)
{
    if (r.maincpu_size == 0)
        r.maincpu_size = r.maincpu.size();
    for (const region_info& info : region_table) {
        std::vector<uint8_t>& image = r.*info.member;
        if (image.empty() || image.size() >= info.padded_size)
            continue;
        std::vector<uint8_t> padded;
        padded.reserve(info.padded_size);
        prefer_large_pages(padded.data(), info.padded_size);
        padded.assign(image.begin(), image.end());
        padded.resize(info.padded_size, info.fill);
        image.swap(padded);
    }
}

namespace {

uLong block_crc(const std::vector<uint8_t>& image, std::size_t offset)
{
    return crc32(0, image.data() + offset, uInt(extended_program::block_size));
}

bool is_extended_image(const std::vector<uint8_t>& image)
{
    using namespace extended_program;
    return image.size() > 0xFFFFFF && block_crc(image, block_a) == crc_a && block_crc(image, block_b) == crc_b;
}

uint64_t largest_of(const corvin::region_info& info)
{
    return info.largest ? info.largest : corvin::any_region_limit;
}

}  // namespace

std::vector<uint8_t> read_region_file(std::string path, std::string_view key, uint64_t largest)
{
    file_contents file = read_regular_file(path, largest);
    switch (file.result) {
    case file_contents::outcome::read:
        break;
    case file_contents::outcome::not_a_file: {
        const std::string_view hint = game::profile_of(key)->rom_hint;
        std::fprintf(stderr, "missing %s (%.*s)\n", path.c_str(), int(hint.size()), hint.data());
        std::exit(1);
    }
    case file_contents::outcome::too_large:
        std::fprintf(stderr, "too large %s (%llu bytes, at most %llu)\n", path.c_str(),
                     static_cast<unsigned long long>(file.size), static_cast<unsigned long long>(largest));
        std::exit(1);
    case file_contents::outcome::read_failed:
        // Never padded: a program or sample image with a hole where the
        // read stopped would run as if it were whole.
        std::fprintf(stderr, "couldn't read %s (%llu bytes)\n", path.c_str(),
                     static_cast<unsigned long long>(file.size));
        std::exit(1);
    }
    return std::move(file.bytes);
}

corvin::regions load_regions(std::string folder, std::string_view key)
{
    corvin::regions r;
    r.key = key;
    auto path_of = [&folder](const char* name) { return folder + "/" + name + ".bin"; };

    for (const corvin::region_info& info : corvin::region_table) {
        if (!info.required)
            continue;
        r.*info.member = read_region_file(path_of(info.name), key, largest_of(info));
        if (info.member == &corvin::regions::maincpu && key == extended_program::game_key && is_extended_image(r.maincpu))
            r.variant = "extended";
    }
    // An optional region is there when a readable regular file is: a folder
    // or a device under its name counts as no file, like a missing one.
    for (const corvin::region_info& info : corvin::region_table) {
        if (info.required)
            continue;
        const std::string path = path_of(info.name);
        if (is_readable_regular_file(path))
            r.*info.member = read_region_file(path, key, largest_of(info));
    }
    return r;
}
