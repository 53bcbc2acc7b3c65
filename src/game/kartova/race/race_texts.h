#pragma once

// The racing game's short texts: race times, gaps and lap times in the
// game's clock (64 frames a second), the battle line's text, and the
// three-letter short names of the drivers. Negative frame counts read as 0
// unless said otherwise.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class corvin;

namespace game::kv {

inline constexpr int frames_per_second = 64;

// "%d'%02d.%d": minutes, seconds, tenths (truncated).
std::string format_race_time(int32_t frames);
// "+%d.%d" up to about ten seconds, then "+%d'%02d"; rounded to tenths.
std::string format_gap(int32_t frames);
// "%d'%02d.%02d": minutes, seconds, hundredths (truncated).
std::string format_lap_time(int32_t frames);
// "%c%d.%02d" of a signed difference, rounded; seconds stop at 99.
std::string format_lap_delta(int32_t frames);
// "BATTLE FOR %d%s %c%d.%03d": the place counted from 1 with its suffix, the
// trend character and the gap in seconds to the millisecond (at most 9.999).
std::string format_battle(int32_t place, char trend, float gap);

// The text padded with blanks or cut to exactly `width` characters.
std::string fit_text(std::string text, std::size_t width);

// The first three of the text's full stops, digits and letters (upper-cased).
std::string initials_of(std::string_view text);
// The three-character names of the game's ranking tables in its RAM, each
// once, in table order.
std::vector<std::string> ranking_initials(corvin& board);
// The host's names (three-character initials only, repeats kept), then the
// ranking names not yet listed, then, when asked, the fallback names not yet
// listed.
std::vector<std::string> driver_initials(corvin& board, const std::vector<std::string>& names, bool with_fallbacks);
// A rival's short name: entry driver - 1 of the initials, else "#" and the
// driver's number counted from 1 in two digits.
std::string rival_short_name(const std::vector<std::string>& initials, int driver);

}  // namespace game::kv
