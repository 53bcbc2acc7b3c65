/*
 * Takes one run from its arguments to the frame loop, or to an earlier exit status. run_program
 * builds a startup object whose run() calls the steps in a fixed order; a step that can end the
 * program returns a status of 0 or more, and -1 lets the next one go on. The steps hand results on
 * through members: the command line settles the data folder, that leads to the region data, the
 * regions become the board, and the board, settings, saves, menu and renderer choice gather in
 * m_loop, which the loop receives. Windows, sound and native code are reached through
 * startup_services.
 */
#include "host/program/startup/startup.h"

#include "core/game_api/registry.h"
#include "core/workers/bg_saver.h"
#include "core/common/file_util.h"
#include "game/framework/auto_play_run.h"
#include "host/courses/backgrounds/background_loader.h"
#include "host/courses/backgrounds/board_sky_arts.h"
#include "host/courses/course_sets/course_sets.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/single_pages.h"
#include "host/games/native_code/own_code_map.h"
#include "host/user_data/saves/crash_cleanup.h"
#include "host/user_data/saves/host_save.h"
#include "host/user_data/saves/save_files.h"
#include "host/user_data/settings/settings_file.h"
#include "host/program/startup/boot.h"
#include "host/program/startup/folders.h"
#include "host/media/frame_textures/render_scale.h"
#include "host/program/startup/window_icon.h"
#include "host/single_cabinet/window/presentation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

loop_handover::loop_handover() = default;
// The body runs before the members are destroyed, so the board that stop_native holds by raw
// pointer still exists when native code is stopped. Both members are optional: stop_native is set
// only after a successful native start, trace only when its file was asked for.
loop_handover::~loop_handover()
{
    if (stop_native)
        stop_native();
    if (trace)
        std::fclose(trace);
}

// 1 is the PC style and 0 the arcade's. It is a static because its address goes into the host's
// context and the menu's state; prepare_save_folder_and_settings writes the real value before the
// host starts.
uint8_t& pc_play_style()
{
    static uint8_t style = 1;
    return style;
}

// Filled by rom_set_path with the arguments less --pack and its value.
std::vector<std::string>& kept_command_line()
{
    static std::vector<std::string> args;
    return args;
}

// Set by rom_set_path once a ROM set has loaded. A run that starts from unpacked region files
// doesn't pass there and leaves it as it was.
std::string& current_rom_folder()
{
    static std::string folder;
    return folder;
}

// The pointer is handed out without a copy, so it depends on the title being NUL-terminated and on
// the registry's text outliving the caller's use. A key without a profile gives the general name,
// never null.
const char* current_game_title(std::string_view game_key)
{
    const game::profile* profile = game::profile_of(game_key);
    // Registry texts are literals, so the view's data ends in a NUL.
    return profile ? profile->title.data() : "Corvin";
}

// rom_set_path also passes this text to pref_path, so its wording matters for more than what is
// shown on screen.
std::string application_title(std::string_view game_key) { return std::string(current_game_title(game_key)) + " Ostrel"; }

// The two escaped bytes are a middle dot in UTF-8. The space after them has to stay: a hex escape
// takes in every hex digit that follows it. Version "1.2" and build "77" give the title, "1.2",
// the dot and "77".
std::string menu_version_text(std::string_view game_key, const build_texts& version)
{
    return application_title(game_key) + " " + version.version + " \xC2\xB7 " + version.build;
}

// A hidden run gets the text on standard error and the answer false at once, so an unattended run
// doesn't wait for a click.
bool show_message_box(startup_services& sys, const environment& env, message_kind kind, const std::string& title,
                      const std::string& text)
{
    if (env::hidden(env)) {
        std::fprintf(stderr, "(hidden: no dialog) %s\n", text.c_str());
        return false;
    }
    return sys.message_box(kind, title, text);
}

// The system's last error is read first, before printing or a dialog could replace it. The result
// is always 1, so a step can return the call directly as the exit status.
int fatal_start_error(startup_services& sys, const environment& env, std::string_view game_key, const char* text)
{
    const std::string message = std::string(text) + ": " + sys.last_error();
    std::fprintf(stderr, "%s\n", message.c_str());
    show_message_box(sys, env, message_kind::error, current_game_title(game_key), message);
    return 1;
}

namespace {

// The start-up's working state, step by step.
class startup {
public:
    // Everything is kept by reference, and m_key is a view of the profile's name, so the caller's
    // objects must outlive this one. The host must have a profile: it is dereferenced here without
    // a check.
    startup(const std::vector<std::string>& args, game_host& host, startup_services& sys, const environment& env,
            const build_texts& version)
        : m_args(args), m_host(host), m_sys(sys), m_env(env), m_version(version),
          m_key(host.profile()->name), m_layout(host.controls())
    {
    }

    int run();

private:
    // Each returns the exit status when the program ends there, else -1.
    int read_command_line_step();
    int find_regions();
    int rom_set_path();
    void choose_course_set();
    int prepare_save_folder_and_settings();
    void build_board_and_read_saves();
    void start_host();
    void prepare_native_code();
    void prepare_backgrounds();
    void boot();
    int open_window_and_sound();
    // The renderer, the composer's admission and the GPU 3D's choice.
    int start_graphics();
    int read_test_switches();

    bool hidden() const { return env::hidden(m_env); }
    // Reads settings.ini into a throwaway object, for the decisions that fall before
    // m_loop.settings is filled. Each call reads the file again from the current m_data_folder, so
    // a change made between two calls is seen. No host is passed, unlike in the full read later.
    app_settings scratch_settings() const
    {
        app_settings s;
        read_settings_file(s, (m_data_folder + "/settings.ini").c_str(), m_layout, nullptr);
        return s;
    }

    const std::vector<std::string>& m_args;
    game_host& m_host;
    startup_services& m_sys;
    const environment& m_env;
    const build_texts& m_version;
    std::string_view m_key;
    const control_layout& m_layout;

    std::string m_raw_base;
    // Changes while the run starts: a default from run(), then a folder named bare on the command
    // line, then, on the ROM-set path, the result of choose_data_folder. Paths built from it too
    // early would point at the wrong place.
    std::string m_data_folder;
    std::string m_assets;
    command_line_result m_command;
    // Filled by find_regions and moved out once, into the two-cabinet session or into the board.
    // Anything needed from it, such as the variant, must be read before that.
    corvin::regions m_regions;
    bool m_courses_asked = false;  // the first start's questions were shown in this run
    std::string m_no_regions_in;   // a folder argument without maincpu.bin
    // Callbacks made in the steps hold references to this member, so the startup object must stay
    // where it is for the whole run.
    loop_handover m_loop;
};

int startup::run()
{
    // 1-2: the host and the game.
    if (hidden())
        m_sys.set_hint("SDL_MAC_BACKGROUND_APP", "1");
    m_loop.host = &m_host;
    m_loop.env = &m_env;
    m_loop.recordings_supported = m_key == "kv" || m_key == "nbx" || m_key == "skyrend";

    // 3: the default data folder.
    m_raw_base = m_sys.raw_base_path();
    m_assets = assets_folder(m_raw_base);
    // Only a first guess, relative to the working folder; a "data" folder beside the program
    // replaces it when its maincpu.bin opens. find_regions uses the guess if it holds region
    // files, otherwise rom_set_path chooses anew.
    m_data_folder = "build/" + std::string(m_key);
    if (!m_raw_base.empty() && file_opens(m_raw_base + "data" + "/maincpu.bin"))
        m_data_folder = m_raw_base + "data";

    // The order counts: find_regions needs the options and data folder that the first step
    // settles. A status of 0 ends the run too, as after the help text; only a negative one goes
    // on.
    for (auto step : {&startup::read_command_line_step, &startup::find_regions})
        if (int status = (this->*step)(); status >= 0)
            return status;

    // 9: a course set's backdrops.
    if (m_regions.variant.rfind("packs/", 0) == 0)
        m_loop.backdrops_folder = m_data_folder + "/" + m_regions.variant + "/backdrops";

    // 10: the two-cabinet modes run on their own. The recorder belongs to
    // the single cabinet: a session asked to record says that it does not.
    if (m_command.two_cabinet_mode && m_env.has(env::var::record))
        std::fprintf(stderr, "record: the multi-cabinet session records nothing; CV_RECORD records a single "
                             "cabinet, started with --arcade\n");
    // The regions are moved into the session, so this branch has to return: the steps below would
    // build a board from what is left of them.
    if (m_command.two_cabinet_mode)
        return m_sys.run_two_cabinets(std::move(m_regions), m_data_folder, m_assets, m_command.options, m_version);

    // Must come before the board is built, since it reads m_regions.variant for the save folder
    // and the next step moves m_regions away. Each later step leans on the one before: the host
    // needs the board, and the boot needs the host started and the CPU's hooks decided.
    if (int status = prepare_save_folder_and_settings(); status >= 0)
        return status;
    build_board_and_read_saves();
    start_host();
    prepare_native_code();
    prepare_backgrounds();
    boot();
    for (auto step : {&startup::open_window_and_sound, &startup::read_test_switches})
        if (int status = (this->*step)(); status >= 0)
            return status;

    // 60: the replay runs to its hand-off before the loop.
    if (m_loop.replaying) {
        // prepare_save_folder_and_settings leaves the user's picture settings alone for this
        // preview, so the arcade look is forced here, on the board only; the settings keep their
        // values.
        if (m_loop.options.preview_credits) {
            // The replay runs as the arcade drew it: 4:3, no smoothing.
            m_loop.board->set_aspect(4.0f / 3.0f);
            m_loop.board->set_smoothing(false);
        }
        // False means that the replay didn't reach its hand-off; the run then ends with 1 and the
        // loop is never entered.
        if (!m_sys.run_input_replay(m_loop))
            return 1;
    }
    // 61.
    return m_sys.run_loop(m_loop);
}

// Ends with 0 after the help text, with the parser's own status when it gives one, and with 2 for
// a bad variable, an unreadable script or an auto-play request that yields no player. Otherwise it
// returns -1 with the options, recording, script and player in m_loop.
int startup::read_command_line_step()
{
    // 4-6: the command line, its checks, the replay and the script.
    command_context context;
    context.game_key = m_key;
    context.offers_local_multiplayer = m_host.local_multiplayer() != nullptr;
    context.offers_lan_play = m_host.supports_lan();
    context.env = &m_env;
    // A callback, so the path is worked out only if the parser asks for it; m_assets is already
    // set by then.
    context.credits_recording = [this] { return credits_preview_recording(m_assets); };
    context.show_replay_error = [this](const std::string& text) {
        show_message_box(m_sys, m_env, message_kind::error, current_game_title(m_key), text);
    };
    m_command = read_command_line(m_args, context);
    // Printed before the status is looked at, so messages of a command line that is accepted are
    // seen as well.
    std::fputs(m_command.messages.c_str(), stderr);
    if (m_command.help) {
        std::printf("corvin %s\n\n%s", m_version.version.c_str(), usage_text());
        return 0;
    }
    if (m_command.status >= 0)
        return m_command.status;
    // The variables' values, before anything acts on them.
    {
        std::string messages;
        const bool values_ok = env::check_values(m_env, messages);
        std::fputs(messages.c_str(), stderr);
        if (!values_ok)
            return 2;
    }
    // The options are copied, since later steps read both m_command.options and m_loop.options;
    // the recording is moved, so from here on only m_loop holds it.
    m_loop.options = m_command.options;
    m_loop.replaying = replaying(m_loop.options);
    m_loop.recording = std::move(m_command.recording);
    if (m_command.options.bare_folder)
        m_data_folder = m_command.options.data_folder;
    if (std::optional<std::string> script = env::script_path(m_env))
        if (!read_script_file(m_loop.script, script->c_str(), m_key))
            return 2;
    if (m_command.options.auto_play_given) {
        // The checks have read the request already.
        std::string error;
        // A request that doesn't parse leaves auto_player null just as a runner that can't be made
        // does, so the one check below covers both.
        const std::optional<game::auto_play_request> request =
            game::parse_auto_play_request(m_command.options.auto_play, error);
        if (request)
            m_loop.auto_player = game::make_auto_play_runner(m_key, *request, error);
        if (!m_loop.auto_player) {
            // An empty reason: the scenario's recording could not be read,
            // and its loader has said why.
            if (!error.empty())
                std::fprintf(stderr, "--auto-play: %s\n", error.c_str());
            return 2;
        }
    }
    return -1;
}

// Two ways to the region data. Unpacked files load directly and skip rom_set_path altogether, and
// with it the log redirection, the banner and the choice of a course set. Otherwise the ROM-set
// path decides.
int startup::find_regions()
{
    // 7: unpacked region files in the data folder.
    const command_options& o = m_command.options;
    // Naming a ROM folder by option or variable turns off the automatic use of region files found
    // in the default folder. A bare folder argument is looked at regardless.
    const bool rom_folder_given = !o.roms.empty() || !env::rom_folder(m_env).empty();
    std::error_code ec;
    // The error_code form of exists doesn't throw: a folder that can't be examined counts as one
    // without the file.
    if ((o.bare_folder || !rom_folder_given) && fs::exists(m_data_folder + "/maincpu.bin", ec)) {
        m_regions = load_regions(m_data_folder, m_key);
        return -1;
    }
    // The folder the user named is told, or the search's end would name
    // only places the user never gave.
    if (o.bare_folder)
        m_no_regions_in = m_data_folder;
    return rom_set_path();
}

// Settles the final data folder, finds the ROM set and picks a course set over it. It returns -1
// with m_regions filled, or an exit status when the search ends without a set or the run was only
// meant to build a course set.
int startup::rom_set_path()
{
    // 8.1: the data folder, the log and the banner.
    const std::string title = application_title(m_key);
    const std::string pref = m_sys.pref_path(title);
    // The reason is fetched right after the failed call, as later system calls could replace it;
    // it is printed further down if the working folder has to serve.
    const std::string pref_error = pref.empty() ? m_sys.last_error() : std::string();
    const data_folder_choice choice = choose_data_folder(m_raw_base, pref, m_env);
    // Set before the ROM folder is chosen, because the roms_folder setting is read from this
    // folder's settings.ini.
    m_data_folder = choice.data_folder;
    // Without a terminal the messages go to a log, redirected before the banner so that the log
    // begins with it. The folder has to exist first. Its error is dropped here;
    // prepare_save_folder_and_settings makes the save folder at or below it and reports a failure.
    if (!m_sys.standard_error_is_terminal()) {
        std::string ignored;
        make_folders(m_data_folder, ignored);
        m_sys.redirect_standard_error(m_data_folder + "/log.txt");
    }
    const machine_facts facts = m_sys.machine();
    std::fprintf(stderr, "%s %s (%s) on %s, %d logical processors, %d MB of memory\n", title.c_str(),
                 m_version.version.c_str(), m_version.build.c_str(), facts.platform.c_str(),
                 facts.logical_processors, facts.memory_mb);
    const std::string program_folder = base_folder(m_raw_base);
    if (choice.portable)
        std::fprintf(stderr, "portable (%s): everything in %s\n", choice.portable, m_data_folder.c_str());
    else if (program_folder.find("/AppTranslocation/") != std::string::npos)
        std::fprintf(stderr,
                     "run from macOS's hidden copy of the app (App Translocation): a portable.txt beside it isn't "
                     "seen until the app is moved with the Finder\n");
    // Where everything is written, when it is not where the user looks.
    if (choice.working_folder) {
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        std::fprintf(stderr,
                     "data folder: the working folder %s, as no per-user folder could be had (%s): log.txt, "
                     "settings.ini and the saves go there (CV_DATA names another)\n",
                     ec ? "." : here.string().c_str(), pref_error.empty() ? "SDL gave none" : pref_error.c_str());
    }
    if (!m_no_regions_in.empty())
        std::fprintf(stderr,
                     "%s: no maincpu.bin there, so it is no folder of region files; looking for the game's ROM set "
                     "instead (a folder of ROM set zips is given with --roms DIR)\n",
                     m_no_regions_in.c_str());

    // 8.2: the ROM folder.
    const rom_folder_choice roms = choose_rom_folder(
        m_command.options.roms, [this] { return scratch_settings().roms_folder; }, m_data_folder, m_env);
    std::fputs(rom_folder_line(roms, m_data_folder).c_str(), stderr);

    // 8.3-8.5: the set, the ROM folder in use, the kept command line.
    const rom_search_end found =
        m_sys.find_game_romset(m_key, m_data_folder, second_rom_place_for_finder(choice), roms.folder, m_regions);
    if (found == rom_search_end::failed)
        return 1;
    // A search that ended without a set but didn't fail is a normal end for a visible run, 0. A
    // hidden run gives 1, so whoever started it can tell that no game ran.
    if (found != rom_search_end::loaded)
        return hidden() ? 1 : 0;
    // The same fallback rom_folder_line tells the user: "roms" inside the data folder when no
    // folder was given.
    current_rom_folder() = !roms.folder.empty() ? roms.folder : (fs::path(m_data_folder) / "roms").string();
    std::vector<std::string>& kept = kept_command_line();
    kept.clear();
    // Drops "--pack" and the argument after it: "--pack", "x", "--arcade" keeps only "--arcade". A
    // "--pack" at the very end is dropped alone, as the index then passes the size and the loop
    // stops.
    for (std::size_t i = 0; i < m_args.size(); ++i) {
        if (m_args[i] == "--pack") {
            ++i;
            continue;
        }
        kept.push_back(m_args[i]);
    }

    // 8.6: building a course set ends the run.
    const command_options& o = m_command.options;
    // Either option is enough to ask for a build, and it is reached only with the ROM set loaded.
    // The builder's success becomes 0, its failure 1.
    if (!o.build_pack_set.empty() || !o.build_pack_source.empty())
        return m_sys.build_course_pack(m_data_folder, o.build_pack_set, o.build_pack_source) ? 0 : 1;

    // 8.7: the first start's questions about courses.
    if (m_key == "kv" && m_sys.built_course_sets(m_data_folder).empty() && !scratch_settings().courses_asked) {
        m_sys.first_start_course_prompts(m_data_folder);
        // A hidden run doesn't count as having asked, so the questions still come at the next
        // visible start. The flag is carried in memory until prepare_save_folder_and_settings puts
        // it into the real settings.
        m_courses_asked = !hidden();
    }
    // Comes after the questions and reads the settings and the built sets afresh, so it works from
    // the state they left.
    choose_course_set();
    return -1;
}

// Walks a list of candidates and takes the first that loads. A set named by option or setting is
// the only candidate, so if it fails the ROM set's regions stay and no other built set is tried.
// With built sets "a" and "b" and "a" failing, the failure is told and "b" is used.
void startup::choose_course_set()
{
    // 8.8-8.9: --pack, else the course_pack setting, else every built set.
    std::vector<std::string> names;
    if (!m_command.options.pack.empty())
        names = {m_command.options.pack};
    else if (std::string setting = scratch_settings().course_pack; !setting.empty())
        names = {setting};
    else
        names = m_sys.built_course_sets(m_data_folder);
    for (const std::string& name : names) {
        if (name == "arcade")
            return;  // the arcade ROM set stays
        // Loaded into an object of its own, so a failed attempt leaves m_regions as the ROM set
        // filled it.
        corvin::regions fresh;
        std::string error;
        if (m_host.load_course_pack(m_data_folder, name, fresh, error)) {
            std::fprintf(stderr, "course pack: %s\n", name.c_str());
            m_regions = std::move(fresh);
            return;
        }
        std::fprintf(stderr, "course pack %s: %s\n", name.c_str(), error.empty() ? "not built" : error.c_str());
    }
}

// Layers the settings, each over the last: built-in defaults, the game's rate, the Steam Deck's
// defaults, settings.ini, the command line, a replay's fixed values and finally the environment's
// renderer. Moving a layer changes who wins.
int startup::prepare_save_folder_and_settings()
{
    loop_handover& l = m_loop;
    l.data_folder = m_data_folder;
    l.assets_folder = m_assets;

    // 11: the save folder.
    l.save_folder = m_regions.variant.empty() ? m_data_folder : m_data_folder + "/" + m_regions.variant;
    // A variant keeps its saves apart: data folder "d" and variant "packs/x" give "d/packs/x", no
    // variant gives "d" itself. Not being able to make the folder ends the run before any save is
    // touched.
    if (std::string error; !make_folders(l.save_folder, error)) {
        std::fprintf(stderr, "Cannot create game save folder %s: %s\n", l.save_folder.c_str(), error.c_str());
        return 1;
    }
    // The cleanup gets the data folder first, then the folders the course sets write to, and runs
    // before build_board_and_read_saves reads any save image.
    std::vector<std::string> written_folders = course_sets::packs_write_folders(m_data_folder);
    written_folders.insert(written_folders.begin(), m_data_folder);
    clear_crashed_saves(l.save_folder, written_folders);

    // 12: defaults, the game's frame rate, then settings.ini over them.
    app_settings& s = l.settings;
    // The conversion cuts the fraction off, so a rate of 57.5 would become 57. A game without a
    // video profile keeps the default.
    if (const game::video_profile* video = game::video_profile_of(m_key))
        s.fps = int(video->picture_rate);
    // Set before the file is read, so these are only defaults that a value in settings.ini can
    // replace.
    if (env::steam_deck_present(m_env)) {
        s.fullscreen = true;
        s.picture_shape = 2;
    }
    for (int player = 0; player < 2; ++player)
        default_player_bindings(s.players[player], player, m_layout);
    l.settings_path = m_data_folder + "/settings.ini";
    read_settings_file(s, l.settings_path.c_str(), m_layout, &m_host);
    // The first start's questions come once, whichever mode the run goes on in.
    if (m_courses_asked && !s.courses_asked) {
        // scratch_settings worked on a copy, so the answer is recorded here in the settings that
        // last, and settings_changed marks them as differing from the file.
        s.courses_asked = true;
        l.settings_changed = true;
    }

    // 13: the command line wins over the file.
    const command_options& o = l.options;
    // 0 means the option wasn't given. Others are held to 1 to 6, so 9 becomes 6.
    if (o.scale_option != 0)
        s.scale = std::clamp(o.scale_option, 1, 6);
    // Here a negative value means not given, because 0 is a valid shape.
    if (o.aspect_option >= 0)
        s.picture_shape = o.aspect_option;
    // 1 turns fullscreen on and 0 turns off what the file asked for; a negative value leaves the
    // file's choice.
    if (o.fullscreen_option >= 0)
        s.fullscreen = o.fullscreen_option == 1;
    if (o.arcade)
        s.arcade_mode = true;

    // 14: a replay starts cold, in the arcade's shape and pace.
    if (l.replaying && !o.preview_credits) {
        // Replaces what file and command line said, so that a recording runs under the same
        // conditions on each machine. The credits preview is left out and gets its picture from
        // run().
        s.arcade_mode = true;
        s.antialiasing = 1;
        s.scale = 1;
        s.picture_shape = 1;
        s.fps = 30;
        std::fprintf(stderr,
                     "input replay: cold boot, arcade 4:3 at 1x; saves isolated; manual handoff after %zu frames\n",
                     l.recording.frames.size());
    }

    // 15-16.
    pc_play_style() = l.replaying ? 0 : !s.arcade_mode;
    // Comes last, so the variable beats the file and the command line, in a replay too.
    if (std::optional<int> renderer = env::renderer_3d_choice(m_env))
        s.renderer_3d = *renderer;
    return -1;
}

// Uses up m_regions to make the board, sets its picture from the settings and puts in the save
// images. A replay never reads the user's saves: it gets at most the EEPROM stored in its
// recording.
void startup::build_board_and_read_saves()
{
    loop_handover& l = m_loop;
    const app_settings& s = l.settings;

    // 17-20: the board at the settings' scale and shape.
    l.board = std::make_unique<corvin>(std::move(m_regions));
    corvin& board = *l.board;
    board.create_sound_board();
    board.set_scale(frame_textures::drawn_at_factor(s.scale, s.antialiasing));
    // 30 pictures a second are the game's own; more are drawn between its
    // frames. The frame loop follows later changes of the setting.
    board.set_smoothing(s.fps != 30);
    board.set_aspect(shape_aspect(s.picture_shape));

    // 21-23: the saves, isolated from a replay.
    if (!l.replaying) {
        const corvin::save_images_loaded loaded = board.load_save_images(l.save_folder);
        std::fputs(
            untaken_save_files(board, l.save_folder, loaded.nvram, loaded.nvram_extra, loaded.eeprom).c_str(),
            stderr);
        // Without an EEPROM file the host supplies a default image. It is used only when it has
        // exactly the expected size; otherwise the board keeps the state it was made with.
        if (!loaded.eeprom) {
            const std::vector<uint8_t> eeprom = m_host.default_eeprom(board);
            if (eeprom.size() == corvin::eeprom_image_size)
                board.load_save_image_bytes(corvin::save_image::eeprom, eeprom);
        }
    } else if (l.recording.eeprom.size() == corvin::eeprom_image_size) {
        board.load_save_image_bytes(corvin::save_image::eeprom, l.recording.eeprom);
    }
    // 24.
    l.save_hash = save_state_hash(board);
}

// Fills the context, starts the host with it and then sets up saving. Pointers in the context are
// not owning: they lead to the board in m_loop and to the static play style.
void startup::start_host()
{
    loop_handover& l = m_loop;
    game_host_context& c = l.context;

    // 26: the host context; the menu's actions follow when the menu exists.
    c.settings_changed = [&l] { l.settings_changed = true; };
    c.board = l.board.get();
    c.data_folder = l.data_folder;
    c.assets_folder = l.assets_folder;
    c.play_style = &pc_play_style();
    c.input_replay = l.replaying;
    c.link_role = 0;
    c.live_monitor = false;

    // 27-29: the host starts and reads its own save, even in a replay.
    m_host.start(&c);
    // Made before host_saves and saves, since both are given a reference to it.
    l.saver = std::make_unique<bg_saver>();
    l.host_saves = std::make_unique<host_save>(m_host, l.save_folder, *l.saver);
    l.host_saves->load();
    l.saves = std::make_unique<save_keeper>(*l.board, l.save_folder, *l.saver, l.host_saves.get());
}

// Tries native code with two maps: the one given by option, or else the game's own, and the one
// the host names for the loaded ROMs. Failure isn't fatal; the game then runs on the interpreter
// after a warning.
void startup::prepare_native_code()
{
    // 30-31: native code, else the interpreter.
    loop_handover& l = m_loop;
    const game::profile* profile = m_host.profile();
    const bool map_given = !l.options.recompiler_map.empty();
    const std::string own_map = native_code::own_code_map(m_assets, profile->code_map, m_data_folder);
    const std::string code_map = map_given ? l.options.recompiler_map : own_map;
    const std::string pack = m_host.code_map_path(l.board->roms);
    const std::string pack_map = pack.empty() ? std::string() : m_assets + "/" + pack;
    l.interpreted = l.options.interp;
    // The interpreter was asked for, so there is no attempt and no warning.
    if (l.interpreted)
        return;
    std::string reason;
    if (m_sys.start_native_code(*l.board, m_key, code_map, map_given, pack_map, reason)) {
        l.interpreted = false;
        // Set only once native code runs, which is how the destructor of loop_handover knows
        // whether there is something to stop.
        l.stop_native = [sys = &m_sys, board = l.board.get()] { sys->stop_native_code(*board); };
        // A host that puts a saved state back restarts the native CPU at
        // the state's PC (the board's reset hook does it).
        corvin* board = l.board.get();
        // The hook is looked up when a state is restored, not copied now, so a hook that has been
        // replaced or cleared by then is handled.
        l.context.after_state_restore = [board] {
            if (board->reset_hook)
                board->reset_hook();
        };
        return;
    }
    l.interpreted = true;
    // Both hooks are cleared so that nothing a failed attempt may have installed is called while
    // interpreting.
    l.board->run_hook = nullptr;
    l.board->reset_hook = nullptr;
    const std::string text =
        "Couldn't recompile the game (" + reason + "): running it on the slower interpreter instead.";
    std::fprintf(stderr, "%s\n", text.c_str());
    show_message_box(m_sys, m_env, message_kind::warning, current_game_title(m_key), text);
}

void startup::prepare_backgrounds()
{
    // 32-33: stage backgrounds and a course set's backdrops.
    loop_handover& l = m_loop;
    board_sky_arts skies(*l.board);
    // Only games whose video profile lists sky backdrops get stage backgrounds; the flag in m_loop
    // records that.
    if (const game::video_profile* video = game::video_profile_of(m_key); video && !video->sky_backdrops.empty()) {
        l.backgrounds_supported = true;
        load_game_backgrounds(skies, l.assets_folder, std::string(m_key), l.data_folder);
    }
    // The folder is empty unless the variant begins with "packs/". A count of 0 prints nothing.
    if (const int count = list_backdrop_pictures(skies, l.backdrops_folder); count > 0)
        std::fprintf(stderr, "course pack: %d backdrop pictures\n", count);
}

void startup::boot()
{
    // 34-36: the host hears the shape and the play style, then the boot.
    loop_handover& l = m_loop;
    const int shape = l.settings.picture_shape;
    m_host.picture_shape_changed(shape == 0 ? 0.0f : shape_aspect(shape));
    m_host.before_boot();
    m_host.set_play_style();
    boot_game(*l.board, m_host, pc_play_style() != 0);
    // after_boot can ask for one more boot by returning true; its answer isn't asked for again
    // after that. In a replay the test stops at the first condition, so after_boot isn't even
    // called and the board boots once.
    if (!l.replaying && m_host.after_boot())
        boot_game(*l.board, m_host, pc_play_style() != 0);
}

// A failure of video, window, fullscreen or renderer ends the run through fatal_start_error.
// Gamepads, sound and the menu's files are optional: their failure is printed and the start goes
// on.
int startup::open_window_and_sound()
{
    loop_handover& l = m_loop;
    const char* title = current_game_title(m_key);

    // 37-40: SDL's parts. Power throttling is a Windows matter.
    m_sys.set_hint("SDL_FORCE_RAISEWINDOW", "1");
    if (!m_sys.start_video())
        return fatal_start_error(m_sys, m_env, m_key, "Couldn't start the video");
    if (std::string error; !m_sys.start_gamepads(error))
        std::fprintf(stderr, "no gamepads: %s\n", error.c_str());
    if (std::string error; !m_sys.start_audio(error))
        std::fprintf(stderr, "no sound: %s\n", error.c_str());

    // 41-44: the window.
    // CV_WINDOW's "<w>x<h>" is used exactly; its width alone is fitted to
    // the display as the default size is.
    int width = 0, height = 0;
    // Three cases: a width and height are used as they are; a width alone goes to
    // start_window_size with the display's usable size; nothing asked passes width 0. An unknown
    // display size is passed as no value.
    const std::optional<env::window_request> asked = env::window_size(m_env);
    if (asked && asked->height > 0) {
        width = asked->width;
        height = asked->height;
    } else {
        const std::optional<std::pair<int, int>> usable = m_sys.usable_display_size();
        const window::window_size fitted = window::start_window_size(
            asked ? asked->width : 0,
            usable ? std::optional(window::window_size{usable->first, usable->second}) : std::nullopt);
        width = fitted.width;
        height = fitted.height;
    }
    if (!m_sys.open_window(title, width, height, hidden()))
        return fatal_start_error(m_sys, m_env, m_key, "Couldn't open the window");
    if (l.settings.fullscreen && !m_sys.enter_fullscreen())
        return fatal_start_error(m_sys, m_env, m_key, "Couldn't enter fullscreen");
    set_window_icon(m_sys, base_folder(m_raw_base), m_assets, m_key, m_data_folder);
    m_sys.hide_cursor();
    if (!hidden())
        m_sys.raise_window();

    // 45-47: the renderer, the composer and the 3D renderer.
    if (int status = start_graphics(); status >= 0)
        return status;

    // 48-49: sound and pads.
    const float gain = hidden() ? 0.0f : float(l.settings.volume) / 100.0f;
    if (std::string error; m_sys.open_audio(gain, error))
        l.board->set_sound_levels(float(l.settings.music_volume) / 100.0f, float(l.settings.effects_volume) / 100.0f);
    else
        std::fprintf(stderr, "no audio: %s\n", error.c_str());
    m_sys.assign_pads(l);

    // 50-53: statistics, the menu and its actions.
    l.frame_timings = l.settings.frame_timings || env::perf(m_env);
    l.test_load = env::test_load_figures(m_env);
    l.menu = std::make_unique<menu_ui>();
    // The menu object exists even if its view fails to load, so the calls and pointers below stay
    // valid.
    l.menu_loaded = m_sys.start_menu_view(l);
    if (!l.menu_loaded)
        std::fprintf(stderr, "menu: couldn't load assets/ui (the game runs without it)\n");
    l.version_text = menu_version_text(m_key, m_version);
    l.menu->set_version_text(l.version_text);

    // This object is gone when the function returns, but what its pointers lead to isn't: they go
    // to m_loop, the host and the static play style.
    single_menu_state menu_state;
    menu_state.menu = l.menu.get();
    menu_state.settings = &l.settings;
    menu_state.host = &m_host;
    menu_state.settings_changed = &l.settings_changed;
    menu_state.paused = &l.paused;
    menu_state.pc_play_style = &pc_play_style();
    menu_state.test_menu_request = &l.test_menu_request;
    bind_host_menu(l.context, menu_state);
    return -1;
}

// Starts the renderer, builds the 3D renderer's choice from settings and environment, then admits
// the composer and starts the choice. Only a renderer that doesn't start ends the run; without the
// composer pictures are drawn on the CPU.
int startup::start_graphics()
{
    loop_handover& l = m_loop;
    std::string renderer;
    if (!m_sys.start_renderer(renderer))
        return fatal_start_error(m_sys, m_env, m_key, "Couldn't start the graphics");
    if (renderer.empty())
        renderer = "?";

    // The choice's environment, kept for the run.
    l.choice_env_texts.reserve(5);
    // Returns null for an unset variable but an empty text for one set to nothing. The pointers
    // lead into choice_env_texts, so that vector must not grow past its reserve: moving a short
    // string moves its characters and would leave earlier pointers dangling. Five lookups fit the
    // five places reserved; a sixth needs a larger reserve.
    auto text = [&l, this](const char* name) -> const char* {
        const std::optional<std::string> value = m_env.get(name);
        if (!value)
            return nullptr;
        l.choice_env_texts.push_back(*value);
        return l.choice_env_texts.back().c_str();
    };
    renderer_choice::choice_env choice_env;
    choice_env.sdl_gpu_driver = text(env::var::gpu_driver);
    choice_env.sdl_render_driver = text(env::var::render_driver);
    choice_env.cv_g3_no_verify = text(env::var::g3_no_verify);
    choice_env.cv_gpu3d_check = text(env::var::gpu3d_check);
    choice_env.gpu3d_repeat = text(env::var::gpu3d_repeat);
    choice_env.input_replay = l.replaying;

    renderer_choice::gpu3d_choice::hooks hooks;
    hooks.settings_changed = [&l] { l.settings_changed = true; };
    hooks.write_settings = [&l, this] {
        return save_settings_now(l.replaying, l.settings, l.settings_path, m_host);
    };
    // The steady clock doesn't jump when the system time is set, so differences between two
    // readings hold.
    hooks.now_ms = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    renderer_choice::board_choice made = renderer_choice::make_board_choice(
        *l.board, l.settings, m_sys.make_gpu3d_factory(), choice_env,
        renderer_choice::gpu_start_marker_path(l.data_folder), std::move(hooks));
    l.gpu3d_factory = std::move(made.factory);
    l.choice_board = std::move(made.board);
    l.choice = std::move(made.choice);

    // The composer's admission (after a crashed GPU start, the crash is
    // what the notice tells).
    l.choice->notice_last_crash();
    // Being set is what counts, whatever the value: "0" asks for the CPU as well.
    const bool cpu_2d = m_env.get(env::var::cpu_2d).has_value();
    std::string reason;
    l.composer_on = m_sys.start_composer(cpu_2d, reason);
    if (l.composer_on) {
        std::fprintf(stderr, "pictures put together on the GPU (renderer: %s)\n", renderer.c_str());
    } else {
        // The notice is kept for users whose settings ask for another 3D renderer than 0 and who
        // didn't request CPU drawing; the others only get the line on standard error.
        if (l.settings.renderer_3d != 0 && !cpu_2d)
            l.choice->show_gpu_notice("the GPU couldn't put the pictures together",
                                      "Updating the graphics driver may help; the next start tries the GPU again.");
        std::fprintf(stderr, "pictures drawn on the CPU (renderer: %s; %s)\n", renderer.c_str(), reason.c_str());
    }

    // The GPU 3D: its start, the start check and the choice.
    l.choice->start();
    return -1;
}

// Reads the switches of scripted and measured runs from the environment. A camera path or
// recording that can't be honoured ends the run with 1, so such a run doesn't pass without what it
// was started for.
int startup::read_test_switches()
{
    loop_handover& l = m_loop;

    // 54.
    l.quit_after = env::quit_after_passes(m_env);
    l.save_at_timed_end = env::save_at_timed_end(m_env);

    // 55: the free-camera path.
    if (std::optional<std::string> path = env::freecam_path_file(m_env)) {
        if (!l.recordings_supported) {
            std::fprintf(stderr, "free-camera paths are supported only in Kartova, Nebrix, and Skyrend\n");
            return 1;
        }
        // Read into a local object and moved on only when the whole file was accepted.
        camera_script script;
        if (!script.read_file(*path)) {
            std::fprintf(stderr, "free-camera path: %s\n", script.error.c_str());
            return 1;
        }
        l.camera = std::move(script);
    }

    // 56: the recording switches.
    std::string record_messages;
    const bool record_ok = env::record_switches(m_env, l.record, record_messages);
    // Asked before record_ok, so an unsupported game is told that it is unsupported, not that its
    // switches are wrong.
    if (l.record.requested && !l.recordings_supported) {
        std::fprintf(stderr, "recording is supported only in Kartova, Nebrix, and Skyrend\n");
        return 1;
    }
    if (!record_ok) {
        std::fputs(record_messages.c_str(), stderr);
        return 1;
    }

    // 57-58: scripted menu keys and the frame-timings file.
    l.menu_keys = env::menu_keys_list(m_env);
    if (std::optional<std::string> trace = env::trace_file(m_env)) {
        // If the file can't be opened, trace stays null and the run goes on without it. The header
        // fixes the column order, so it has to change together with whatever writes the rows.
        l.trace = std::fopen(trace->c_str(), "w");
        if (l.trace)
            std::fputs("# pass t_ms due frame emu draw compose upload present kind now hold tiles_full tiles_ms "
                       "layers layers_ms sky_build sky_build_ms sky_scale sky_scale_ms padded tex_made up_kpx "
                       "stopped hp1 hp2 replay live r1 r2 quads mode alpha list0 list1 px py pz edge_ms "
                       "queued_ms\n",
                       l.trace);
    }
    return -1;
}

}  // namespace

// The startup object lives on this stack frame, so m_loop is destroyed, stopping native code and
// closing the trace, before the caller gets the exit status.
int run_program(const std::vector<std::string>& args, game_host& host, startup_services& sys,
                const environment& env, const build_texts& version)
{
    startup s(args, host, sys, env, version);
    return s.run();
}
