// Crafted bad datagrams of every kind, each handed to a context in the state
// that would read it: none may change anything, and each is counted.

#include "lan_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace lan_test;

namespace {

// The one counter a row expects to rise. With none, the datagram is dropped and all three counters
// must stand still.
enum class counted { none, foreign, malformed, refused };

// The row holds functions because ids, addresses and generations are known only once a world is
// running. The target is picked first, then handed to bytes and source, so a datagram is made to
// fit the very context that receives it.
struct bad_row {
    const char* why;
    std::function<lan_context*(lan_world&)> target;
    std::function<std::vector<uint8_t>(lan_world&, lan_context*)> bytes;
    std::function<lan_address(lan_world&, lan_context*)> source;
    lan_socket_id from;
    counted expect;
};

// Where a context hears its host, or (on a host) its first guest.
lan_address trusted_source(lan_world&, lan_context* c)
{
    // A host needs at least one guest in its member list for this, since member 1 is read without
    // a check.
    return lan_self_is_first(c) ? c->members[1].address : c->host_address;
}
// An address that belongs to no member or peer, so a correct id sent from here shows that the id
// alone is not enough.
lan_address stranger(lan_world&, lan_context*) { return loopback(9); }

// Takes the config and room from the receiving context, so the header is right unless a row spoils
// it. The rows rely on its layout of 15 bytes: magic from byte 0, layout version at 4, protocol at
// 5, kind at 6, sender from 7 and room from 11. The body starts at byte 15.
std::vector<uint8_t> hdr(lan_context* c, uint8_t kind, uint32_t sender)
{
    return header(c->config, kind, sender, c->room_id);
}
uint32_t first_guest(lan_context* c) { return c->members[1].id; }
uint32_t host_id(lan_context* c) { return c->members[0].id; }

// The last byte is the status, which is why a row can drop it with pop_back. Player counts of 0
// and 5 are both expected to be malformed, and the tests use 1 and 3 as good ones.
std::vector<uint8_t> join(lan_context* c, uint32_t sender, uint8_t players)
{
    auto d = hdr(c, lan_kind_join, sender);
    put_name(d, "X");
    put_u8(d, players);
    put_u8(d, 0);
    return d;
}

// The count is what the datagram claims and entries is what it carries, so the two can disagree:
// roster(c, 2, 1) promises two members and ends after one.
std::vector<uint8_t> roster(lan_context* c, uint8_t count, int entries, bool twice = false, uint8_t players = 1)
{
    auto d = hdr(c, lan_kind_roster, host_id(c));
    put_u16(d, 7);
    put_u8(d, count);
    for (int i = 0; i < entries; ++i) {
        // Entry 0 is the host, entry 1 the receiver and later ones count up from its id, so the
        // ids differ for a roster of 5 and only its size is wrong. With twice set, every entry
        // carries the receiver's id.
        put_u32(d, twice ? c->own_id : (i == 0 ? host_id(c) : c->own_id + i - 1));
        put_name(d, "N");
        put_u8(d, players);
        put_u8(d, 0);
        put_u32(d, 0);
        put_u16(d, 0);
        put_u8(d, 0);
    }
    return d;
}

// Two claims can be set apart from what follows them: count against entries, and settings_length
// against settings_bytes. For example start(c, 2, 2, 10, 9) is right up to its settings, which end
// one byte early.
std::vector<uint8_t> start(lan_context* c, uint8_t count, int entries, uint16_t settings_length, size_t settings_bytes,
                           uint8_t players = 1)
{
    auto d = hdr(c, lan_kind_start, host_id(c));
    // One past the current generation marks a new start. The cast keeps the low byte, so 255 is
    // followed by 0.
    put_u8(d, static_cast<uint8_t>(c->generation + 1));
    put_u8(d, count);
    for (int i = 0; i < entries; ++i) {
        put_u32(d, i == 0 ? host_id(c) : c->own_id);
        put_u8(d, players);
    }
    put_u16(d, settings_length);
    for (size_t i = 0; i < settings_bytes; ++i) put_u8(d, 0);
    return d;
}

// The body is generation, one zero byte, a two-byte length and the data. A row that cuts the
// datagram to 18 bytes therefore leaves only half of the length: 15 header bytes, 2 more and 1 of
// the length.
std::vector<uint8_t> blob(lan_context* c, uint32_t sender, uint16_t length, size_t bytes)
{
    auto d = hdr(c, lan_kind_blob, sender);
    put_u8(d, c->generation);
    put_u8(d, 0);
    put_u16(d, length);
    for (size_t i = 0; i < bytes; ++i) put_u8(d, 0xEE);
    return d;
}

// Sent in the first guest's name, so the target must be a host. In these worlds one frame takes 4
// bytes of cells: two frames need 8, and the row that is one short passes 7.
std::vector<uint8_t> inputs(lan_context* c, uint8_t frames, size_t cell_bytes, bool hash)
{
    auto d = hdr(c, lan_kind_inputs, first_guest(c));
    put_u8(d, c->generation);
    // Starting at the frame the host waits for keeps the frame numbers valid, so a row fails for
    // its own reason and not for being too old or too far ahead.
    put_u32(d, c->next_confirmed_frame);
    put_u32(d, c->next_confirmed_frame);
    put_u8(d, frames);
    for (size_t i = 0; i < cell_bytes; ++i) put_u8(d, 0x77);
    // The hash part is a flag, a frame and a 64-bit value, 13 bytes in all. Leaving it out ends
    // the datagram right after the cells, which is expected to count as malformed.
    if (hash) {
        put_u8(d, 1);
        put_u32(d, 0);
        put_u64(d, 0);
    }
    return d;
}

// The host's answer to inputs, so the target must be a guest. A frame takes 8 bytes of cells here,
// twice what a guest sends: two frames need 16, and the short row passes 15.
std::vector<uint8_t> frames(lan_context* c, uint8_t count, size_t cell_bytes)
{
    auto d = hdr(c, lan_kind_frames, host_id(c));
    put_u8(d, c->generation);
    put_u8(d, 1);
    put_u8(d, 0);
    put_u32(d, c->next_confirmed_frame);
    put_u8(d, count);
    for (size_t i = 0; i < cell_bytes; ++i) put_u8(d, 0x66);
    return d;
}

// Builds the table without touching a world; the lambdas run only when the test calls them.
std::vector<bad_row> rows()
{
    auto room_host = [](lan_world& w) { return w.room_host; };
    auto room_guest = [](lan_world& w) { return w.room_guest; };
    auto blob_host = [](lan_world& w) { return w.blob_host; };
    auto blob_guest = [](lan_world& w) { return w.blob_guest; };
    auto step_host = [](lan_world& w) { return w.step_host; };
    auto step_guest = [](lan_world& w) { return w.step_guest; };
    auto searcher = [](lan_world& w) { return w.searcher; };
    auto valid_join = [](lan_world&, lan_context* c) { return join(c, first_guest(c), 1); };
    // Makes a good datagram and then spoils it in one place, so the change is the only possible
    // cause of the rejection. Both closures copy what they use, because they are called after
    // rows() has returned and its locals are gone.
    auto with = [](auto make, auto change) {
        return [=](lan_world& w, lan_context* c) {
            auto d = make(w, c);
            change(d);
            return d;
        };
    };
    // b's id as blob_guest knows it, and where blob_guest heard it.
    auto peer_b = [](lan_world& w) { return w.blob_guest2->own_id; };
    // The expected counter follows from what is wrong. A header that is too short, is not of this
    // protocol or carries our own id is foreign; an unknown kind or a body that breaks its format
    // is malformed; a readable datagram from the wrong sender, address or room is refused. When
    // adding a row, spoil one thing only, or the counter no longer tells which check caught it.
    return {
        // The header.
        {"14 bytes", room_host, with(valid_join, [](auto& d) { d.resize(14); }), trusted_source, lan_from_own, counted::foreign},
        {"other magic", room_host, with(valid_join, [](auto& d) { d[0] = 'X'; }), trusted_source, lan_from_own, counted::foreign},
        {"other layout version", room_host, with(valid_join, [](auto& d) { d[4] = 1; }), trusted_source, lan_from_own, counted::foreign},
        {"other protocol", room_host, with(valid_join, [](auto& d) { d[5] = 4; }), trusted_source, lan_from_own, counted::foreign},
        {"our own id", room_host, [](lan_world&, lan_context* c) { return join(c, c->own_id, 1); }, trusted_source, lan_from_own, counted::foreign},
        {"kind 0", room_host, with(valid_join, [](auto& d) { d[6] = 0; }), trusted_source, lan_from_own, counted::malformed},
        {"kind 11", room_host, with(valid_join, [](auto& d) { d[6] = 11; }), trusted_source, lan_from_own, counted::malformed},
        {"sender id 0", room_host, [](lan_world&, lan_context* c) { return join(c, 0, 1); }, trusted_source, lan_from_own, counted::refused},
        // Advertisement.
        {"advertisement cut short", searcher,
         [](lan_world&, lan_context* c) {
             // A searcher has no host to compare with, so this comes from a stranger and must
             // still count as malformed, not refused. The body stops one byte after the name.
             auto d = header(c->config, lan_kind_advertisement, 0x77, 0x77);
             put_name(d, "R");
             put_u8(d, 1);
             return d;
         },
         stranger, lan_from_discovery, counted::malformed},
        // Join.
        {"join without its status byte", room_host, with(valid_join, [](auto& d) { d.pop_back(); }), trusted_source, lan_from_own, counted::malformed},
        {"join of 0 players", room_host, [](lan_world&, lan_context* c) { return join(c, first_guest(c), 0); }, trusted_source, lan_from_own, counted::malformed},
        {"join of 5 players", room_host, [](lan_world&, lan_context* c) { return join(c, 0x99, 5); }, stranger, lan_from_own, counted::malformed},
        {"join with a member's id from elsewhere", room_host, valid_join, stranger, lan_from_own, counted::refused},
        {"join for another room", room_host, with(valid_join, [](auto& d) { d[11] ^= 1; }), trusted_source, lan_from_own, counted::refused},
        // Leave and other kinds to a host.
        {"leave with a member's id from elsewhere", room_host,
         [](lan_world&, lan_context* c) { return hdr(c, lan_kind_leave, first_guest(c)); }, stranger, lan_from_own, counted::refused},
        {"leave from a stranger", room_host, [](lan_world&, lan_context* c) { return hdr(c, lan_kind_leave, 0x1234); }, stranger, lan_from_own, counted::refused},
        // Roster.
        {"roster of 0 members", room_guest, [](lan_world&, lan_context* c) { return roster(c, 0, 0); }, trusted_source, lan_from_own, counted::malformed},
        {"roster of 5 members", room_guest, [](lan_world&, lan_context* c) { return roster(c, 5, 5); }, trusted_source, lan_from_own, counted::malformed},
        {"roster one entry short", room_guest, [](lan_world&, lan_context* c) { return roster(c, 2, 1); }, trusted_source, lan_from_own, counted::malformed},
        {"roster cut inside an entry", room_guest, with([](lan_world&, lan_context* c) { return roster(c, 2, 2); }, [](auto& d) { d.pop_back(); }), trusted_source, lan_from_own, counted::malformed},
        {"roster naming one id twice", room_guest, [](lan_world&, lan_context* c) { return roster(c, 2, 2, true); }, trusted_source, lan_from_own, counted::malformed},
        {"roster with 9 players", room_guest, [](lan_world&, lan_context* c) { return roster(c, 2, 2, false, 9); }, trusted_source, lan_from_own, counted::malformed},
        {"roster from elsewhere", room_guest, [](lan_world&, lan_context* c) { return roster(c, 2, 2); }, stranger, lan_from_own, counted::refused},
        {"roster from the host's port on another address", room_guest, [](lan_world&, lan_context* c) { return roster(c, 2, 2); },
         [](lan_world&, lan_context* c) { return lan_make_address(0x7F000002, lan_address_port(c->host_address)); }, lan_from_own, counted::refused},
        {"roster under a stranger's id from the host", room_guest,
         with([](lan_world&, lan_context* c) { return roster(c, 2, 2); }, [](auto& d) { d[7] ^= 0x5A; }), trusted_source, lan_from_own, counted::refused},
        // Start.
        {"start of 0 machines", room_guest, [](lan_world&, lan_context* c) { return start(c, 0, 0, 0, 0); }, trusted_source, lan_from_own, counted::malformed},
        {"start of 5 machines", room_guest, [](lan_world&, lan_context* c) { return start(c, 5, 5, 0, 0); }, trusted_source, lan_from_own, counted::malformed},
        {"start one pair short", room_guest, [](lan_world&, lan_context* c) { return start(c, 2, 1, 0, 0); }, trusted_source, lan_from_own, counted::malformed},
        {"start with 257 settings bytes", room_guest, [](lan_world&, lan_context* c) { return start(c, 2, 2, 257, 257); }, trusted_source, lan_from_own, counted::malformed},
        {"start with its settings cut short", room_guest, [](lan_world&, lan_context* c) { return start(c, 2, 2, 10, 9); }, trusted_source, lan_from_own, counted::malformed},
        {"start without its generation", room_guest, with([](lan_world&, lan_context* c) { return start(c, 2, 2, 0, 0); }, [](auto& d) { d.resize(15); }), trusted_source, lan_from_own, counted::malformed},
        {"lock-step start with 0 players", step_guest,
         [](lan_world&, lan_context* c) { return start(c, 2, 2, 0, 0, 0); }, trusted_source, lan_from_own, counted::malformed},
        {"start from elsewhere", room_guest, [](lan_world&, lan_context* c) { return start(c, 2, 2, 0, 0); }, stranger, lan_from_own, counted::refused},
        // Inputs (guest to host).
        {"inputs of 17 frames", step_host, [](lan_world&, lan_context* c) { return inputs(c, 17, 17 * 2 * 2, true); }, trusted_source, lan_from_own, counted::malformed},
        {"inputs one cell short", step_host, [](lan_world&, lan_context* c) { return inputs(c, 2, 2 * 2 * 2 - 1, false); }, trusted_source, lan_from_own, counted::malformed},
        {"inputs without the hash", step_host, [](lan_world&, lan_context* c) { return inputs(c, 1, 4, false); }, trusted_source, lan_from_own, counted::malformed},
        {"inputs from elsewhere", step_host, [](lan_world&, lan_context* c) { return inputs(c, 1, 4, true); }, stranger, lan_from_own, counted::refused},
        // An older start's inputs (a guest that missed the restart) are not
        // this game's: none stored, no hash taken.
        {"inputs of an older generation", step_host,
         with([](lan_world&, lan_context* c) { return inputs(c, 1, 4, true); }, [](auto& d) { d[15] = uint8_t(d[15] - 1); }),
         trusted_source, lan_from_own, counted::none},
        // Frames (host to guest).
        {"frames of 17", step_guest, [](lan_world&, lan_context* c) { return frames(c, 17, 17 * 4 * 2); }, trusted_source, lan_from_own, counted::malformed},
        {"frames one cell short", step_guest, [](lan_world&, lan_context* c) { return frames(c, 2, 2 * 4 * 2 - 1); }, trusted_source, lan_from_own, counted::malformed},
        {"frames from elsewhere", step_guest, [](lan_world&, lan_context* c) { return frames(c, 1, 8); }, stranger, lan_from_own, counted::refused},
        {"frames under another member's id", step_guest,
         [](lan_world&, lan_context* c) {
             // Byte 7 belongs to the sender id. The datagram still comes from the host's address,
             // but the id no longer matches the host's, so a right address alone must not be
             // enough.
             auto d = frames(c, 1, 8);
             d[7] ^= 0x11;
             return d;
         },
         trusted_source, lan_from_own, counted::refused},
        // Blob.
        {"blob of 1025 bytes", blob_host, [](lan_world&, lan_context* c) { return blob(c, first_guest(c), 1025, 1025); }, trusted_source, lan_from_own, counted::malformed},
        {"blob shorter than its length", blob_host, [](lan_world&, lan_context* c) { return blob(c, first_guest(c), 100, 10); }, trusted_source, lan_from_own, counted::malformed},
        {"blob without its length", blob_host, with([](lan_world&, lan_context* c) { return blob(c, first_guest(c), 0, 0); }, [](auto& d) { d.resize(18); }), trusted_source, lan_from_own, counted::malformed},
        {"blob with a member's id from elsewhere", blob_host, [](lan_world&, lan_context* c) { return blob(c, first_guest(c), 4, 4); }, stranger, lan_from_own, counted::refused},
        {"blob with a peer's id from elsewhere", blob_guest, [=](lan_world& w, lan_context* c) { return blob(c, peer_b(w), 4, 4); }, stranger, lan_from_own, counted::refused},
        {"blob from an id that is no peer", blob_guest, [](lan_world&, lan_context* c) { return blob(c, 0x31337, 4, 4); }, stranger, lan_from_own, counted::refused},
        {"leave with a peer's id from elsewhere", blob_guest, [=](lan_world& w, lan_context* c) { return hdr(c, lan_kind_leave, peer_b(w)); }, stranger, lan_from_own, counted::refused},
        // Refusal while already in the room: not for us, nothing changes.
        {"refusal from elsewhere", room_guest, [](lan_world&, lan_context* c) { auto d = hdr(c, lan_kind_refusal, host_id(c)); put_u8(d, 1); return d; }, stranger, lan_from_own, counted::refused},
        // Search probe on the wrong socket.
        {"probe on the own socket", room_host, [](lan_world&, lan_context* c) { return header(c->config, lan_kind_search_probe, 0x55, 0); }, stranger, lan_from_own, counted::none},
    };
}

// The context's bytes with its counters and, on a host, the first guest's
// last-heard tick blanked: everything a bad datagram must leave alone.
std::vector<uint8_t> image(const lan_context* c)
{
    // Works on a copy, so the context under test keeps its counters.
    lan_context copy;
    // memcpy takes the padding along with the fields, so two images of an untouched context match
    // byte for byte. This needs lan_context to stay trivially copyable: a string or vector member
    // would break the copy here and the restore in the test.
    std::memcpy(&copy, c, sizeof copy);
    // A rejected datagram is meant to raise a counter, so counters are left out of the comparison
    // and checked on their own.
    copy.counters = lan_counters{};
    std::vector<uint8_t> bytes(sizeof copy);
    std::memcpy(bytes.data(), &copy, sizeof copy);
    return bytes;
}

}  // namespace

// Runs the whole table against one world. For each row it saves the context, delivers the
// datagram, compares the images and counter differences, and puts the context back.
TEST(lan_bad_datagrams, change_nothing_and_are_counted)
{
    lan_world w;
    // The rows depend on these states. A context in another state might drop a datagram for a
    // different reason, so the test stops here if the world did not come up as expected.
    ASSERT_EQ(lan_state(w.room_guest), lan_in_room);
    ASSERT_EQ(lan_state(w.blob_guest), lan_playing);
    ASSERT_EQ(lan_state(w.step_guest), lan_playing);
    ASSERT_EQ(lan_state(w.searcher), lan_searching);
    // blob_guest must already have a confirmed address for the other guest; the rows that send a
    // peer's id from elsewhere need one to differ from.
    ASSERT_EQ(w.blob_guest->peers[lan_find_peer(w.blob_guest, w.blob_guest2->own_id)].address_confirmed, 1);
    for (const bad_row& r : rows()) {
        SCOPED_TRACE(r.why);
        lan_context* c = r.target(w);
        // A full copy, counters included, unlike the image, since it is used to restore the
        // context and not to compare it.
        auto saved = std::make_unique<lan_context>();
        std::memcpy(saved.get(), c, sizeof *c);
        auto before = image(c);
        lan_counters counters = c->counters;
        // The datagram and its source are worked out from the context as it stands before
        // delivery.
        deliver(c, r.bytes(w, c), r.source(w, c), r.from);
        EXPECT_TRUE(image(c) == before) << "the context changed";
        // Differences are used, as the world may have counted datagrams while it was set up. All
        // three counters are checked for each row, so counting one datagram twice or under two
        // headings also fails.
        EXPECT_EQ(c->counters.foreign - counters.foreign, r.expect == counted::foreign ? 1u : 0u);
        EXPECT_EQ(c->counters.malformed - counters.malformed, r.expect == counted::malformed ? 1u : 0u);
        EXPECT_EQ(c->counters.refused - counters.refused, r.expect == counted::refused ? 1u : 0u);
        // Puts back the fields and the counters. A row that did change something then fails alone
        // and does not spoil the rows after it.
        std::memcpy(c, saved.get(), sizeof *c);
    }
}

TEST(lan_bad_datagrams, the_same_kinds_from_the_right_place_are_taken)
{
    // The table's targets do take well-formed datagrams, so an unchanged
    // context above means a refusal, not a deaf context.
    lan_world w;
    lan_context* h = w.room_host;
    // Moves the clock on, so that last_heard can equal the tick only if this join was really
    // taken.
    h->tick += 5;
    // Asks for 3 players although the member has 1, which lets the checks below tell a refreshed
    // member from a rewritten one.
    deliver(h, join(h, first_guest(h), 3), trusted_source(w, h));
    EXPECT_EQ(h->members[1].last_heard, h->tick);
    EXPECT_EQ(h->members[1].player_count, 1);  // a known member's join keeps its players

    lan_context* g = w.room_guest;
    // Claims and carries two entries, the host and then this guest, so the guest must find itself
    // at index 1.
    auto r = roster(g, 2, 2);
    deliver(g, r, trusted_source(w, g));
    EXPECT_EQ(g->member_count, 2);
    EXPECT_EQ(g->members[1].id, g->own_id);

    // Inputs of the current generation are stored for their frame.
    lan_context* sh = w.step_host;
    // Read before the delivery, because taking inputs may move next_confirmed_frame on, and the
    // slot to look at is the one for the old value.
    const uint32_t frame = sh->next_confirmed_frame;
    deliver(sh, inputs(sh, 1, 4, true), trusted_source(w, sh));
    // Frames that lie lan_ring_size apart share a slot, so the slot's own frame number is checked
    // before its contents mean anything.
    const lan_frame_slot& slot = sh->combined_ring[frame % lan_ring_size];
    EXPECT_EQ(slot.frame, frame);
    // arrived holds one bit per player; the one looked at is the guest's first player.
    EXPECT_NE(slot.arrived & (1u << sh->members[1].first_player), 0u);

    lan_context* bg = w.blob_guest;
    int pb = lan_find_peer(bg, w.blob_guest2->own_id);
    // Uses the address blob_guest has stored for this peer. The table sends the same kind of blob
    // from a stranger and expects a refusal.
    deliver(bg, blob(bg, w.blob_guest2->own_id, 2, 2), bg->peers[pb].address);
    uint8_t out[lan_max_blob];
    // The two bytes sent must come out as a length of 2. The buffer has room for the largest blob,
    // as the call is not told its size.
    EXPECT_EQ(lan_take_blob(bg, pb, out), 2u);
    deliver(bg, hdr(bg, lan_kind_leave, w.blob_guest2->own_id), bg->peers[pb].address);
    // The peer is marked as gone and its entry can still be read at the same index.
    EXPECT_EQ(bg->peers[pb].gone, 1);
}
