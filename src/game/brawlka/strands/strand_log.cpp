#include "game/brawlka/strands/strand_log.h"

#include "core/board/corvin.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/framework/byte_image.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

namespace game::bk {

namespace {

// A task's place in RAM is the offset of its first live segment; its code,
// data and player byte lie before it.
constexpr uint32_t first_task = 250;
constexpr uint32_t task_tail = 462;  // a task reaches this far past its offset
constexpr uint32_t code_back = 50, data_back = 46, player_back = 98, length_back = 38;
constexpr uint32_t task_number_shift = 26;
constexpr uint32_t strand_code = 0xFFC577, record_strand_code = 0xFFC57B, idle_strand_code = 0xFFC49D;

// The player blocks (6,144 bytes apart): slot byte, model record, a float.
constexpr uint32_t player_bytes = 6144;
constexpr uint32_t slot_offset = 0x6B4, record_offset = 0x6B0, block_float_offset = 0x750;

// Model records of the strand tasks: a group count at +4, groups of 71
// bytes from +5 with their strand count at +70, each followed by its
// strands: a 14-byte header with the segment count at +13, then 24 bytes a
// segment.
constexpr uint32_t record_page = 0xFD;
constexpr uint32_t group_count_offset = 4, first_group_offset = 5, group_bytes = 71, strand_count_offset = 70;
constexpr uint32_t max_groups = 8, max_strands = 16;
constexpr uint32_t strand_header_bytes = 14, segment_count_offset = 13, max_segments = 32;
constexpr uint32_t segment_bytes = 24;
constexpr uint32_t chains_per_group = 16;
constexpr int shown_segments = 4;

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, std::size_t(std::min<int>(n, int(sizeof line) - 1)));
}

// The highest rise of a later segment above its strand's first, over the
// strands of the model record `record` whose live segments follow one
// another from RAM offset `first`. Segments past the end of RAM are not
// read: the walk ends there.
struct rise {
    float up = 0.0f;
    int chain = -1;
};

rise strand_rise(const corvin& board, uint32_t record, uint64_t first)
{
    const std::vector<uint8_t>& ram = board.ram_a;
    rise best;
    const std::optional<uint8_t> groups = rom_u8(board, uint64_t(record) + group_count_offset);
    if (!groups)
        return best;
    uint64_t at = uint64_t(record) + first_group_offset;
    uint64_t live = first;
    for (uint32_t g = 0; g < std::min<uint32_t>(*groups, max_groups); ++g) {
        const std::optional<uint8_t> strands = rom_u8(board, at + strand_count_offset);
        if (!strands)
            return best;
        at += group_bytes;
        for (uint32_t s = 0; s < std::min<uint32_t>(*strands, max_strands); ++s) {
            const std::optional<uint8_t> m = rom_u8(board, at + segment_count_offset);
            // A header of no segment or of too many ends its group; the
            // next group follows that header.
            at += strand_header_bytes;
            if (!m || *m < 1 || *m > max_segments)
                break;
            at += uint64_t(*m) * segment_bytes;
            if (!game::image_holds(ram, live, uint64_t(*m) * segment_bytes))
                return best;
            const float root = *game::image_float(ram, live + 4);
            for (uint32_t k = 1; k < *m; ++k) {
                const float lift = *game::image_float(ram, live + k * segment_bytes + 4) - root;
                if (lift > 0.0f && lift > best.up) {
                    best.up = lift;
                    best.chain = int(g * chains_per_group + s);
                }
            }
            live += uint64_t(*m) * segment_bytes;
        }
    }
    return best;
}

}  // namespace

std::string scan_strands(const corvin& board)
{
    const std::vector<uint8_t>& ram = board.ram_a;
    std::string out;
    for (uint64_t i = first_task; i + task_tail < ram.size(); i += 2) {
        const uint32_t c = game::image_u32(ram, i - code_back).value_or(0);
        if (c != strand_code && c != record_strand_code && c != idle_strand_code)
            continue;
        const int b = ram[i - player_back] & 1;
        const uint64_t o = uint64_t(b) * player_bytes;
        const uint32_t d = game::image_u32(ram, i - data_back).value_or(0);
        append(out, "STRAND f%lld task %05x at %06x pl%d data %06x slot %02x rec %06x blk50 %.3f len %.3f:",
               static_cast<long long>(board.frame_count), unsigned(i + task_number_shift), c, b, d,
               unsigned(game::image_u8(ram, slot_offset + o).value_or(0)),
               game::image_u32(ram, record_offset + o).value_or(0),
               double(game::image_float(ram, block_float_offset + o).value_or(0.0f)),
               double(game::image_float(ram, i - length_back).value_or(0.0f)));
        if (c == record_strand_code && d >> 16 == record_page) {
            const rise r = strand_rise(board, d, i);
            append(out, " up %.3f (chain %d)", double(r.up), r.chain);
        }
        for (int k = 0; k < shown_segments; ++k) {
            const uint64_t s = i + uint64_t(k) * segment_bytes;
            const bool moving = game::image_u32(ram, s + 12).value_or(0) != 0 ||
                                game::image_u32(ram, s + 16).value_or(0) != 0 ||
                                game::image_u32(ram, s + 20).value_or(0) != 0;
            append(out, " (%.2f %.2f %.2f%s)", double(game::image_float(ram, s).value_or(0.0f)),
                   double(game::image_float(ram, s + 4).value_or(0.0f)),
                   double(game::image_float(ram, s + 8).value_or(0.0f)), moving ? " m" : "");
        }
        out += '\n';
    }
    return out;
}

}  // namespace game::bk
