// Seeded random mutations of valid zips. A zip is outside input: whatever
// its bytes say, the reader and the loader refuse it or take it without
// reading outside the file, allocating beyond their limits or crashing.
// CV_FUZZ_ROUNDS sets the number of mutations (the slow label runs 100,000;
// run that once under the address sanitizer after changing the reader).

#include "host/games/romset/loader.h"
#include "romset_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>

namespace {

using namespace romset_test;
using bytes = std::vector<uint8_t>;

int rounds()
{
    const char* text = std::getenv("CV_FUZZ_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 3000;
}

class zip_fuzz : public test_support::temp_dir_test {
protected:
    // Valid zips of the synthetic set, written every way the tests know.
    static std::vector<bytes>& seeds()
    {
        static std::vector<bytes> zips;
        return zips;
    }
    static void SetUpTestSuite()
    {
        test_support::temp_dir dir;
        std::vector<member> members = synthetic::members();
        members.insert(members.begin() + 2, {"roms/kv/", {}});
        members.push_back({"empty.bin", {}});
        const zip_style styles[] = {
            {}, {.deflated = false}, {.descriptors = true}, {.deflated = false, .descriptors = true}, {.comment = 300}};
        for (const zip_style& style : styles) {
            write_zip(dir / "seed.zip", members, style);
            seeds().push_back(test_support::read_file(dir / "seed.zip"));
        }
    }

    // The places where a zip keeps its sizes, offsets and counts.
    static std::vector<std::size_t> field_offsets(const bytes& z)
    {
        std::vector<std::size_t> fields;
        for (std::size_t p = 0; p + 4 <= z.size(); ++p) {
            const uint32_t sig = uint32_t(z[p]) | uint32_t(z[p + 1]) << 8 | uint32_t(z[p + 2]) << 16 | uint32_t(z[p + 3]) << 24;
            if (sig == 0x02014B50)
                for (std::size_t f : {10, 16, 20, 24, 28, 30, 32, 42})
                    fields.push_back(p + f);
            else if (sig == 0x04034B50)
                for (std::size_t f : {18, 22, 26, 28})
                    fields.push_back(p + f);
            else if (sig == 0x06054B50)
                for (std::size_t f : {8, 10, 16, 20})
                    fields.push_back(p + f);
        }
        return fields;
    }

    static void mutate(bytes& z, std::mt19937& random)
    {
        auto below = [&](std::size_t n) { return n ? std::size_t(random() % n) : 0; };
        const int steps = 1 + int(random() % 3);
        for (int s = 0; s < steps && !z.empty(); ++s) {
            switch (random() % 5) {
            case 0:  // flip bits
                for (int i = 0, n = 1 + int(random() % 8); i < n; ++i)
                    z[below(z.size())] ^= uint8_t(1u << (random() % 8));
                break;
            case 1:
            case 2: {  // a size, offset or count set to an edge value
                const std::vector<std::size_t> fields = field_offsets(z);
                if (fields.empty())
                    break;
                const std::size_t at = fields[below(fields.size())];
                const uint32_t edges[] = {0, 1, 0xFFFF, 0xFFFFFFFF, 0x7FFFFFFF, uint32_t(z.size()), uint32_t(z.size() - 1),
                                          uint32_t(z.size() + 1), 0x4000000, 0x4000001, uint32_t(random())};
                const uint32_t v = edges[below(std::size(edges))];
                const std::size_t width = random() % 2 ? 4 : 2;
                for (std::size_t i = 0; i < width && at + i < z.size(); ++i)
                    z[at + i] = uint8_t(v >> (8 * i));
                break;
            }
            case 3:  // cut
                z.resize(below(z.size() + 1));
                break;
            default: {  // bytes inserted or removed
                const std::size_t at = below(z.size());
                const std::size_t n = 1 + below(64);
                if (random() % 2)
                    z.insert(z.begin() + long(at), n, uint8_t(random()));
                else
                    z.erase(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + n)));
                break;
            }
            }
        }
    }
};

TEST_F(zip_fuzz, mutated_zips_are_refused_or_read_whole)
{
    ASSERT_FALSE(seeds().empty());
    for (const bytes& seed : seeds()) {
        zip_archive zip;
        ASSERT_TRUE(zip.read_bytes(seed));
        bytes out;
        for (const zip_entry& e : zip.entries)
            ASSERT_TRUE(zip.extract(e, out)) << e.name;
    }

    const std::string path = (dir / "syn.zip").string();
    const int n = rounds();
    bytes out;
    for (int round = 0; round < n; ++round) {
        std::mt19937 random{uint32_t(round)};
        bytes z = seeds()[random() % seeds().size()];
        mutate(z, random);

        zip_archive zip;
        if (zip.read_bytes(z)) {
            for (const zip_entry& e : zip.entries) {
                if (zip.extract(e, out)) {
                    ASSERT_EQ(out.size(), e.size) << "round " << round;
                    ASSERT_EQ(crc32(0, out.data(), uInt(out.size())), e.crc) << "round " << round;
                }
            }
        }
        // The loader as well, now and then (through a file).
        if (round % 16 == 0) {
            dir.write("syn.zip", z);
            const romset_load_result r = load_rom_set(synthetic::set, {path});
            ASSERT_EQ(r.ok, r.error.empty()) << "round " << round << ": " << r.error;
        }
    }
}

}  // namespace
