#include "core/board/corvin.h"
#include "core/render3d/list_records.h"

#include <algorithm>
#include <cstdlib>

// The display-list memory: the two list banks' control registers, the choice
// of the bank to decode, the flip of banks at vertical blank, and the upload
// records (codes 4, 5 and 6) that fill texture RAM, polygon RAM and the light
// table. The vertical-blank prescan performs the uploads of a frame whose
// list no picture walked.

using namespace render3d;

namespace {

// List control register 0.
constexpr uint16_t flip_mode = 0x0004;      // the displayed bank alternates by itself
constexpr uint16_t selected_bank = 0x0040;  // 1 = bank 1
constexpr uint16_t read_back_bits = 0x0030;  // always read as set
// The bank request (bit 3) lands on the selected-bank bit (bit 6).
constexpr int request_to_select_shift = 3;
// List control register 1: lists are processed only while all five are set.
constexpr uint16_t processing_bits = 0x001F;

// The stale-bank fallback of a capture: a bank not written for more than
// this many frames gives way to one written at most `fresh_frames` ago.
constexpr int64_t stale_frames = 8;
constexpr int64_t fresh_frames = 2;

// Upload destinations in list addresses.
constexpr uint32_t texture_base = 0x40000;
constexpr uint32_t polygon_base = 0x800000;

// Copies entries k = 0 .. count - 1 to table index first + k, keeping only
// those that land inside a table of `size` entries.
template <typename Put>
void clipped_upload(int64_t first, int64_t count, int64_t size, Put put)
{
    const int64_t k_lo = std::max<int64_t>(0, -first);
    const int64_t k_hi = std::min<int64_t>(count, size - first);
    for (int64_t k = k_lo; k < k_hi; ++k)
        put(uint32_t(k), std::size_t(first + k));
}

}  // namespace

uint32_t corvin::read_list_control(uint32_t index)
{
    return (index & 1) == 0 ? uint32_t(list_control[0] | read_back_bits) : list_control[1];
}

uint32_t corvin::write_list_control(uint32_t index, uint32_t value, uint32_t mask)
{
    uint16_t& word = list_control[index & 1];
    word = uint16_t((value & mask) | (word & ~mask));
    return word;
}

bool corvin::list_processing_on() const { return (list_control[1] & processing_bits) == processing_bits; }

int corvin::choose_list_bank()
{
    uint16_t& r0 = list_control[0];
    if (!(r0 & flip_mode))
        r0 = uint16_t((r0 & ~selected_bank) | ((r0 << request_to_select_shift) & selected_bank));
    const int bank = (r0 & selected_bank) ? 1 : 0;
    current_list = list_banks[bank].data();
    return bank;
}

const uint16_t* corvin::select_list_bank()
{
    int bank = choose_list_bank();
    static const bool as_selected = std::getenv("CV_LIST_AS_SELECTED") != nullptr;
    if (!as_selected) {
        const int64_t now = int64_t(frame_count);
        const int64_t mine = list_last_write[bank];
        const int64_t other = list_last_write[bank ^ 1];
        // A bank never written since reset (-1) is stale, and never the
        // fresher one, whatever the frame number.
        const bool stale = mine < 0 || now - mine > stale_frames;
        const bool fresh = other >= 0 && now - other <= fresh_frames;
        if (stale && fresh)
            bank ^= 1;
    }
    chosen_bank = uint32_t(bank);
    return list_banks[bank].data();
}

std::optional<uint32_t> corvin::list_record_size(uint32_t p) const
{
    // Counts may be negative; sizes wrap in 32 bits, which is the same
    // position modulo the bank.
    const uint32_t n = list_u32(p + 4);
    switch (list_u32(p)) {
    case code_nop: return 2;
    case code_object: return 8;
    case code_list_polygons: return list_polygons_size(p) - p;
    case code_viewport: return 16;
    case code_load_words: return 8 + 2 * n;
    case code_load_longs:
    case code_load_lights: return 6 + 2 * n;
    case code_specular: return 4;
    case code_skip: return 4;
    case code_projection: return 6;
    case code_light_vector: return 8;
    case code_matrix: return 26;
    case code_centre: return 6;
    case code_overlay_object: return 8;
    default: return std::nullopt;
    }
}

void corvin::upload_list_record(uint32_t p)
{
    const uint32_t code = list_u32(p);
    const int64_t a = list_u32(p + 2);
    const int64_t n = int32_t(list_u32(p + 4));
    switch (code) {
    case code_load_words:
        // N + 1 words, the low word of each 32-bit pair.
        if (n >= 0) {
            clipped_upload(a - texture_base, n + 1, texture_ram_words,
                           [&](uint32_t k, std::size_t i) { texture_ram[i] = list_word(p + 6 + 2 * k); });
        }
        break;
    case code_load_longs:
        if (n > 0) {
            clipped_upload(a - polygon_base, n, polygon_ram_words,
                           [&](uint32_t k, std::size_t i) { polygon_ram[i] = list_u32(p + 6 + 2 * k); });
        }
        break;
    case code_load_lights:
        if (n > 0) {
            clipped_upload(a, n, view_t::light_count, [&](uint32_t k, std::size_t i) {
                const uint32_t v = list_u32(p + 6 + 2 * k);
                view.lights[i] = {float((v >> 8) & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f,
                                  float((v >> 16) & 0xFF) / 255.0f, int32_t(v >> 24)};
            });
        }
        break;
    default: break;
    }
}

void corvin::prescan_list()
{
    if (list_walked || !list_processing_on()) {
        list_walked = false;
        return;
    }
    choose_list_bank();
    uint32_t p = 0;
    for (uint32_t records = 0; records < max_list_records; ++records) {
        const std::optional<uint32_t> size = list_record_size(p);
        if (!size)
            break;
        upload_list_record(p);
        p += *size;
    }
    list_walked = false;
}

void corvin::list_vblank(bool run)
{
    if (!run)
        return;
    prescan_list();
    if ((list_control[0] & flip_mode) && (frame_count & 1)) {
        list_control[0] ^= selected_bank;
        // The current list follows the selected bank at once, as a restored
        // snapshot's does.
        current_list = list_banks[(list_control[0] & selected_bank) ? 1 : 0].data();
    }
}

uint32_t corvin::count_list_objects()
{
    if (!list_processing_on())
        return 0;
    choose_list_bank();
    uint32_t objects = 0;
    uint32_t p = 0;
    for (uint32_t records = 0; records < max_list_records; ++records) {
        const std::optional<uint32_t> size = list_record_size(p);
        if (!size)
            break;
        const uint32_t code = list_u32(p);
        if (code == code_object || code == code_overlay_object)
            ++objects;
        p += *size;
    }
    return objects;
}
