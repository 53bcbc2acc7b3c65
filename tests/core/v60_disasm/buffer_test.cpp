// Decoding from a byte buffer, the listing, and the v60dis tool.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/v60_disasm/v60_disasm.h"
#include "temp_dir.h"

namespace {

struct buffer_case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t base;
    uint32_t pc;
    uint32_t length;
    bool complete;
    const char* text;
};

void PrintTo(const buffer_case& c, std::ostream* os) { *os << c.name; }

class buffer : public ::testing::TestWithParam<buffer_case> {};

TEST_P(buffer, length_completeness_and_text)
{
    const buffer_case& c = GetParam();
    std::string text;
    v60dasm::buffer_instruction r = v60dasm::instruction_at(c.bytes, c.base, c.pc, &text);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.result & 0xFFFF, c.length);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(text, c.text);
    // Without text: the same answer.
    v60dasm::buffer_instruction bare = v60dasm::instruction_at(c.bytes, c.base, c.pc);
    EXPECT_EQ(bare.result, r.result);
    EXPECT_EQ(bare.complete, r.complete);
}

INSTANTIATE_TEST_SUITE_P(cases, buffer, ::testing::Values(
    buffer_case{"fits_exactly", {0x00, 0x74, 0x10, 0x00}, 0x1FFF, 0x2000, 3, true, "be      2010"},
    // Bytes past the end read as zero.
    buffer_case{"branch_cut_short", {0x74, 0xF0}, 0x2000, 0x2000, 3, false, "be      20F0"},
    // Only the mode byte decides the length; the missing displacement bytes
    // must still make it incomplete.
    buffer_case{"displacement_cut_short", {0x2D, 0x20, 0xF3, 0x78}, 0, 0, 7, false, "mov.w   78, R0"},
    buffer_case{"mode_byte_missing", {0x2D, 0x20}, 0, 0, 4, false, "mov.w   0[R0], R0"},
    buffer_case{"pc_below_buffer", {0xCD}, 0x100, 0xFF, 1, false, "halt"},
    buffer_case{"pc_past_buffer", {0xCD}, 0x100, 0x101, 1, false, "halt"},
    buffer_case{"base_near_top_wraps", {0xCD, 0x6A, 0x00}, 0xFFFFFFFE, 0xFFFFFFFF, 2, true, "br      FFFFFFFF"},
    // The invalid indexed mode reads its second byte though it counts one.
    buffer_case{"erram3_reads_one_byte_more", {0x2D, 0x60, 0xC3, 0xE0}, 0, 0, 3, true, "mov.w   !ERRAM3, R0"}
), [](const auto& info) { return std::string(info.param.name); });

// A small region: a short branch, an 11-byte instruction whose bytes run
// onto a second line, a nop, and an instruction cut off by the region's end.
const std::vector<uint8_t> k_region = {
    0x6A, 0xFE,                                                              // br
    0x2D, 0x60, 0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,        // mov.w
    0xCD,                                                                    // nop
    0x2D, 0x20, 0xF3,                                                        // mov.w, address missing
};

std::string expected_listing()
{
    auto sp = [](size_t n) { return std::string(n, ' '); };
    return "001000  6A FE" + sp(20) + "br      FFE\n" +
           "001002  2D 60 45 FF FF FF FF 01  mov.w   1[-1[R5]], R0\n" +
           sp(8) + "00 00 00\n" +
           "00100D  CD" + sp(23) + "nop\n" +
           "00100E  (instruction runs past the end of the data)\n";
}

TEST(listing, whole_region)
{
    std::ostringstream out;
    v60dasm::write_listing(out, k_region, 0x1000, 0x1000, 0x1000 + uint32_t(k_region.size()));
    EXPECT_EQ(out.str(), expected_listing());
}

TEST(listing, part_of_a_region_stops_at_its_end)
{
    std::ostringstream out;
    v60dasm::write_listing(out, k_region, 0x1000, 0x100D, 0x100E);
    EXPECT_EQ(out.str(), "00100D  CD" + std::string(23, ' ') + "nop\n");
}

class tool : public test_support::temp_dir_test {
protected:
    // Runs v60dis with the arguments; returns its exit status and output.
    int run(const std::string& args, std::string* out)
    {
        std::string out_path = (dir / "out.txt").string();
        std::string command = "'" V60DIS_PATH "' " + args + " > '" + out_path + "' 2> '" + (dir / "err.txt").string() + "'";
        int status = std::system(command.c_str());
        std::vector<uint8_t> bytes = test_support::read_file(out_path);
        out->assign(bytes.begin(), bytes.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(tool, lists_a_region_file)
{
    auto path = dir.write("maincpu.bin", k_region);
    std::string out;
    ASSERT_EQ(run("--base 1000 '" + path.string() + "'", &out), 0);
    EXPECT_EQ(out, expected_listing());
}

TEST_F(tool, start_and_end_choose_a_range)
{
    auto path = dir.write("maincpu.bin", k_region);
    std::string out;
    ASSERT_EQ(run("--base 1000 --start 100d --end 100E '" + path.string() + "'", &out), 0);
    EXPECT_EQ(out, "00100D  CD" + std::string(23, ' ') + "nop\n");
}

TEST_F(tool, refuses_bad_input)
{
    auto path = dir.write("maincpu.bin", k_region);
    std::string out;
    EXPECT_EQ(run("'" + (dir / "missing.bin").string() + "'", &out), 1);
    EXPECT_EQ(run("--base 1000 --end 2000 '" + path.string() + "'", &out), 1);   // past the file
    EXPECT_EQ(run("--base 1000 --start FFF '" + path.string() + "'", &out), 1);  // before it
    EXPECT_EQ(run("--base zz '" + path.string() + "'", &out), 1);
    EXPECT_EQ(run("", &out), 1);
}

TEST(format_to_stream, cuts_at_511_characters)
{
    std::ostringstream out;
    std::string long_text(600, 'x');
    util::format_to_stream(out, "%s|", long_text.c_str());
    EXPECT_EQ(out.str(), std::string(511, 'x'));
    std::ostringstream small;
    util::format_to_stream(small, "%-8s%X", "br", 0xFFEu);
    EXPECT_EQ(small.str(), "br      FFE");
}

}  // namespace
