// The code map: its lines, pieces of long lines, the RAM line check, and a
// map written from an analysis reading back into the same hints.

#include "core/recompiler/analyser.h"
#include "core/recompiler/code_map.h"
#include "temp_dir.h"
#include "v60_encoder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace {

// Checks the code map in both directions. Text goes into a temporary file, rec::read_code_map
// parses it into a rec::hints, and the sets and ranges found there are compared with the expected
// ones; the last test starts from hints instead, runs rec::analyse, writes the map and reads it
// into fresh hints. Since reading adds to the hints it is given, each table case starts with new
// ones. The file name is fixed, so a second write into the same folder replaces the first.
std::string write(const test_support::temp_dir& dir, const std::string& text)
{
    const std::string path = (dir.path() / "map.txt").string();
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the path is handed on.
    std::ofstream(path) << text;
    return path;
}

struct map_case {
    const char* name;
    std::string text;
    // Expected result of the read. The sets below are compared even when it is false, because a
    // failing line keeps what was read before it.
    bool ok;
    std::set<uint32_t> entries;
    std::map<uint32_t, std::set<uint32_t>> edges;
    std::set<uint32_t> pcs;
    std::vector<rec::address_range> ram;
    std::set<uint32_t> splits;
};

TEST(code_map, lines)
{
    // The comment fills the first piece completely, so the "entry 2000" behind it is read as a
    // line of its own and not as part of the comment.
    const std::string long_comment = "#" + std::string(254, 'x');  // the first 255 characters of a line
    // Numbers are hexadecimal, with or without 0x. An irq line without a handler and a pc line
    // without its second number add nothing. The end of a ram range is exclusive, so 1000000 is
    // accepted and 1000001 is not.
    const map_case cases[] = {
        {"edge_twice_is_one_target", "edge 1000 2000\nedge 1000 2000\nedge 1000 3000\n", true, {},
         {{0x1000, {0x2000, 0x3000}}}, {}, {}, {}},
        {"irq_takes_its_handler", "irq 3 12345\nirq 3\n", true, {0x12345}, {}, {}, {}, {}},
        {"entry_with_and_without_prefix", "entry 0x1234\nentry 1234\n", true, {0x1234}, {}, {}, {}, {}},
        {"pc_keeps_the_address", "pc 4000 17\npc 4002\n", true, {}, {}, {0x4000}, {}, {}},
        {"split", "split 2222\n", true, {}, {}, {}, {}, {0x2222}},
        {"ram_twice_is_one_range", "ram 400000 410000\nram 400000 410000\nram 500000 500100\n", true, {}, {}, {},
         {{0x400000, 0x410000}, {0x500000, 0x500100}}, {}},
        {"comments_blank_and_other_words_skipped", "# entry 1\n\nfoo 1 2\nentry zz\nentry 10 trailing\n", true,
         {0x10}, {}, {}, {}, {}},
        {"a_300_character_line_is_two_pieces", long_comment + "entry 2000\n", true, {0x2000}, {}, {}, {}, {}},
        {"ram_backwards_fails_keeping_what_came_before", "entry 1\nram 500000 400000\nentry 2\n", false, {1}, {},
         {}, {}, {}},
        {"ram_past_the_address_space_fails", "ram 400000 1000001\n", false, {}, {}, {}, {}, {}},
        {"ram_to_the_end_of_the_address_space", "ram ff0000 1000000\n", true, {}, {}, {}, {{0xFF0000, 0x1000000}}, {}},
        {"ram_empty_fails", "ram 1000 1000\n", false, {}, {}, {}, {}, {}},
    };
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir dir;
        rec::hints h;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(rec::read_code_map(h, write(dir, c.text)), c.ok);
        const std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(h.entries, c.entries);
        EXPECT_EQ(h.edges, c.edges);
        EXPECT_EQ(h.pcs, c.pcs);
        EXPECT_EQ(h.ram, c.ram);
        EXPECT_EQ(h.splits, c.splits);
        // A message appears exactly when the read fails; skipped lines such as "entry zz" stay
        // silent.
        EXPECT_EQ(messages.empty(), c.ok) << messages;
    }
}

TEST(code_map, the_ram_message_quotes_the_line)
{
    test_support::temp_dir dir;
    rec::hints h;
    const std::string path = write(dir, "ram 500000 400000\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rec::read_code_map(h, path));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rec: invalid RAM code range in " + path + ": ram 500000 400000\n");
}

TEST(code_map, a_missing_file_reads_nothing)
{
    rec::hints h;
    EXPECT_FALSE(rec::read_code_map(h, "/nonexistent/map.txt"));
}

TEST(code_map, endless_or_oversized_inputs_are_refused_at_once_with_the_reason)
{
    test_support::temp_dir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: an open that waited would never return
    // One character over the limit. The line number in the message counts from 1.
    const std::string long_line = write(dir, "entry 1\n" + std::string(4097, ' ') + "\n");
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "is no readable file"},
        {fifo, "is no readable file"},
        {long_line, "line 2 is longer than 4096 characters"},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        rec::hints h;
        std::string problem;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(rec::read_code_map(h, path, &problem));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(problem, why);
        EXPECT_TRUE(h.entries.empty());
    }
}

TEST(code_map, reading_adds_to_what_is_there)
{
    test_support::temp_dir dir;
    rec::hints h;
    h.entries.insert(5);
    EXPECT_TRUE(rec::read_code_map(h, write(dir, "entry 6\n")));
    EXPECT_EQ(h.entries, (std::set<uint32_t>{5, 6}));
}

TEST(code_map, a_written_map_reads_back_into_the_analysis)
{
    using namespace v60enc;
    std::vector<uint8_t> image(0x1000000, 0);
    auto put = [&](const assembler& a) { std::copy(a.code().begin(), a.code().end(), image.begin() + a.origin()); };
    assembler reset(0xFFFFF0);
    reset.emit("JMP", {direct(0x1000)});
    put(reset);
    assembler main(0x1000);
    main.branch("BSR", 0x2000);
    // The target is in R4, so this edge survives the analysis and can be written out.
    const uint32_t jump = main.emit("JMP", {ind(4)});  // targets from the map
    put(main);
    assembler two(0x2000);
    two.emit("NOP");
    two.emit("NOP");  // split here
    two.emit("RSR");
    put(two);
    assembler three(0x3000);
    three.emit("RSR");
    put(three);

    // No entries are given: those in the written map have to come from the functions the analysis
    // found.
    rec::hints h;
    h.edges[jump] = {0x3000};
    h.splits = {0x2001};
    h.ram = {{0x500000, 0x500100}};
    const rec::analysis a = rec::analyse(image, h, true, {});

    test_support::temp_dir dir;
    const std::string path = (dir.path() / "out.txt").string();
    // The writers return 1 on success and 0 when the file cannot be opened, as the last check
    // shows.
    ASSERT_EQ(rec::write_code_map(a, path.c_str()), 1);
    rec::hints back;
    ASSERT_TRUE(rec::read_code_map(back, path));
    std::set<uint32_t> starts;
    for (const rec::function_body& f : a.functions)
        starts.insert(f.start);
    EXPECT_EQ(back.entries, starts);
    // 0x2000 is called, 0x2001 is split off and 0xFFFFF0 is the reset address. 0x1000 and 0x3000
    // are reached by jumps, so they belong to the reset function.
    EXPECT_EQ(starts, (std::set<uint32_t>{0x2000, 0x2001, 0xFFFFF0}));
    EXPECT_EQ(back.splits, h.splits);
    EXPECT_EQ(back.ram, h.ram);
    EXPECT_EQ(back.edges, a.edges);
    EXPECT_EQ(back.edges, h.edges);

    const std::string listing = (dir.path() / "listing.txt").string();
    ASSERT_EQ(rec::write_listing(a, listing.c_str()), 1);
    std::ifstream in(listing);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("F 002000\nI 002000 1 normal ; nop\n"), std::string::npos) << text;
    EXPECT_NE(text.find("I 001000 3 call 002000 ; bsr     2000\n"), std::string::npos) << text;
    EXPECT_EQ(rec::write_code_map(a, "/nonexistent/folder/map.txt"), 0);
}

}  // namespace
