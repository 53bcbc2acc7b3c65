/*
 * Turns the program's arguments into options, then decides from them and the game's context which
 * mode runs or why the run is refused. read_command_line first calls read_arguments, which walks
 * the arguments once from left to right; only when that accepts them does check_options test the
 * combinations, choose the two-cabinet mode and load a replay. Both write into one
 * command_line_result, where a status still at -1 means go on and the text gathers in `messages`
 * instead of being printed here. folder_argument runs the first pass alone, so it names the folder
 * without reading a recording.
 */
#include "host/program/startup/command_line.h"

#include "game/framework/auto_play_run.h"
#include "host/system/environment/environment.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

const char two_cabinet_refusal[] =
    "two-cabinet modes require a game supporting local multiplayer and PC play without "
    "--link-player/--link-port, input replay, or CV_SCRIPT; --fullscreen requires "
    "--local-multiplayer/--split-screen\n";

void add(std::string& messages, const char* pattern, ...)
{
    // vsnprintf stops at the buffer's end, so a line over 2047 characters is cut there, its
    // closing newline included.
    char line[2048];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    messages += line;
}

// A whole base-10 number, nothing before or after it.
bool whole_number(const std::string& text, long& out)
{
    if (text.empty())
        return false;
    // strtol tells of overflow through errno and does not clear it on success, so an ERANGE left
    // by an earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // `end` still at the start means no digits ("abc"); `end` short of the terminator means text
    // after them ("3x"). On failure `out` keeps the value the caller gave it.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE)
        return false;
    out = value;
    return true;
}

// rfind from position 0 can match only at the very start, so the rest of the text is not searched.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The argument loop. False with `r.status` set when an argument is refused.
bool read_arguments(const std::vector<std::string>& args, command_line_result& r)
{
    command_options& o = r.options;
    const std::size_t n = args.size();
    for (std::size_t i = 1; i < n; ++i) {
        const std::string& a = args[i];
        // Most options that take a value test this in their branch condition. When the value is
        // missing, as with "--roms" in last place, the branch is passed over and the argument ends
        // as an unknown option with status 2.
        const bool has_next = i + 1 < n;
        if (a == "--help" || a == "-h") {
            // Returning false with status 0 ends the reading here: later arguments are not looked
            // at and the checks do not run.
            r.help = true;
            r.status = 0;
            return false;
        }
        if (a == "--scale" && has_next) {
            const std::string& value = args[++i];
            o.scale_option = std::atoi(value.c_str());
            // The value is taken as before (0 for none, clamped at start);
            // one that is no scale is told rather than passed over.
            long scale = 0;
            if (!whole_number(value, scale) || scale == 0)
                add(r.messages, "--scale %s: the picture scale is a number from 1 to 6; it is ignored\n", value.c_str());
            else if (scale < 1 || scale > 6)
                add(r.messages, "--scale %s: the picture scale is 1 to 6; %d is used\n", value.c_str(),
                    scale < 1 ? 1 : 6);
        } else if (a == "--split-screen" || a == "--local-multiplayer") {
            o.two_cabinets = true;
        } else if (a == "--split-layout") {
            // A missing value becomes an empty string, which matches neither name, so it gets the
            // same refusal as a misspelled one.
            const std::string value = has_next ? args[i + 1] : std::string();
            if (value != "side-by-side" && value != "top-bottom") {
                add(r.messages, "--split-layout needs side-by-side or top-bottom\n");
                r.status = 2;
                return false;
            }
            o.layout = value == "top-bottom" ? cabinet_layout::top_bottom : cabinet_layout::side_by_side;
            o.layout_given = true;
            // The value was only looked at through args[i + 1]. Without this step the loop would
            // read "top-bottom" next and take it for a folder name.
            ++i;
        } else if ((a == "--link-player" || a == "--link-port") && has_next) {
            const bool player = a == "--link-player";
            long value = 0;
            const bool number = whole_number(args[++i], value);
            // Players are 1 or 2, which leaves 0 free to mean no linked play in the checks.
            const bool in_range = player ? (value == 1 || value == 2) : (value >= 1024 && value <= 65535);
            if (!number || !in_range) {
                add(r.messages, "%s needs %s\n", a.c_str(), player ? "1 or 2" : "a port from 1024 to 65535");
                r.status = 2;
                return false;
            }
            if (player) {
                o.link_player = int(value);
            } else {
                o.link_port = int(value);
                // link_port has a default, so its value cannot show whether the option was given;
                // the checks need this flag to tell the default port from the same number typed by
                // the user.
                o.link_port_given = true;
            }
        } else if (a == "--roms" && has_next) {
            o.roms = args[++i];
        } else if (a == "--pack" && has_next) {
            o.pack = args[++i];
        } else if (a == "--build-pack" && i + 2 < n) {
            // Both words must be there before either is taken. Each ++i consumes one, so the set
            // comes first and the source second, and the loop goes on after them.
            o.build_pack_set = args[++i];
            o.build_pack_source = args[++i];
        } else if (a.size() >= 7 && starts_with(a, "--roms=")) {
            // The prefix is 7 characters long, so "--roms=/games" gives "/games". A bare "--roms="
            // gives an empty string, which counts as not given.
            o.roms = a.substr(7);
        } else if (a == "--interp") {
            o.interp = true;
        } else if (a == "--recompiler-map") {
            // A next word that starts with a dash is held to be another option, so
            // "--recompiler-map --interp" is refused instead of naming a file "--interp".
            if (!has_next || starts_with(args[i + 1], "-")) {
                add(r.messages, "--recompiler-map needs a file path\n");
                r.status = 2;
                return false;
            }
            o.recompiler_map = args[++i];
        } else if (a == "--arcade") {
            o.arcade = true;
        } else if (a == "--preview-credits") {
            o.preview_credits = true;
        } else if (a == "--replay-inputs" && has_next) {
            o.replay_inputs = args[++i];
        } else if (a == "--record-inputs" && has_next) {
            o.record_inputs = args[++i];
        } else if (a == "--replay-until" && has_next) {
            long value = 0;
            // Values below 1 are refused because the checks read `replay_until >= 1` as "given";
            // the default -1 stays outside that range.
            if (!whole_number(args[++i], value) || value < 1) {
                add(r.messages, "--replay-until needs a frame number from 1 on\n");
                r.status = 2;
                return false;
            }
            o.replay_until = value;
        } else if (a == "--auto-play" && has_next) {
            // The flag is kept apart from the text so that an empty request, as from
            // "--auto-play=", still counts as given and reaches the parser in the checks.
            o.auto_play_given = true;
            o.auto_play = args[++i];
        } else if (starts_with(a, "--auto-play=")) {
            o.auto_play_given = true;
            o.auto_play = a.substr(12);
        } else if (a == "--aspect" && has_next) {
            const std::string& value = args[++i];
            bool known = false;
            for (int shape = 0; shape < 6; ++shape)
                if (value == picture_shapes[shape].name) {
                    // Stores the index in picture_shapes, so "16:9" gives 3. An unknown name
                    // leaves the option as it was and the run goes on, with only a message.
                    o.aspect_option = shape;
                    known = true;
                }
            if (!known)
                add(r.messages,
                    "--aspect %s: no such picture shape (auto, 4:3, 16:10, 16:9, 21:9 or 32:9); it is ignored\n",
                    value.c_str());
        } else if (a == "--fullscreen") {
            o.fullscreen_option = 1;
        } else if (a == "--window") {
            o.fullscreen_option = 0;
        } else if (starts_with(a, "-psn_")) {
            // A process serial number some launchers add: not ours.
        } else if (starts_with(a, "--")) {
            add(r.messages, "unknown option %s\n", a.c_str());
            r.status = 2;
            return false;
        } else {
            // Whatever does not start with "--" and matched no branch above is tried as a folder,
            // a word such as "-x" included. With the error code, a lookup that fails counts as no
            // folder instead of throwing.
            std::error_code ec;
            if (!std::filesystem::is_directory(a, ec)) {
                add(r.messages, "%s: no such folder (options start with --)\n", a.c_str());
                r.status = 2;
                return false;
            }
            // A later folder replaces an earlier one, so the last one given counts.
            o.data_folder = a;
            o.bare_folder = true;
        }
    }
    return true;
}

// Gives back false so that a check can record its refusal and leave in one return statement. The
// message is appended as it stands, not used as a format pattern.
bool fail(command_line_result& r, int status, const char* message)
{
    r.messages += message;
    r.status = status;
    return false;
}

// The checks after the arguments, in their order.
bool check_options(command_line_result& r, const command_context& c)
{
    command_options& o = r.options;
    const bool script = c.env && env::script_path(*c.env).has_value();

    // These conflicts must be tested before replay_inputs is filled in below; afterwards the
    // preview's own recording would look like a --replay-inputs from the user and refuse itself.
    if (o.preview_credits) {
        if (c.game_key != "nbx" || !o.record_inputs.empty() || !o.replay_inputs.empty() || o.replay_until >= 1)
            return fail(r, 2, "--preview-credits requires NBX without input replay or recording options\n");
        // From here on the preview counts as a replay, so the later tests of replay_inputs apply
        // to it too: with --split-screen or --auto-play it is refused.
        o.replay_inputs = c.credits_recording ? c.credits_recording() : std::string();
    }
    // The environment is asked only when the option was not given, so the command line wins. A
    // request from there passes the same checks as one from the arguments.
    if (!o.auto_play_given && c.env)
        if (std::optional<std::string> request = env::auto_play_request(*c.env)) {
            o.auto_play_given = true;
            o.auto_play = *request;
        }
    if (o.auto_play_given) {
        std::string error;
        if (!game::parse_auto_play_request(o.auto_play, error)) {
            add(r.messages, "--auto-play: %s\n", error.c_str());
            r.status = 2;
            return false;
        }
        // --arcade is not in this list, so an automatic run may use either play style.
        if (o.two_cabinets || o.link_player != 0 || !o.replay_inputs.empty() || !o.record_inputs.empty() || script)
            return fail(r, 2,
                        "--auto-play runs one cabinet without input replay, recording, linked play or CV_SCRIPT\n");
    }
    if (!o.recompiler_map.empty() && (o.interp || o.two_cabinets || o.link_player != 0))
        return fail(r, 2, "--recompiler-map requires single-cabinet native execution without --interp\n");
    if (o.layout_given && !o.two_cabinets)
        return fail(r, 2, "--split-layout needs --split-screen\n");
    if (o.two_cabinets) {
        // A session that was asked for is refused when something rules it out, whereas the default
        // choice below is quietly not taken.
        if (!c.offers_local_multiplayer || o.link_player != 0 || o.arcade || o.link_port_given ||
            !o.replay_inputs.empty() || !o.record_inputs.empty() || script)
            return fail(r, 2, two_cabinet_refusal);
        r.two_cabinet_mode = true;
        return true;
    }
    // A game with local multiplayer starts in this mode without being asked, unless an option
    // calls for one cabinet. With --arcade, for example, the condition fails, the remaining checks
    // run and two_cabinet_mode stays false.
    if (c.offers_local_multiplayer && !o.arcade && o.link_player == 0 && !o.link_port_given &&
        !o.auto_play_given && o.replay_inputs.empty() && o.record_inputs.empty() && o.recompiler_map.empty() && !script) {
        r.two_cabinet_mode = true;
        return true;
    }
    // The default mode above leaves out runs with a given port; otherwise a game with local
    // multiplayer would return there and a lone --link-port would go unnoticed.
    if (o.link_port_given && o.link_player == 0)
        return fail(r, 2, "--link-port needs --link-player\n");
    if (o.link_player != 0) {
        // A linked cabinet is cabinet 0 of a multi-cabinet session that
        // joins the others over the LAN; a game without that session cannot
        // link, and the run ends as a linked session that could not start.
        if ((c.game_key == "kv" || c.offers_lan_play) && !o.arcade && o.replay_inputs.empty() && o.record_inputs.empty() &&
            o.recompiler_map.empty() && !script) {
            // A linked cabinet runs inside the multi-cabinet session, so it sets the same mode
            // flag; link_player stays non-zero and tells the two cases apart.
            if (c.offers_local_multiplayer) {
                r.two_cabinet_mode = true;
                return true;
            }
            return fail(r, 1, "KV link: linked play is not in this build; ending linked session\n");
        }
        return fail(r, 2, "--link-player is experimental KV-only, in PC play style, without input replay\n");
    }
    if (!o.record_inputs.empty()) {
        if (o.replay_inputs.empty())
            return fail(r, 2,
                        "--record-inputs needs --replay-inputs: it records the replayed prefix plus the manual "
                        "play after it\n");
        std::error_code ec;
        // An existing file is refused before the replay is even read. A lookup that fails gives
        // false and lets the run go on, because `ec` is not examined.
        if (std::filesystem::exists(o.record_inputs, ec)) {
            add(r.messages,
                "--record-inputs %s: the file is already there; give a new name (or delete it) to keep the earlier "
                "recording safe\n",
                o.record_inputs.c_str());
            r.status = 2;
            return false;
        }
    }
    if (o.replay_until >= 1 && o.replay_inputs.empty())
        return fail(r, 2, "--replay-until needs --replay-inputs\n");
    if (!o.replay_inputs.empty()) {
        // The script test is needed here as well for --preview-credits, whose own conflict test
        // above does not look at CV_SCRIPT.
        if ((c.game_key != "nbx" && c.game_key != "skyrend") || script)
            return fail(r, 2, "--replay-inputs supports NBX and Skyrend and cannot be combined with CV_SCRIPT\n");
        // An empty string means success, with r.recording filled; otherwise the string is the
        // reason, which goes into the message.
        const std::string error = input_replay::read_file(o.replay_inputs, c.game_key, r.recording);
        if (!error.empty()) {
            add(r.messages, "input replay: %s\n", error.c_str());
            // Only the preview also passes its error to the context's function; a replay named on
            // the command line reports through `messages` alone.
            if (o.preview_credits && c.show_replay_error)
                c.show_replay_error(error);
            r.status = 2;
            return false;
        }
        if (o.replay_until >= 1) {
            const std::size_t count = r.recording.frames.size();
            // A count equal to the recording's length is refused too: with 100 frames, 1 to 99 are
            // accepted, and all 100 are replayed by leaving the option out. The cast cannot wrap,
            // as the value is at least 1 here.
            if (std::size_t(o.replay_until) >= count) {
                add(r.messages,
                    "--replay-until %ld: the recording has %zu frames; give fewer (or leave it out to replay them "
                    "all)\n",
                    o.replay_until, count);
                r.status = 2;
                return false;
            }
            // Drops the tail, so 60 keeps frames 0 to 59 and the replay ends after them.
            r.recording.frames.resize(std::size_t(o.replay_until));
        }
    }
    return true;
}

}  // namespace

float shape_aspect(int shape)
{
    // Entry 0 holds aspect 0 for "fit the window", which is no usable ratio, so it is caught
    // together with values out of range, such as the -1 of an option not given. Shape 2 passes and
    // gives 1.6.
    if (shape < 1 || shape > 5)
        return 16.0f / 9.0f;
    return picture_shapes[shape].aspect;
}

command_line_result read_command_line(const std::vector<std::string>& args, const command_context& context)
{
    command_line_result r;
    // The result of check_options is not needed, because a refusal has already set the status and
    // the message in `r`.
    if (read_arguments(args, r))
        check_options(r, context);
    return r;
}

std::string folder_argument(const std::vector<std::string>& args)
{
    // The messages and status of this reading are dropped with `r`. Since --help also makes
    // read_arguments return false, it gives an empty folder too.
    command_line_result r;
    return read_arguments(args, r) && r.options.bare_folder ? r.options.data_folder : std::string();
}

const char* usage_text()
{
    // The pieces join into one string literal that lasts for the whole run, so the caller has
    // nothing to free. The text is not built from read_arguments, so a changed option has to be
    // changed here as well.
    return "usage: corvin [options] [folder]\n"
           "\n"
           "Runs the arcade games of the Corvin board from your own ROM sets: Kartova, or\n"
           "the game CV_GAME names (nbx: Nebrix, skyrend: Skyrend, bk: Brawlka, cvsynth:\n"
           "the synthetic board program the build writes to build/release/synthetic_board).\n"
           "Without --arcade, Kartova and the synthetic program start in the multi-cabinet\n"
           "session, where player 2 joins with the key 2, players 3 and 4 with a gamepad's\n"
           "Start.\n"
           "\n"
           "  folder                   a folder of unpacked ROM region files (maincpu.bin,\n"
           "                           ...); it is also the data folder (settings.ini,\n"
           "                           saves)\n"
           "  --roms DIR, --roms=DIR   the folder that holds the ROM set zips\n"
           "  --pack SET               the course set to load (\"arcade\" for none)\n"
           "  --build-pack SET SOURCE  build a course set from SOURCE and end\n"
           "  --arcade                 Arcade play style: one cabinet, coins, the game's own\n"
           "                           boot\n"
           "  --scale N                picture scale, 1 to 6\n"
           "  --aspect A               picture shape: auto, 4:3, 16:10, 16:9, 21:9 or 32:9\n"
           "  --fullscreen, --window   start in full screen or in a window\n"
           "  --interp                 run the main CPU on the interpreter instead of native\n"
           "                           code\n"
           "  --recompiler-map FILE    the code map the native code is built with, in place\n"
           "                           of the game's own (one cabinet, not with --interp)\n"
           "  --split-screen, --local-multiplayer\n"
           "                           the multi-cabinet session in one window\n"
           "  --split-layout L         its split: side-by-side or top-bottom\n"
           "  --link-player P          race over the LAN as player 1 (hosts a room) or 2\n"
           "                           (joins the open room with the lowest id); the race\n"
           "                           starts by itself\n"
           "  --link-port N            the room's UDP port (the search uses N - 1)\n"
           "  --replay-inputs FILE     replay an input recording from a cold boot, then hand\n"
           "                           over to live play (Nebrix, Skyrend)\n"
           "  --replay-until N         replay only the first N frames\n"
           "  --record-inputs FILE     record the replayed frames and the play after them\n"
           "  --preview-credits        Nebrix: replay its complete-game recording to the\n"
           "                           ending, then play on live from the credits\n"
           "  --auto-play SCENARIO[:SEED[:FRAMES]]\n"
           "                           an automatic player drives the game (one of the\n"
           "                           game's scenarios, e.g. Kartova's views or service);\n"
           "                           its verdict is printed and is the exit status (0\n"
           "                           passed, 1 failed)\n"
           "  --help, -h               show this text and the version\n"
           "\n"
           "Environment: CV_GAME (the game), CV_DATA (data folder), CV_ROMS (ROM folder),\n"
           "CV_HIDDEN (no dialogs, a hidden window: automated runs), CV_QUIT_AFTER=N (end\n"
           "after N passes), CV_WINDOW=WxH or W (the one-cabinet window's size; the\n"
           "multi-cabinet session opens 1280x480 side by side, 800x600 top and bottom),\n"
           "CV_3D=cpu or gpu (3D renderer; any other value: automatic), CV_SCRIPT\n"
           "(command script), CV_AUTO_PLAY (as --auto-play); see README.md.\n";
}
