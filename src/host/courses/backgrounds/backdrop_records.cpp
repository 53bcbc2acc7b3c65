/*
 * Scans a program image for backdrop records and turns each valid one into a self-contained art.
 * The scan offers even offsets to a record_reader, which checks the tag, works out where the
 * record believes it is loaded, and uses that to turn its addresses into image offsets. Colours
 * are copied out, so the results don't depend on the image afterwards.
 */
#include "host/courses/backgrounds/backdrop_records.h"

#include "core/common/byte_order.h"
#include "core/common/sha1.h"

#include <cstring>
#include <optional>

namespace {

constexpr std::size_t record_size = 48;  // tag, own address, colour block, eight slices
constexpr uint32_t self_offset = 44;     // the record's second field is its own address + 44
constexpr uint32_t first_self = 0x10002C;
// The two limits are 0x100000 and last_address, each plus self_offset.
constexpr uint32_t last_self = 0x20002B;
constexpr uint32_t last_address = 0x1FFFFF;
constexpr int slice_count = 8;
constexpr std::size_t slice_head = 12;
constexpr uint32_t colours_per_slice_bank = 32;
constexpr uint32_t max_banks = 48;
constexpr std::size_t colour_head = 8;
constexpr uint32_t palette_first = 0x900000;
constexpr uint32_t palette_last = 0x903FFF;
constexpr uint32_t palette_bank_bytes = 32;
constexpr uint32_t max_colours = 2048;

// Reads one record at `c` of an image, checking every address against the
// image before anything is read there.
class record_reader {
public:
    // The caller must make sure that record_size bytes are readable at `c`; read() takes the fixed
    // fields without checking them again.
    record_reader(const uint8_t* data, std::size_t size, std::size_t c) : m_data(data), m_size(size), m_at(c) {}

    std::optional<backdrop_art> read()
    {
        const uint8_t* r = m_data + m_at;
        if (std::memcmp(r, "KVBG", 4) != 0)
            return std::nullopt;
        const uint32_t self = le32(r + 4);
        if (self < first_self || self > last_self)
            return std::nullopt;
        // Must be set before the first place() call, which measures addresses from it. With self
        // 0x10002C the base is 0x100000, so address 0x100030 lies 0x30 bytes after the record's
        // tag.
        m_base = self - self_offset;

        const std::optional<std::size_t> block = place(le32(r + 8), colour_head);
        if (!block)
            return std::nullopt;
        std::size_t slices[slice_count];
        uint32_t n = 0;
        for (int k = 0; k < slice_count; ++k) {
            const std::optional<std::size_t> s = place(le32(r + 12 + 4 * k), slice_head);
            if (!s)
                return std::nullopt;
            const uint8_t* h = m_data + *s;
            const uint32_t banks = le32(h + 4);
            // Slice 0 sets the bank count and the later slices must agree with it, since the copy
            // below uses a single n for all eight. Each bank takes 64 bytes, 32 colours of two
            // bytes.
            if (le16(h) != 0 || le16(h + 2) != 1 || le32(h + 8) != colours_per_slice_bank || banks < 1 ||
                banks > max_banks || (k > 0 && banks != n) || !fits(*s + slice_head, std::size_t(banks) * 64))
                return std::nullopt;
            n = banks;
            slices[k] = *s + slice_head;
        }
        const uint8_t* b = m_data + *block;
        const uint32_t palette = le32(b);
        const uint32_t count = le32(b + 4);
        if (palette < palette_first || palette > palette_last || palette % palette_bank_bytes != 0 || count < 1 ||
            count > max_colours || !fits(*block + colour_head, std::size_t(count) * 2))
            return std::nullopt;

        backdrop_art art;
        art.bank_count = int(n);
        // For example, palette address 0x900040 gives first bank 2.
        art.first_bank = int((palette - palette_first) / palette_bank_bytes);
        art.banks.reserve(std::size_t(n) * 256);
        sha1 digest;
        // Banks outside, slices inside: the image stores each slice's banks together, while the
        // art needs the 8 x 32 = 256 colours of one bank side by side. The digest takes the bytes
        // in this same order, so changing the order would change the name by which the picture
        // file is found.
        for (uint32_t j = 0; j < n; ++j) {
            for (int k = 0; k < slice_count; ++k) {
                const uint8_t* colours = m_data + slices[k] + std::size_t(j) * 64;
                digest.update(colours, 64);
                for (uint32_t i = 0; i < colours_per_slice_bank; ++i)
                    art.banks.push_back(le16(colours + 2 * i));
            }
        }
        art.name = sha1::to_hex(digest.finish());
        art.colours.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            art.colours.push_back(board_colour_rgb(le16(b + colour_head + 2 * i)));
        return art;
    }

private:
    // Subtracting after the first test avoids the wrap-around that offset + bytes could have.
    bool fits(std::size_t offset, std::size_t bytes) const { return offset <= m_size && bytes <= m_size - offset; }

    // The image offset of an address with `bytes` readable there.
    std::optional<std::size_t> place(uint32_t address, std::size_t bytes) const
    {
        // An address below the base has to be refused here, because the unsigned subtraction would
        // wrap.
        if (address < m_base || address > last_address)
            return std::nullopt;
        const std::size_t offset = m_at + (address - m_base);
        if (!fits(offset, bytes))
            return std::nullopt;
        return offset;
    }

    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at;
    uint32_t m_base = 0;
};

}  // namespace

uint32_t board_colour_rgb(uint16_t v)
{
    const bool full = (v & 0x8000) != 0;
    auto widen = [full](uint32_t x) {
        // Repeating the top bits at the bottom makes 31 reach 255 (248 + 7) and 16 become 132; at
        // half brightness these give 127 and 66.
        const uint32_t wide = x * 8 + (x >> 2);
        return full ? wide : wide >> 1;
    };
    return widen(v & 0x1F) << 16 | widen((v >> 5) & 0x1F) << 8 | widen((v >> 10) & 0x1F);
}

std::vector<backdrop_art> find_backdrop_arts(const uint8_t* data, std::size_t size)
{
    std::vector<backdrop_art> arts;
    if (size < record_size)
        return arts;
    for (std::size_t c = 0; c + record_size <= size; c += 2) {
        // The tag's first byte first: a single compare rejects almost every offset.
        if (data[c] != 'K')
            continue;
        if (std::optional<backdrop_art> art = record_reader(data, size, c).read())
            arts.push_back(std::move(*art));
    }
    return arts;
}
