// settings.ini: one table of lines and what they read as (or the message that
// refuses them), the written file's fixed line order, the round trip, and
// writes that fail or are not wanted.

#include "host/user_data/settings/settings_file.h"
#include "layout_fixture.h"
#include "param_name.h"
#include "support/fault_injection.h"
#include "temp_dir.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fault_injection::fault;
using fault_injection::scoped_fault;
using controls_test::racing_layout;

// Hands its own line to the writer and keeps the map the reader gave it.
class recording_host : public host_test::minimal_host {
public:
    void read_settings(const std::map<std::string, std::string>& keys) override
    {
        seen = keys;
        ++reads;
    }
    void write_settings(std::FILE* file) override { std::fprintf(file, "kv_laps = 3\n"); }
    settings_map seen;
    int reads = 0;
};

// The front end's starting point: the defaults with the game's bindings.
app_settings starting_settings()
{
    app_settings s;
    default_player_bindings(s.players[0], 0, racing_layout());
    default_player_bindings(s.players[1], 1, racing_layout());
    return s;
}

std::vector<std::string> keys_of(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        keys.push_back(line.substr(0, line.find(" = ")));
    return keys;
}

std::string text_of(const fs::path& p)
{
    const std::vector<uint8_t> bytes = test_support::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

struct read_case {
    const char* name;
    std::string text;
    std::function<void(app_settings&)> want;  // applied to the starting settings
    std::string message;
};

const std::string long_folder(1200, 'a');

const read_case read_cases[] = {
    {"capital keys, comments and empty values change nothing", "Scale = 3\n# scale = 4\nscale =\n",
     [](app_settings&) {}, ""},
    {"a key's last line wins", "scale = 4\nscale = 5\n", [](app_settings& s) { s.scale = 5; }, ""},
    {"no spaces at all", "scale=4\n", [](app_settings& s) { s.scale = 4; }, ""},
    {"an editor's UTF-8 mark before the first line", "\xEF\xBB\xBFscale = 4\nvolume = 40\n",
     [](app_settings& s) {
         s.scale = 4;
         s.volume = 40;
     },
     ""},
    {"runs of white space and a CR LF end", "   scale \t=   4\r\n", [](app_settings& s) { s.scale = 4; }, ""},
    {"a word reads as 0 and is raised to the range", "scale = big\nbrightness = dim\n",
     [](app_settings& s) {
         s.scale = 1;
         s.brightness = 50;
     },
     "settings: scale = 'big' is no whole number; using 1\n"
     "settings: brightness = 'dim' is no whole number; using 50\n"},
    {"numbers are held to their ranges",
     "brightness = 10\ngamma = 500\nlive_monitor = -3\nvolume = 250\npicture_shape = 9\nantialiasing = 12abc\n",
     [](app_settings& s) {
         s.brightness = 50;
         s.gamma = 200;
         s.live_monitor = 0;
         s.volume = 100;
         s.picture_shape = 5;
         s.antialiasing = 3;
     },
     "settings: picture_shape = 9 is outside 0 to 5; using 5\n"
     "settings: volume = 250 is outside 0 to 100; using 100\n"
     "settings: antialiasing = '12abc' is no whole number; using 3\n"
     "settings: brightness = 10 is outside 50 to 150; using 50\n"
     "settings: gamma = 500 is outside 50 to 200; using 200\n"
     "settings: live_monitor = -3 is outside 0 to 2; using 0\n"},
    {"every number key",
     "scale = 3\npicture_shape = 2\nvolume = 40\nmusic_volume = 50\neffects_volume = 60\nantialiasing = 0\n"
     "screen_filter = 2\ncrt_colours = 4\nbrightness = 120\ngamma = 80\nrenderer_3d = 0\ngraphics = 1\n"
     "live_monitor = 2\n",
     [](app_settings& s) {
         s.scale = 3;
         s.picture_shape = 2;
         s.volume = 40;
         s.music_volume = 50;
         s.effects_volume = 60;
         s.antialiasing = 0;
         s.screen_filter = 2;
         s.crt_colours = 4;
         s.brightness = 120;
         s.gamma = 80;
         s.renderer_3d = 0;
         s.graphics = 1;
         s.live_monitor = 2;
     },
     ""},
    {"flags are numbers held to 0..1",
     "fullscreen = 7\nframe_timings = 1\nshow_fps = -1\nbackground_filter = on\narcade_mode = 1\np1_pad_menu = back\n",
     [](app_settings& s) {
         s.fullscreen = true;
         s.frame_timings = true;
         s.arcade_mode = true;
     },
     "settings: fullscreen = 7 is outside 0 to 1; using 1\n"
     "settings: background_filter = 'on' is no whole number; using 0\n"
     "settings: show_fps = -1 is outside 0 to 1; using 0\n"},
    {"a frame rate of 60", "fps = 60\n", [](app_settings& s) { s.fps = 60; }, ""},
    {"a frame rate of 90 is refused", "fps = 90\n", [](app_settings&) {},
     "Invalid fps '90'; expected 30, 60 or 120 (keeping 120)\n"},
    {"a frame rate of 060 is refused", "fps = 060\n", [](app_settings&) {},
     "Invalid fps '060'; expected 30, 60 or 120 (keeping 120)\n"},
    {"a frame rate with a space after it is refused", "fps = 30 \n", [](app_settings&) {},
     "Invalid fps '30 '; expected 30, 60 or 120 (keeping 120)\n"},
    {"a LAN name of capitals, digits, - and .", "lan_name = TEAM-2.A\n",
     [](app_settings& s) { s.lan_name = "TEAM-2.A"; }, ""},
    {"spaces before the value are skipped", "lan_name =   AB\n", [](app_settings& s) { s.lan_name = "AB"; }, ""},
    {"a LAN name in small letters is refused", "lan_name = team\n", [](app_settings&) {},
     "settings: invalid LAN name; a new name will be generated\n"},
    {"a LAN name ending in a space is refused", "lan_name = AB \n", [](app_settings&) {},
     "settings: invalid LAN name; a new name will be generated\n"},
    {"an 11-character LAN name is refused", "lan_name = ABCDEFGHIJK\n", [](app_settings&) {},
     "settings: invalid LAN name; a new name will be generated\n"},
    {"Auto's findings without a build are forgotten", "auto_3d = gpu\n", [](app_settings&) {},
     "settings: Auto's findings (gpu) by an older build forgotten: this build looks again\n"},
    {"Auto's findings of another build are forgotten", "auto_3d = cpu\nauto_3d_build = corvin-v0.0.1 0000000\n",
     [](app_settings&) {},
     "settings: Auto's findings (cpu) by corvin-v0.0.1 0000000 forgotten: this build looks again\n"},
    {"Auto's findings of this build stay", std::string("auto_3d = gpu\nauto_3d_build = ") + build_identifier() + "\n",
     [](app_settings& s) { s.auto_3d = "gpu"; }, ""},
    {"texts are taken as they are", "roms_folder = /home/me/my roms \ncourse_pack = packs/velmor\n",
     [](app_settings& s) {
         s.roms_folder = "/home/me/my roms ";
         s.course_pack = "packs/velmor";
     },
     ""},
    {"courses_asked only for exactly 1", "courses_asked = 1\n", [](app_settings& s) { s.courses_asked = true; },
     ""},
    {"courses_asked of yes is false", "courses_asked = yes\n", [](app_settings&) {}, ""},
    {"a value is cut at 1023 characters, and the rest of its line is no line of its own",
     "roms_folder = " + long_folder + "\n", [](app_settings& s) { s.roms_folder = long_folder.substr(0, 1023); },
     ""},
    {"a long comment whose tail looks like a setting stays a comment",
     "# " + std::string(1097, 'x') + "scale = 4\n", [](app_settings&) {}, ""},
    {"a 64-character key is no key", std::string(64, 'k') + " = 1\n", [](app_settings&) {}, ""},
    {"players' keys go to their bindings", "p1_key_throttle = W\np2_pad = none\n",
     [](app_settings& s) {
         s.players[0].keys[0] = SDL_SCANCODE_W;
         s.players[1].pad = "none";
     },
     ""},
    {"arcade files without a menu pad entry move the menu's Back button to the coin", "arcade_mode = 1\n",
     [](app_settings& s) {
         s.arcade_mode = true;
         for (player_bindings& p : s.players) {
             p.pad_buttons[action_coin] = pad_button_back;
             p.pad_buttons[action_menu] = pad_none;
         }
     },
     ""},
    {"player 1's menu pad entry keeps both players as they are", "arcade_mode = 1\np1_pad_menu = back\n",
     [](app_settings& s) { s.arcade_mode = true; }, ""},
    {"PC play files keep the menu's Back button", "arcade_mode = 0\n", [](app_settings&) {}, ""},
    {"a player with a coin button keeps the menu's Back button", "arcade_mode = 1\np2_pad_coin = a\n",
     [](app_settings& s) {
         s.arcade_mode = true;
         s.players[0].pad_buttons[action_coin] = pad_button_back;
         s.players[0].pad_buttons[action_menu] = pad_none;
         s.players[1].pad_buttons[action_coin] = 0;
     },
     ""},
};

class settings_line : public test_support::temp_dir_test, public ::testing::WithParamInterface<read_case> {};

TEST_P(settings_line, reads_as_expected)
{
    const read_case& c = GetParam();
    const fs::path path = dir.write("settings.ini", c.text);
    app_settings got = starting_settings();
    app_settings want = got;
    c.want(want);
    recording_host host;
    ::testing::internal::CaptureStderr();
    read_settings_file(got, path.c_str(), racing_layout(), &host);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_TRUE(got == want) << "scale " << got.scale << " lan '" << got.lan_name << "' auto '" << got.auto_3d
                             << "' roms " << got.roms_folder.size();
    EXPECT_EQ(host.reads, 1);
}

INSTANTIATE_TEST_SUITE_P(cases, settings_line, ::testing::ValuesIn(read_cases), test_support::named_case());

class settings_file : public test_support::temp_dir_test {};

TEST_F(settings_file, a_missing_file_changes_nothing_and_asks_no_one)
{
    app_settings s = starting_settings();
    recording_host host;
    ::testing::internal::CaptureStderr();
    read_settings_file(s, (dir / "settings.ini").c_str(), racing_layout(), &host);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(s == starting_settings());
    EXPECT_EQ(host.reads, 0);
}

// A file that is there but cannot be read (no permission, a broken drive, a
// folder in its place, far too large) is no empty file: nothing of it is
// taken, it is reported once, and no write of the run replaces it.
TEST_F(settings_file, a_file_that_cannot_be_read_is_reported_and_never_written)
{
    const std::string text = "scale = 3\nkv_laps = 5\n";
    const struct {
        const char* name;
        std::function<fs::path(test_support::temp_dir&)> make;
        std::optional<fault> armed;
        const char* why;
    } cases[] = {
        {"no permission", [&](test_support::temp_dir& d) { return d.write("denied/settings.ini", text); },
         fault::open_fails, "it cannot be opened as a file"},
        {"a read that fails", [&](test_support::temp_dir& d) { return d.write("broken/settings.ini", text + std::string(40, '#')); },
         fault::read_ends_early, "the read failed"},
        {"a folder in its place",
         [](test_support::temp_dir& d) {
             fs::create_directories(d / "folder/settings.ini");
             return d / "folder/settings.ini";
         },
         std::nullopt, "it cannot be opened as a file"},
        {"2 MiB",
         [&](test_support::temp_dir& d) {
             const fs::path p = d.write("large/settings.ini", text);
             fs::resize_file(p, 2u << 20);
             return p;
         },
         std::nullopt, "it is larger than 1 MiB"},
        {"a line of 16,385 characters",
         [&](test_support::temp_dir& d) { return d.write("long/settings.ini", text + std::string(16385, '#') + "\n"); },
         std::nullopt, "line 3 is longer than 16384 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.make(dir);
        const bool folder = fs::is_directory(path);
        const std::string before = folder ? "" : text_of(path);
        app_settings s = starting_settings();
        recording_host host;
        ::testing::internal::CaptureStderr();
        for (int read = 0; read < 2; ++read) {
            std::optional<scoped_fault> armed;
            if (c.armed)
                armed.emplace(*c.armed, path.string());
            read_settings_file(s, path.c_str(), racing_layout(), &host);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "settings: cannot read " + path.string() + " (" + c.why +
                      "); it is kept as it is and not written in this run\n")
            << "reported once";
        EXPECT_TRUE(s == starting_settings());
        EXPECT_EQ(host.reads, 0);

        s.scale = 5;
        EXPECT_FALSE(write_settings_file(s, path.c_str(), host));
        EXPECT_FALSE(save_settings_now(false, s, path.string(), host));
        EXPECT_EQ(fs::is_directory(path), folder);
        if (!folder) {
            EXPECT_EQ(text_of(path), before) << "the file is kept whole";
        }
    }
}

TEST_F(settings_file, the_host_gets_the_whole_map_and_may_be_absent)
{
    const fs::path path = dir.write("settings.ini", "scale = 3\nkv_laps = 5\nkv_laps = 7\n");
    app_settings s = starting_settings();
    recording_host host;
    read_settings_file(s, path.c_str(), racing_layout(), &host);
    EXPECT_EQ(host.seen, (settings_map{{"kv_laps", "7"}, {"scale", "3"}}));
    read_settings_file(s, path.c_str(), racing_layout(), nullptr);
    EXPECT_EQ(s.scale, 3);
}

TEST_F(settings_file, writes_its_lines_in_the_fixed_order)
{
    app_settings s = starting_settings();
    s.graphics = 1;
    s.auto_3d = "gpu";
    s.roms_folder = "/roms";
    s.course_pack = "packs/ombra";
    s.courses_asked = true;
    s.lan_name = "KART 1";
    recording_host host;
    const fs::path path = dir / "settings.ini";
    ASSERT_TRUE(write_settings_file(s, path.c_str(), host));
    const std::string text = text_of(path);
    std::vector<std::string> keys = keys_of(text);
    ASSERT_GT(keys.size(), 31u);
    keys.resize(31);  // the players' lines follow, in their own order
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "# Game settings (the in-game menu writes these)",
                        "scale", "picture_shape", "fullscreen", "frame_timings", "volume", "arcade_mode",
                        "background_filter", "music_volume", "effects_volume", "antialiasing", "show_fps",
                        "screen_filter", "renderer_3d", "fps", "live_monitor", "graphics", "kv_laps",
                        "crt_colours", "brightness", "gamma", "auto_3d", "auto_3d_build", "roms_folder",
                        "course_pack", "courses_asked", "lan_name", "p1_pad", "p1_steering_curve",
                        "p1_key_throttle", "p1_key_down"}));
    EXPECT_NE(text.find("\nauto_3d_build = " + std::string(build_identifier()) + "\n"), std::string::npos);
    EXPECT_NE(text.find("\np2_pad = auto\n"), std::string::npos) << "player 2's lines follow player 1's";
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(settings_file, a_changed_record_reads_back_the_same)
{
    app_settings s = starting_settings();
    s.scale = 4;
    s.picture_shape = 3;
    s.volume = 70;
    s.music_volume = 20;
    s.effects_volume = 90;
    s.antialiasing = 2;
    s.screen_filter = 1;
    s.crt_colours = 5;
    s.brightness = 130;
    s.gamma = 60;
    s.renderer_3d = 1;
    s.graphics = 1;
    s.fps = 30;
    s.live_monitor = 1;
    s.auto_3d = "gpu lavapipe";
    s.courses_asked = true;
    s.course_pack = "packs/zenix";
    s.roms_folder = "/media/roms";
    s.lan_name = "A.B-C 9";
    s.fullscreen = s.frame_timings = s.background_filter = s.show_fps = true;
    s.arcade_mode = true;
    s.players[0].keys[1] = s.players[1].keys[0];
    s.players[1].pad_buttons[action_coin] = pad_right_trigger;
    s.players[0].analog_axes[2] = 1;
    s.players[1].pad = "guid-2";
    recording_host host;
    const fs::path path = dir / "settings.ini";
    ASSERT_TRUE(write_settings_file(s, path.c_str(), host));

    app_settings back = starting_settings();
    ::testing::internal::CaptureStderr();
    read_settings_file(back, path.c_str(), racing_layout(), &host);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(back == s);
    EXPECT_EQ(host.seen.at("kv_laps"), "3");
}

TEST_F(settings_file, the_defaults_write_no_optional_lines_and_read_back_the_same)
{
    const app_settings s = starting_settings();
    recording_host host;
    const fs::path path = dir / "settings.ini";
    ASSERT_TRUE(write_settings_file(s, path.c_str(), host));
    for (const std::string& key : keys_of(text_of(path)))
        for (const char* absent : {"graphics", "auto_3d", "roms_folder", "course_pack", "courses_asked", "lan_name"})
            EXPECT_NE(key, absent);
    app_settings back = starting_settings();
    back.scale = 6;  // must come back from the file
    read_settings_file(back, path.c_str(), racing_layout(), &host);
    EXPECT_TRUE(back == s);
}

TEST_F(settings_file, makes_the_missing_folder)
{
    recording_host host;
    const fs::path path = dir / "two-cabinets" / "p1" / "settings.ini";
    ASSERT_TRUE(write_settings_file(starting_settings(), path.c_str(), host));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

// The only test of this program whose writes fail, so it sees the run's one
// report.
TEST_F(settings_file, a_failed_write_keeps_the_old_file_and_is_reported_once)
{
    recording_host host;
    const fs::path path = dir / "settings.ini";
    app_settings s = starting_settings();
    ASSERT_TRUE(write_settings_file(s, path.c_str(), host));
    const std::string before = text_of(path);
    s.scale = 5;

    ::testing::internal::CaptureStderr();
    {
        // As in a read-only folder, also for root, whom permission bits do
        // not stop: the temporary file cannot be created.
        scoped_fault read_only(fault::create_fails);
        EXPECT_FALSE(write_settings_file(s, path.c_str(), host));
    }
    {
        scoped_fault full(fault::write_fails);
        EXPECT_FALSE(write_settings_file(s, path.c_str(), host));
    }
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text_of(path), before);
    EXPECT_EQ(messages, "couldn't save the settings to " + path.string() + ": Permission denied\n")
        << "reported once per run";
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "settings.ini") << "no temporary file is left behind";

    EXPECT_TRUE(write_settings_file(s, path.c_str(), host)) << "the next occasion tries again";
    EXPECT_NE(text_of(path), before);
}

// A file that was made but could not be flushed, committed or renamed is
// told without a reason. The report comes once a run, so the write runs in
// a process of its own.
TEST_F(settings_file, a_failed_flush_is_told_without_a_reason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    recording_host host;
    const fs::path path = dir / "settings.ini";
    const app_settings s = starting_settings();
    EXPECT_EXIT(
        {
            ::testing::internal::CaptureStderr();
            bool written = true;
            {
                scoped_fault full(fault::write_fails);
                written = write_settings_file(s, path.c_str(), host);
            }
            const std::string messages = ::testing::internal::GetCapturedStderr();
            std::exit(!written && messages == "couldn't save the settings to " + path.string() + "\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(settings_file, a_replayed_run_saves_nothing_and_reports_success)
{
    recording_host host;
    const fs::path path = dir.write("settings.ini", std::string("scale = 3\n"));
    const auto stamp = fs::last_write_time(path);
    app_settings s = starting_settings();
    EXPECT_TRUE(save_settings_now(true, s, path.string(), host));
    EXPECT_EQ(text_of(path), "scale = 3\n");
    EXPECT_EQ(fs::last_write_time(path), stamp);
    EXPECT_TRUE(save_settings_now(false, s, path.string(), host));
    EXPECT_NE(text_of(path), "scale = 3\n");
}

}  // namespace
