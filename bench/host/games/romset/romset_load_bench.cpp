// Loading a ROM set of about 60 MB from a zip written by Info-ZIP's zip:
// reading the zip, inflating and checking every file and placing it with
// its interleave. Beside it, `unzip -t` tests the same zip (inflate and
// CRC-32 only) in the same run: the load should reach at least half of its
// rate. Both report the set's uncompressed bytes per second.

#include "crc_forge.h"
#include "host/system/platform/process.h"
#include "host/games/romset/loader.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using L = rom_layout;
using R = region_kind;

constexpr uint64_t MiB = 1 << 20;

// ROM-like contents: stretches of code-like bytes, runs of one value and
// repeats of earlier stretches, so that deflate works about as hard as on
// a real set.
std::vector<uint8_t> rom_like(std::size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> b(size);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min<std::size_t>(size - at, 64 + random() % 448);
        const uint32_t kind = random() % 8;
        if (kind < 4) {
            for (std::size_t i = 0; i < n; ++i)
                b[at + i] = uint8_t(random() % 48 + (i % 4 == 3 ? 0x80 : 0));
        } else if (kind < 6 || at < 4096) {
            std::fill_n(b.begin() + long(at), n, uint8_t(kind == 4 ? 0x00 : 0xFF));
        } else {
            const std::size_t from = random() % (at - n);
            std::copy_n(b.begin() + long(from), n, b.begin() + long(at));
        }
        at += n;
    }
    return b;
}

// The bench set's table, filled with the CRC-32 of each file's contents.
struct bench_file {
    std::string name;
    int32_t region;
    uint32_t offset;
    uint32_t layout;
    std::size_t size;
};

struct bench_set {
    fs::path folder;
    std::string zip;
    std::vector<rom_file> files;
    std::vector<std::string> names;
    romset set{};
    uint64_t bytes = 0;  // uncompressed, all files
    uint64_t zip_bytes = 0;

    bench_set()
    {
        folder = fs::temp_directory_path() / ("cv_romset_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::vector<bench_file> table;
        for (uint32_t pair = 0; pair < 8; ++pair)  // 32 MiB of program and data, byte pairs
            for (uint32_t half = 0; half < 2; ++half)
                table.push_back({"prog-" + std::to_string(2 * pair + half), R::maincpu, pair * 4 * uint32_t(MiB) + half,
                                 L::byte_interleave_2, 2 * MiB});
        for (uint32_t i = 0; i < 8; ++i)  // 16 MiB of polygons, 16-bit halves
            table.push_back({"poly-" + std::to_string(i), R::polygons, (i / 2) * 4 * uint32_t(MiB) + (i % 2) * 2,
                             L::word_interleave_4, 2 * MiB});
        table.push_back({"samples-1", R::pcm1, 0, L::contiguous, 4 * MiB});
        table.push_back({"samples-2", R::pcm2, 0, L::contiguous, 4 * MiB});
        table.push_back({"sound", R::sndcpu, 0, L::word_swap, 512 * 1024});
        for (uint32_t i = 0; i < 4; ++i)
            table.push_back({"geo-" + std::to_string(i), R::copro_data, i, L::byte_interleave_4, 512 * 1024});

        std::vector<std::string> argv = {platform::find_program("zip"), "-q", "-j", (folder / "bench.zip").string()};
        auto add = [&](const std::string& name, std::vector<uint8_t> data) {
            const fs::path path = folder / name;
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            argv.push_back(path.string());
            bytes += data.size();
        };
        for (const rom_file& common : common_board_files) {
            std::vector<uint8_t> data = rom_like(128 * 1024, common.crc);
            test_support::force_crc(data, common.crc);
            add(common.name, std::move(data));
        }
        names.reserve(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const bench_file& f = table[i];
            std::vector<uint8_t> data = rom_like(f.size, uint32_t(i));
            const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
            names.push_back(f.name + ".bin");
            files.push_back({nullptr, crc, f.region, f.offset, f.layout});
            add(names.back(), std::move(data));
        }
        for (std::size_t i = 0; i < files.size(); ++i)
            files[i].name = names[i].c_str();

        set.name = "bench";
        set.zip_name = "bench.zip";
        set.catalogue_name = "bench";
        set.title = "Bench";
        set.regions = {{{32 * MiB, 0xFF}, {256 * 1024, 0}, {2 * MiB, 0}, {512 * 1024, 0}, {128 * 1024, 0},
                        {768 * 1024, 0}, {4 * MiB, 0}, {4 * MiB, 0}, {16 * MiB, 0}, {8 * 1024, 0}, {0, 0}, {0, 0}}};
        set.files = files.data();
        set.file_count = files.size();
        zip = (folder / "bench.zip").string();
        if (const platform::process_output run = platform::run_process(argv); !run.started || run.exit_status != 0)
            std::fprintf(stderr, "zip could not write %s\n", zip.c_str());
        for (std::size_t i = 4; i < argv.size(); ++i)
            fs::remove(argv[i]);
        std::error_code ec;
        zip_bytes = fs::file_size(zip, ec);
    }
    ~bench_set()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

bench_set& the_set()
{
    static bench_set set;
    return set;
}

void BM_load_rom_set_from_zip(benchmark::State& state)
{
    bench_set& b = the_set();
    for (auto _ : state) {
        romset_load_result r = load_rom_set(b.set, {b.zip});
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.regions.maincpu.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * b.bytes));
    state.counters["set_MB"] = double(b.bytes) / 1e6;
    state.counters["zip_MB"] = double(b.zip_bytes) / 1e6;
}
BENCHMARK(BM_load_rom_set_from_zip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same zip through `unzip -t` (inflate and CRC-32 of every member).
void BM_unzip_test_same_zip(benchmark::State& state)
{
    bench_set& b = the_set();
    const std::string unzip = platform::find_program("unzip");
    if (unzip.empty()) {
        state.SkipWithError("no unzip on PATH");
        return;
    }
    for (auto _ : state) {
        const platform::process_output run = platform::run_process({unzip, "-tqq", b.zip});
        if (!run.started || run.exit_status != 0) {
            state.SkipWithError("unzip -t failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * b.bytes));
}
BENCHMARK(BM_unzip_test_same_zip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
