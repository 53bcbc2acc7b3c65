/*
 * Tests how picture files on disk become a board's skies: decoding, the choice between PNG and
 * JPEG, the order of the shipped and data folders, and pack pictures matched to backdrop records
 * by name. Most tests write small one-colour pictures into a temporary folder, run the loader
 * against fake_board and compare what it was handed and what was printed. The last test puts a
 * real board behind the loader.
 */
#include "host/courses/backgrounds/background_loader.h"

#include "backdrop_image.h"
#include "host/courses/backgrounds/board_sky_arts.h"
#include "host/courses/backgrounds/picture_file.h"
#include "board_fixture.h"
#include "core/board/corvin.h"
#include "host/system/png/png_writer.h"
#include "temp_dir.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

// Pixels are 0xRRGGBB, row by row, so there are width * height of them.
struct picture {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};

// What one add_sky_art call handed over, kept whole so a test can compare it with the record it
// came from.
struct added_art {
    std::vector<uint16_t> banks;
    int bank_count = 0, first_bank = 0;
    std::vector<uint32_t> colours;
    picture pic;
};

// A board that keeps what it is handed, refusing a second art of one name
// and unknown stage names as the real one does.
class fake_board : public sky_art_board {
public:
    // The stages the board claims to have; a test fills this in before loading.
    std::vector<std::string> names;
    std::map<std::string, picture> replaced;
    std::map<std::string, added_art> added;
    std::vector<uint8_t> image;

    std::vector<std::string> sky_art_names() override { return names; }
    bool replace_sky_picture(const std::string& name, std::vector<uint32_t>&& pixels, int w, int h) override
    {
        // An unknown stage is refused and nothing is stored, so replaced lists just the pictures
        // that were taken.
        if (std::find(names.begin(), names.end(), name) == names.end())
            return false;
        // A later picture for the same stage overwrites the earlier one, which is what the
        // folder-order test relies on.
        replaced[name] = {std::move(pixels), w, h};
        return true;
    }
    bool add_sky_art(const std::string& name, std::vector<uint16_t>&& banks, int bank_count, int first_bank,
                     std::vector<uint32_t>&& colours, std::vector<uint32_t>&& pixels, int w, int h) override
    {
        // Also refuses banks of the wrong length: each bank must bring 256 colours, so two banks
        // need 512.
        if (added.count(name) || banks.size() != std::size_t(bank_count) * 256)
            return false;
        added[name] = {std::move(banks), bank_count, first_bank, std::move(colours), {std::move(pixels), w, h}};
        return true;
    }
    const std::vector<uint8_t>& program_image() const override { return image; }
};

class backgrounds : public test_support::temp_dir_test {
protected:
    // A PNG of one colour through our writer.
    fs::path png(const std::string& rel, int w, int h, uint32_t colour)
    {
        // rel may name subfolders; they are created first because the writer is given just the
        // file's path.
        const fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        std::vector<uint32_t> pixels(std::size_t(w) * std::size_t(h), colour);
        EXPECT_TRUE(write_png(p.c_str(), pixels.data(), w, h));
        return p;
    }
    // A JPEG of one colour through stb's writer.
    fs::path jpeg(const std::string& rel, int w, int h, uint8_t r, uint8_t g, uint8_t b)
    {
        const fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        std::vector<uint8_t> rgb;
        for (int i = 0; i < w * h; ++i)
            rgb.insert(rgb.end(), {r, g, b});
        EXPECT_NE(0, stbi_write_jpg(p.c_str(), w, h, 3, rgb.data(), 95));
        return p;
    }
};

// Compares the three colour channels with a tolerance of 4 each, as JPEG is lossy and does not
// give back exact values. The top byte is ignored.
bool near_colour(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 4)
            return false;
    return true;
}

TEST_F(backgrounds, decode_reads_png_and_jpeg_and_refuses_the_rest)
{
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(decode_picture(png("a.png", 3, 2, 0xAB123456).string(), pixels, w, h));
    EXPECT_EQ(3, w);
    EXPECT_EQ(2, h);
    // The top byte 0xAB is gone after decoding; just the 24 colour bits remain.
    EXPECT_EQ(std::vector<uint32_t>(6, 0x123456), pixels);
    ASSERT_TRUE(decode_picture(jpeg("b.jpg", 16, 8, 200, 100, 50).string(), pixels, w, h));
    EXPECT_EQ(16 * 8, int(pixels.size()));
    // 0xC86432 is 200, 100, 50, the colour the JPEG was written with. Pixel 37 lies inside the
    // picture, in its third row.
    EXPECT_TRUE(near_colour(0xC86432, pixels[37])) << std::hex << pixels[37];
    EXPECT_FALSE(decode_picture(dir.write("c.png", std::string("not a picture")).string(), pixels, w, h));
    EXPECT_FALSE(decode_picture((dir / "missing.png").string(), pixels, w, h));
}

TEST_F(backgrounds, png_before_jpeg_and_jpeg_when_the_png_is_broken)
{
    fake_board board;
    // "none" gets no file and must stay out of replaced, just as stage_other.png must be left out
    // for lack of a stage.
    board.names = {"sea", "city", "none"};
    // Blue in the PNG and red in the JPEG show which of the two was taken.
    png("bg/stage_sea.png", 4, 4, 0x0000FF);
    jpeg("bg/stage_sea.jpg", 4, 4, 255, 0, 0);
    // The text under a .png name fails to decode, so the loader has to go on to the JPEG, here
    // with the longer .jpeg ending.
    dir.write("bg/stage_city.png", std::string("broken"));
    jpeg("bg/stage_city.jpeg", 8, 2, 0, 255, 0);
    png("bg/stage_other.png", 4, 4, 0);  // named by no stage

    testing::internal::CaptureStderr();
    load_stage_backgrounds(board, (dir / "bg").string());
    const std::string log = testing::internal::GetCapturedStderr();

    ASSERT_EQ(2u, board.replaced.size());
    EXPECT_EQ(0x0000FFu, board.replaced["sea"].pixels[0]);
    EXPECT_EQ(8, board.replaced["city"].width);
    EXPECT_TRUE(near_colour(0x00FF00, board.replaced["city"].pixels[0]));
    // The log follows the order of names and has one line per picture taken; the broken PNG and
    // the unused JPEG leave no trace in it.
    EXPECT_EQ("background: " + (dir / "bg/stage_sea.png").string() + " (4x4)\nbackground: " +
                  (dir / "bg/stage_city.jpeg").string() + " (8x2)\n",
              log);
}

TEST_F(backgrounds, the_data_folder_replaces_the_shipped_picture)
{
    fake_board board;
    board.names = {"sky"};
    // Both folders hold the same stage in different colours, so the colour left at the end tells
    // which was loaded last.
    png("assets/games/kv/backgrounds/stage_sky.png", 2, 2, 0x111111);
    png("data/backgrounds/stage_sky.png", 2, 2, 0x222222);
    testing::internal::CaptureStderr();
    load_game_backgrounds(board, (dir / "assets").string(), "kv", (dir / "data").string());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0x222222u, board.replaced["sky"].pixels[0]);
    // Both paths in the log show that the shipped picture is loaded too and then replaced, not
    // skipped.
    EXPECT_NE(log.find("assets/games/kv/backgrounds/stage_sky.png"), std::string::npos) << log;
    EXPECT_NE(log.find("data/backgrounds/stage_sky.png"), std::string::npos) << log;
}

TEST_F(backgrounds, pack_backdrops_are_added_once_per_name_and_counted)
{
    using namespace backdrop_test;
    fake_board board;
    // a and same_as_a have equal banks and so share a name; the seed gives other different banks
    // and a name of its own.
    record_layout a, same_as_a, other;
    other.colour_seed = 500;
    other.palette = 0x900000;
    // Each call returns the offset after its record, where the next one starts.
    std::size_t end = add_record(board.image, 0, a);
    end = add_record(board.image, end, same_as_a);
    end = add_record(board.image, end, other);
    const auto arts = find_backdrop_arts(board.image.data(), board.image.size());
    ASSERT_EQ(3u, arts.size());
    // This one file matches the first two records, so the loader offers it to the board twice and
    // the second offer is refused.
    png("pack/backdrops/" + arts[0].name + ".png", 5, 3, 0x010203);
    jpeg("pack/backdrops/" + arts[2].name + ".jpg", 8, 8, 10, 20, 30);

    testing::internal::CaptureStderr();
    const int count = list_backdrop_pictures(board, (dir / "pack/backdrops").string());
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(2, count) << "the second record of the same banks is refused as a duplicate";
    ASSERT_EQ(2u, board.added.size());
    const added_art& first = board.added[arts[0].name];
    EXPECT_EQ(arts[0].banks, first.banks);
    EXPECT_EQ(2, first.bank_count);
    EXPECT_EQ(2, first.first_bank);  // 0x900040 / 32 banks in
    EXPECT_EQ(arts[0].colours, first.colours);
    EXPECT_EQ(5, first.pic.width);
    // Index 14 is the last pixel of a 5x3 picture, so the whole picture arrived.
    EXPECT_EQ(0x010203u, first.pic.pixels[14]);
    // The third record's palette, 0x900000, is the start of the range and so bank 0.
    EXPECT_EQ(0, board.added[arts[2].name].first_bank);
    // The refused duplicate prints no line, so the log agrees with the count of 2.
    EXPECT_EQ("background: " + (dir / "pack/backdrops").string() + "/" + arts[0].name + ".png (5x3)\nbackground: " +
                  (dir / "pack/backdrops").string() + "/" + arts[2].name + ".jpg (8x8)\n",
              log);
}

TEST_F(backgrounds, no_pack_folder_loads_nothing_and_prints_nothing)
{
    using namespace backdrop_test;
    fake_board board;
    // The image does hold a record, so each 0 below comes from the folder and not from an empty
    // scan.
    add_record(board.image, 0, record_layout{});
    png("stray.png", 1, 1, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, list_backdrop_pictures(board, ""));
    EXPECT_EQ(0, list_backdrop_pictures(board, (dir / "no-such-folder").string()));
    // The path exists but is a file, which must count as no folder at all.
    EXPECT_EQ(0, list_backdrop_pictures(board, (dir / "stray.png").string()));
    // A real folder this time, whose one picture, stray.png, carries no record's name.
    EXPECT_EQ(0, list_backdrop_pictures(board, dir.path().string())) << "records without pictures";
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(board.added.empty());
}

}  // namespace

namespace {

// The board itself behind the loader: a pack's backdrop record in its
// program image becomes one of its stage skies.
TEST_F(backgrounds, a_board_takes_a_pack_backdrop_through_its_own_sky_arts)
{
    using namespace backdrop_test;
    std::unique_ptr<corvin> board = board_test::make_board();
    std::vector<uint8_t> image;
    record_layout layout;
    add_record(image, 0, layout);
    // Replaces the board's program image after it was built; the loader scans this one for
    // records.
    board->roms.maincpu = image;
    const auto arts = find_backdrop_arts(image.data(), image.size());
    ASSERT_EQ(1u, arts.size());
    png("pack/" + arts[0].name + ".png", 6, 4, 0x405060);

    board_sky_arts skies(*board);
    // Same address, not just equal content: the adapter passes on the board's own image without a
    // copy.
    EXPECT_EQ(&board->roms.maincpu, &skies.program_image());
    EXPECT_EQ(board->sky_art_names(), skies.sky_art_names());
    testing::internal::CaptureStderr();
    const int first = list_backdrop_pictures(skies, (dir / "pack").string());
    // The same folder again: the name is already on the board, so nothing is added and the count
    // is 0.
    const int again = list_backdrop_pictures(skies, (dir / "pack").string());
    // Ends the capture and drops the text; what is printed is checked in the tests above.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, first);
    EXPECT_EQ(0, again) << "the board refuses a second art of the same name";
}

}  // namespace
