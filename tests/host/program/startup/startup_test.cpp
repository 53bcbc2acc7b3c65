// The start-up sequence against a fake system and a game host that log
// every call into one list: the order of the steps, what each step hands on,
// and every way it ends the program.

#include "board_fixture.h"
#include "core/persist/snapshot.h"
#include "host/menus/menu/menu_ui.h"
#include "host/media/renderer_choice/no_gpu3d.h"
#include "host/program/startup/startup.h"
#include "layout_fixture.h"
#include "temp_dir.h"
#include "v60_encoder.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using call_log = std::vector<std::string>;

// A host of the board tests' game with a boot flag; it logs what the
// start-up asks and tells it.
class logging_host : public game_host {
public:
    // Keeps a reference to the list, not a copy, so that host and system write into one common
    // order. The list has to outlive the host.
    explicit logging_host(call_log& log) : m_log(log) {}
    const game::profile* profile() const override { return game::profile_of(board_test::game45); }
    const control_layout& controls() const override { return controls_test::racing_layout(); }

    // Null is the answer of a game without local play and keeps the start-up on the single
    // cabinet. Setting the flag is all a test needs to reach the two-cabinet path.
    const local_multiplayer_info* local_multiplayer() const override
    {
        return offers_local_play ? &m_local : nullptr;
    }
    void read_settings(const std::map<std::string, std::string>&) override { note("host.read_settings"); }
    std::vector<uint8_t> default_eeprom(corvin&) override
    {
        note("host.default_eeprom");
        return eeprom;
    }
    // The context is kept by pointer because set_play_style reads through it later. A start-up
    // that set the play style before calling start would follow a null pointer here.
    void start(game_host_context* context) override
    {
        note("host.start");
        started_with = context;
    }
    void before_boot() override { note("host.before_boot"); }
    // True asks the start-up to boot again. The exchange clears boot_again as it is read, so that
    // request is made once, while after_boot_always repeats it at each call.
    bool after_boot() override
    {
        note("host.after_boot");
        return std::exchange(boot_again, false) || after_boot_always;
    }
    void after_fast_boot() override { note("host.after_fast_boot"); }
    // The shape is logged through std::to_string, which writes six decimals; that is why the
    // expected entry reads 0.000000.
    bool picture_shape_changed(float aspect) override
    {
        note("host.picture_shape_changed " + std::to_string(aspect));
        return false;
    }
    void set_play_style() override { note("host.set_play_style " + std::to_string(*started_with->play_style)); }
    // Counts the questions instead of logging them. With boot_after at 3 the answers are false,
    // false, true. The count is not reset between boots, so a second boot is ready at its first
    // question.
    bool boot_complete(corvin&) const override { return ++boot_checks >= boot_after; }
    const char* save_file_name() const override { return "host.sav"; }
    void load_save_data(const std::string& bytes) override { note("host.load_save_data " + bytes); }
    // The one course set built, if any: the board tests' program, whose
    // saves go to its folder in packs/ as a course set's do.
    bool load_course_pack(const std::string&, const std::string& set_key, corvin::regions& out,
                          std::string& error) override
    {
        // The test for an empty name is needed beside the comparison: without it an empty key
        // would match the empty default, and a host with nothing built would hand out a set.
        if (built_course_set.empty() || set_key != built_course_set) {
            error = "not built";
            return false;
        }
        out = board_test::tiny_regions(board_test::game45);
        // The variant names the folder for this set's saves inside the data folder, for instance
        // "packs/velmor".
        out.variant = "packs/" + set_key;
        return true;
    }

    bool offers_local_play = false;
    bool boot_again = false;
    bool after_boot_always = false;
    int boot_after = 3;  // boot_complete turns true at its third question
    mutable int boot_checks = 0;
    std::vector<uint8_t> eeprom;
    std::string built_course_set;
    game_host_context* started_with = nullptr;

private:
    void note(const std::string& what) { m_log.push_back(what); }
    call_log& m_log;
    local_multiplayer_info m_local{true};
};

// Answers the start-up's requests from the public fields below, which a test sets before it runs.
// Calls with an effect on the system are logged. Plain questions, such as the base path, the
// display size or the last error, are answered without an entry, so they do not appear in the
// expected lists.
class fake_system : public startup_services {
public:
    explicit fake_system(call_log& log) : m_log(log) {}

    std::string raw_base_path() override { return base; }
    std::string pref_path(const std::string& application) override
    {
        note("pref_path " + application);
        return pref;
    }
    bool standard_error_is_terminal() override { return terminal; }
    // Just logged: nothing is really redirected, so the captured standard error still holds the
    // text that a real run would send to the log.
    void redirect_standard_error(const std::string& path) override { note("redirect " + path); }
    machine_facts machine() override { return {"Testix", 4, 2048}; }
    void set_hint(const char* name, const char* value) override { note(std::string("hint ") + name + "=" + value); }
    // The kind is logged as its number, so an expected entry depends on the order of the
    // enumeration's values.
    bool message_box(message_kind kind, const std::string& title, const std::string& text) override
    {
        note("message_box " + std::to_string(int(kind)) + " " + title + ": " + text);
        return true;
    }
    // This fixed text turns up wherever the start-up quotes the system's reason: for the video,
    // the window and a missing per-user folder.
    std::string last_error() override { return "no display"; }

    rom_search_end find_game_romset(std::string_view key, const std::string& data, const std::string& second,
                                    const std::string& roms, corvin::regions& out) override
    {
        note("find_game_romset " + std::string(key) + " data=" + data + " second=" + second + " roms=" + roms);
        // Without a set, the regions are left untouched and the answer is the ending the test
        // chose. That ending is what later decides between status 0 and 1.
        if (!romset)
            return no_set_end;
        out = board_test::tiny_regions(board_test::game45);
        return rom_search_end::loaded;
    }
    bool build_course_pack(const std::string&, const std::string& set, const std::string& source) override
    {
        note("build_course_pack " + set + " " + source);
        return pack_builds;
    }
    std::vector<std::string> built_course_sets(const std::string&) override { return {}; }
    void first_start_course_prompts(const std::string&) override { note("first_start_course_prompts"); }
    // Returns 7, a value the other fakes do not use, so a run ending with 7 shows that the
    // session's own result became the program's status. The size of the main program is logged to
    // show that the loaded regions were handed over.
    int run_two_cabinets(corvin::regions&& regions, const std::string& data, const std::string&,
                         const command_options& o, const build_texts& version) override
    {
        note("run_two_cabinets " + data + " regions=" + std::to_string(regions.maincpu.size()) + " layout=" +
             std::to_string(int(o.layout)));
        session_texts = version;
        return 7;
    }
    bool start_native_code(corvin&, std::string_view, const std::string& map, bool required, const std::string&,
                           std::string& reason) override
    {
        note("start_native_code " + map + (required ? " (required)" : ""));
        // Filled in even when native is true; the start-up should quote it just when the answer is
        // false.
        reason = "no recompiler here";
        return native;
    }
    void stop_native_code(corvin&) override { note("stop_native_code"); }
    bool start_video() override
    {
        note("start_video");
        return video;
    }
    // Always fails, so the tests that reach the loop also show that a start without gamepads is
    // reported and goes on.
    bool start_gamepads(std::string& error) override
    {
        note("start_gamepads");
        error = "no pads";
        return false;
    }
    bool start_audio(std::string&) override
    {
        note("start_audio");
        return true;
    }
    // Empty unless a test sets it, in which case the window keeps its default size of 1366x768.
    std::optional<std::pair<int, int>> usable_display_size() override { return display; }
    bool open_window(const std::string& title, int w, int h, bool hidden) override
    {
        note("open_window " + title + " " + std::to_string(w) + "x" + std::to_string(h) + (hidden ? " hidden" : ""));
        return window;
    }
    bool enter_fullscreen() override
    {
        note("enter_fullscreen");
        return true;
    }
    bool set_window_icon(const uint8_t*, int w, int h, std::string&) override
    {
        note("set_window_icon " + std::to_string(w) + "x" + std::to_string(h));
        return true;
    }
    void hide_cursor() override { note("hide_cursor"); }
    void raise_window() override { note("raise_window"); }
    bool start_renderer(std::string& name) override
    {
        note("start_renderer");
        name = "fake";
        return true;
    }
    bool start_composer(bool cpu_2d, std::string& reason) override
    {
        note(std::string("start_composer") + (cpu_2d ? " cpu_2d" : ""));
        // The reason is written in both cases. CV_CPU_2D wins over the test's own refusal, and the
        // composer is admitted just when neither of them speaks against it.
        reason = cpu_2d ? "CV_CPU_2D" : composer_refusal;
        return !cpu_2d && composer_refusal.empty();
    }
    std::unique_ptr<renderer_choice::gpu3d_factory> make_gpu3d_factory() override
    {
        note("make_gpu3d_factory");
        // A factory without a GPU renderer, so drawing in 3D falls back to the CPU and the notices
        // about that can be tested without a graphics driver.
        return std::make_unique<renderer_choice::no_gpu3d_factory>();
    }
    bool open_audio(float gain, std::string&) override
    {
        note("open_audio " + std::to_string(gain));
        return true;
    }
    void assign_pads(loop_handover&) override { note("assign_pads"); }
    bool start_menu_view(loop_handover&) override
    {
        note("start_menu_view");
        // False means the menu's files could not be loaded. The start-up reports this and carries
        // on to the loop.
        return false;
    }
    bool run_input_replay(loop_handover&) override
    {
        note("run_input_replay");
        return false;
    }
    int run_loop(loop_handover& loop) override
    {
        note("run_loop");
        // Tests look into the finished start-up from here, while the board, the settings and the
        // context are still alive. A test without a callback gets a loop that ends at once with
        // status 0.
        if (on_loop)
            on_loop(loop);
        return 0;
    }

    std::string base;
    std::string pref;
    bool terminal = true;
    bool romset = false;
    rom_search_end no_set_end = rom_search_end::not_loaded;  // how a search without a set ends
    bool pack_builds = true;
    bool video = true;
    bool window = true;
    bool native = false;
    std::string composer_refusal = "no GPU";  // empty: the composer is admitted
    std::optional<std::pair<int, int>> display;
    std::function<void(loop_handover&)> on_loop;
    // Copied, because the texts passed to run_two_cabinets are compared after the run has
    // returned.
    build_texts session_texts;  // what the multi-cabinet session was given

private:
    void note(const std::string& what) { m_log.push_back(what); }
    call_log& m_log;
};

class startup_sequence : public test_support::temp_dir_test {
protected:
    startup_sequence()
    {
        // The program beside a data folder of unpacked region files whose
        // main program waits in a loop at the reset address.
        system.base = (dir / "bin").string() + "/";
        fs::create_directories(dir / "bin");
        corvin::regions r = board_test::tiny_regions(board_test::game45);
        // Sixteen bytes below the end of the 16 MB main program (0x1000000), which leaves just
        // enough room for a very short piece of code.
        constexpr uint32_t reset_address = 0xFFFFF0;
        // The region must reach its full size before the copy below, since the code is written at
        // an offset near its end.
        r.maincpu.assign(0x1000000, 0xFF);
        v60enc::assembler spin(reset_address);
        // A branch to its own address: the processor stays there for as long as the board runs, so
        // booting needs no real game program.
        spin.branch("BR", reset_address);
        std::copy(spin.code().begin(), spin.code().end(), r.maincpu.begin() + reset_address);
        // Each region with content becomes a file named after it, read through the table's member
        // pointer. Among them is maincpu.bin, which marks the folder as one of region files; empty
        // regions leave no file.
        for (const corvin::region_info& info : corvin::region_table)
            if (!(r.*info.member).empty())
                dir.write(std::string("bin/data/") + info.name + ".bin", r.*info.member);
    }

    // Runs the whole program once with the given arguments and returns its status. The captured
    // text replaces that of the previous run, but the log keeps growing, so a test that runs twice
    // and checks entries has to clear the log in between.
    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "corvin");
        testing::internal::CaptureStderr();
        const int status = run_program(args, host, system, env, {"9.9", "test build"});
        err = testing::internal::GetCapturedStderr();
        return status;
    }

    std::string data() const { return (dir / "bin").string() + "/data"; }
    // The log from the first entry that starts with `from` to the one that
    // starts with `to`, both included.
    call_log between(const std::string& from, const std::string& to) const
    {
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test for a prefix.
        auto starts = [](const std::string& prefix) {
            return [prefix](const std::string& s) { return s.rfind(prefix, 0) == 0; };
        };
        auto first = std::find_if(log.begin(), log.end(), starts(from));
        // The second search starts at the first match, so an earlier entry with the same beginning
        // cannot end the stretch. If the first entry is missing, this search starts at the end,
        // finds nothing, and the result is an empty list.
        auto last = std::find_if(first, log.end(), starts(to));
        return last == log.end() ? call_log{} : call_log(first, last + 1);
    }

    // Stands before host and system because both are built with a reference to it. Being declared
    // first, it is also destroyed after them.
    call_log log;
    logging_host host{log};
    fake_system system{log};
    fixed_environment env;
    std::string err;
};

TEST_F(startup_sequence, unpacked_folder_in_arcade_style_runs_every_step_in_order)
{
    // A full image of one repeated byte, so that the comparison with the board's EEPROM below
    // proves these bytes were loaded and not a blank default.
    host.eeprom.assign(128, 0x5A);
    // The name matches the host's save_file_name, and the content returns in the log as part of
    // the load_save_data entry.
    dir.write("bin/data/host.sav", std::string("best laps"));
    // Used after the run just to see that the loop was reached. The handover belongs to the run,
    // so what is checked later is copied out within the callback.
    loop_handover* seen = nullptr;
    app_settings settings;
    // Neither of the play styles logged in these tests, which are 0 and 1, so a 0 afterwards must
    // have come from the context.
    uint8_t style = 9;
    system.on_loop = [&](loop_handover& l) {
        seen = &l;
        settings = l.settings;
        style = *l.context.play_style;
        EXPECT_EQ(l.board->save_image_bytes(corvin::save_image::eeprom), host.eeprom);
        EXPECT_EQ(l.context.board, l.board.get());
        EXPECT_EQ(l.context.data_folder, data());
        l.context.settings_changed();
        EXPECT_TRUE(l.settings_changed);
        // The loop is paused first so that the next call has something to undo: closing with a
        // request lifts the pause and leaves request 1 for the test menu.
        l.paused = true;
        l.context.close_and_request();
        EXPECT_FALSE(l.paused);
        EXPECT_EQ(l.test_menu_request, 1);
    };

    EXPECT_EQ(run({"--arcade", "--interp", "--scale", "9"}), 0);

    // The complete log, so an added, missing or swapped step fails the test. Save data is loaded
    // before the boot, the game boots before any video starts, and the window is open before the
    // renderer and the composer are tried.
    const call_log want = {
        "host.default_eeprom",
        "host.start",
        "host.load_save_data best laps",
        "host.picture_shape_changed 0.000000",
        "host.before_boot",
        "host.set_play_style 0",
        "host.after_boot",
        "hint SDL_FORCE_RAISEWINDOW=1",
        "start_video",
        "start_gamepads",
        "start_audio",
        "open_window Test Four and a Half 1366x768",
        "hide_cursor",
        "raise_window",
        "start_renderer",
        "make_gpu3d_factory",
        "start_composer",
        "open_audio 1.000000",
        "assign_pads",
        "start_menu_view",
        "run_loop",
    };
    EXPECT_EQ(log, want);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(settings.scale, 6);         // --scale 9 held to 6
    EXPECT_TRUE(settings.arcade_mode);
    EXPECT_EQ(style, 0);                  // Arcade play style
    EXPECT_EQ(host.boot_checks, 0);       // no fast boot in Arcade style
    // The fakes refuse gamepads, composer and menu. Each refusal leaves its line while the run
    // still ends with 0.
    EXPECT_NE(err.find("no gamepads: no pads\n"), std::string::npos);
    EXPECT_NE(err.find("pictures drawn on the CPU (renderer: fake; no GPU)\n"), std::string::npos);
    EXPECT_NE(err.find("menu: couldn't load assets/ui (the game runs without it)\n"), std::string::npos);
    // The unpacked path opens no log and prints no banner.
    EXPECT_EQ(err.find("Ostrel"), std::string::npos);
}

TEST_F(startup_sequence, pc_style_boots_fast_until_the_game_is_ready_and_boots_again_once)
{
    host.boot_again = true;
    host.after_boot_always = false;
    EXPECT_EQ(run({"--interp"}), 0);
    // Cut at the hint because that is the first step after booting. The second boot adds neither
    // before_boot nor set_play_style, just another after_fast_boot, and after_boot is not asked
    // again.
    const call_log boots = between("host.before_boot", "hint SDL_FORCE_RAISEWINDOW");
    const call_log want = {"host.before_boot", "host.set_play_style 1", "host.after_fast_boot", "host.after_boot",
                           "host.after_fast_boot", "hint SDL_FORCE_RAISEWINDOW=1"};
    EXPECT_EQ(boots, want);
    EXPECT_EQ(host.boot_checks, 3 + 1);  // ready at the third question, then at once
}

TEST_F(startup_sequence, a_second_boot_is_never_followed_by_a_third)
{
    // The host asks for another boot whenever it is questioned, so a start-up that kept asking
    // would never get past this step. One question in the log shows that the second boot is final.
    host.after_boot_always = true;
    EXPECT_EQ(run({"--interp", "--arcade"}), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "host.after_boot"), 1);
}

TEST_F(startup_sequence, without_interp_the_missing_native_code_is_told_and_the_interpreter_runs)
{
    bool interpreted = false;
    // Reads which processor the loop was told it has; the status alone would be 0 either way.
    system.on_loop = [&](loop_handover& l) { interpreted = l.interpreted; };
    EXPECT_EQ(run({"--arcade"}), 0);
    EXPECT_TRUE(interpreted);
    // The test game's profile names no map: its own is the region folder's.
    EXPECT_NE(std::find(log.begin(), log.end(), "start_native_code " + data() + "/code_map.txt"), log.end())
        << testing::PrintToString(log);
    // The message gives the reason the build reported.
    EXPECT_NE(err.find("Couldn't recompile the game (no recompiler here): running it on the slower interpreter "
                       "instead.\n"),
              std::string::npos)
        << err;
}

TEST_F(startup_sequence, native_code_lets_go_of_the_board_when_the_start_up_fails_after_it)
{
    // Native code starts, then the window fails. This is the case where the board is about to go
    // away while the recompiler still holds on to it.
    system.native = true;
    system.window = false;
    EXPECT_EQ(run({"--arcade"}), 1);
    // Counting begins at the failed window, so a stop logged earlier in the start-up would not be
    // mistaken for the one that belongs to the failure.
    const auto open = std::find(log.begin(), log.end(), "open_window Test Four and a Half 1366x768");
    ASSERT_NE(open, log.end()) << testing::PrintToString(log);
    EXPECT_EQ(std::count(open, log.end(), "stop_native_code"), 1) << testing::PrintToString(log);
}

TEST_F(startup_sequence, a_code_map_on_the_command_line_must_be_there_and_a_failed_build_warns)
{
    // The map is passed on as typed and marked as required. Even so, a failed build does not end
    // the run: the status is 0 and the interpreter message appears.
    EXPECT_EQ(run({"--arcade", "--recompiler-map", "m.txt"}), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "start_native_code m.txt (required)"), log.end())
        << testing::PrintToString(log);
    EXPECT_NE(err.find("Couldn't recompile the game (no recompiler here)"), std::string::npos) << err;
}

TEST_F(startup_sequence, hidden_runs_show_no_dialog_window_raise_or_sound)
{
    // Set to an empty text: being present is enough to hide the run, unlike CV_ROMS, where empty
    // counts as not set.
    env.set("CV_HIDDEN", "");
    system.window = false;
    EXPECT_EQ(run({"--arcade", "--interp"}), 1);
    EXPECT_EQ(log.front(), "hint SDL_MAC_BACKGROUND_APP=1");
    // The window is asked for as hidden, and its failure is the last entry, which shows that no
    // message box followed. The text that would have been in the dialog goes to standard error
    // instead, after the plain message.
    EXPECT_EQ(log.back(), "open_window Test Four and a Half 1366x768 hidden");
    EXPECT_NE(err.find("Couldn't open the window: no display\n(hidden: no dialog) Couldn't open the window: "
                       "no display\n"),
              std::string::npos)
        << err;

    log.clear();
    system.window = true;
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "raise_window"), 0);
    // A hidden run still opens the audio, with a gain of zero, so that path is exercised without a
    // sound.
    EXPECT_EQ(std::count(log.begin(), log.end(), "open_audio 0.000000"), 1);
}

TEST_F(startup_sequence, a_fatal_start_error_shows_a_dialog_titled_with_the_game)
{
    system.video = false;
    EXPECT_EQ(run({"--arcade", "--interp"}), 1);
    // The dialog is the last thing that happens: after the failed video no gamepads, audio or
    // window are started. Its title is the game's name.
    EXPECT_EQ(log.back(), "message_box 2 Test Four and a Half: Couldn't start the video: no display");
    EXPECT_NE(err.find("Couldn't start the video: no display\n"), std::string::npos);
}

TEST_F(startup_sequence, window_size_from_the_environment_or_shrunk_to_the_display)
{
    // The expected size fits nine tenths of the display with the shape kept: 1000 gives 900 each
    // way, the width is the tighter limit, and 768 * 900 / 1366 is 506.
    system.display = std::pair{1000, 1000};
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "open_window Test Four and a Half 900x506"), 1);

    log.clear();
    // A full width and height replaces the default size and is opened as written.
    env.set("CV_WINDOW", "800x600");
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "open_window Test Four and a Half 800x600"), 1);

    // A width alone keeps the default height and is fitted to the display
    // as the default size is.
    log.clear();
    // The size to fit is now 800x768 on a display of 800x700. Nine tenths are 720x630, the height
    // is the tighter limit, and 800 * 630 / 768 is 656.25, which is cut to 656.
    env.set("CV_WINDOW", "800");
    system.display = std::pair{800, 700};
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "open_window Test Four and a Half 656x630"), 1)
        << testing::PrintToString(log);
    EXPECT_EQ(err.find("CV_WINDOW"), std::string::npos) << err;

    // Another form is refused before any window opens.
    log.clear();
    // A separator with no height after it is neither of the accepted forms, so the run ends with
    // status 2 rather than guessing a size.
    env.set("CV_WINDOW", "800x");
    EXPECT_EQ(run({"--arcade", "--interp"}), 2);
    EXPECT_NE(err.find("CV_WINDOW: \"800x\" is not "), std::string::npos) << err;
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("open_window", 0) == 0; }),
              0);
}

// Scripted menu keys that name no key are told and skipped by the loop; the
// run goes on with the others. CV_QUIT_AFTER reaches the loop as it stands:
// 0 (no pass) and a count beyond an int alike.
TEST_F(startup_sequence, test_switches_reach_the_loop_as_given)
{
    env.set("CV_MENU_KEYS", "down,nokey,enter");
    env.set("CV_QUIT_AFTER", "0");
    std::vector<std::string> keys;
    // Starts at a value the test does not set, so the 0 seen afterwards is known to come from the
    // handover.
    int64_t quit_after = -1;
    system.on_loop = [&](loop_handover& l) {
        keys = l.menu_keys;
        quit_after = l.quit_after;
    };
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(log.back(), "run_loop");
    EXPECT_NE(err.find("CV_MENU_KEYS: \"nokey\" is not a key name"), std::string::npos) << err;
    EXPECT_EQ(quit_after, 0);
    EXPECT_EQ(keys.size(), 3u);  // the loop skips the word it cannot name

    // Far beyond 32 bits but inside a signed 64-bit number, whose limit is about 9.22e18. Any
    // narrower type on the way to the loop would change it.
    env.set("CV_QUIT_AFTER", "4000000000000000000");
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(quit_after, 4000000000000000000);
}

// An automated run with a mistyped value once went on for ever
// (CV_QUIT_AFTER=abc) or read without end (CV_SCRIPT=/dev/zero): each ends
// at once with its line and status 2, before any window.
TEST_F(startup_sequence, bad_variable_values_and_endless_scripts_end_the_run_with_status_2)
{
    // Each case pairs an environment with the text it must produce. The second has two bad values
    // and expects both lines, so the check may not stop at the first one.
    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{{"CV_QUIT_AFTER", "abc"}}, "CV_QUIT_AFTER: \"abc\" is not a whole number from 0 up\n"},
        {{{"CV_HZ", "0"}, {"CV_GPU_CHECK", "four"}},
         "CV_HZ: \"0\" is not a number above 0\nCV_GPU_CHECK: \"four\" is not a whole number from 0 to 2147483647\n"},
        {{{"CV_SCRIPT", "/dev/zero"}}, "script: /dev/zero is no readable file\n"},
    };
    for (const auto& [values, message] : cases) {
        SCOPED_TRACE(message);
        // Replaced as a whole, so that a bad variable from the previous case cannot end this run
        // in place of the one being tested.
        env = fixed_environment(values);
        log.clear();
        EXPECT_EQ(run({"--arcade", "--interp"}), 2);
        EXPECT_NE(err.find(message), std::string::npos) << err;
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.rfind("open_window", 0) == 0; }),
                  0);
    }
}

TEST_F(startup_sequence, rom_set_path_logs_banner_and_asks_the_finder)
{
    // Without the unpacked region files the start-up takes the other path, which opens the log,
    // prints the banner and searches for the ROM set.
    fs::remove_all(dir / "bin/data");
    system.terminal = false;
    system.pref = (dir / "pref").string() + "/";
    const std::string pref_folder = (dir / "pref").string();

    EXPECT_EQ(run({"--arcade", "--interp"}), 0);  // no set found: status 0 in a visible run
    // The second place is empty because it would be the data folder again, and the ROM folder is
    // empty because nothing named one. The search failing is the end: no step follows it.
    const call_log want = {
        "pref_path Test Four and a Half Ostrel",
        "redirect " + pref_folder + "/log.txt",
        "find_game_romset cvtest45 data=" + pref_folder + " second= roms=",
    };
    EXPECT_EQ(log, want);
    EXPECT_TRUE(fs::is_directory(pref_folder));  // made for the log
    EXPECT_NE(err.find("Test Four and a Half Ostrel 9.9 (test build) on Testix, 4 logical processors, 2048 MB of "
                       "memory\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ROM folder: " + pref_folder + "/roms\n"), std::string::npos);

    // A search that could not reach the user through a dialog: status 1.
    log.clear();
    // The same missing set now gives 1 instead of 0. Status 0 is right just when a visible run has
    // been able to tell the user.
    system.no_set_end = rom_search_end::failed;
    EXPECT_EQ(run({"--arcade", "--interp"}), 1);

    log.clear();
    system.no_set_end = rom_search_end::not_loaded;
    env.set("CV_HIDDEN", "");
    EXPECT_EQ(run({"--arcade", "--interp"}), 1);  // hidden: status 1
}

// Where SDL has no per-user folder (an unusable HOME) the data folder is
// the working folder, and the run says so once, after the banner: in the
// log when standard error is no terminal, else there.
TEST_F(startup_sequence, a_data_folder_in_the_working_folder_is_told_once)
{
    // The per-user folder is left empty in the fake, which stands for a system that could not
    // supply one.
    fs::remove_all(dir / "bin/data");
    system.terminal = false;
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "redirect ./log.txt"), log.end()) << testing::PrintToString(log);
    const std::string line = "data folder: the working folder " + fs::current_path().string() +
                             ", as no per-user folder could be had (no display): log.txt, settings.ini and the saves "
                             "go there (CV_DATA names another)\n";
    // The second search starts one character after the first match, so it finds a repeat but not
    // the same line again.
    const std::size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "told twice";
    EXPECT_LT(err.find("Ostrel 9.9 (test build)"), at) << "before the banner";

    // A per-user folder, or CV_DATA, says nothing.
    system.pref = (dir / "pref").string() + "/";
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(err.find("data folder:"), std::string::npos) << err;
    // Back to no per-user folder, so that this time CV_DATA alone is what keeps the line away.
    system.pref.clear();
    env.set("CV_DATA", (dir / "data").string());
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(err.find("data folder:"), std::string::npos) << err;
}

// A folder argument without maincpu.bin is no folder of region files: the
// run says so, naming it, before the search for the ROM set goes on.
TEST_F(startup_sequence, a_folder_argument_without_regions_is_told_before_the_set_search)
{
    // The folder exists but holds nothing, so the argument passes the command line's check and
    // fails later, when the region files are looked for.
    fs::create_directories(dir / "empty");
    system.pref = (dir / "pref").string() + "/";
    const std::string empty = (dir / "empty").string();
    EXPECT_EQ(run({"--arcade", "--interp", empty}), 0);
    EXPECT_EQ(log.back().rfind("find_game_romset", 0), 0u) << testing::PrintToString(log);
    const std::size_t told = err.find(empty + ": no maincpu.bin there, so it is no folder of region files; looking for "
                                              "the game's ROM set instead (a folder of ROM set zips is given with "
                                              "--roms DIR)\n");
    ASSERT_NE(told, std::string::npos) << err;
    EXPECT_LT(told, err.find("ROM folder: "));
}

// Both front ends show the same build: the single cabinet's menu line and
// the texts the multi-cabinet session is handed for its log and menu.
TEST_F(startup_sequence, both_front_ends_show_this_builds_version)
{
    std::string version_text;
    system.on_loop = [&](loop_handover& l) { version_text = l.version_text; };
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    // The two escaped bytes are the UTF-8 form of a middle dot. The space after them ends the
    // escape.
    EXPECT_EQ(version_text, "Test Four and a Half Ostrel 9.9 \xC2\xB7 test build");
    EXPECT_EQ(menu_version_text("cvtest45", {"9.9", "test build"}), version_text);

    // Without --arcade the same host now goes to the multi-cabinet session, which has no loop
    // handover; what it was told is read from the fake's copy.
    host.offers_local_play = true;
    EXPECT_EQ(run({"--interp"}), 7);
    EXPECT_EQ(system.session_texts.version, "9.9");
    EXPECT_EQ(system.session_texts.build, "test build");
}

TEST_F(startup_sequence, rom_set_path_loads_keeps_the_command_line_and_builds_packs)
{
    fs::remove_all(dir / "bin/data");
    system.romset = true;
    // The marker makes the program's own folder hold everything, which is why the message below
    // names that folder.
    dir.write("bin/portable.txt", std::string());
    const std::string program = (dir / "bin").string();

    // Building a pack is a task of its own: it is the last entry in the log, and its result
    // becomes the status, 0 here and 1 when the build fails below.
    EXPECT_EQ(run({"--pack", "arcade", "--build-pack", "kv2", "/discs", "--roms", "~/r", "--interp"}), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "build_course_pack kv2 /discs"), 1);
    EXPECT_EQ(log.back(), "build_course_pack kv2 /discs");
    // The kept line drops --pack with its value and leaves the rest as typed. The path still reads
    // "~/r": it is not expanded in what is kept.
    EXPECT_EQ(kept_command_line(),
              (std::vector<std::string>{"corvin", "--build-pack", "kv2", "/discs", "--roms", "~/r", "--interp"}));
    EXPECT_NE(err.find("portable (portable.txt beside the program): everything in " + program + "\n"),
              std::string::npos)
        << err;
    system.pack_builds = false;
    EXPECT_EQ(run({"--build-pack", "kv2", "/discs", "--interp"}), 1);

    // A loaded set runs on: the ROM folder in use is remembered.
    log.clear();
    // The trailing separator is there to be removed: both the remembered folder and the printed
    // line show the path without it.
    env.set("CV_ROMS", "/srv/roms/");
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    EXPECT_EQ(current_rom_folder(), "/srv/roms");
    EXPECT_EQ(log.back(), "run_loop");
    EXPECT_NE(err.find("ROM folder (CV_ROMS): /srv/roms\n"), std::string::npos);
}

TEST_F(startup_sequence, a_host_offering_local_play_hands_the_regions_to_the_two_cabinet_mode)
{
    host.offers_local_play = true;
    EXPECT_EQ(run({"--interp", "--split-screen", "--split-layout", "top-bottom"}), 7);
    // The whole log is this one entry, so none of the single cabinet's steps ran first. The size
    // 16777216 is the 0x1000000 bytes of the main program written by the fixture, and 2 is the
    // number of the top-bottom layout.
    EXPECT_EQ(log, (call_log{"run_two_cabinets " + data() + " regions=16777216 layout=2"}));

    log.clear();
    EXPECT_EQ(run({"--interp"}), 7);  // a plain start too
    EXPECT_EQ(err.find("record:"), std::string::npos) << err;

    // The session has no recorder: a recording asked for is told to go
    // through the single cabinet, and the session runs.
    log.clear();
    env.set("CV_RECORD", "out");
    EXPECT_EQ(run({"--interp"}), 7);
    EXPECT_NE(err.find("record: the multi-cabinet session records nothing; CV_RECORD records a single cabinet, "
                       "started with --arcade\n"),
              std::string::npos)
        << err;
    // Takes CV_RECORD away again, so that the last run differs from the plain start by --arcade
    // alone.
    env = fixed_environment();
    log.clear();
    EXPECT_EQ(run({"--interp", "--arcade"}), 0);
    EXPECT_EQ(log.back(), "run_loop");
}

TEST_F(startup_sequence, command_line_errors_end_before_anything_runs)
{
    EXPECT_EQ(run({"--bogus"}), 2);
    EXPECT_EQ(err, "unknown option --bogus\n");
    // Neither host nor system has been called: the command line is judged before the start-up
    // touches anything.
    EXPECT_TRUE(log.empty());
}

TEST_F(startup_sequence, the_save_folder_that_cannot_be_made_ends_the_run)
{
    const std::string blocked = (dir / "blocked").string();
    // A plain file takes the data folder's name, so creating a folder there must fail whatever
    // rights the test runs with.
    dir.write("blocked", std::string("a file where the folder should be"));
    fs::create_directories(dir / "blocked-roms");
    system.romset = true;
    env.set("CV_DATA", blocked);
    env.set("CV_ROMS", (dir / "blocked-roms").string());
    EXPECT_EQ(run({"--arcade", "--interp"}), 1);
    EXPECT_NE(err.find("Cannot create game save folder " + blocked + ": "), std::string::npos) << err;
    // The set is found first and the folder is made afterwards, so the search is the last entry
    // and no board is started.
    EXPECT_EQ(log.back().rfind("find_game_romset", 0), 0u);
}

// A run killed while it wrote a disc record or a course set's saves left
// their temporary files in packs/; the next start clears them as it clears
// the data folder's, except where a set of saves waits to be finished.
TEST_F(startup_sequence, the_temporaries_of_killed_writes_in_packs_are_cleared_at_start)
{
    // A process id far above any pid_max names nobody.
    const std::vector<std::string> dead = {"packs/velmor.disc.tmp.99999999-0",
                                           "packs/ombra/nvram.sav.tmp.99999999-1",
                                           "packs/custom/saves.commit.tmp.99999999-2", "settings.ini.tmp.99999999-3"};
    // Each name stays for its own reason: a finished disc record, a .tmp without a process number,
    // and a folder where saves.commit marks a set of saves still to be finished. In that folder
    // even the temporary of a dead process must stay. The custom folder above has just a temporary
    // of such a marker, which does not protect it.
    const std::vector<std::string> kept = {"packs/velmor.disc", "packs/notes.tmp", "packs/unified/nvram.sav",
                                           "packs/unified/saves.commit", "packs/unified/nvram.sav.tmp.99999999-4"};
    for (const std::string& name : dead)
        dir.write("bin/data/" + name, std::string("half"));
    for (const std::string& name : kept)
        dir.write("bin/data/" + name, std::string("keep"));
    EXPECT_EQ(run({"--arcade", "--interp"}), 0);
    for (const std::string& name : dead)
        EXPECT_FALSE(fs::exists(data() + "/" + name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(data() + "/" + name)) << name;
    // Three of the four lie in packs/ and one directly in the data folder; all are counted in one
    // message.
    EXPECT_NE(err.find("saves: removed 4 temporary files that interrupted saves left behind\n"), std::string::npos)
        << err;

    // A course set in play (a ROM set's start, in the same data folder) has
    // its own folder for the saves, and the data folder is cleared as one of
    // the others: a settings.ini being written when the run was killed (a
    // process id far above any pid_max names nobody).
    const std::string settings_left = "settings.ini.tmp.99999997-1";
    dir.write("bin/data/" + settings_left, std::string("half"));
    system.romset = true;
    // The same data folder as before, now reached through the ROM set's path, so the names that
    // were kept are put to the test a second time.
    env.set("CV_DATA", data());
    env.set("CV_ROMS", (dir / "roms").string());
    // The one set the fake host can load. Its saves go to packs/velmor, which makes the data
    // folder itself just one more folder to clear.
    host.built_course_set = "velmor";
    EXPECT_EQ(run({"--arcade", "--interp", "--pack", "velmor"}), 0);
    EXPECT_NE(err.find("course pack: velmor\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(data() + "/" + settings_left));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(data() + "/" + name)) << name;
}

TEST_F(startup_sequence, test_switches_that_cannot_be_honoured_end_with_status_1)
{
    env.set("CV_RECORD_HZ", "abc");
    EXPECT_EQ(run({"--arcade", "--interp"}), 1);
    EXPECT_NE(err.find("record: invalid CV_RECORD_HZ value 'abc'\n"), std::string::npos);
    // The rate is judged after everything has been started and before the loop, so the menu is the
    // last entry and run_loop is missing.
    EXPECT_EQ(log.back(), "start_menu_view");

    // The board tests' game is no game with free-camera paths or recordings.
    env = fixed_environment({{"CV_TEST_FREECAM_PATH", "path.txt"}});
    EXPECT_EQ(run({"--arcade", "--interp"}), 1);
    EXPECT_NE(err.find("free-camera paths are supported only in Kartova, Nebrix, and Skyrend\n"), std::string::npos);
    // A fresh environment for each switch: the free-camera path would otherwise still be set and
    // end the run with its own message.
    env = fixed_environment({{"CV_RECORD", "out"}});
    EXPECT_EQ(run({"--arcade", "--interp"}), 1);
    EXPECT_NE(err.find("recording is supported only in Kartova, Nebrix, and Skyrend\n"), std::string::npos);
}

TEST_F(startup_sequence, settings_file_then_command_line_then_environment)
{
    // Each of the three values meets a different fate: scale stays, the shape is overruled by the
    // command line and the renderer by the environment.
    dir.write("bin/data/settings.ini", std::string("scale = 4\npicture_shape = 3\nrenderer_3d = 1\n"));
    // Supplies fullscreen just because the file has no line for it; this is a default for the
    // device and not an override.
    env.set("SteamDeck", "1");
    env.set("CV_3D", "cpu");
    app_settings seen;
    float aspect = 0;
    system.on_loop = [&](loop_handover& l) {
        seen = l.settings;
        // Read from the board to show that the chosen shape reaches the emulation and is not
        // merely stored in the settings.
        aspect = l.board->aspect;
    };
    EXPECT_EQ(run({"--arcade", "--interp", "--aspect", "21:9"}), 0);
    EXPECT_EQ(seen.scale, 4);          // the file's
    EXPECT_EQ(seen.picture_shape, 4);  // --aspect over the file
    EXPECT_TRUE(seen.fullscreen);      // SteamDeck, which the file does not name
    EXPECT_EQ(seen.renderer_3d, 0);    // CV_3D over the file
    EXPECT_FLOAT_EQ(aspect, 64.0f / 27.0f);
    EXPECT_EQ(std::count(log.begin(), log.end(), "enter_fullscreen"), 1);
    // The host sees the settings once, although three sources were combined.
    EXPECT_EQ(std::count(log.begin(), log.end(), "host.read_settings"), 1);
}

TEST_F(startup_sequence, the_graphics_start_admits_the_composer_and_chooses_the_3d_renderer)
{
    struct graphics_case {
        const char* name;
        const char* cv_3d;  // null: unset
        bool cpu_2d;
        std::string refusal;
        const char* line;
        const char* notice;  // "" : none
        const char* label;
    };
    // The composer for 2D and the renderer for 3D are judged apart. With the composer admitted, a
    // notice still appears because the fake has no GPU 3D. A refused composer gets its own
    // wording, and a user who chose the CPU gets no notice at all.
    const graphics_case cases[] = {
        {"admitted", nullptr, false, "", "pictures put together on the GPU (renderer: fake)\n",
         "Drawing on the CPU: the GPU's 3D couldn't start here. Updating the graphics driver may help; the next "
         "start tries the GPU again.",
         "Auto (CPU: the GPU won't start)"},
        {"refused", nullptr, false, "3 of 9 pixels differ",
         "pictures drawn on the CPU (renderer: fake; 3 of 9 pixels differ)\n",
         "Drawing on the CPU: the GPU couldn't put the pictures together. Updating the graphics driver may help; "
         "the next start tries the GPU again.",
         "Auto (CPU: the GPU won't start)"},
        {"cv_cpu_2d", nullptr, true, "", "pictures drawn on the CPU (renderer: fake; CV_CPU_2D)\n",
         "Drawing on the CPU: the GPU's 3D couldn't start here. Updating the graphics driver may help; the next "
         "start tries the GPU again.",
         "Auto (CPU: the GPU won't start)"},
        {"the_cpu_chosen", "cpu", false, "no GPU", "pictures drawn on the CPU (renderer: fake; no GPU)\n", "", "CPU"},
    };
    for (const graphics_case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        env = fixed_environment{};
        // Null leaves the variable out altogether, which is not the same as setting it to an empty
        // text.
        if (c.cv_3d)
            env.set("CV_3D", c.cv_3d);
        if (c.cpu_2d)
            env.set("CV_CPU_2D", "1");
        system.composer_refusal = c.refusal;
        std::string notice, label, marker;
        bool composer_on = false;
        system.on_loop = [&](loop_handover& l) {
            // A failed assertion here leaves just this callback, not the test; the checks after
            // the run would then compare values that were never filled in.
            ASSERT_NE(l.choice, nullptr);
            composer_on = l.composer_on;
            notice = l.choice->take_notice();
            label = l.choice->renderer_label();
            // The path is taken while the handover is alive, but the file is looked for after the
            // run.
            marker = renderer_choice::gpu_start_marker_path(l.data_folder);
        };
        ASSERT_EQ(run({"--arcade", "--interp"}), 0);
        // Either cause is enough to switch the composer off: a refusal from the system or
        // CV_CPU_2D.
        EXPECT_EQ(composer_on, c.refusal.empty() && !c.cpu_2d);
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(notice, c.notice);
        EXPECT_EQ(label, c.label);
        EXPECT_FALSE(fs::exists(marker)) << "no marker left after the start";
    }
}

}  // namespace
