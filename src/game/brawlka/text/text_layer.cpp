/*
 * Redraws parts of the game's text layer straight in the board's tile, character and palette RAM:
 * a picture over the logo, select panels, name plates and ranking names. load_picture only
 * prepares the picture's data; update_picture then puts it up, keeps it up or takes it down, with
 * the game's own words held in gameplay_state meanwhile. The ranking functions share a copy of the
 * game's table and a parallel list of names, so that a name can follow its entry when the table
 * changes. Drawing functions look for known tiles on screen first and leave the layer alone when
 * these are absent.
 */
#include "game/brawlka/text/text_layer.h"

#include "core/board/corvin.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/brawlka/state/screen_hooks.h"
#include "game/brawlka/video/builder_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace game::bk {

// Offsets from logo_tile for the 8 x 7 logo block. Slot 7 repeats down the first column in rows 1
// to 6, and slot 37 ends both rows 5 and 6, so the block uses only 50 different tiles for its 56
// cells.
const std::array<std::array<uint8_t, 7>, 8> logo_slots{{
    {0, 1, 2, 3, 4, 5, 6},
    {7, 8, 9, 10, 11, 12, 13},
    {7, 14, 15, 16, 17, 18, 19},
    {7, 20, 21, 22, 23, 24, 25},
    {7, 26, 27, 28, 29, 30, 31},
    {7, 32, 33, 34, 35, 36, 37},
    {7, 38, 39, 40, 41, 42, 37},
    {43, 44, 45, 46, 47, 48, 49},
}};

namespace {

// Text glyphs.
constexpr uint16_t logo_tile = 0xB080;
constexpr uint16_t space = 0x20;
constexpr uint16_t panel_blank = 0x9800;
constexpr uint16_t plate_left_upper = 0x9B03, plate_left_lower = 0x9B13;
constexpr uint16_t plate_right_upper = 0x9B04, plate_right_lower = 0x9B14;
constexpr uint16_t plate_letters = 0x9B00;
// Digits follow the same six-tile layout as the letters: '0' is character 48, and 0x83C0 + 6 * 48
// = 0x84E0.
constexpr uint16_t ranking_digits = 0x84E0;
constexpr uint16_t ranking_letters = 0x83C0;  // + 6 x character code
constexpr uint16_t first_ranking_letter = ranking_letters + 6 * 'A';
constexpr uint16_t last_ranking_glyph = ranking_letters + 6 * 'Z' + 5;

// Where the picture's data goes: character-RAM words from 0x30800 (the
// logo's patterns) and palette entries 1552..1567 (its colours).
constexpr uint32_t picture_pattern_word = 0x30800;
constexpr uint32_t picture_palette_entry = 1552;
constexpr std::size_t picture_cells = 56;

// Game RAM.
constexpr uint32_t player_record_address = 0x4006B0;
constexpr uint32_t ranking_address = 0x40F800;
constexpr uint32_t ranking_entry_bytes = 10;
constexpr uint8_t ranked_character = 11;  // made fighters rank under this character byte
constexpr std::size_t plates_ram_size = 0x1F00;
constexpr std::size_t panels_ram_size = 0x7601;
constexpr std::size_t ranking_ram_size = 0xF8B4;

// Reads past the end give 0, which lets the logo searches look several rows below their start cell
// without testing bounds themselves.
uint16_t tile(const corvin& board, uint32_t index)
{
    const std::vector<uint16_t>& t = board.tiles.tile_ram;
    return index < t.size() ? t[index] : 0;
}
uint16_t cell(const corvin& board, int x, int y) { return tile(board, (uint32_t(y) * text_columns + uint32_t(x)) & 0x7FFF); }

// Skips words that already match, so redrawing an unchanged screen causes no tile RAM writes.
void put_tile(corvin& board, uint32_t index, uint16_t word)
{
    if (index < board.tiles.tile_ram.size() && board.tiles.tile_ram[index] != word)
        board.tiles.write_tile_ram(index, word, 0xFFFF);
}

uint16_t char_word(const corvin& board, uint32_t index)
{
    const std::vector<uint16_t>& c = board.tiles.char_ram;
    return index < c.size() ? c[index] : 0;
}
void put_char_word(corvin& board, uint32_t index, uint16_t word)
{
    if (index < board.tiles.char_ram.size())
        board.tiles.write_char_ram(index, word, 0xFFFF);
}
uint16_t palette(const corvin& board, uint32_t entry)
{
    return entry < board.palette_ram.size() ? board.palette_ram[entry] : 0;
}

// An unreadable state byte counts as not in play.
bool in_play(const corvin& board, int p) { return ram_u8(board, player_state_byte(p)).value_or(0) & player_in_play; }
// The fallback 0xFF is not zero, so an unreadable flag fails the tests for 0 and the panel is left
// alone.
uint8_t panel_flag(const corvin& board, int p) { return ram_u8(board, player_cursor_byte(p)).value_or(0xFF); }

// Turns a row-by-row index in the seven-wide block into a tile index: k = 17 is two rows down and
// three columns across. The saved and picture tile lists both use this order.
uint32_t block_cell(uint32_t base, std::size_t k) { return base + uint32_t(k / 7) * text_columns + uint32_t(k % 7); }

// Has to recognise the logo with the picture on it as well, because update_picture searches again
// while the picture is shown. Row 0 has the same seven tiles in both cases. Below it, only the
// second column is tested, and only for the range 0xB080 to 0xB0FF, which covers the logo's and
// the picture's slots alike.
std::optional<uint32_t> find_logo(const corvin& board)
{
    for (uint32_t b = 0; b < text_cells; ++b) {
        bool found = true;
        for (uint32_t k = 0; k < 7 && found; ++k)
            found = tile(board, b + k) == logo_tile + k;
        for (uint32_t r = 1; r < 8 && found; ++r)
            found = (tile(board, b + r * text_columns + 1) & 0xFF80) == logo_tile;
        if (found)
            return b;
    }
    return std::nullopt;
}

// Puts a saved word back only where the picture's word still stands. Anything the game has written
// over the picture since the last refresh is newer than the saved copy and stays. The comparison
// needs the picture data that was actually drawn, so this has to run before that data is replaced.
void restore_picture(gameplay_state& s)
{
    corvin& board = s.board;
    for (std::size_t k = 0; k < s.picture_patterns.size() && k < s.saved_patterns.size(); ++k)
        if (char_word(board, picture_pattern_word + uint32_t(k)) == s.picture_patterns[k])
            put_char_word(board, picture_pattern_word + uint32_t(k), s.saved_patterns[k]);
    // Entry 0 is skipped here and in refresh_picture: the picture's pixels use values from 1 up,
    // and the game's entry 0 is never changed.
    for (uint32_t k = 1; k < 16 && k < s.picture_palette.size() && k < s.saved_palette.size(); ++k)
        if (palette(board, picture_palette_entry + k) == s.picture_palette[k])
            board.write_palette(picture_palette_entry + k, s.saved_palette[k], 0xFFFFFFFFu);
    for (std::size_t k = 0; k < s.picture_tiles.size() && k < s.saved_tiles.size(); ++k)
        if (tile(board, block_cell(s.picture_cell, k)) == s.picture_tiles[k])
            put_tile(board, block_cell(s.picture_cell, k), s.saved_tiles[k]);
    s.picture_shown = false;
}

// Saves the game's words under the picture before the first of them is overwritten, and sizes the
// saved lists that refresh_picture indexes without a test. It draws nothing itself; the refresh
// that follows does.
void take_picture(gameplay_state& s, uint32_t b)
{
    corvin& board = s.board;
    s.saved_patterns.resize(s.picture_patterns.size());
    for (std::size_t k = 0; k < s.saved_patterns.size(); ++k)
        s.saved_patterns[k] = char_word(board, picture_pattern_word + uint32_t(k));
    s.saved_palette.resize(16);
    for (uint32_t k = 0; k < 16; ++k)
        s.saved_palette[k] = palette(board, picture_palette_entry + k);
    s.saved_tiles.resize(picture_cells);
    for (std::size_t k = 0; k < picture_cells; ++k)
        s.saved_tiles[k] = tile(board, block_cell(b, k));
    s.picture_cell = b;
    s.picture_shown = true;
}

// Puts the picture's words wherever the game has written its own since,
// keeping the game's words to put back.
void refresh_picture(gameplay_state& s)
{
    corvin& board = s.board;
    for (std::size_t k = 0; k < s.picture_patterns.size(); ++k) {
        const uint32_t w = picture_pattern_word + uint32_t(k);
        // A word that differs is the game's and becomes the new saved word; one that matches is
        // skipped, or the picture would be saved as the game's own. If the game rewrites row 2,
        // column 0 with 0xB087, that word is saved and the picture's 0xB0B2 goes back.
        if (char_word(board, w) != s.picture_patterns[k]) {
            s.saved_patterns[k] = char_word(board, w);
            put_char_word(board, w, s.picture_patterns[k]);
        }
    }
    for (uint32_t k = 1; k < 16 && k < s.picture_palette.size(); ++k) {
        if (palette(board, picture_palette_entry + k) != s.picture_palette[k]) {
            s.saved_palette[k] = palette(board, picture_palette_entry + k);
            board.write_palette(picture_palette_entry + k, s.picture_palette[k], 0xFFFFFFFFu);
        }
    }
    for (std::size_t k = 0; k < s.picture_tiles.size(); ++k) {
        const uint32_t i = block_cell(s.picture_cell, k);
        if (tile(board, i) != s.picture_tiles[k]) {
            s.saved_tiles[k] = tile(board, i);
            put_tile(board, i, s.picture_tiles[k]);
        }
    }
}

// Both ends are inclusive, and a range whose end lies before its start draws nothing.
void fill(corvin& board, int x0, int x1, int y0, int y1, uint16_t word)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            put_text_cell(board, uint32_t(x), uint32_t(y), word);
}

// Ignores the top three and low seven bits. The plate tiles drawn here, such as 0x9B03, also pass,
// so a finished plate is found again as the bar on the next call.
bool is_bar(uint16_t w) { return (w & 0x1F80) == 0x1A80 || (w & 0x1F80) == 0x1B00; }

// Zero is refused first because an unreadable record is passed as 0 and could otherwise equal an
// unset roster slot.
bool is_roster_record(const gameplay_state& s, uint32_t r)
{
    return r != 0 && (r == s.roster_records[0] || r == s.roster_records[1]);
}

std::string nonempty(const std::map<uint32_t, std::string>& names, uint32_t r)
{
    const auto it = names.find(r);
    return it == names.end() ? std::string() : it->second;
}

// The first source with a non-empty name wins: made names while active, then source names, then
// the roster's record name. An empty result leaves the game's plate as it is.
std::string plate_name(gameplay_state& s, uint32_t r)
{
    std::string name;
    if (s.active)
        name = nonempty(s.made_names, r);
    if (name.empty())
        name = nonempty(s.source_names, r);
    if (name.empty() && is_roster_record(s, r))
        name = record_name_of(s, r);
    return name;
}

// Accepts only the first of a digit's six tiles, so a line of digits is matched at its top row and
// not again one row lower. 0x84EC is 12 past the base and gives 2.
std::optional<int> digit_at(const corvin& board, int x, int y)
{
    const uint16_t w = cell(board, x, y);
    if (w < ranking_digits || w >= ranking_digits + 60 || (w - ranking_digits) % 6 != 0)
        return std::nullopt;
    return (w - ranking_digits) / 6;
}

bool ranking_letter_start(uint16_t w)
{
    return w >= first_ranking_letter && w <= ranking_letters + 6 * 'Z' && (w - ranking_letters) % 6 == 0;
}

using ranking_table = std::array<uint8_t, ranking_bytes>;

// The copy itself tests nothing, so RAM too short to hold the whole table has to be turned away
// first.
std::optional<ranking_table> ranking_of(const corvin& board)
{
    if (ram_size(board) < ranking_ram_size)
        return std::nullopt;
    ranking_table t{};
    std::copy_n(board.ram_a.begin() + (ranking_address - ram_base), ranking_bytes, t.begin());
    return t;
}

bool same_entry(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, ranking_entry_bytes) == 0; }
// The u32 at +0 and u16 at +4 of two entries.
bool same_key(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 6) == 0; }

// Gives a name only if the player's model record carries the entry's character byte at +12; an
// unreadable record fails the comparison too. Made names are used only for the two renko records.
std::string ranking_name_of_player(gameplay_state& s, int p, uint8_t character)
{
    const uint32_t r = ram_u32(s.board, player_record_address + player_record_stride * uint32_t(p)).value_or(0);
    if (rom_u8(s.board, uint64_t(r) + 12) != character)
        return {};
    std::string name;
    if (s.active && (r == renko_first || r == renko_second))
        name = nonempty(s.made_names, r);
    if (name.empty())
        name = nonempty(s.source_names, r);
    if (name.empty() && is_roster_record(s, r))
        name = record_name_of(s, r);
    return name;
}

void draw_ranking_name(corvin& board, int y, const std::string& name)
{
    const int length = int(name.size());
    // Names of up to eight letters start at column 45; longer ones move left, nine to 43 and ten
    // to 41. Ten letters then end at column 60, and further ones are cut off. The start is always
    // odd, so column 45 holds the left half of a letter or a space, as update_ranking_names
    // expects.
    const int start = std::max(41, std::min(45, 61 - 2 * length));
    int x = start;
    for (char ch : name) {
        if (x >= 60)
            break;
        const bool letter = ch >= 'A' && ch <= 'Z';
        const uint16_t g = uint16_t(ranking_letters + 6 * uint8_t(ch));
        for (int row = 0; row < 3; ++row)
            for (int half = 0; half < 2; ++half)
                put_text_cell(board, uint32_t(x + half), uint32_t(y + row),
                              letter ? uint16_t(g + 2 * row + half) : space);
        x += 2;
    }
    // Clears what a longer earlier name left to the right; after ten letters x is 61 and nothing
    // is filled.
    fill(board, x, 60, y, y + 2, space);
}

}  // namespace

// Gives each of the 56 cells a tile of its own. The logo's repeats of slot 7 in rows 2 to 6 become
// 50 to 54 and its second 37 becomes 55; if they stayed shared, the last cell's pattern would show
// in all of them.
uint8_t picture_slot(int row, int column)
{
    if (column == 0 && row >= 2 && row <= 6)
        return uint8_t(50 + row - 2);
    if (row == 6 && column == 6)
        return 55;
    return logo_slots[std::size_t(row)][std::size_t(column)];
}

// The index wraps at 0x7FFF, and a column past the end of a row lands in the next row, so callers
// keep x on the screen.
void put_text_cell(corvin& board, uint32_t x, uint32_t y, uint16_t word)
{
    put_tile(board, (y * text_columns + x) & 0x7FFF, word);
}

// A lighter test than find_logo: three tiles only. It also holds under the picture, whose first
// two tiles and first tile of row 1 are the logo's.
bool logo_present(const corvin& board)
{
    for (uint32_t i = 0; i < text_cells; ++i)
        if (tile(board, i) == logo_tile && tile(board, i + 1) == logo_tile + 1 &&
            tile(board, i + text_columns) == logo_tile + 7)
            return true;
    return false;
}

// Converts the pixels to palette, tile and pattern words and requests the picture; nothing reaches
// the board until update_picture runs. No pixels means no picture, which counts as success. A
// wrong size or too many colours returns false before any of the prepared words are replaced.
bool load_picture(gameplay_state& s, const std::optional<std::vector<uint32_t>>& pixels)
{
    // The old picture has to come down while its data is still there, because restore_picture
    // compares the board with that data. Dropping the request makes update_picture do this.
    if (s.picture_shown) {
        s.picture_requested = false;
        update_picture(s);
    }
    if (!pixels) {
        s.picture_requested = false;
        return true;
    }
    if (pixels->size() != std::size_t(picture_width * picture_height))
        return false;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> values(pixels->size());
    for (std::size_t i = 0; i < pixels->size(); ++i) {
        const uint32_t c = (*pixels)[i] & 0xFFFFFF;
        auto it = std::find(colours.begin(), colours.end(), c);
        if (it == colours.end()) {
            if (colours.size() == picture_colours)
                return false;
            colours.push_back(c);
            it = colours.end() - 1;
        }
        // Colours are numbered from 1 in order of first use, so value 0 never occurs in the
        // picture.
        values[i] = uint8_t(it - colours.begin() + 1);
    }
    s.picture_palette.assign(16, 0x8000);
    for (std::size_t k = 0; k < colours.size(); ++k) {
        const uint32_t c = colours[k];
        // Keeps the top five bits of each channel, with the highest byte's in the lowest bits:
        // 0xFF8000 gives 31, 16 and 0, packed as 0x821F.
        s.picture_palette[k + 1] = uint16_t(0x8000 | ((c >> 19) & 31) | ((c >> 11) & 31) << 5 | ((c >> 3) & 31) << 10);
    }
    s.picture_tiles.assign(picture_cells, 0);
    s.picture_patterns.assign(picture_cells * 16, 0);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 7; ++column) {
            const uint8_t slot = picture_slot(row, column);
            s.picture_tiles[std::size_t(row * 7 + column)] = uint16_t(logo_tile + slot);
            for (int line = 0; line < 8; ++line) {
                uint32_t bits = 0;
                // Eight four-bit values fill 32 bits with the leftmost pixel on top. They are
                // stored as two words, high word first, so a slot takes 16 words.
                for (int x = 0; x < 8; ++x)
                    bits = bits << 4 | values[std::size_t((row * 8 + line) * picture_width + column * 8 + x)];
                s.picture_patterns[std::size_t(slot) * 16 + std::size_t(line) * 2] = uint16_t(bits >> 16);
                s.picture_patterns[std::size_t(slot) * 16 + std::size_t(line) * 2 + 1] = uint16_t(bits);
            }
        }
    s.picture_requested = true;
    return true;
}

// Brings the board in line with the request. When the logo disappears the game's words go back but
// the request stays, so the picture returns with the logo. If the logo has moved, the old place is
// restored before the new one is saved.
void update_picture(gameplay_state& s)
{
    if (!s.picture_requested) {
        if (s.picture_shown)
            restore_picture(s);
        return;
    }
    const std::optional<uint32_t> b = find_logo(s.board);
    if (!b) {
        if (s.picture_shown)
            restore_picture(s);
        return;
    }
    if (s.picture_shown && s.picture_cell != *b)
        restore_picture(s);
    if (!s.picture_shown)
        take_picture(s, *b);
    refresh_picture(s);
}

void draw_player_panels(gameplay_state& s)
{
    corvin& board = s.board;
    if (ram_size(board) < panels_ram_size)
        return;
    for (int p = 0; p < 2; ++p) {
        if (!in_play(board, p))
            continue;
        const int other = 1 - p;
        bool banner_only = false;
        if (s.active && s.player_mode[std::size_t(p)] != 0) {
            // The area is cleared unless the other player is in play with mode 0 and panel flag 0.
            if (!(in_play(board, other) && s.player_mode[std::size_t(other)] == 0 && panel_flag(board, other) == 0))
                fill(board, 3, 9, 37, 44, space);
        } else {
            // Without a made fighter, the panel changes only for a roster of three or more and a
            // flag of 0. A roster of exactly three redraws the banner but keeps the panel's
            // contents.
            if (s.roster < 3 || panel_flag(board, p) != 0)
                continue;
            banner_only = s.roster == 3;
        }
        if (!banner_only) {
            const int y0 = p == 0 ? 7 : 6, y1 = p == 0 ? 29 : 33;
            const int x0 = p == 0 ? 27 : 3, x1 = p == 0 ? 58 : 33;
            // Clears the panel only if three of its corners already hold the blank tile, which
            // keeps the fill off a screen that shows something else there.
            if (cell(board, x0, y0) == panel_blank && cell(board, x1, y1) == panel_blank &&
                cell(board, x1, y0) == panel_blank)
                fill(board, x0, x1, y0, y1, panel_blank);
        }
        for (int r = 0; r < 3; ++r) {
            if (p == 0) {
                constexpr std::array<uint16_t, 3> t1{0x9E00, 0x9E14, 0x9E28};
                // The banner repeats every three tiles. Column 9 starts at the third, so the top
                // row runs 0x9E02, 0x9E00, 0x9E01.
                for (int x = 9; x <= 19; ++x)
                    put_text_cell(board, uint32_t(x), uint32_t(31 + r), uint16_t(t1[std::size_t(r)] + (x - 4) % 3));
            } else {
                constexpr std::array<uint16_t, 3> t2{0x9FE5, 0x9FFD, 0xA015};
                // Columns 41 to 46 use tiles 15 lower than the rest: the top row starts at 0x9FD6
                // and changes to 0x9FE5 at column 47.
                for (int x = 41; x <= 52; ++x)
                    put_text_cell(board, uint32_t(x), uint32_t(31 + r),
                                  uint16_t(t2[std::size_t(r)] + (x - 41) % 3 - (x <= 46 ? 15 : 0)));
            }
        }
    }
}

// Replaces a player's name bar in rows 6 and 7 with a plate of the name's length. A half of the
// screen takes part only if row 7 holds the tiles 0x900 to 0x902 there, top bit ignored.
void draw_name_plates(gameplay_state& s)
{
    corvin& board = s.board;
    if (ram_size(board) < plates_ram_size)
        return;
    std::array<bool, 2> enabled{};
    for (int x = 0; x <= 61; ++x)
        if ((cell(board, x, 7) & 0x7FFF) == 0x900 && (cell(board, x + 1, 7) & 0x7FFF) == 0x901 &&
            (cell(board, x + 2, 7) & 0x7FFF) == 0x902)
            enabled[x < 32 ? 0 : 1] = true;
    for (int p = 0; p < 2; ++p) {
        if (!enabled[std::size_t(p)])
            continue;
        const uint32_t r = ram_u32(board, player_record_address + player_record_stride * uint32_t(p)).value_or(0);
        const std::string name = plate_name(s, r);
        if (name.empty())
            continue;
        int first = -1, last = -1;
        for (int x = 32 * p; x < 32 * p + 32; ++x) {
            const uint16_t w = cell(board, x, 6);
            if ((w & 0x1F80) == 0x1A80 || ((w & 0x1F80) == 0x1B00 && (cell(board, x, 7) & 0x1F80) == 0x1B00)) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        // The cell beside the bar, on the side facing the middle, supplies the background for
        // cells the new plate leaves free. If it is a bar tile itself, copying it would spread the
        // bar, so the player is skipped.
        const int back_x = p == 0 ? last + 1 : first - 1;
        if (back_x < 0 || back_x > 63)
            continue;
        const uint16_t back_upper = cell(board, back_x, 6), back_lower = cell(board, back_x, 7);
        if (is_bar(back_upper))
            continue;
        const int length = int(name.size());
        // Player 0's plate grows right from the bar's start and player 1's ends where the bar
        // ended. For player 1 with a bar from 50 to 60, five letters give o = 54 and t = 60;
        // columns 50 to 53 return to background.
        const int o = p == 0 ? first : last - length - 1;
        const int t = o + length + 1;
        auto put = [&](int x, int y, uint16_t w) {
            // Columns off the screen are dropped, as put_text_cell would place them in a
            // neighbouring row.
            if (x >= 0 && x <= 63)
                put_text_cell(board, uint32_t(x), uint32_t(y), w);
        };
        for (int x = std::min(o, first); x <= std::max(t, last); ++x) {
            put(x, 6, back_upper);
            put(x, 7, back_lower);
        }
        put(o, 6, plate_left_upper);
        put(o, 7, plate_left_lower);
        for (int i = 0; i < length; ++i) {
            // A signed byte: bytes from 0x80 up count as a space.
            const int ch = std::clamp(int(int8_t(name[std::size_t(i)])), 32, 95);
            const int d = ch - 32;
            // Sixteen characters share a tile row, with their lower halves 16 tiles on. 'A' has d
            // = 33 and gives 0x9B41 over 0x9B51. Lower-case letters were clamped to 95 and show as
            // '_'.
            const uint16_t upper = uint16_t(plate_letters + 32 * (d >> 4) + (d & 15));
            put(o + 1 + i, 6, upper);
            put(o + 1 + i, 7, uint16_t(upper + 16));
        }
        put(t, 6, plate_right_upper);
        put(t, 7, plate_right_lower);
    }
}

// Keeps names attached to ranking entries while the game reorders its table, then draws them on
// the ranking screen. The first call only takes a copy to compare with, so entries already there
// get no name.
void update_ranking_names(gameplay_state& s)
{
    corvin& board = s.board;
    const std::optional<ranking_table> table = ranking_of(board);
    if (!table)
        return;
    if (!s.ranking_copied) {
        s.ranking_copy = *table;
        s.ranking_copied = true;
    }
    if (*table != s.ranking_copy) {
        std::array<std::string, ranking_entries> names;
        for (std::size_t k = 0; k < ranking_entries; ++k) {
            const uint8_t* e = table->data() + k * ranking_entry_bytes;
            std::optional<std::string> name;
            // An entry found byte for byte in the old table brings its name along: when a new
            // entry takes rank 3, the old third is found at j = 2 and its name moves to k = 3. An
            // empty name also ends the search, so a known unnamed entry is not named later.
            for (std::size_t j = 0; j < ranking_entries && !name; ++j)
                if (same_entry(s.ranking_copy.data() + j * ranking_entry_bytes, e))
                    name = s.ranking_names[j];
            // An entry whose first six bytes are unchanged in the same place is the old one with
            // other data, and keeps its name. Only entries that fail both tests are credited to a
            // player now.
            if (!name && same_key(s.ranking_copy.data() + k * ranking_entry_bytes, e))
                name = s.ranking_names[k];
            if (!name) {
                std::string given = ranking_name_of_player(s, 0, e[5]);
                if (given.empty())
                    given = ranking_name_of_player(s, 1, e[5]);
                name = given;
            }
            names[k] = *name;
        }
        // Replaced only after the loop, since the lookups above still need the old names and the
        // old table.
        s.ranking_names = names;
        s.ranking_copy = *table;
        ++s.ranking_changes;
    }
    if (std::all_of(s.ranking_names.begin(), s.ranking_names.end(), [](const std::string& n) { return n.empty(); }))
        return;
    for (int y = 0; y <= 61;) {
        const std::optional<int> ones = digit_at(board, 5, y);
        const uint16_t at45 = cell(board, 45, y);
        // A ranking line is recognised by digits at columns 5 and 25 and a letter or space at 45.
        // The space is needed because a drawn name can leave one there.
        if (!ones || !digit_at(board, 25, y) || !(ranking_letter_start(at45) || at45 == space)) {
            ++y;
            continue;
        }
        // A tens column without a digit counts as 0; digits 1 and 2 at columns 3 and 5 give rank
        // 12.
        const int n = *ones + 10 * digit_at(board, 3, y).value_or(0);
        // Names of nine or ten letters begin left of column 45, and draw_ranking_name clears only
        // to the right. Their remains are removed here; tiles that are not letters stay.
        for (int row = y; row <= y + 2; ++row)
            for (int x = 41; x <= 44; ++x) {
                const uint16_t w = cell(board, x, row);
                if (w >= first_ranking_letter && w <= last_ranking_glyph)
                    put_text_cell(board, uint32_t(x), uint32_t(row), space);
            }
        if (n >= 1 && n <= int(ranking_entries) && (*table)[std::size_t(n - 1) * ranking_entry_bytes + 5] == ranked_character &&
            !s.ranking_names[std::size_t(n - 1)].empty()) {
            draw_ranking_name(board, y, s.ranking_names[std::size_t(n - 1)]);
            // Skips the line's three rows once it is drawn; other lines advance by one row.
            y += 3;
        } else {
            ++y;
        }
    }
}

// Lists each screen name once, in table order, or nothing when another game is loaded.
std::vector<std::string> screen_names(const corvin& board)
{
    std::vector<std::string> names;
    if (board.roms.key != game_key)
        return names;
    for (const screen_entry& e : screen_table)
        if (std::find(names.begin(), names.end(), e.name) == names.end())
            names.emplace_back(e.name);
    return names;
}

// Writes one line per named entry: its ten bytes as 20 hex digits, a space and the name. Names are
// paired with the table in RAM by position, so update_ranking_names has to have seen the table's
// latest change.
std::string export_ranking_names(gameplay_state& s)
{
    const std::optional<ranking_table> table = ranking_of(s.board);
    std::string text;
    if (!table)
        return text;
    for (std::size_t k = 0; k < ranking_entries; ++k) {
        if (s.ranking_names[k].empty())
            continue;
        char hex[3];
        for (std::size_t i = 0; i < ranking_entry_bytes; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", (*table)[k * ranking_entry_bytes + i]);
            text += hex;
        }
        text += ' ';
        text += s.ranking_names[k];
        text += '\n';
    }
    return text;
}

// Replaces all names with those in the text, matched to the present table by content and not by
// line order. Malformed lines, and lines that match no free entry, are dropped.
void import_ranking_names(gameplay_state& s, std::string_view text)
{
    const std::optional<ranking_table> table = ranking_of(s.board);
    if (!table)
        return;
    struct line_entry {
        std::array<uint8_t, ranking_entry_bytes> bytes{};
        std::string name;
    };
    for (std::string& n : s.ranking_names)
        n.clear();
    std::vector<line_entry> held;
    while (!text.empty()) {
        // A last line without a line break is read as well: the failed search is cut to the text's
        // length.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')  // text saved with CR LF endings
            line.remove_suffix(1);
        // Twenty digits, a space and at least one character of name make 22 the shortest line
        // accepted.
        if (line.size() <= 21 || line[20] != ' ')
            continue;
        line_entry e;
        bool read = true;
        for (std::size_t i = 0; i < ranking_entry_bytes && read; ++i) {
            const char pair[3] = {line[2 * i], line[2 * i + 1], 0};
            char* stop = nullptr;
            e.bytes[i] = uint8_t(std::strtoul(pair, &stop, 16));
            read = stop == pair + 2;
        }
        if (!read)
            continue;
        // Keeps only capitals and '?', at most ten, which is as many as draw_ranking_name has room
        // for.
        for (char c : line.substr(21))
            if (((c >= 'A' && c <= 'Z') || c == '?') && e.name.size() < 10)
                e.name += c;
        if (e.name.empty())
            continue;
        bool placed = false;
        // Of several identical entries the first unnamed one is taken, so repeated lines fill them
        // in turn.
        for (std::size_t k = 0; k < ranking_entries && !placed; ++k)
            if (s.ranking_names[k].empty() && same_entry(table->data() + k * ranking_entry_bytes, e.bytes.data())) {
                s.ranking_names[k] = e.name;
                placed = true;
            }
        if (!placed)
            held.push_back(e);
    }
    // Lines without an exact match wait until all exact ones are placed, so a match on the first
    // six bytes cannot take an entry that belongs to a later line.
    for (const line_entry& e : held)
        for (std::size_t k = 0; k < ranking_entries; ++k)
            if (s.ranking_names[k].empty() && same_key(table->data() + k * ranking_entry_bytes, e.bytes.data())) {
                s.ranking_names[k] = e.name;
                ++s.ranking_changes;
                break;
            }
    // Makes the present table the one to compare with, so the next update sees no change and
    // leaves the imported names in place.
    s.ranking_copy = *table;
    s.ranking_copied = true;
}

}  // namespace game::bk
