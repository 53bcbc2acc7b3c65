/*
 * Writes the geometry of one fighter's parts as JSON lines during one chosen frame. The request is
 * read from the environment once and kept, with its open stream, for the life of the process. For
 * a drawn object, dump_fighter checks the frame, looks the polygon word up in the player's record
 * to get a tag, then walks the polygon list and prints points, quads and colours. Objects not
 * found in the record are passed over.
 */
#include "game/brawlka/video/fighter_dump.h"

#include "core/board/corvin.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/video/head_fit.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace game::bk {

namespace {

// Objects keep the order the line's fields are written in; numbers are
// single precision, as the game's are, printed in their shortest form.
using dump_json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, int64_t, uint64_t, float>;

constexpr uint32_t player_record_address = 0x4006B0;
constexpr std::size_t smallest_ram = 7936;
constexpr uint32_t first_slot = 18, last_slot = 74;
constexpr uint32_t head_table_offset = 114;
constexpr int head_parts = 121;
constexpr std::array<uint32_t, 2> part_tables{94, 98};
constexpr int part_table_entries = 32;
constexpr uint32_t texture_base = 0x40000;
constexpr uint32_t texture_span = 0xBFFFF;
constexpr uint32_t colour_3d_base = 0x1000;
constexpr uint16_t no_colour = 0x7FFF;

// The page is the upper 16 bits of an address: 0x2D1234 lies in page 0x2D.
bool in_page(uint32_t value, uint32_t page) { return (value >> 16) == page; }

// The polygon word of the part at a part pointer; nothing for a pointer
// that is no part or whose descriptor lies outside the image.
std::optional<uint32_t> part_word(const corvin& board, uint32_t pointer)
{
    if (!in_page(pointer, 0x2D))
        return std::nullopt;
    const std::optional<uint32_t> w = rom_u32(board, uint64_t(pointer) + 8);
    if (!w)
        return std::nullopt;
    return *w & polygon_word_mask;
}

// Finds where the record refers to a polygon word and names that place: "18" to "74" for a direct
// slot, "h5" for head part 5, "k94_3" for entry 3 of the table at offset 94. The search runs in
// that order and the first match wins, so a word used in several places gets the earliest tag.
std::optional<std::string> tag_of(const corvin& board, uint32_t record, uint32_t word)
{
    for (uint32_t slot = first_slot; slot <= last_slot; slot += 4) {
        const std::optional<uint32_t> w = part_word(board, rom_u32(board, record + uint64_t(slot)).value_or(0));
        if (w && *w == word)
            return std::to_string(slot);
    }
    const uint32_t head = rom_u32(board, record + uint64_t(head_table_offset)).value_or(0);
    if (in_page(head, 0xFD)) {
        for (int i = 0; i < head_parts; ++i) {
            const std::optional<uint32_t> pointer = rom_u32(board, uint64_t(head) + 64 + 4 * uint64_t(i));
            const std::optional<uint32_t> w = pointer ? part_word(board, *pointer) : std::nullopt;
            // The head list has no stored length here: the first entry that is no part, or whose
            // word is 0, ends it before the limit of 121.
            if (!w || *w == 0)
                break;
            if (*w == word)
                return "h" + std::to_string(i);
        }
    }
    for (uint32_t offset : part_tables) {
        const uint32_t table = rom_u32(board, record + uint64_t(offset)).value_or(0);
        if (!in_page(table, 0xFD))
            continue;
        for (int i = 0; i < part_table_entries; ++i) {
            const std::optional<uint32_t> pointer = rom_u32(board, uint64_t(table) + 4 * uint64_t(i));
            // Short of a match, only an unreadable address ends this table early; an entry that is
            // no part does not, unlike in the head list.
            if (!pointer)
                break;
            if (part_word(board, *pointer).value_or(0) == word)
                return "k" + std::to_string(offset) + "_" + std::to_string(i);
        }
    }
    return std::nullopt;
}

uint16_t colour_of_texture(const corvin& board, uint32_t texture)
{
    // The subtraction is unsigned, so a texture word below the base wraps to a huge number and one
    // comparison rejects both sides: 0x3FFFF gives 0xFFFFFFFF.
    const uint32_t t = texture - texture_base;
    if (t > texture_span || t >= board.texture_ram.size())
        return no_colour;
    // The low ten bits pick one of the palette entries 0x1000 to 0x13FF.
    const uint32_t entry = (board.texture_ram[t] & 0x3FFu) | colour_3d_base;
    return entry < board.palette_ram.size() ? board.palette_ram[entry] : no_colour;
}

dump_json point(const float* p) { return dump_json::array({p[0], p[1], p[2]}); }

}  // namespace

fighter_dump::~fighter_dump()
{
    // Standard error is borrowed, so only a file opened for the dump is closed.
    if (owns_out && out)
        std::fclose(out);
}

dump_request parse_dump_request(const char* value)
{
    dump_request r;
    const char* c = value;
    // "120:out.txt" gives frame 120 and path out.txt; "120" alone leaves the path unset. A value
    // without leading digits means frame 0. The cast is needed because isdigit is undefined for
    // negative char values.
    while (std::isdigit(static_cast<unsigned char>(*c)))
        r.frame = r.frame * 10 + uint64_t(*c++ - '0');
    if (*c == ':')
        r.path = std::string(c + 1);
    return r;
}

fighter_dump* process_fighter_dump()
{
    // The initialiser runs once, and a null result is kept as well, so later changes to the
    // environment have no effect. The file is closed when this static is destroyed at exit.
    static std::unique_ptr<fighter_dump> dump = []() -> std::unique_ptr<fighter_dump> {
        const char* value = std::getenv("BK_DUMP_FIGHTER");
        if (!value)
            return nullptr;
        const dump_request r = parse_dump_request(value);
        auto d = std::make_unique<fighter_dump>();
        d->frame = r.frame;
        d->out = stderr;
        if (r.path) {
            d->out = std::fopen(r.path->c_str(), "w");
            d->owns_out = d->out != nullptr;
            if (!d->out) {
                std::fprintf(stderr, "Brawlka: fighter dump: cannot write %s\n", r.path->c_str());
                return nullptr;
            }
        }
        return d;
    }();
    return dump.get();
}

void dump_fighter(fighter_dump& dump, const corvin& board, uint32_t texture, uint32_t polygon, uint32_t count)
{
    // These tests come before the insertion into dumped, so drawing a part in another frame does
    // not use up its single line.
    if (board.ram_a.size() < smallest_ram || board.frame_count != dump.frame || !dump.out)
        return;
    const uint32_t record = ram_u32(board, player_record_address).value_or(0);
    if (!in_page(record, 0xFD) || uint64_t(record) + 374 > rom_size(board))
        return;
    const std::optional<std::string> tag = tag_of(board, record, polygon & polygon_word_mask);
    // The tag is looked up by the masked word, but dumped holds the whole word, so lists at the
    // same offset in ROM and in polygon RAM are written separately. Testing the tag first keeps
    // foreign objects out of the set.
    if (!tag || !dump.dumped.insert(polygon).second)
        return;

    const polygon_memory m = polygon_memory_for(board, polygon);
    const uint64_t start = polygon & polygon_word_mask;
    dump_json points = dump_json::array();
    dump_json quads = dump_json::array();
    // A list starts with six floats, two points, followed by records of ten words: flags in word 0
    // and points at words 4 and 7. If the header does not fit in the memory, the line is still
    // written with empty arrays.
    if (m.data && start + 6 <= m.words) {
        const float* f = m.data + start;
        points.push_back(point(f));
        points.push_back(point(f + 3));
        const uint32_t* words = reinterpret_cast<const uint32_t*>(m.data);
        // A count of 0 or one above the limit means the walk relies on the end mark, flag bits 0-1
        // both clear, or on the end of the memory.
        const uint32_t records = count == 0 || count > max_polygon_records ? max_polygon_records : count;
        uint32_t t = texture;
        int e0 = 1, e1 = 0;
        for (uint32_t k = 0; k < records; ++k) {
            const uint64_t at = start + 6 + 10 * uint64_t(k);
            if (at + 10 > m.words)
                break;
            const uint32_t flags = words[at];
            if ((flags & 3) == 0)
                break;
            // The texture word moves on only at records with this bit; the others reuse the colour
            // entry of the one before.
            if (flags & 0x1000)
                ++t;
            const int i = int(points.size());
            points.push_back(point(m.data + at + 4));
            // Type 2 repeats its first point, so a triangle is written as a quad with two equal
            // corners and each record still adds exactly two points.
            points.push_back(point(m.data + at + ((flags & 3) == 2 ? 4 : 7)));
            // The polygon's edge link tells which two points of the last
            // polygon it shares.
            const int e = int((flags >> 8) & 3);
            // A record with link 0 shares no edge, so it adds its points and no quad, yet it still
            // sets the edge for the next record.
            if (e != 0)
                quads.push_back(dump_json::array({e0, e1, i, i + 1, int(colour_of_texture(board, t))}));
            // The first record adds points 2 and 3 to the starting edge (1, 0). Links 0 and 2 make
            // the next edge (3, 2), link 1 makes it (2, 0) and link 3 makes it (1, 3).
            if (e == 0 || e == 2)
                e0 = i + 1, e1 = i;
            else if (e == 1)
                e0 = i;
            else
                e1 = i + 1;
        }
    }

    char rec[16];
    std::snprintf(rec, sizeof rec, "%06x", record);
    dump_json line;
    line["rec"] = rec;
    line["tag"] = *tag;
    line["poly"] = polygon;
    dump_json matrix = dump_json::array();
    for (float v : board.view.matrix)
        matrix.push_back(v);
    line["m"] = std::move(matrix);
    line["p"] = std::move(points);
    line["q"] = std::move(quads);
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), dump.out);
    // Flushing after each line keeps the finished lines even if the process ends abruptly.
    std::fflush(dump.out);
}

}  // namespace game::bk
