/*
 * Recognises the extended program image and reads its extra-car table: record size and names
 * straight from the image bytes, the chosen car's handling through board memory. The table counts
 * only when its whole header fits the image and its magic matches; otherwise the record size falls
 * back to 72 and the name list is empty. The clock scale relies on the car count, choice and
 * record size kept in the board's state, so these must be set before it is asked.
 */
#include "game/kartova/hooks/extended_program.h"

#include "core/board/corvin.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace game::kv {

namespace {

constexpr uint32_t extended_mark_address = 0xFD26E0;
constexpr uint32_t extended_mark = 0xDD;
constexpr std::size_t extended_min_size = 0xFD26E4;
// The car-object hook's coloured models end here.
constexpr std::size_t coloured_model_table_end = 0xFCD295;
constexpr int32_t largest_extra_car_record = 256;

constexpr char extra_car_magic[8] = {'K', 'V', 'X', 'C', 'A', 'R', 'S', '1'};

// Low byte first. The caller must already know that offset + 1 lies inside the image.
uint16_t image_u16(const std::vector<uint8_t>& image, std::size_t offset)
{
    return uint16_t(image[offset] | image[offset + 1] << 8);
}

bool has_extra_car_table(const std::vector<uint8_t>& image)
{
    // The size test comes first so that memcmp never reads past a short image.
    return image.size() >= extra_car_table_end &&
           std::memcmp(image.data() + extra_car_table, extra_car_magic, sizeof extra_car_magic) == 0;
}

}  // namespace

bool has_extended_program(corvin& board)
{
    return board.roms.maincpu.size() >= extended_min_size && read32(board, extended_mark_address) == extended_mark;
}

int32_t extra_car_record_size(const std::vector<uint8_t>& image)
{
    if (!has_extra_car_table(image))
        return default_extra_car_record_size;
    const int32_t size = image_u16(image, extra_car_size_offset);
    // The size is the stride between records, so an odd value is replaced, not clamped: 96 stays
    // 96, but 300 becomes 72.
    return size >= default_extra_car_record_size && size <= largest_extra_car_record ? size
                                                                                     : default_extra_car_record_size;
}

std::vector<std::string> extra_car_names(const std::vector<uint8_t>& image)
{
    std::vector<std::string> names;
    if (!has_extra_car_table(image))
        return names;
    const uint32_t count = image_u16(image, extra_car_count_offset);
    const std::size_t size = std::size_t(extra_car_record_size(image));
    for (uint32_t i = 0; i < count && i < max_extra_cars; ++i) {
        const std::size_t start = extra_car_records + i * size;
        // Records ascend in the image, so the first one that does not fit ends the list.
        if (start + size > image.size())
            break;
        const char* name = reinterpret_cast<const char*>(image.data() + start);
        // A name that fills all 16 bytes has no closing zero; strnlen stops it there.
        names.emplace_back(name, strnlen(name, extra_car_name_size));
    }
    return names;
}

bool enable_standalone_colour(corvin& board)
{
    if (board.roms.maincpu.size() < coloured_model_table_end) {
        std::fprintf(stderr, "KV: cannot enable standalone car color: missing colored-model table\n");
        return false;
    }
    if (std::shared_ptr<gameplay_state> s = state_of(board))
        s->standalone_colour = 1;
    return true;
}

float race_clock_scale(corvin& board)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    if (!s || s->extra_car_count == 0 || s->chosen_car < 1 || s->chosen_car > s->extra_car_count)
        return 1.0f;
    const uint32_t block =
        read32(board, extra_car_address(s->chosen_car, s->extra_car_record_size) + extra_car_handling);
    if (block == 0)
        return 1.0f;
    const float top = read_float(board, block + handling_top_speed);
    const float arcade = read_float(board, arcade_top_speed_address);
    // Written as a negation so that a NaN top speed also gives 1.
    if (!(top > 0.0f))
        return 1.0f;
    const float ratio = arcade / top;
    if (!std::isfinite(ratio))
        return 1.0f;
    // A car twice as fast as the arcade one gives 0.5; one four times as fast gives 0.25, which is
    // raised to 0.3.
    return std::clamp(ratio, 0.3f, 1.5f);
}

}  // namespace game::kv
