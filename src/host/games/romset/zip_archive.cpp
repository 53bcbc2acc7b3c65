#include "host/games/romset/zip_archive.h"

#include "core/common/byte_order.h"
#include "core/common/file_util.h"
#include "host/games/romset/romset.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t end_signature = 0x06054B50;
constexpr uint32_t central_signature = 0x02014B50;
constexpr uint32_t local_signature = 0x04034B50;
constexpr uint64_t end_record_size = 22;
constexpr uint64_t central_header_size = 46;
constexpr uint64_t local_header_size = 30;
constexpr uint64_t longest_comment = 0xFFFF;

constexpr uint16_t method_stored = 0;
constexpr uint16_t method_deflated = 8;

// Deflate cannot expand a stream more than about 1032 times (258-byte
// matches coded in 2 bits), so an entry that claims more than that cannot
// come out whole; it fails before any memory is set aside for it.
constexpr uint64_t deflate_ratio_bound = 1032;

bool inflate_raw(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t out_size)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    // zlib refuses a null output pointer even for no output at all.
    uint8_t none = 0;
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = in_size;
    stream.next_out = out_size ? out : &none;
    stream.avail_out = out_size;
    const int result = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    return result == Z_STREAM_END && produced == out_size;
}

}  // namespace

bool zip_archive::read(const std::string& path)
{
    file_contents file = read_regular_file(path, largest_zip);
    if (file.result != file_contents::outcome::read)
        return false;
    return read_bytes(std::move(file.bytes));
}

bool zip_archive::read_bytes(std::vector<uint8_t> bytes)
{
    data = std::move(bytes);
    entries.clear();
    const uint64_t size = data.size();
    if (size < end_record_size || size > largest_zip)
        return false;

    // The end record is the last thing in the file but for its comment of
    // at most 65,535 bytes: search backwards over that stretch.
    const uint64_t last = size - end_record_size;
    const uint64_t first = last > longest_comment ? last - longest_comment : 0;
    uint64_t end_record = 0;
    bool found = false;
    for (uint64_t pos = last + 1; pos-- > first;) {
        if (le32(&data[pos]) == end_signature) {
            end_record = pos;
            found = true;
            break;
        }
    }
    if (!found)
        return false;

    const uint8_t* end = &data[end_record];
    const uint32_t count = le16(end + 10);
    uint64_t pos = le32(end + 16);
    if (count == 0)
        return true;

    // A directory header takes at least 46 bytes; a count beyond what the
    // file can hold fails below, without reserving room for it first.
    entries.reserve(std::min<uint64_t>(count, size / central_header_size));
    for (;;) {
        if (pos + central_header_size > size)
            return false;
        const uint8_t* h = &data[pos];
        if (le32(h) != central_signature)
            return false;
        const uint64_t name_length = le16(h + 28);
        const uint64_t extra_length = le16(h + 30);
        const uint64_t comment_length = le16(h + 32);
        if (pos + central_header_size + name_length > size)
            return false;
        zip_entry e;
        e.method = le16(h + 10);
        e.crc = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.size = le32(h + 24);
        e.local_offset = le32(h + 42);
        const char* name = reinterpret_cast<const char*>(h + central_header_size);
        const std::string_view stored(name, std::size_t(name_length));
        const std::size_t slash = stored.rfind('/');
        e.name = std::string(slash == std::string_view::npos ? stored : stored.substr(slash + 1));
        entries.push_back(std::move(e));
        if (entries.size() == count)
            return true;
        pos += central_header_size + name_length + extra_length + comment_length;
    }
}

bool zip_archive::extract(const zip_entry& entry, std::vector<uint8_t>& out) const
{
    const uint64_t size = data.size();
    const uint64_t local = entry.local_offset;
    if (local + local_header_size > size || le32(&data[local]) != local_signature)
        return false;
    const uint64_t start = local + local_header_size + le16(&data[local + 26]) + le16(&data[local + 28]);
    if (start + entry.compressed_size > size)
        return false;
    if (entry.size > largest_entry)
        return false;
    const uint8_t* in = data.data() + start;

    if (entry.method == method_stored) {
        if (entry.compressed_size != entry.size)
            return false;
        out.resize(entry.size);
        if (entry.size)
            std::memcpy(out.data(), in, entry.size);
    } else if (entry.method == method_deflated) {
        if (entry.size > (uint64_t(entry.compressed_size) + 1) * deflate_ratio_bound)
            return false;
        out.resize(entry.size);
        if (!inflate_raw(in, entry.compressed_size, out.data(), entry.size))
            return false;
    } else {
        return false;
    }
    return crc32(0, out.data(), uInt(out.size())) == entry.crc;
}

bool romset::zip_is_romset(const std::string& path) const
{
    zip_archive archive;
    if (!archive.read(path) || archive.entries.empty())
        return false;
    // A CRC-32 of 0 identifies nothing: every empty file and folder has it.
    const uint32_t own = identifying_crc;
    const uint32_t other = variant ? variant->identifying_crc : 0;
    for (const zip_entry& e : archive.entries) {
        if ((own && e.crc == own) || (other && e.crc == other))
            return true;
    }
    return false;
}
