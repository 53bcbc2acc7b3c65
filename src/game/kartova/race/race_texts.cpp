/*
 * Turns frame counts into short clock texts and collects the drivers' three-letter names. The time
 * functions scale frames to tenths or hundredths in 64-bit integers before dividing by 64, so
 * large counts do not overflow. The names come from the host's list, the ranking tables in RAM and
 * a fixed list, in that order; that order decides which rival gets which name.
 */
#include "game/kartova/race/race_texts.h"

#include "core/board/corvin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

// Text beyond 63 characters is cut. The patterns use %d, so callers cast their 64-bit values to
// int first.
template <class... Args>
std::string format(const char* pattern, Args... args)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

int64_t not_negative(int32_t frames) { return frames < 0 ? 0 : frames; }

// The game's ranking tables: 24 entries of 24 bytes each, a three-byte name
// first, table n at this offset of the RAM at 0x400000 plus 576 n.
constexpr std::size_t ranking_first_table = 57364;
// Equals 24 entries of 24 bytes, so the tables follow each other without a gap.
constexpr std::size_t ranking_table_size = 576;
constexpr std::size_t ranking_entries = 24;
constexpr std::size_t ranking_entry_size = 24;
// A table counts while the RAM reaches this far past its start offset base.
constexpr std::size_t ranking_table_reach = 57920;

// One distinct name for each of 39 rivals, enough for a field of 40 with the player.
constexpr std::array<const char*, 39> fallback_names{
    "ACE", "BOB", "CAT", "DAX", "EVE", "FOX", "GUY", "HAN", "IVO", "JAN", "KIM", "LEX", "MIA",
    "NIL", "OTO", "PIA", "QUI", "RIO", "SAL", "TOM", "UGO", "VAL", "WIL", "XIA", "YAN", "ZED",
    "ARI", "BEN", "CRU", "DON", "ELI", "FAB", "GIO", "HUE", "ISA", "JOY", "KAZ", "LOU", "MAX",
};

bool ranking_name_byte(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ' ';
}

void add_once(std::vector<std::string>& list, const std::string& name)
{
    if (std::find(list.begin(), list.end(), name) == list.end())
        list.push_back(name);
}

}  // namespace

std::string format_race_time(int32_t frames)
{
    // 38400 is one minute in these units, 60 * 64 * 10. 5000 frames give 1'18.1; the minutes show
    // one digit and start again at 0 after ten.
    const int64_t t = not_negative(frames) * 10;
    return format("%d'%02d.%d", int(t / 38400 % 10), int(t / 64 / 10 % 60), int(t / 64 % 10));
}

std::string format_gap(int32_t frames)
{
    if (frames <= 0)
        return format("+%d.%d", 0, 0);
    const int64_t t = int64_t(frames) * 10;
    const int64_t r = (t + 32) / 64;  // rounded tenths
    // The limit is where rounding would reach 100.0 seconds: 6396 frames give +99.9 and 6397 give
    // +1'40.
    if (t <= 63967)
        return format("+%d.%d", int(r / 10), int(r % 10));
    return format("+%d'%02d", int((t + 32) / 38400 % 10), int(r / 10 % 60));
}

std::string format_lap_time(int32_t frames)
{
    // The same scheme in hundredths: 5000 frames give 1'18.12.
    const int64_t t = not_negative(frames) * 100;
    return format("%d'%02d.%02d", int(t / 384000 % 10), int(t / 64 / 100 % 60), int(t / 64 % 100));
}

std::string format_lap_delta(int32_t frames)
{
    const char sign = frames < 0 ? '-' : '+';
    // Widened before the absolute value, so even the lowest 32-bit number has one. For -100 frames
    // r is 10032 / 64 = 156, shown as -1.56.
    const int64_t t = std::llabs(int64_t(frames)) * 100;
    const int64_t r = (t + 32) / 64;  // rounded hundredths
    const int64_t seconds = t >= 639968 ? 99 : r / 100;
    return format("%c%d.%02d", sign, int(seconds), int(r % 100));
}

std::string format_battle(int32_t place, char trend, float gap)
{
    const int32_t n = place + 1;
    const char* suffix = "TH";
    const int32_t tens = n % 100;
    // 11, 12 and 13 keep TH, while 21, 22 and 23 take ST, ND and RD.
    if (tens < 11 || tens > 13) {
        switch (n % 10) {
        case 1: suffix = "ST"; break;
        case 2: suffix = "ND"; break;
        case 3: suffix = "RD"; break;
        default: break;
        }
    }
    // The gap's own sign is dropped; only the trend character shows a direction.
    const long ms = std::min(std::lround(std::fabs(gap) * 1000.0f), 9999L);
    return format("BATTLE FOR %d%s %c%d.%03d", n, suffix, trend, int(ms / 1000), int(ms % 1000));
}

std::string fit_text(std::string text, std::size_t width)
{
    text.resize(width, ' ');
    return text;
}

std::string initials_of(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        if (c >= 'a' && c <= 'z')
            c = uint8_t(c - 'a' + 'A');
        // Skipped characters do not end the search: "Al 9" gives AL9. The result can be shorter
        // than three, which callers must check.
        if (c < 0x2E || c > 0x5A || c == 0x2F || (c >= 0x3A && c <= 0x40))
            continue;
        out.push_back(char(c));
        if (out.size() == 3)
            break;
    }
    return out;
}

std::vector<std::string> ranking_initials(corvin& board)
{
    std::vector<std::string> names;
    const std::vector<uint8_t>& ram = board.ram_a;
    // For table 0 the last name ends at byte 57364 + 23 * 24 + 3 = 57919, within the 57920
    // required, so the reads stay inside the RAM. A smaller RAM yields no names.
    for (std::size_t n = 0; ram.size() >= ranking_table_reach + ranking_table_size * n; ++n) {
        for (std::size_t e = 0; e < ranking_entries; ++e) {
            const uint8_t* name = ram.data() + ranking_first_table + ranking_table_size * n + ranking_entry_size * e;
            if (!ranking_name_byte(name[0]) || !ranking_name_byte(name[1]) || !ranking_name_byte(name[2]))
                continue;
            const std::string initials = initials_of(std::string_view(reinterpret_cast<const char*>(name), 3));
            // A blank passes the byte check but is dropped by initials_of, so names containing one
            // fall out here.
            if (initials.size() == 3)
                add_once(names, initials);
        }
    }
    return names;
}

std::vector<std::string> driver_initials(corvin& board, const std::vector<std::string>& names, bool with_fallbacks)
{
    std::vector<std::string> list;
    for (const std::string& name : names) {
        std::string initials = initials_of(name);
        // A host name without three usable characters takes no place in the list, so the names
        // after it move up to earlier drivers.
        if (initials.size() == 3)
            list.push_back(std::move(initials));
    }
    for (const std::string& name : ranking_initials(board))
        add_once(list, name);
    if (with_fallbacks) {
        for (const char* name : fallback_names)
            add_once(list, name);
    }
    return list;
}

std::string rival_short_name(const std::vector<std::string>& initials, int driver)
{
    if (driver >= 1 && std::size_t(driver - 1) < initials.size())
        return initials[std::size_t(driver - 1)];
    // The player counts as number 1, so driver 4 becomes #05, again three characters wide.
    const std::string number = std::to_string(driver + 1);
    return "#" + std::string(number.size() < 2 ? 2 - number.size() : 0, '0') + number;
}

}  // namespace game::kv
