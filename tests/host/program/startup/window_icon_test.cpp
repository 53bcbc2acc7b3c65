// The window icon's places: "icon.png" beside the program first, then the
// game's own (the assets folder's, or the synthetic board program's in its
// folder); a missing picture or a refused icon is told in one line.

#include "game/synthetic/layout.h"
#include "host/system/png/png_writer.h"
#include "host/program/startup/window_icon.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks which picture load_window_icon picks, what pixels it hands on and what it prints when it
// fails. Each test writes one-colour PNGs with picture(), then calls load(), which passes a
// recording callback in place of a real window and returns what it saw with the captured stderr.
// Files stay on disk between loads within a test, so the order of picture() and load() calls
// decides what each load can find.
class window_icon : public test_support::temp_dir_test {
protected:
    // The base class is built before these members, so dir can be used in their initialisers.
    std::string base = (dir / "bin").string() + "/";  // SDL's base path ends with a separator
    std::string assets = (dir / "assets").string();
    std::string data = (dir / "data").string();

    // A picture of one colour, w x h.
    void picture(const fs::path& path, int w, int h, uint32_t rgb)
    {
        fs::create_directories(path.parent_path());
        const std::vector<uint32_t> pixels(std::size_t(w) * std::size_t(h), rgb);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(write_png(path.string().c_str(), pixels.data(), w, h));
    }

    // Width and height stay 0 if the setter is never called.
    struct outcome {
        bool set = false;
        int width = 0, height = 0;
        std::array<uint8_t, 4> first{};
        std::string printed;
    };
    outcome load(std::string_view key, bool setter_refuses = false)
    {
        outcome o;
        testing::internal::CaptureStderr();
        o.set = load_window_icon(base, assets, key, data,
                                 [&](const uint8_t* rgba, int w, int h, std::string& error) {
                                     o.width = w;
                                     o.height = h;
                                     // One pixel is enough, as picture() fills the whole image
                                     // with a single colour.
                                     std::copy(rgba, rgba + 4, o.first.begin());
                                     // Set even on success: the first test expects nothing printed
                                     // then, so the text must count only when the setter returns
                                     // false.
                                     error = "no window";
                                     return !setter_refuses;
                                 });
        o.printed = testing::internal::GetCapturedStderr();
        return o;
    }
};

TEST_F(window_icon, the_programs_own_wins_then_the_games)
{
    // Each file has its own size and colour, so the result names its source: 0x20C040 must arrive
    // as bytes 20 C0 40 with alpha FF.
    picture(fs::path(assets) / "games/kv/icon/icon.png", 4, 4, 0x20C040);
    picture(fs::path(data) / synth::icon_file, 6, 6, 0x2838D0);
    picture(fs::path(assets) / "games/cvsynth/icon/icon.png", 5, 5, 0x000000);  // not where its icon is
    const struct {
        std::string_view key;
        int width;
        std::array<uint8_t, 4> first;
    } cases[] = {{"kv", 4, {0x20, 0xC0, 0x40, 0xFF}}, {synth::game_key, 6, {0x28, 0x38, 0xD0, 0xFF}}};
    for (const auto& c : cases) {
        const outcome o = load(c.key);
        EXPECT_TRUE(o.set) << c.key;
        EXPECT_EQ(o.width, c.width) << c.key;
        EXPECT_EQ(o.first, c.first) << c.key;
        EXPECT_EQ(o.printed, "") << c.key;
    }

    // The earlier pictures are still there, so this proves precedence; 8 by 3 also shows up
    // swapped dimensions.
    picture(fs::path(base) / "icon.png", 8, 3, 0xD02828);
    for (std::string_view key : {std::string_view("kv"), synth::game_key}) {
        const outcome o = load(key);
        EXPECT_EQ(o.width, 8) << key;
        EXPECT_EQ(o.height, 3) << key;
        EXPECT_EQ(o.first, (std::array<uint8_t, 4>{0xD0, 0x28, 0x28, 0xFF})) << key;
    }
}

TEST_F(window_icon, a_missing_or_refused_icon_is_told_in_one_line)
{
    outcome o = load("nbx");
    EXPECT_FALSE(o.set);
    const std::string missing = "window icon: couldn't load " + assets + "/games/nbx/icon/icon.png: ";
    // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
    // reason after the colon open.
    EXPECT_EQ(o.printed.rfind(missing, 0), 0u) << o.printed;
    EXPECT_EQ(std::count(o.printed.begin(), o.printed.end(), '\n'), 1) << o.printed;

    // Must run before the picture below is written, while the data folder has no icon.
    o = load(synth::game_key);
    EXPECT_EQ(o.printed.rfind("window icon: couldn't load " + data + "/icon.png: ", 0), 0u) << o.printed;

    // A readable picture is needed here for the load to reach the setter and be refused.
    picture(fs::path(data) / synth::icon_file, 2, 2, 0xFFFFFF);
    o = load(synth::game_key, true);
    EXPECT_FALSE(o.set);
    EXPECT_EQ(o.printed, "window icon: no window\n");
}

}  // namespace
