// Names of made fighters, blended from their donors' names: syllables by
// default, letter slices with the short-names switch.

#include "game/brawlka/builder/builder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace game::bk {

namespace {

// fighter_names ranks the donors by weight and glues pieces of the first three names together,
// using join_names at the seams. By default the pieces are syllables from this table, fetched by
// syllables_of; the short form cuts by letter counts instead. The code keeps no state, so equal
// weights give equal names.
struct syllable_row {
    std::string_view name;
    std::array<std::string_view, 3> syllables;
};
// Rows with fewer than three syllables leave the rest empty, and syllables_of skips those.
constexpr std::array<syllable_row, 12> syllable_table{{
    {"RENKO", {"RE", "N", "KO"}},
    {"DORAN", {"DO", "RAN"}},
    {"TOVA", {"TOVA"}},
    {"BRANN", {"BRANN"}},
    {"HOSK", {"HOSK"}},
    {"MILVA", {"MIL", "VA"}},
    {"OSTOR", {"OS", "TOR"}},
    {"NYMRO", {"NYM", "RO"}},
    {"QUESSA", {"QUES", "SA"}},
    {"ULVEN", {"UL", "VEN"}},
    {"OSTO", {"OSTO"}},
    {"ZHARIM", {"ZHA", "RI", "M"}},
}};

// Letters [from, from + count) of s, clipped to its length.
std::string slice(const std::string& s, std::size_t from, std::size_t count)
{
    // substr throws when the start lies past the end, so that case gives an empty string here.
    if (from >= s.size())
        return {};
    return s.substr(from, count);
}

}  // namespace

std::vector<std::string> syllables_of(const std::string& name)
{
    for (const syllable_row& row : syllable_table)
        if (row.name == name) {
            std::vector<std::string> out;
            for (std::string_view s : row.syllables)
                if (!s.empty())
                    out.emplace_back(s);
            return out;
        }
    // A name without a row counts as a single syllable, so the result is never empty and callers
    // may take its first or last element.
    return {name};
}

// Drops a letter doubled at the seam: "BRANN" and "NYM" give "BRANNYM".
std::string join_names(const std::string& a, const std::string& b)
{
    if (!a.empty() && !b.empty() && b.front() == a.back())
        return a + b.substr(1);
    return a + b;
}

std::string fighter_names(const std::map<std::string, int>& made_of, bool short_names)
{
    std::vector<std::pair<std::string, int>> order(made_of.begin(), made_of.end());
    // The map lists names alphabetically and the sort is stable, so donors of equal weight stay in
    // alphabetical order.
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    if (order.empty())
        return "???";
    const std::string& f = order[0].first;
    if (order.size() == 1)
        return f;
    const std::string& g = order[1].first;
    if (short_names) {
        if (order.size() == 2) {
            // RENKO and HOSK have nine letters together, so "RENK" and "SK" make "RENKSK".
            if (f.size() + g.size() > 6)
                return join_names(slice(f, 0, std::min(f.size(), (f.size() + 1) / 2 + 1)), slice(g, g.size() / 2, g.size()));
            return f + g;
        }
        const std::string& h = order[2].first;
        // RENKO, MILVA and DORAN give "REN", "IL" and "AN", hence "RENILAN".
        const std::string p = slice(f, 0, f.size() <= 4 ? 2 : 3);
        const std::string m = slice(g, g.size() < 2 ? 0 : g.size() / 2 - 1, 2);
        const std::string s = h.size() < 3 ? h : h.substr(h.size() - 2);
        return join_names(join_names(p, m), s);
    }
    const std::vector<std::string> v = syllables_of(f), w = syllables_of(g);
    // A three-syllable name gives its first two, so RENKO contributes "REN" and not just "RE".
    const std::string x = v.size() <= 2 ? v[0] : v[0] + v[1];
    if (order.size() == 2) {
        std::string t;
        // A single syllable is used whole; otherwise the first is left out, so RENKO with DORAN
        // gives "RENRAN".
        if (w.size() == 1)
            t = w[0];
        else
            for (std::size_t i = 1; i < w.size(); ++i)
                t += w[i];
        return join_names(x, t);
    }
    std::string u = w[0];
    for (const std::string& syl : w)
        if (syl.size() > 1) {
            u = syl;
            break;
        }
    const std::string z = syllables_of(order[2].first).back();
    const std::string s = join_names(join_names(x, u), z);
    // Blends over ten letters lose the middle piece: BRANN, TOVA and HOSK would make thirteen, so
    // the name becomes "BRANNHOSK".
    return s.size() < 11 ? s : join_names(x, z);
}

}  // namespace game::bk
