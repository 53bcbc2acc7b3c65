// The named catalogue (the first seed of every distinct name of a balanced
// fighter among seeds 1..32768), fighters drawn from it, and players asking
// for a fighter by name.

#include "game/brawlka/builder/builder.h"
#include "game/brawlka/builder/builder_memory.h"

#include <cctype>
#include <cstdio>

namespace game::bk {

using namespace detail;

namespace {

// named_catalogue makes a trial fighter in RENKO's first record for each seed and keeps the seed
// under the resulting name, then puts back the image and the saved state. The map is built once
// and kept. named_fighter replays a seed drawn from it through make_look, while enter_player_name
// looks a typed name up and stores the seed as the player's choice. Both rely on make_look giving
// the same result for the same seed.
constexpr uint32_t catalogue_seeds = 0x8000;
constexpr float balanced_share = 0.6f;

}  // namespace

const std::map<std::string, uint32_t>& named_catalogue(gameplay_state& state)
{
    // Must run before the trials, since the copies have to hold the records as they were.
    const cast_table_set& cast = cast_tables(state);
    if (!state.named_catalogue.empty() || !cast.copies.count(renko_first) || cast.head_records.empty())
        return state.named_catalogue;

    const std::vector<uint8_t> image_before = image(state);
    const auto made_names = state.made_names;
    const auto look_fraction = state.look_fraction;
    const auto outfit_fraction = state.outfit_fraction;
    const auto outfit_theme = state.outfit_theme;
    const auto fighter_entry = state.fighter_entry_override;
    const auto source_moves = state.source_moves_override;
    const auto fighter_index = state.fighter_index_override;
    const auto special = state.special_override;
    const uint32_t seed = state.seed;
    const uint8_t mix_moves = state.mix_moves;
    // Mixed runs add to a donor's weight in the name, so the trials all use mixing whatever the
    // current setting is.
    state.mix_moves = 1;

    for (uint32_t h = 1; h <= catalogue_seeds; ++h) {
        state.seed = h;
        make_look(state, renko_first);
        // Both values were left by the make_look just above. With a drawn head the look weights
        // add up to 15, so a top share of 9 gives 0.6 and passes, while 10 gives 0.67 and is
        // skipped.
        if (!state.switches.any_look && (state.head_is_torso || state.look_share > balanced_share))
            continue;
        const auto it = state.made_names.find(renko_first);
        // try_emplace leaves an existing name alone, so the lowest seed keeps it.
        state.named_catalogue.try_emplace(it == state.made_names.end() ? std::string() : it->second, h);
    }

    // The image goes back as it was; the journal of the builder's writes
    // still holds what each byte was before the builder first changed it.
    game::write_program_bytes(state.board, 0, image_before);
    state.made_names = made_names;
    state.look_fraction = look_fraction;
    state.outfit_fraction = outfit_fraction;
    state.outfit_theme = outfit_theme;
    state.fighter_entry_override = fighter_entry;
    state.source_moves_override = source_moves;
    state.fighter_index_override = fighter_index;
    state.special_override = special;
    state.seed = seed;
    state.mix_moves = mix_moves;
    return state.named_catalogue;
}

// Falls back to an unfiltered make_look when the catalogue is empty, and leaves records without a
// stored copy untouched.
void named_fighter(gameplay_state& state, uint32_t record)
{
    if (!cast_tables(state).copies.count(record))
        return;
    const std::map<std::string, uint32_t>& catalogue = named_catalogue(state);
    if (catalogue.empty()) {
        make_look(state, record);
        return;
    }
    auto entry = catalogue.begin();
    std::advance(entry, fighter_seed(state, uint32_t(catalogue.size())));
    // Taken after the draw, so the stream goes on from there instead of repeating the same pick.
    const uint32_t saved = state.seed;
    state.seed = entry->second;
    make_look(state, record);
    // Put back before the outfit is given, so that step works from the running seed and not the
    // catalogue's.
    state.seed = saved;
    give_outfit(state, record);
    if (state.switches.rand_log) {
        const auto made = state.made_names.find(record);
        const std::string made_name = made == state.made_names.end() ? std::string() : made->second;
        // The names can differ, for instance when mixing is off now but was on for the catalogue.
        if (made_name != entry->first)
            std::fprintf(stderr, "NAMED %06x seed %u: %s, made %s\n", record, entry->second, entry->first.c_str(),
                         made_name.c_str());
    }
}

// Spaces are dropped and letters raised before matching, so " ren ko" is read as "RENKO". A
// refused text returns false and leaves the player's earlier mode and choice as they were.
bool enter_player_name(gameplay_state& state, int player, std::string_view text)
{
    if (player < 0 || player > 1)
        return false;
    std::string name;
    for (char c : text)
        if (c != ' ')
            name += char(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t p = std::size_t(player);
    auto choose = [&](uint32_t mode, uint32_t choice) {
        state.player_mode[p] = mode;
        state.player_choice[p] = choice;
        return true;
    };
    if (name.empty())
        return choose(0, 0);
    if (name == "*")
        return choose(1, 0);
    if (name[0] == '#') {
        // The decimal number after it; what follows the digits is not read.
        uint64_t n = 0;
        std::size_t i = 1;
        // The limit on n stops long input from overflowing: "#12345" ends at 1234 and is refused,
        // while "#3x" gives 3.
        for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && n < 1000; ++i)
            n = n * 10 + uint64_t(name[i] - '0');
        if (i == 1 || n < 1 || n > 7)
            return false;
        return choose(3, uint32_t(n));
    }
    // The first name typed may trigger the whole catalogue run, which makes 32768 trial fighters.
    const std::map<std::string, uint32_t>& catalogue = named_catalogue(state);
    const auto it = catalogue.find(name);
    if (it == catalogue.end())
        return false;
    return choose(2, it->second);
}

// Returns a copy, which stays valid after the state is gone; a board without state gives an empty
// map.
std::map<std::string, uint32_t> tool_named_catalogue(corvin& board)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s ? named_catalogue(*s) : std::map<std::string, uint32_t>{};
}

bool tool_enter_player_name(corvin& board, int player, std::string_view text)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s && enter_player_name(*s, player, text);
}

}  // namespace game::bk
