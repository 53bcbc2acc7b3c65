/*
 * Turns a game key into a newly made host and keeps one such host for the whole program. The
 * shared host is made on first use from the key the environment gives, through the same key lookup
 * that other callers can use directly.
 */
#include "host/shell/program_host.h"

#include "host/brawlka_host/brawlka_host.h"
#include "host/game_host/game_host.h"
#include "host/kartova_host/racing_host.h"
#include "host/nebrix_host/nebrix_host.h"
#include "host/skyrend_host/skyrend_host.h"
#include "host/startup/environment.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Keys match exactly, case included, and the caller owns the result.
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
    return nullptr;
}

game_host& game_host_instance()
{
    // Destroyed by the exit handler the static's construction registers.
    static const std::unique_ptr<game_host> host = [] {
        const std::string key = env::game_choice(process_environment());
        std::unique_ptr<game_host> made = make_game_host(key);
        if (!made) {
            std::fprintf(stderr, "CV_GAME: this program has no game \"%s\" (kv: Kartova, nbx: Nebrix, skyrend: Skyrend, bk: Brawlka)\n",
                         key.c_str());
            // The function returns a reference, so it has no way to report a null host to its
            // caller.
            std::exit(2);
        }
        return made;
    }();
    return *host;
}
