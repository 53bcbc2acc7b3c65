/*
 * Chooses the game, builds its host and makes that host reachable from anywhere through
 * `game_host_instance`. The constructor turns the arguments and the environment into a key, the
 * key into a host, and then registers itself in a file-wide pointer that the destructor clears.
 * Code that asks for the host before or after that span ends the program.
 */
#include "host/program/shell/program_host.h"

#include "host/games/brawlka_host/brawlka_host.h"
#include "host/games/game_host/game_host.h"
#include "host/games/kartova_host/racing_host.h"
#include "host/games/nebrix_host/nebrix_host.h"
#include "host/games/skyrend_host/skyrend_host.h"
#include "host/program/startup/command_line.h"
#include "host/system/environment/environment.h"
#include "host/games/synthetic_host/synthetic_host.h"
#include "game/synthetic/layout.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

std::unique_ptr<game_host> make_game_host(std::string_view game_key)
{
    if (game_key == "kv")
        return game::kv::make_host();
    if (game_key == "bk")
        return game::bk::make_host();
    if (game_key == "nbx")
        return game::nbx::make_host();
    if (game_key == "skyrend")
        return game::skyrend::make_host();
    if (game_key == synth::game_key)
        return synth::make_host();
    return nullptr;
}

std::string program_game_key(const std::vector<std::string>& args, const environment& env)
{
    // A game named in the environment decides before the folder is looked at, even if that folder
    // holds the synthetic program.
    if (!env.text(env::var::game).empty())
        return env::game_choice(env);
    // The synthetic board program's folder names its game; any other
    // folder holds Kartova's regions.
    const std::string folder = folder_argument(args);
    if (!folder.empty() && synth::is_program_folder(folder))
        return std::string(synth::game_key);
    return env::game_choice(env);
}

namespace {

// Points at the live object without owning it.
program_host* live_program_host = nullptr;

}  // namespace

program_host::program_host(const std::vector<std::string>& args)
{
    const std::string key = program_game_key(args, process_environment());
    m_host = make_game_host(key);
    if (!m_host) {
        std::fprintf(stderr,
                     "CV_GAME: this program has no game \"%s\" (kv: Kartova, nbx: Nebrix, skyrend: Skyrend, bk: "
                     "Brawlka, cvsynth: the synthetic board program)\n",
                     key.c_str());
        std::exit(2);
    }
    // Set last, so a host asked for while it is still being made aborts instead of giving a null
    // reference.
    live_program_host = this;
}

program_host::~program_host()
{
    // Clears the pointer only if it is still this object's.
    if (live_program_host == this)
        live_program_host = nullptr;
}

game_host& game_host_instance()
{
    if (!live_program_host) {
        std::fprintf(stderr, "the program's game host is asked for outside its lifetime\n");
        std::abort();
    }
    return live_program_host->host();
}
