// The zip reader against zips written by Python's zipfile and Info-ZIP's
// zip: their ways of storing members, folders, empty files, data
// descriptors and comments, and the limits on sizes.

#include "host/games/romset/zip_archive.h"
#include "romset_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace romset_test;
using bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class zip_reader : public test_support::temp_dir_test {
protected:
    // Every entry's extracted bytes by name; fails the test on any entry
    // that does not extract.
    static std::multimap<std::string, bytes> contents(const zip_archive& zip)
    {
        // A multimap, because folder entries all have the empty name and a map would keep just one
        // of them.
        std::multimap<std::string, bytes> found;
        bytes out;
        for (const zip_entry& e : zip.entries) {
            EXPECT_TRUE(zip.extract(e, out)) << "entry '" << e.name << "'";
            // Stores a copy of out, which the next entry's extraction reuses.
            found.emplace(e.name, out);
        }
        return found;
    }
    static bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }
    static bytes repetitive(std::size_t n)
    {
        bytes b(n);
        // The 13-character pattern compresses well, and the added i / 4096 raises the values by
        // one in each further 4096-byte block. Byte 0 is 'c'; byte 4096 is at pattern position 1,
        // so it is 'o' + 1, which is 'p'.
        for (std::size_t i = 0; i < n; ++i)
            b[i] = uint8_t("corvin board "[i % 13] + (i / 4096));
        return b;
    }
};

TEST_F(zip_reader, reads_what_pythons_zipfile_writes)
{
    // Far longer than deflate's 32 KiB window, so decompression has to go well past a single
    // window of output.
    const bytes big = repetitive(300000);
    const std::vector<member> members = {
        {"top.bin", text("top level")},
        {"roms/", {}},
        {"roms/kv/deep.bin", big},
        {"empty.bin", {}},
    };
    for (const named_style& s : zip_styles()) {
        const fs::path path = dir / "p.zip";
        write_zip(path, members, s.style);
        zip_archive zip;
        ASSERT_TRUE(zip.read(path.string())) << s.why;
        // The folder counts as an entry too, and the checks by index below rely on entries keeping
        // the order they were written in.
        ASSERT_EQ(zip.entries.size(), 4u) << s.why;
        EXPECT_EQ(zip.entries[0].name, "top.bin");
        EXPECT_EQ(zip.entries[1].name, "") << "a folder is known by an empty name";
        EXPECT_EQ(zip.entries[2].name, "deep.bin") << "the part after the last /";
        // In the zip format method 8 is deflate and 0 is stored. This shows that the style really
        // reached the archive.
        EXPECT_EQ(zip.entries[2].method, s.style.deflated ? 8 : 0) << s.why;
        const auto found = contents(zip);
        EXPECT_EQ(found.find("deep.bin")->second, big) << s.why;
        EXPECT_EQ(found.find("top.bin")->second, text("top level")) << s.why;
        EXPECT_TRUE(found.find("empty.bin")->second.empty()) << s.why;
    }
}

TEST_F(zip_reader, reads_what_info_zip_writes)
{
    const bytes big = repetitive(200000);
    const fs::path tree = dir / "tree";
    dir.write("tree/top.bin", text("top level"));
    dir.write("tree/roms/kv/deep.bin", big);
    dir.write("tree/empty.bin", bytes{});
    const struct {
        const char* why;
        std::vector<std::string> options;
    } styles[] = {
        {"deflated", {}},
        {"stored", {"-0"}},
        {"forced data descriptors", {"-fd"}},
    };
    for (const auto& s : styles) {
        // The index comes from the element's address, which works because s is a reference into
        // styles. The names i0.zip, i1.zip and i2.zip differ because zip adds to an archive that
        // already exists instead of starting afresh.
        const fs::path path = dir / ("i" + std::to_string(&s - styles) + ".zip");
        // -r descends into the tree, and -X leaves out extra file attributes.
        std::vector<std::string> args = {"-q", "-r", "-X"};
        args.insert(args.end(), s.options.begin(), s.options.end());
        args.push_back(path.string());
        args.push_back(tree.string());
        run_infozip(args);
        zip_archive zip;
        ASSERT_TRUE(zip.read(path.string())) << s.why;
        // The stored names include folders, but the reader keeps the part after the last slash, so
        // the files are found by their bare names.
        const auto found = contents(zip);
        EXPECT_EQ(found.find("deep.bin")->second, big) << s.why;
        EXPECT_EQ(found.find("top.bin")->second, text("top level")) << s.why;
        EXPECT_TRUE(found.find("empty.bin")->second.empty()) << s.why;
        EXPECT_EQ(found.count(""), 3u) << s.why << ": tree/, roms/ and kv/ are folders";
    }
}

TEST_F(zip_reader, file_size_limits)
{
    zip_archive zip;
    // One byte short of 22, the length of an end record without a comment.
    const fs::path small = dir.write("small.zip", bytes(21, 0));
    EXPECT_FALSE(zip.read(small.string())) << "21 bytes";

    write_zip(dir / "empty.zip", {});
    ASSERT_EQ(fs::file_size(dir / "empty.zip"), 22u);
    EXPECT_TRUE(zip.read((dir / "empty.zip").string())) << "an empty archive is its end record alone";
    EXPECT_TRUE(zip.entries.empty());

    // Sparse: the size is there without the disk space.
    const fs::path huge = dir / "huge.zip";
    // Starts from an archive just shown to be readable, then grows it to 268,435,457 bytes, one
    // past 256 MiB.
    fs::copy_file(dir / "empty.zip", huge);
    fs::resize_file(huge, (256u << 20) + 1);
    EXPECT_FALSE(zip.read(huge.string())) << "256 MiB + 1 byte";
    EXPECT_FALSE(zip.read(dir.path().string())) << "a folder";
}

TEST_F(zip_reader, the_end_record_is_searched_only_as_far_as_a_comment_reaches)
{
    // With the longest possible comment the end record starts 22 + 65,535 = 65,557 bytes before
    // the end of the file.
    write_zip(dir / "c.zip", {{"a.bin", text("abc")}}, {.comment = 65535});
    bytes data = test_support::read_file(dir / "c.zip");
    zip_archive zip;
    EXPECT_TRUE(zip.read_bytes(data));
    // The extra byte puts the record's start 65,558 bytes from the end, farther than a valid
    // comment can push it.
    data.push_back(0);
    EXPECT_FALSE(zip.read_bytes(data)) << "the end record one byte further from the end";
}

TEST_F(zip_reader, entries_of_exactly_64_mib_extract_and_larger_ones_do_not)
{
    zip_archive zip;
    bytes out;
    // 67,108,864 bytes and one more. The zeros are deflated, so the archives themselves stay
    // small.
    for (const uint64_t size : {64ull << 20, (64ull << 20) + 1}) {
        write_zip(dir / "z.zip", {{"zeros.bin", bytes(size, 0)}});
        ASSERT_TRUE(zip.read((dir / "z.zip").string()));
        ASSERT_EQ(zip.entries.size(), 1u);
        // Both archives must open, since the limit applies at extraction. The expected result is
        // true in the first pass and false in the second.
        EXPECT_EQ(zip.extract(zip.entries[0], out), size == (64ull << 20)) << size << " bytes";
    }
}

}  // namespace
