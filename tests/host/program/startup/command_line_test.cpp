// The command line: every argument rule and every check, as a table of
// (arguments, environment) against (options, exit status, standard error).

#include "host/program/startup/command_line.h"
#include "host/system/environment/environment.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using test_support::temp_dir;

// Folder and files the table's rows name: "@dir" a folder, "@file" a plain
// file, "@rec" a three-frame NBX recording, "@new" a path not there yet.
struct fixture {
    // Declared first because the four path strings below are initialised from it, and members are
    // built in declaration order. Moved below them, it would be used before it exists.
    temp_dir dir;
    std::string folder = (dir / "roms").string();
    std::string file = (dir / "notes.txt").string();
    std::string recording = (dir / "run.inputs").string();
    // Named but not created here. The row for a missing replay file and the one for a new
    // recording both need nothing to be at this path.
    std::string fresh = (dir / "new.inputs").string();

    fixture()
    {
        std::filesystem::create_directories(folder);
        dir.write("notes.txt", std::string("x"));
        // Three frames set the limits the rows and the later test use: --replay-until 1 or 2 cuts
        // the recording, while 3 would keep all of it and is refused. The hash is a marker value
        // that must come through reading and cutting unchanged.
        input_replay::recording rec;
        rec.frames.resize(3);
        rec.ram_hash = 0x1234;
        dir.write("run.inputs", input_replay::to_text("nbx", rec));
    }

    // Puts a path in place of the first token found, trying the tokens in the order listed, and
    // returns at once. A text can therefore carry one token, used once; a second would stay as
    // typed. "--roms=@dir" becomes "--roms=" followed by the folder's path, and text without a
    // token comes back unchanged.
    std::string expand(const std::string& text) const
    {
        for (auto [token, value] : {std::pair{"@dir", &folder}, std::pair{"@file", &file},
                                    std::pair{"@rec", &recording}, std::pair{"@new", &fresh}})
            if (text.find(token) != std::string::npos)
                return std::string(text).replace(text.find(token), std::string(token).size(), *value);
        return text;
    }
};

// One case of the table. The defaults describe a kv run that goes on quietly with one cabinet, so
// a row stops after the last field that differs. The rows are filled by position, so a new field
// belongs at the end.
struct row {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* game = "kv";
    bool local_multiplayer = false;
    int status = -1;           // -1: the run goes on
    // Null instead of a text means the wording is left to the recording reader, and the test then
    // checks just the "input replay: " prefix.
    const char* messages = "";  // exact standard error (with @ tokens)
    std::function<void(command_options&)> expect = nullptr;  // the options beside the defaults
    // Compared with the mode the reader settles on, not with the option of a similar name. A plain
    // start of a game with local play expects true here while its options stay at their defaults.
    bool two_cabinets = false;
};

command_options defaults() { return {}; }

class command_line_table : public ::testing::TestWithParam<row> {};

TEST_P(command_line_table, reads_and_checks)
{
    const row& r = GetParam();
    fixture f;
    // The program's name takes the first place, as in a real argument list, so the row's own
    // arguments start at index 1.
    std::vector<std::string> args = {"corvin"};
    for (const std::string& a : r.args)
        args.push_back(f.expand(a));
    fixed_environment env(r.env);
    int dialogs = 0;
    // The first callback supplies the recording for --preview-credits, here the fixture's readable
    // one. The second stands for the dialog and just counts its calls.
    command_context context{r.game, r.local_multiplayer, &env, [&f] { return f.recording; },
                            [&dialogs](const std::string&) { ++dialogs; }};

    const command_line_result result = read_command_line(args, context);

    EXPECT_EQ(result.status, r.status);
    if (r.messages)
        EXPECT_EQ(result.messages, f.expand(r.messages));
    else  // the recording reader's own reason
        EXPECT_EQ(result.messages.rfind("input replay: ", 0), 0u) << result.messages;
    // Holds for refused rows as well: an ordinary command line error goes to standard error alone.
    // The dialog for a broken credits preview has its own test below.
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(result.two_cabinet_mode, r.two_cabinets);
    // The options are compared just for runs that go on; for a row that ends the run, the status,
    // the messages and the cabinet mode are what counts.
    if (r.status < 0) {
        // The expected options start from the defaults and the row changes what its arguments
        // should change. Comparing the whole structure then also catches an option that was
        // altered without being asked for.
        command_options want = defaults();
        if (r.expect)
            r.expect(want);
        // These four fields may hold a token in a row's expectation. Other texts, such as the pack
        // name or the recompiler map, are compared as written, so a token there would not be
        // replaced.
        for (std::string* text : {&want.data_folder, &want.replay_inputs, &want.record_inputs, &want.roms})
            *text = f.expand(*text);
        EXPECT_EQ(result.options, want);
    }
}

// The name of a row becomes part of its test's name, so it has to be unique and made of letters,
// digits and underscores. The order of the rows carries no meaning, as each test builds its own
// fixture and context.
const row rows[] = {
    {"no_arguments_single_cabinet_for_a_game_without_local_play", {}, {}},
    {"no_arguments_two_cabinets_when_the_host_offers_them", {}, {}, "kv", true, -1, "", nullptr, true},
    {"arcade_keeps_one_cabinet", {"--arcade"}, {}, "kv", true, -1, "", [](auto& o) { o.arcade = true; }},
    {"script_keeps_one_cabinet", {}, {{"CV_SCRIPT", ""}}, "kv", true},
    {"scale_zero_is_not_given", {"--scale", "0"}, {}, "kv", false, -1,
     "--scale 0: the picture scale is a number from 1 to 6; it is ignored\n"},
    {"scale_text_reads_as_zero", {"--scale", "abc"}, {}, "kv", false, -1,
     "--scale abc: the picture scale is a number from 1 to 6; it is ignored\n"},
    {"scale_kept_as_given_clamped_later", {"--scale", "9"}, {}, "kv", false, -1,
     "--scale 9: the picture scale is 1 to 6; 6 is used\n", [](auto& o) { o.scale_option = 9; }},
    {"scale_below_the_range", {"--scale", "-2"}, {}, "kv", false, -1,
     "--scale -2: the picture scale is 1 to 6; 1 is used\n", [](auto& o) { o.scale_option = -2; }},
    {"scale_in_range", {"--scale", "4"}, {}, "kv", false, -1, "", [](auto& o) { o.scale_option = 4; }},
    {"scale_as_last_argument_is_unknown", {"--scale"}, {}, "kv", false, 2, "unknown option --scale\n"},
    {"aspect_known", {"--aspect", "21:9"}, {}, "kv", false, -1, "", [](auto& o) { o.aspect_option = 4; }},
    {"aspect_unknown_ignored_and_consumed", {"--aspect", "5:4"}, {}, "kv", false, -1,
     "--aspect 5:4: no such picture shape (auto, 4:3, 16:10, 16:9, 21:9 or 32:9); it is ignored\n"},
    {"fullscreen_alone_is_valid", {"--fullscreen"}, {}, "kv", false, -1, "",
     [](auto& o) { o.fullscreen_option = 1; }},
    {"window_then_fullscreen_last_wins", {"--fullscreen", "--window"}, {}, "kv", false, -1, "",
     [](auto& o) { o.fullscreen_option = 0; }},
    {"roms_equals", {"--roms=@dir"}, {}, "kv", false, -1, "", [](auto& o) { o.roms = "@dir"; }},
    {"roms_equals_empty_is_none", {"--roms="}, {}},
    {"roms_value_never_read_as_option", {"--roms", "--interp"}, {}, "kv", false, -1, "",
     [](auto& o) { o.roms = "--interp"; }},
    {"pack_and_build_pack", {"--pack", "arcade", "--build-pack", "kv2", "/src"}, {}, "kv", false, -1, "",
     [](auto& o) {
         // --build-pack takes two values after it, the set and then its source, while --pack takes
         // one. With a value short, the next row shows the option refused as unknown.
         o.pack = "arcade";
         o.build_pack_set = "kv2";
         o.build_pack_source = "/src";
     }},
    {"build_pack_short_of_values", {"--build-pack", "kv2"}, {}, "kv", false, 2, "unknown option --build-pack\n"},
    {"psn_argument_ignored", {"-psn_0_12345", "--interp"}, {}, "kv", false, -1, "",
     [](auto& o) { o.interp = true; }},
    {"unknown_option", {"--bogus"}, {}, "kv", false, 2, "unknown option --bogus\n"},
    {"bare_folder_is_the_data_folder", {"@dir"}, {}, "kv", false, -1, "",
     [](auto& o) {
         // A bare argument that is an existing folder sets both the flag and the path. A plain
         // file in the same place is refused with status 2, as the next row shows.
         o.bare_folder = true;
         o.data_folder = "@dir";
     }},
    {"bare_file_refused", {"@file"}, {}, "kv", false, 2, "@file: no such folder (options start with --)\n"},
    {"split_layout_without_value", {"--split-layout"}, {}, "kv", false, 2,
     "--split-layout needs side-by-side or top-bottom\n"},
    {"split_layout_without_split_screen", {"--split-layout", "top-bottom"}, {}, "kv", true, 2,
     "--split-layout needs --split-screen\n"},
    {"split_layout_top_bottom", {"--split-screen", "--split-layout", "top-bottom"}, {}, "kv", true, -1, "",
     [](auto& o) {
         // Three options change together: the layout counts as given beside its value, and it is
         // accepted here because --split-screen came with it.
         o.two_cabinets = true;
         o.layout_given = true;
         o.layout = cabinet_layout::top_bottom;
     },
     true},
    {"split_screen_without_local_play", {"--split-screen"}, {}, "kv", false, 2,
     "two-cabinet modes require a game supporting local multiplayer and PC play without "
     "--link-player/--link-port, input replay, or CV_SCRIPT; --fullscreen requires "
     "--local-multiplayer/--split-screen\n"},
    {"split_screen_with_script", {"--local-multiplayer"}, {{"CV_SCRIPT", "s.txt"}}, "kv", true, 2,
     "two-cabinet modes require a game supporting local multiplayer and PC play without "
     "--link-player/--link-port, input replay, or CV_SCRIPT; --fullscreen requires "
     "--local-multiplayer/--split-screen\n"},
    {"link_port_too_low", {"--link-port", "80"}, {}, "kv", false, 2, "--link-port needs a port from 1024 to 65535\n"},
    {"link_port_trailing_text", {"--link-port", "2000x"}, {}, "kv", false, 2,
     "--link-port needs a port from 1024 to 65535\n"},
    {"link_player_three", {"--link-player", "3"}, {}, "kv", false, 2, "--link-player needs 1 or 2\n"},
    {"link_port_without_player", {"--link-port", "2000"}, {}, "kv", false, 2, "--link-port needs --link-player\n"},
    {"link_player_ends_the_linked_session", {"--link-player", "1"}, {}, "kv", false, 1,
     "KV link: linked play is not in this build; ending linked session\n"},
    {"link_player_runs_a_lan_session", {"--link-player", "2", "--link-port", "2000"}, {}, "kv", true, -1, "",
     [](auto& o) {
         // The port is kept together with a flag that it was given. The row also expects
         // two-cabinet mode, although no split-screen option was typed.
         o.link_player = 2;
         o.link_port = 2000;
         o.link_port_given = true;
     },
     true},
    {"link_player_in_arcade_refused", {"--link-player", "2", "--arcade"}, {}, "kv", false, 2,
     "--link-player is experimental KV-only, in PC play style, without input replay\n"},
    {"link_player_other_game_refused", {"--link-player", "1"}, {}, "nbx", false, 2,
     "--link-player is experimental KV-only, in PC play style, without input replay\n"},
    {"recompiler_map_needs_a_path", {"--recompiler-map", "-x"}, {}, "kv", false, 2,
     "--recompiler-map needs a file path\n"},
    {"recompiler_map_with_interp", {"--recompiler-map", "m.txt", "--interp"}, {}, "kv", false, 2,
     "--recompiler-map requires single-cabinet native execution without --interp\n"},
    {"recompiler_map_keeps_one_cabinet_with_its_file", {"--recompiler-map", "m.txt"}, {}, "kv", true, -1, "",
     [](auto& o) { o.recompiler_map = "m.txt"; }},
    {"preview_credits_with_the_racing_game", {"--preview-credits"}, {}, "kv", false, 2,
     "--preview-credits requires NBX without input replay or recording options\n"},
    {"preview_credits_names_its_recording", {"--preview-credits"}, {}, "nbx", false, -1, "",
     [](auto& o) {
         // The recording path does not come from the arguments: it is what the context's callback
         // returned, stored as if --replay-inputs had named it.
         o.preview_credits = true;
         o.replay_inputs = "@rec";
     }},
    {"replay_with_the_racing_game", {"--replay-inputs", "@rec"}, {}, "kv", false, 2,
     "--replay-inputs supports NBX and Skyrend and cannot be combined with CV_SCRIPT\n"},
    {"replay_with_script", {"--replay-inputs", "@rec"}, {{"CV_SCRIPT", "s"}}, "nbx", false, 2,
     "--replay-inputs supports NBX and Skyrend and cannot be combined with CV_SCRIPT\n"},
    {"replay_file_missing", {"--replay-inputs", "@new"}, {}, "nbx", false, 2,
     "input replay: cannot open input replay: @new\n"},
    {"replay_of_another_game", {"--replay-inputs", "@rec"}, {}, "skyrend", false, 2, nullptr},
    {"replay_read", {"--replay-inputs", "@rec"}, {}, "nbx", false, -1, "",
     [](auto& o) { o.replay_inputs = "@rec"; }},
    {"replay_until_zero", {"--replay-until", "0"}, {}, "nbx", false, 2,
     "--replay-until needs a frame number from 1 on\n"},
    {"replay_until_trailing_text", {"--replay-until", "5x"}, {}, "nbx", false, 2,
     "--replay-until needs a frame number from 1 on\n"},
    {"replay_until_without_replay", {"--replay-until", "2"}, {}, "nbx", false, 2,
     "--replay-until needs --replay-inputs\n"},
    {"replay_until_the_whole_recording", {"--replay-inputs", "@rec", "--replay-until", "3"}, {}, "nbx", false, 2,
     "--replay-until 3: the recording has 3 frames; give fewer (or leave it out to replay them all)\n"},
    {"record_without_replay", {"--record-inputs", "@new"}, {}, "nbx", false, 2,
     "--record-inputs needs --replay-inputs: it records the replayed prefix plus the manual play after it\n"},
    {"record_over_an_existing_file", {"--replay-inputs", "@rec", "--record-inputs", "@file"}, {}, "nbx", false, 2,
     "--record-inputs @file: the file is already there; give a new name (or delete it) to keep the earlier "
     "recording safe\n"},
    {"record_after_replay", {"--replay-inputs", "@rec", "--record-inputs", "@new"}, {}, "nbx", false, -1, "",
     [](auto& o) {
         o.replay_inputs = "@rec";
         o.record_inputs = "@new";
     }},
};

INSTANTIATE_TEST_SUITE_P(cases, command_line_table, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(command_line, replay_until_cuts_the_recording)
{
    // One and two are the cuts that leave something out of the three-frame recording. A count of
    // three is refused, which the table covers.
    for (const std::size_t kept : {1u, 2u}) {
        fixture f;
        fixed_environment env;
        // Both callbacks are null, as this command line asks for no credits preview and so needs
        // neither a recording path nor a dialog.
        const command_line_result r =
            read_command_line({"corvin", "--replay-inputs", f.recording, "--replay-until", std::to_string(kept)},
                              {"nbx", false, &env, nullptr, nullptr});
        ASSERT_EQ(r.status, -1) << r.messages;
        EXPECT_EQ(r.recording.frames.size(), kept);
        // The hash stays the one stored in the file although frames were dropped, so after a cut
        // it does not describe the shortened recording's end.
        EXPECT_EQ(r.recording.ram_hash, 0x1234u);
    }
}

TEST(command_line, a_broken_credits_preview_is_also_shown_as_a_dialog)
{
    fixture f;
    fixed_environment env;
    std::vector<std::string> shown;
    // The callback returns the path that does not exist, so the preview fails while its recording
    // is opened.
    const command_line_result r =
        read_command_line({"corvin", "--preview-credits"},
                          {"nbx", false, &env, [&f] { return f.fresh; },
                           [&shown](const std::string& text) { shown.push_back(text); }});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.messages, "input replay: cannot open input replay: " + f.fresh + "\n");
    // The dialog gets the bare reason. Standard error carries the same text with the "input
    // replay: " prefix and a line end, so the two must not be compared as one string.
    EXPECT_EQ(shown, std::vector<std::string>{"cannot open input replay: " + f.fresh});
}

TEST(command_line, help_ends_with_status_0_before_any_check)
{
    fixed_environment env;
    const command_line_result r = read_command_line({"corvin", "--link-port", "80x", "--help"}, {"kv", false, &env, nullptr, nullptr});
    EXPECT_EQ(r.status, 2);  // the loop reads in order: the port is refused first
    // With --help first, the loop stops there: --bogus is not reached, and the result is status 0
    // without a message.
    const command_line_result help = read_command_line({"corvin", "--help", "--bogus"}, {"kv", false, &env, nullptr, nullptr});
    EXPECT_TRUE(help.help);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.messages, "");
}

TEST(command_line, shape_aspects)
{
    EXPECT_FLOAT_EQ(shape_aspect(0), 16.0f / 9.0f);  // "auto" starts at 16:9
    EXPECT_FLOAT_EQ(shape_aspect(1), 4.0f / 3.0f);
    // The shape called 21:9 is really 64:27, about 2.370, where 21 divided by 9 would give 2.333.
    // Index 4 is the number the table expects for --aspect 21:9.
    EXPECT_FLOAT_EQ(shape_aspect(4), 64.0f / 27.0f);
    EXPECT_FLOAT_EQ(shape_aspect(5), 32.0f / 9.0f);
    // One past the last known shape, 5, falls back to 16:9 instead of reading beyond the shapes.
    EXPECT_FLOAT_EQ(shape_aspect(6), 16.0f / 9.0f);
}

}  // namespace
