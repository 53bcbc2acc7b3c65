/*
 * Keeps the process-wide list of game records and answers lookups by name. register_game checks
 * and appends a record; the *_of and create_* functions find it through find_game_or_exit, which
 * ends the program on an unknown name, and then return one of its pointers or call one of its
 * factories. A factory the game left null gives an empty result.
 */
#include "core/game_api/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace game {

namespace {

// A function-local static is built on the first call, so games can register from static
// initialisers of other source files in whatever order those run.
std::vector<registration>& registry()
{
    static std::vector<registration> games;
    return games;
}

// The first record of that name, in registration order.
const registration* lookup(std::string_view name)
{
    for (const registration& r : registry())
        if (r.profile->name == name)
            return &r;
    return nullptr;
}

}  // namespace

void register_game(const registration& record)
{
    // The profile pointer is tested first because the last test reads through it.
    if (!record.profile || !record.inputs || !record.video || record.profile->name.empty()) {
        std::fprintf(stderr, "game registration without a profile\n");
        std::abort();
    }
    const std::string_view name = record.profile->name;
    if (find_game(name)) {
        std::fprintf(stderr, "game \"%.*s\" registered twice\n", int(name.size()), name.data());
        std::abort();
    }
    registry().push_back(record);
}

std::optional<std::string_view> find_game(std::string_view name)
{
    // Returns the view held by the profile, not the caller's, so the result does not depend on the
    // caller's string.
    if (const registration* r = lookup(name))
        return r->profile->name;
    return std::nullopt;
}

std::vector<std::string_view> game_names()
{
    std::vector<std::string_view> names;
    names.reserve(registry().size());
    for (const registration& r : registry())
        names.push_back(r.profile->name);
    // Registration order follows static initialisation, which is not fixed between source files;
    // sorting makes the list the same each time.
    std::sort(names.begin(), names.end());
    return names;
}

const registration& find_game_or_exit(std::string_view name)
{
    if (const registration* r = lookup(name))
        return *r;
    std::string list;
    for (std::string_view n : game_names()) {
        if (!list.empty())
            list += ", ";
        list += n;
    }
    if (list.empty())
        list = "none";
    // A string_view need not end in a zero byte, hence the explicit length.
    std::fprintf(stderr, "no game \"%.*s\" in this program (it has: %s)\n", int(name.size()), name.data(),
                 list.c_str());
    std::exit(2);
}

const profile* profile_of(std::string_view name) { return find_game_or_exit(name).profile; }

const cabinet_inputs* cabinet_inputs_of(std::string_view name) { return find_game_or_exit(name).inputs; }

video_profile* video_profile_of(std::string_view name) { return find_game_or_exit(name).video; }

gxu_hle_hooks create_gxu_hle_for(std::string_view name, corvin& board)
{
    const registration& r = find_game_or_exit(name);
    if (!r.create_gxu_hle)
        return {};
    return r.create_gxu_hle(board);
}

gameplay_callbacks create_gameplay_for(std::string_view name, corvin& board)
{
    const registration& r = find_game_or_exit(name);
    if (!r.create_gameplay)
        return {};
    return r.create_gameplay(board);
}

std::unique_ptr<auto_play> create_auto_play_for(std::string_view name, std::string_view scenario, unsigned seed,
                                                bool armed)
{
    const registration& r = find_game_or_exit(name);
    if (!r.create_auto_play)
        return nullptr;
    return r.create_auto_play(scenario, seed, armed);
}

bool make_input_script_for(std::string_view name, std::string_view script, std::istream& in,
                           std::vector<input_frame_bytes>& frames)
{
    const registration& r = find_game_or_exit(name);
    return r.make_input_script && r.make_input_script(script, in, frames);
}

}  // namespace game
