/*
 * Builds and decodes LAN datagrams. The writer appends integers low byte first into a fixed
 * buffer, and the reader walks received bytes with a cursor and an ok flag that stays false after
 * the first short read, so a parser can read several fields and test once. The parse functions
 * skip the header without checking its contents, so lan_read_header has to accept the datagram
 * first. Settings, inputs and blob bytes are handed out as pointers into the caller's datagram,
 * which must therefore outlive the record.
 */
#include "host/network/lan/lan_wire.h"

#include <cstring>

void lan_writer::u8(uint8_t v)
{
    // Index 1399 is the last one stored. Past it only the count moves, which is what turns fits()
    // false.
    if (count < lan_max_datagram) bytes[count] = v;
    ++count;
}
void lan_writer::u16(uint16_t v)
{
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
}
void lan_writer::u32(uint32_t v)
{
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
}
void lan_writer::u64(uint64_t v)
{
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
}
void lan_writer::raw(const uint8_t* p, size_t n)
{
    // Testing before subtracting keeps room from wrapping once count has passed the limit. With
    // count 1395 and n 10, five bytes are copied and count becomes 1405.
    if (count < lan_max_datagram) {
        size_t room = lan_max_datagram - count;
        std::memcpy(bytes + count, p, n < room ? n : room);
    }
    count += n;
}
void lan_writer::zeros(size_t n)
{
    if (count < lan_max_datagram) {
        size_t room = lan_max_datagram - count;
        std::memset(bytes + count, 0, n < room ? n : room);
    }
    count += n;
}
void lan_writer::name(const char* name)
{
    // The zeroed field supplies the padding. A name of ten characters or more fills it with no NUL
    // at all, so the reading side must go by the length.
    uint8_t field[lan_wire_name] = {};
    for (size_t i = 0; i < lan_wire_name && name[i]; ++i) field[i] = static_cast<uint8_t>(name[i]);
    raw(field, lan_wire_name);
}

const uint8_t* lan_reader::take(size_t n)
{
    // After one failure every later take fails too and pos stays put, so the remaining fields read
    // as 0 instead of as misplaced bytes.
    if (!ok || n > left()) {
        ok = false;
        return nullptr;
    }
    const uint8_t* at = p + pos;
    pos += n;
    return at;
}
uint8_t lan_reader::u8()
{
    const uint8_t* b = take(1);
    return b ? b[0] : 0;
}
uint16_t lan_reader::u16()
{
    const uint8_t* b = take(2);
    // Bytes 0x34, 0x12 give 0x1234. Assembling them by shifts works at any alignment and on any
    // host byte order.
    return b ? static_cast<uint16_t>(b[0] | b[1] << 8) : 0;
}
uint32_t lan_reader::u32()
{
    const uint8_t* b = take(4);
    // Each byte is widened before its shift, because b[3] << 24 on a plain int could run into the
    // sign bit.
    return b ? static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                   static_cast<uint32_t>(b[3]) << 24
             : 0;
}
uint64_t lan_reader::u64()
{
    // Two statements fix the order of the reads. Inside one expression the compiler could call
    // either u32 first and swap the halves.
    uint64_t lo = u32();
    uint64_t hi = u32();
    return lo | hi << 32;
}

void lan_write_header(lan_writer& w, const lan_config& config, uint8_t kind, uint32_t sender, uint32_t room_id)
{
    // The fields add up to lan_header_size: 4 + 1 + 1 + 1 + 4 + 4 = 15. lan_read_header relies on
    // these offsets, with the kind at byte 6.
    w.raw(reinterpret_cast<const uint8_t*>(config.magic.data()), 4);
    w.u8(lan_layout_version);
    w.u8(config.protocol);
    w.u8(kind);
    w.u32(sender);
    w.u32(room_id);
}

bool lan_read_header(const uint8_t* bytes, size_t length, const lan_config& config, lan_header* out)
{
    // This has to come first, since the next two tests index the bytes directly without the
    // reader's bounds check.
    if (length < lan_header_size) return false;
    if (std::memcmp(bytes, config.magic.data(), 4) != 0) return false;
    if (bytes[4] != lan_layout_version || bytes[5] != config.protocol) return false;
    lan_reader r(bytes, length);
    // Resumes at the kind byte, after the six bytes compared above. The kind itself is not checked
    // against lan_kind here.
    r.pos = 6;
    out->kind = r.u8();
    out->sender = r.u32();
    out->room_id = r.u32();
    return r.ok;
}

namespace {

lan_reader payload(const uint8_t* bytes, size_t length)
{
    lan_reader r(bytes, length);
    // Exactly 15 bytes make an empty payload with ok still true. Fewer put the cursor at the end
    // with ok false, so each read gives 0.
    r.pos = lan_header_size <= length ? lan_header_size : length;
    if (length < lan_header_size) r.ok = false;
    return r;
}

void read_name(lan_reader& r, char* out)
{
    const uint8_t* b = r.take(lan_wire_name);
    if (b)
        lan_clean_name(reinterpret_cast<const char*>(b), lan_wire_name, out);
    else
        std::memset(out, 0, lan_name_size);
}

// For {7, 9, 7} the third id meets the first at i = 2, j = 0 and the list is refused.
bool distinct_nonzero(const uint32_t* ids, int n)
{
    for (int i = 0; i < n; ++i) {
        if (ids[i] == 0) return false;
        for (int j = 0; j < i; ++j)
            if (ids[j] == ids[i]) return false;
    }
    return true;
}

}  // namespace

bool lan_parse_advert(const uint8_t* bytes, size_t length, lan_advert_payload* out)
{
    lan_reader r = payload(bytes, length);
    read_name(r, out->name);
    out->member_count = r.u8();
    out->player_count = r.u8();
    out->playing = r.u8();
    // Only completeness is tested; the counts and the playing byte are passed on as received.
    return r.ok;
}

bool lan_parse_join(const uint8_t* bytes, size_t length, lan_join_payload* out)
{
    lan_reader r = payload(bytes, length);
    read_name(r, out->name);
    out->player_count = r.u8();
    out->status = r.u8();
    return r.ok && out->player_count >= 1 && out->player_count <= 4;
}

bool lan_parse_roster(const uint8_t* bytes, size_t length, lan_roster_payload* out)
{
    lan_reader r = payload(bytes, length);
    out->version = r.u16();
    out->count = r.u8();
    // Checked before the loop because count bounds the writes into entries and ids, which hold
    // four each.
    if (!r.ok || out->count < 1 || out->count > 4) return false;
    uint32_t ids[4];
    for (int i = 0; i < out->count; ++i) {
        lan_roster_wire_entry& e = out->entries[i];
        e.id = r.u32();
        read_name(r, e.name);
        e.player_count = r.u8();
        e.flags = r.u8();
        e.ipv4 = r.u32();
        e.port = r.u16();
        e.status = r.u8();
        ids[i] = e.id;
        // An entry cut off before this byte reads 0 here and ends the loop. A cut further on is
        // caught by r.ok at the latest.
        if (e.player_count < 1 || e.player_count > 4) return false;
    }
    return r.ok && distinct_nonzero(ids, out->count);
}

void lan_parse_refusal(const uint8_t* bytes, size_t length, uint8_t* reason)
{
    lan_reader r = payload(bytes, length);
    *reason = r.u8();
}

bool lan_parse_start_head(const uint8_t* bytes, size_t length, uint8_t* generation, uint8_t* count)
{
    lan_reader r = payload(bytes, length);
    *generation = r.u8();
    *count = r.u8();
    return r.ok;
}

bool lan_parse_start(const uint8_t* bytes, size_t length, lan_start_payload* out)
{
    lan_reader r = payload(bytes, length);
    out->generation = r.u8();
    out->count = r.u8();
    if (!r.ok || out->count < 1 || out->count > 4) return false;
    for (int i = 0; i < out->count; ++i) {
        out->ids[i] = r.u32();
        out->player_counts[i] = r.u8();
    }
    out->settings_length = r.u16();
    if (!r.ok || out->settings_length > lan_max_settings) return false;
    // A length of 0 still succeeds and gives a non-null pointer, so settings_length has to be
    // consulted before reading.
    out->settings = r.take(out->settings_length);
    return r.ok && distinct_nonzero(out->ids, out->count);
}

bool lan_parse_inputs(const uint8_t* bytes, size_t length, int players, int bytes_per_input, lan_inputs_payload* out)
{
    lan_reader r = payload(bytes, length);
    out->generation = r.u8();
    out->acked_frame = r.u32();
    out->first_frame = r.u32();
    out->frame_count = r.u8();
    // A negative factor would become a huge size_t in the product below. Within these limits the
    // inputs take at most 16 x 4 x 4 = 256 bytes.
    if (!r.ok || out->frame_count > lan_max_wire_frames || players < 0 || players > 4 || bytes_per_input < 0 ||
        bytes_per_input > 4)
        return false;
    // The hash fields follow the inputs, so their place depends on this size: 3 frames, 2 players
    // and 2 bytes put them 12 bytes on. Arguments that differ from the sender's would misread
    // them.
    out->inputs = r.take(static_cast<size_t>(out->frame_count) * players * bytes_per_input);
    out->hash_pending = r.u8();
    out->hash_frame = r.u32();
    out->hash = r.u64();
    return r.ok;
}

bool lan_parse_frames(const uint8_t* bytes, size_t length, int bytes_per_input, lan_frames_payload* out)
{
    lan_reader r = payload(bytes, length);
    out->generation = r.u8();
    out->flags = r.u8();
    out->lagging = r.u8();
    out->first_frame = r.u32();
    out->frame_count = r.u8();
    if (!r.ok || out->frame_count > lan_max_wire_frames || bytes_per_input < 0 || bytes_per_input > 4) return false;
    // Each frame carries four seats here whatever the number of players, unlike lan_parse_inputs.
    out->inputs = r.take(static_cast<size_t>(out->frame_count) * 4 * bytes_per_input);
    return r.ok;
}

bool lan_parse_blob(const uint8_t* bytes, size_t length, lan_blob_payload* out)
{
    lan_reader r = payload(bytes, length);
    out->generation = r.u8();
    out->status = r.u8();
    out->length = r.u16();
    if (!r.ok || out->length > lan_max_blob) return false;
    out->bytes = r.take(out->length);
    return r.ok;
}
