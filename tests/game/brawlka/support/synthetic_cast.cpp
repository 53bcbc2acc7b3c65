/*
 * Builds the program image and polygon region for a test board. synthetic_cast_regions() sizes and
 * fills the regions first; write_synthetic_cast() then stores at fixed addresses in a board that
 * already holds them and grows nothing. One `parts` counter runs through the whole write, so the
 * order in which records, heads, strand records and attach entries ask for parts decides each
 * one's descriptor address, polygon count and material. The list from synthetic_cast() ties the
 * tables together: a record's position picks its head table, its name picks its moves table.
 */
#include "synthetic_cast.h"

#include <array>
#include <bit>
#include <cstring>

namespace bk_test {

namespace {

using image = std::vector<uint8_t>;

// Low byte first, the order peek32_rom reads back. `at` needs no alignment, but the image must
// already reach at + 4.
void put32(image& m, uint64_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m[at + uint64_t(i)] = uint8_t(v >> (8 * i));
}
void putf(image& m, uint64_t at, float f) { put32(m, at, std::bit_cast<uint32_t>(f)); }
void put_bytes(image& m, uint64_t at, std::initializer_list<uint8_t> b)
{
    std::copy(b.begin(), b.end(), m.begin() + std::ptrdiff_t(at));
}

// Character number of a cast name (order of first appearance).
constexpr std::array<std::string_view, 15> characters{"HOSK", "DORAN", "NYMRO", "ULVEN", "BRANN",
                                                      "QUESSA", "MILVA", "TOVA", "OSTOR", "OSTO",
                                                      "ZHARIM", "RENKO", "KORVEL", "SCORE", "MAVRE"};
// A name not in the list gives 0, the same number as HOSK.
int character_of(std::string_view name)
{
    for (std::size_t i = 0; i < characters.size(); ++i)
        if (characters[i] == name)
            return int(i);
    return 0;
}
bool without_head(std::string_view n) { return n == "QUESSA" || n == "KORVEL" || n == "SCORE" || n == "MAVRE"; }

// The 995 parts of a full write fit: the last list starts at word 16 + 64 * 994 = 63632.
constexpr uint32_t polygon_words = 0x20000;

// Part descriptors: part k at 0x2D0000 + 16k, its polygon list at word
// 16 + 64k: 1..3 polygons of 10 words (material k % 5), then the end.
struct parts {
    image& rom;
    image& polygons;
    uint32_t next = 0;
    uint32_t make()
    {
        // Part 7, for example, has its descriptor at 0x2D0070 and its list at word 464: two
        // polygons of material 2 with headers at words 470 and 480, and the closing zero at 490.
        const uint32_t k = next++;
        const uint32_t p = 0x2D0000 + 16 * k;
        const uint32_t w = 16 + 64 * k;
        // Only the word at +8 is written; the descriptor's other bytes keep what the image held.
        put32(rom, p + 8, w);
        const uint32_t count = 1 + k % 3;
        for (uint32_t i = 0; i < count; ++i)
            put32(polygons, 4 * (w + 6 + 10 * i), 1u | (k % 5) << 17);
        put32(polygons, 4 * (w + 6 + 10 * count), 0);
        return p;
    }
};

constexpr std::array<uint32_t, 18> part_slots{0x0E, 0x12, 0x16, 0x1A, 0x1E, 0x22, 0x26, 0x2A, 0x2E,
                                              0x32, 0x36, 0x3A, 0x3E, 0x42, 0x46, 0x4A, 0x76, 0x7A};

}  // namespace

const std::vector<cast_entry>& synthetic_cast()
{
    static const std::vector<cast_entry> cast{
        {0xFD2F45, "HOSK"},   {0xFD46CD, "HOSK"},   {0xFD30BB, "DORAN"},  {0xFD49B9, "DORAN"},  {0xFD3231, "NYMRO"},
        {0xFD454F, "NYMRO"},  {0xFD33AF, "ULVEN"},  {0xFD4843, "ULVEN"},  {0xFD3525, "BRANN"},  {0xFD4B2F, "BRANN"},
        {0xFD369B, "QUESSA"}, {0xFD3811, "MILVA"},  {0xFD43D9, "MILVA"},  {0xFD3987, "TOVA"},   {0xFD40E5, "TOVA"},
        {0xFD3B05, "OSTOR"},  {0xFD4263, "OSTOR"},  {0xFD3C7B, "OSTO"},   {0xFD4CA5, "OSTO"},   {0xFD3DF9, "ZHARIM"},
        {0xFD4E23, "ZHARIM"}, {0xFD3F6F, "RENKO"},  {0xFD4F99, "RENKO"},  {0xFD510F, "KORVEL"}, {0xFD5285, "SCORE"},
        {0xFD53FB, "MAVRE"},
    };
    return cast;
}

void write_synthetic_cast(corvin& board)
{
    image& rom = board.roms.maincpu;
    image& polys = board.roms.polygons;
    parts part{rom, polys};
    const std::vector<cast_entry>& cast = synthetic_cast();

    for (std::size_t ci = 0; ci < cast.size(); ++ci) {
        const uint32_t a = cast[ci].record;
        const int ch = character_of(cast[ci].name);
        // 374 bytes is exactly the step between neighbouring records (0xFD2F45 to 0xFD30BB), so a
        // longer fill would wipe records already written.
        std::fill_n(rom.begin() + a, 374, 0);
        put32(rom, a + 4, moves_tables + 0x300 * uint32_t(ch));
        // Stays in 0..11: KORVEL, SCORE and MAVRE, numbers 12 to 14, wrap to 0, 1 and 2.
        rom[a + 12] = uint8_t(ch % 12);
        // Follows the cast position, not the character's first or second record: after QUESSA's
        // single record the pairs start with 0x02 instead of 0x04.
        rom[a + 13] = ci % 2 ? 0x02 : 0x04;
        for (uint32_t slot : part_slots)
            put32(rom, a + slot, part.make());
        // Both lists of eight part pointers lie inside the record itself, the second ending at
        // 0x170 of its 0x176 bytes.
        put32(rom, a + 0x5E, a + 0x120);
        put32(rom, a + 0x62, a + 0x150);
        for (uint32_t k = 0; k < 8; ++k) {
            put32(rom, a + 0x120 + 4 * k, part.make());
            put32(rom, a + 0x150 + 4 * k, part.make());
        }
        if (cast[ci].name == "ULVEN")
            put32(rom, a + 86, 1);
        // The head pointer at +114 stays 0 from the fill above.
        if (without_head(cast[ci].name))
            continue;
        const uint32_t h = head_tables + 0x100 * uint32_t(ci);
        put32(rom, a + 114, h);
        put32(rom, h, h + 0x80);
        put32(rom, h + 60, 0x00FD0000 | uint32_t(ci));
        for (uint32_t k = 0; k < 4; ++k)
            put32(rom, h + 64 + 4 * k, part.make());
    }

    // Moves tables, one per character: slots 0..9 the same in every table,
    // 20..29 and 0x7F..0x9E different per character, 40..44 MILVA's alone,
    // slot 100 shared by HOSK and MILVA.
    for (std::size_t ch = 0; ch < characters.size(); ++ch) {
        const uint32_t t = moves_tables + 0x300 * uint32_t(ch);
        std::fill_n(rom.begin() + t, 0x300, 0);
        for (uint32_t k = 0; k < 10; ++k)
            put32(rom, t + 4 * k, 0x100 + k);
        for (uint32_t k = 20; k < 30; ++k)
            put32(rom, t + 4 * k, 0x1000 * uint32_t(ch + 1) + k);
        // Every fourth slot stays zero, at places that shift with the character: HOSK (0) lacks
        // 0x80, DORAN (1) lacks 0x7F.
        for (uint32_t k = 0x7F; k <= 0x9E; ++k)
            if ((k + ch) % 4 != 0)
                put32(rom, t + 4 * k, 0x1000 * uint32_t(ch + 1) + k);
        if (characters[ch] == "MILVA")
            for (uint32_t k = 40; k < 45; ++k)
                put32(rom, t + 4 * k, 0x5000 + k);
        if (characters[ch] == "MILVA" || characters[ch] == "HOSK")
            put32(rom, t + 4 * 100, 0x777);
    }
    for (uint32_t i = 0; i < 10; ++i)
        put32(rom, 0xFF5F6F + 4 * i, moves_tables + 0x300 * i);

    // Fighter table: 12 tables of 50 seven-byte entries.
    for (uint32_t i = 0; i < 12; ++i) {
        // 50 entries of seven bytes take 0x15E, so a step of 0x160 keeps the tables apart.
        const uint32_t t = 0xFDC000 + 0x160 * i;
        put32(rom, 0xFDB820 + 4 * i, t);
        for (uint32_t e = 0; e < 50; ++e) {
            // The first ten values are unique across the tables (table 2, entry 3 holds 0x2083);
            // the other forty are all ones.
            put32(rom, t + 7 * e, e < 10 ? 0x2000 + 64 * i + e : 0xFFFFFFFF);
            put_bytes(rom, t + 7 * e + 4, {uint8_t(i), uint8_t(e), 0x5A});
        }
    }

    // Character table (RENKO's records as characters 22 and 11), select rows.
    for (std::size_t i = 0; i < 26; ++i) {
        uint32_t r = cast[i].record;
        // Positions 11 and 21 trade records, so each record still appears exactly once.
        if (i == 11)
            r = 0xFD3F6F;
        else if (i == 21)
            r = 0xFD3811;
        put32(rom, 0xFD2E8F + 4 * i, r);
    }
    for (uint32_t i = 0; i < 18; ++i)
        rom[0xFD2F1B + i] = uint8_t(i % 9 == 0 ? (i ? 11 : 22) : i);
    // Overwrites the last entry of each row of nine, which the loop set to 8 and 17.
    rom[0xFD2F23] = 5;
    rom[0xFD2F2C] = 5;

    // Character strand table: entries 8 and 9 keyed 11 and 22.
    const std::array<uint8_t, 12> strand_keys{0, 1, 2, 3, 4, 5, 6, 7, 11, 22, 8, 9};
    for (std::size_t e = 0; e < strand_keys.size(); ++e) {
        const uint32_t at = 0xFDA917 + 5 * uint32_t(e);
        rom[at] = strand_keys[e];
        // Keys 11 and 22 share one record. The modulo makes the last two entries, keys 8 and 9,
        // reuse the records of keys 2 and 3.
        const uint32_t record = strand_keys[e] == 11 || strand_keys[e] == 22 ? 0xFDAC50 : strand_records + 0x100 * uint32_t(e % 8);
        put32(rom, at + 1, record);
    }
    rom[0xFDA917 + 5 * strand_keys.size()] = 0xFF;
    // Strand records: one group of one strand of three segments whose rest
    // pose hangs down 0.1 per segment; a part pointer in the group header.
    for (uint32_t record : {0xFDAC50u, strand_records, strand_records + 0x100, strand_records + 0x200,
                            strand_records + 0x300, strand_records + 0x400, strand_records + 0x500,
                            strand_records + 0x600, strand_records + 0x700}) {
        std::fill_n(rom.begin() + record, 0xF0, 0);
        // One group, whose header starts at +5; its strand count is at +75, the strand at +76, and
        // the 24-byte segments run from +90 to +162, inside the cleared 0xF0.
        rom[record + 4] = 1;
        put32(rom, record + 5 + 8, part.make());
        rom[record + 5 + 70] = 1;
        const uint32_t strand = record + 5 + 71;
        rom[strand + 13] = 3;
        for (uint32_t l = 0; l < 3; ++l) {
            putf(rom, strand + 14 + 24 * l + 12, 0.5f);
            putf(rom, strand + 14 + 24 * l + 16, -0.1f * float(l));
            putf(rom, strand + 14 + 24 * l + 20, 0.25f + 0.05f * float(l));
        }
    }

    // Attach table: 14 entries, entry 9 keyed 22 and entry 8 keyed 11.
    for (uint32_t e = 0; e < 14; ++e) {
        const uint32_t at = 0xFD2B33 + 5 * e;
        // Keys run 0..7, 11, 22, then 12..15, so 8, 9 and 10 have no entry.
        rom[at] = uint8_t(e == 9 ? 22 : e == 8 ? 11 : e < 8 ? e : e + 2);
        put32(rom, at + 1, attach_data + 0x100 * e);
        std::fill_n(rom.begin() + attach_data + 0x100 * e, 0x100, 0);
        put32(rom, attach_data + 0x100 * e + 4, part.make());
    }
    // Directly after the 14 entries of five bytes, where a fifteenth key would be.
    rom[0xFD2B79] = 0xFF;

    for (uint32_t i = 0; i < 18; ++i)
        rom[0xFD278B + i] = uint8_t(0xA0 + i);
    rom[0xFD0524] = 0x33;
    for (uint32_t o = 0; o <= 20; ++o)
        rom[0xFD04F8 + 4 * o] = uint8_t(0x40 + o);
    rom[0xFC7ACC] = 3;
    rom[0xFC7ACD] = 1;

    // The stance mode's code sites with the game's own bytes.
    put_bytes(rom, 0xFFC4B6, {0x40, 0x26, 0xF2, 0x61, 0xE4, 0xFD, 0xFF});
    put_bytes(rom, 0xFEAB54, {0x0D, 0x63, 0x13, 0xB0, 0x0C, 0x44, 0x63, 0xC3, 0xF3, 0x20, 0xB8, 0xFD, 0x00});
    put_bytes(rom, 0xFFC7E6, {0xB8, 0x80, 0x13, 0xB4, 0xE2});
    put_bytes(rom, 0xFCE87D, {0x09, 0x60, 0xCB, 0x6A, 0x48, 0xC6, 0x00});
    put_bytes(rom, 0xFEDDFE, {0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0C});
    put_bytes(rom, 0xFF60F0, {0x2D, 0x62, 0x19, 0xB0, 0x04, 0x2D, 0x21, 0xEA, 0x44, 0x60, 0xC1, 0xF1, 0x77, 0xFE, 0xBC});
    const std::array<std::pair<uint32_t, uint8_t>, 6> specials{
        {{0xFE9D24, 0x0B}, {0xFE9DA3, 2}, {0xFE9E6B, 2}, {0xFEA423, 2}, {0xFE9255, 8}, {0xFE94F3, 8}}};
    // The six sites differ only in the last byte, which carries the fighter number: 0x0B gives
    // 0xEB, 8 gives 0xE8.
    for (const auto& [code, fighter] : specials)
        put_bytes(rom, code, {0x09, 0x60, 0x13, 0xB0, 0x0C, 0xB8, 0x20, uint8_t(0xE0 + fighter)});
}

corvin::regions synthetic_cast_regions()
{
    corvin::regions r;
    r.key = "bk";
    // Loaded at the map's full reach: the game's tables lie high in it.
    r.maincpu.assign(0x40, 0);
    // resize fills only the bytes it adds, so the first 0x40 stay zero and whatever the cast does
    // not write reads as 0xFF.
    r.maincpu.resize(corvin::program_reach, 0xFF);
    for (auto member : {&corvin::regions::copro_tables, &corvin::regions::sndcpu, &corvin::regions::pcm1,
                        &corvin::regions::pcm2})
        (r.*member).assign(16, 0);
    r.polygons.assign(4 * std::size_t(polygon_words), 0);
    return r;
}

}  // namespace bk_test
