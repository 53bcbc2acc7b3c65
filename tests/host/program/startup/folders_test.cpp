// The folders: portable markers beside and above the program, the data
// folder's rules with the environment's overrides, the ROM folder, folder
// texts made into paths, and the program's folder inside a bundle.

#include "host/system/environment/environment.h"
#include "host/program/startup/folders.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using test_support::temp_dir_test;

// A program in <tmp>/app/bin/ (base path with its separator).
class folders : public temp_dir_test {
protected:
    folders() { fs::create_directories(dir / "app/bin"); }
    std::string base() const { return (dir / "app/bin").string() + "/"; }
    std::string above() const { return (dir / "app").string() + "/"; }
    void touch(const std::string& name) { dir.write(name, std::string()); }
};

TEST_F(folders, portable_markers_in_order_beside_then_above)
{
    EXPECT_EQ(find_portable_marker(base()), nullptr);
    EXPECT_EQ(find_portable_marker(""), nullptr);

    touch("app/portable");
    EXPECT_STREQ(find_portable_marker(base()), "portable in the folder above");
    touch("app/bin/portable.txt.txt");
    EXPECT_STREQ(find_portable_marker(base()), "portable.txt.txt beside the program");
    touch("app/bin/portable.txt");
    EXPECT_STREQ(find_portable_marker(base()), "portable.txt beside the program");
}

TEST_F(folders, a_folder_named_like_a_marker_is_no_marker)
{
    fs::create_directories(dir / "app/bin/portable.txt");
    EXPECT_EQ(find_portable_marker(base()), nullptr);
}

TEST_F(folders, data_folder_rules)
{
    const std::string pref = (dir / "pref").string() + "/";
    fixed_environment env;

    // Nothing special: the per-user folder, which is also the second ROM place.
    data_folder_choice c = choose_data_folder(base(), pref, env);
    EXPECT_EQ(c.data_folder, (dir / "pref").string());
    EXPECT_EQ(c.second_rom_place, (dir / "pref").string());
    EXPECT_EQ(second_rom_place_for_finder(c), "");  // the same folder: not looked at twice
    EXPECT_EQ(c.portable, nullptr);
    EXPECT_EQ(choose_data_folder("", "", env).data_folder, ".");

    // A "roms" folder beside the program makes its folder the data folder.
    fs::create_directories(dir / "app/bin/roms");
    c = choose_data_folder(base(), pref, env);
    EXPECT_EQ(c.data_folder, (dir / "app/bin").string());
    EXPECT_EQ(second_rom_place_for_finder(c), (dir / "pref").string());

    // A marker above: portable, everything in the program's folder, no
    // second place, and CV_KEEP does not apply.
    touch("app/portable");
    env.set("CV_KEEP", "/keep/");
    c = choose_data_folder(base(), pref, env);
    EXPECT_STREQ(c.portable, "portable in the folder above");
    EXPECT_EQ(c.data_folder, (dir / "app/bin").string());
    EXPECT_EQ(c.second_rom_place, "");

    // CV_DATA wins and loses its trailing separators.
    env.set("CV_DATA", "/data//");
    c = choose_data_folder(base(), pref, env);
    EXPECT_EQ(c.data_folder, "/data");
    EXPECT_EQ(c.second_rom_place, "");
    env.set("CV_DATA", "C:\\");
    EXPECT_EQ(choose_data_folder(base(), pref, env).data_folder, "C:\\");  // a drive root keeps it
}

TEST_F(folders, keep_and_data_overrides_when_not_portable)
{
    const std::string pref = (dir / "pref").string() + "/";
    fixed_environment env({{"CV_KEEP", "/keep/"}});
    data_folder_choice c = choose_data_folder(base(), pref, env);
    EXPECT_EQ(c.second_rom_place, "/keep");
    env.set("CV_DATA", "/data");
    c = choose_data_folder(base(), pref, env);
    EXPECT_EQ(c.data_folder, "/data");
    EXPECT_EQ(c.second_rom_place, "/keep");  // CV_KEEP after CV_DATA's clearing
}

struct path_row {
    const char* name;
    const char* text;
    const char* base;
    const char* want;  // "@cwd" stands for the working folder
};

class normalize_table : public ::testing::TestWithParam<path_row> {};

TEST_P(normalize_table, folder_text_to_path)
{
    const path_row& r = GetParam();
    fixed_environment env({{"HOME", "/home/ana"}});
    std::string want = r.want;
    if (want.rfind("@cwd", 0) == 0)
        want = fs::current_path().string() + want.substr(4);
    EXPECT_EQ(normalize_folder_path(r.text, r.base, env), want);
}

const path_row path_rows[] = {
    {"empty", "", "", ""},
    {"absolute", "/srv/roms", "", "/srv/roms"},
    {"trailing_separator_dropped", "/srv/roms/", "", "/srv/roms"},
    {"root_stays", "/", "", "/"},
    {"tilde_slash_arcade_slash", "~/arcade/", "", "/home/ana/arcade"},
    {"lone_tilde", "~", "", "/home/ana"},
    {"tilde_in_a_name_stays", "~ana/x", "/b", "/b/~ana/x"},
    {"double_quoted", "\"/srv/my roms\"", "", "/srv/my roms"},
    {"single_quoted_with_trailing_blanks", "'/srv/roms' \t ", "", "/srv/roms"},
    {"one_quote_stays", "\"/srv/roms", "/b", "/b/\"/srv/roms"},
    {"quotes_around_nothing", "\"\"", "/b", ""},
    {"dots_resolved", "/srv/./a/../roms", "", "/srv/roms"},
    {"relative_to_base", "roms/kv", "/data", "/data/roms/kv"},
    {"relative_to_working_folder", "roms", "", "@cwd/roms"},
};

INSTANTIATE_TEST_SUITE_P(cases, normalize_table, ::testing::ValuesIn(path_rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(normalize_folder_path, home_falls_back_to_userprofile_then_keeps_the_tilde)
{
    EXPECT_EQ(normalize_folder_path("~/x", "/b", fixed_environment({{"HOME", ""}, {"USERPROFILE", "/u"}})), "/u/x");
    EXPECT_EQ(normalize_folder_path("~/x", "/b", fixed_environment()), "/b/~/x");
}

TEST(rom_folder, option_then_environment_then_setting)
{
    fixed_environment env({{"HOME", "/home/ana"}});
    int asked = 0;
    const auto setting = [&asked] {
        ++asked;
        return std::string("sets");
    };
    rom_folder_choice c = choose_rom_folder("~/arcade/", setting, "/data", env);
    EXPECT_EQ(c.folder, "/home/ana/arcade");
    EXPECT_STREQ(c.label, "--roms");
    env.set("CV_ROMS", "/env/roms");
    c = choose_rom_folder("", setting, "/data", env);
    EXPECT_EQ(c.folder, "/env/roms");
    EXPECT_STREQ(c.label, "CV_ROMS");
    EXPECT_EQ(asked, 0);  // settings.ini is read only when it decides

    env.set("CV_ROMS", "");  // empty counts as not set
    c = choose_rom_folder("", setting, "/data", env);
    EXPECT_EQ(c.folder, "/data/sets");  // relative to the data folder
    EXPECT_STREQ(c.label, "settings.ini");
    EXPECT_EQ(rom_folder_line(c, "/data"), "ROM folder (settings.ini): /data/sets\n");
    EXPECT_EQ(rom_folder_line({}, "/data"), "ROM folder: /data/roms\n");
}

TEST(base_folder, a_bundle_gives_the_folder_holding_it)
{
    EXPECT_EQ(base_folder("/Applications/Kartova.app/Contents/Resources/"), "/Applications/");
    EXPECT_EQ(base_folder("Kartova.app/Contents/Resources/"), "");
    EXPECT_EQ(base_folder("/opt/corvin/"), "/opt/corvin/");
    EXPECT_EQ(base_folder(".app/Contents/Resources/"), ".app/Contents/Resources/");  // no longer than the suffix
}

TEST(rfind_text, last_match_not_after_the_position)
{
    EXPECT_EQ(rfind_text("--roms=x", "--roms=", 0), 0);
    EXPECT_EQ(rfind_text("x--roms=", "--roms=", 0), -1);
    EXPECT_EQ(rfind_text("abcabc", "abc", 10), 3);
    EXPECT_EQ(rfind_text("abc", "", 10), 3);
}

TEST_F(folders, assets_and_credits_recording)
{
    EXPECT_EQ(assets_folder(base()), "assets");  // nothing found (unless the working folder has it)
    dir.write("assets/ui/menu.style", std::string("x"));
    EXPECT_EQ(assets_folder(base()), base() + "../../assets");
    dir.write("app/bin/assets/ui/menu.style", std::string("x"));
    EXPECT_EQ(assets_folder(base()), base() + "assets");

    const std::string assets = (dir / "assets").string();
    EXPECT_EQ(credits_preview_recording(assets),
              (dir / "assets/../tests/games/nbx/recordings/manual-complete-game.inputs").string());
    dir.write("assets/games/nbx/manual-complete-game.inputs", std::string("x"));
    EXPECT_EQ(credits_preview_recording(assets), (dir / "assets/games/nbx/manual-complete-game.inputs").string());
}

}  // namespace
