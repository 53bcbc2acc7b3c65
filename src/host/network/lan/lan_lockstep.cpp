// Mode 0, input lock-step. Every machine hands in its local players' inputs
// frame by frame; the host gathers them into complete frames of all four
// player cells and sends them back; every machine takes the frames in order,
// a fixed number of frames behind its own input, and the machines compare
// state hashes to find a divergence.
//
// Two rings of 64 frames: the local ring (this machine's own inputs) and
// the combined ring (every player's). Inputs are stored only for the 32
// frames from the next confirmed one, so a frame number far off cannot
// overwrite a slot still in use.

#include "host/network/lan/lan_internal.h"

#include <cstring>

namespace {

// Frames a multiple of the ring size apart share a slot, so the slot keeps its frame number. With
// reclaim set, a slot of another frame is wiped and relabelled, which also clears its arrived and
// complete marks; a slot already holding this frame is left as it is, so the inputs of several
// members add up in it.
lan_frame_slot& slot_for(lan_frame_slot* ring, uint32_t frame, bool reclaim)
{
    lan_frame_slot& s = ring[frame % lan_ring_size];
    if (reclaim && !(s.used && s.frame == frame)) {
        std::memset(&s, 0, sizeof s);
        s.frame = frame;
        s.used = 1;
    }
    return s;
}

bool holds(const lan_frame_slot& s, uint32_t frame) { return s.used && s.frame == frame; }

bool within_window(const lan_context* ctx, uint32_t frame)
{
    // One unsigned subtraction checks both ends, because an older frame wraps to a huge number.
    // With frame 100 next and a window of 32, frames 100 to 131 pass, while 99 gives 4294967295
    // and fails.
    return frame - ctx->next_confirmed_frame < lan_combined_window;
}

uint8_t player_mask(const lan_member& m)
{
    uint8_t mask = 0;
    for (int i = 0; i < m.player_count; ++i) {
        int cell = m.first_player + i;
        if (cell >= 0 && cell <= 3) mask |= static_cast<uint8_t>(1u << cell);
    }
    return mask;
}

void set_out_of_step(lan_context* ctx)
{
    if (ctx->out_of_step) return;
    ctx->out_of_step = 1;
    lan_post_word(ctx, lan_word_out_of_step);
}

// One member's inputs for one frame: its players' cells, `stride` bytes apart.
void store_inputs(lan_context* ctx, int member, uint32_t frame, const uint8_t* inputs, int stride)
{
    // A confirmed frame may already have been sent or played, so a late repeat must not change it.
    if (!within_window(ctx, frame)) return;
    int k = lan_input_width(ctx);
    lan_frame_slot& s = slot_for(ctx->combined_ring, frame, true);
    const lan_member& m = ctx->members[member];
    for (int i = 0; i < m.player_count; ++i) {
        int cell = m.first_player + i;
        if (cell < 0 || cell > 3) continue;
        std::memcpy(s.inputs[cell], inputs + i * stride, k);
        s.arrived |= static_cast<uint8_t>(1u << cell);
    }
}

bool is_host(const lan_context* ctx) { return lan_self_is_first(ctx); }

bool playing_lockstep(const lan_context* ctx)
{
    return ctx && ctx->config.mode == 0 && ctx->state == lan_playing;
}

}  // namespace

// Nobody has inputs for the frames before the input delay, so these are entered as complete and
// all zero. With a delay of 3, frames 0 to 2 can be taken at once and the first real input becomes
// frame 3. The members' first_player values must be right before the call, as own_first_player is
// copied from them.
void lan_reset_frames(lan_context* ctx)
{
    std::memset(ctx->local_ring, 0, sizeof ctx->local_ring);
    std::memset(ctx->combined_ring, 0, sizeof ctx->combined_ring);
    std::memset(ctx->step_hashes, 0, sizeof ctx->step_hashes);
    uint32_t d = static_cast<uint32_t>(ctx->config.input_delay);
    if (d > 8) d = 8;
    ctx->frames_taken = 0;
    ctx->next_local_frame = d;
    ctx->next_confirmed_frame = d;
    for (uint32_t f = 0; f < d; ++f) {
        slot_for(ctx->local_ring, f, true);
        slot_for(ctx->combined_ring, f, true).complete = 1;
    }
    ctx->own_first_player = 0;
    for (int i = 0; i < ctx->member_count; ++i) {
        lan_member& m = ctx->members[i];
        m.acked_frame = d;
        m.hash_pending = 0;
        m.gone = 0;
        m.last_heard = ctx->tick;
        if (m.id == ctx->own_id) ctx->own_first_player = m.first_player;
    }
    ctx->lagging_member = lan_no_member;
    ctx->own_hash_pending = 0;
    ctx->out_of_step = 0;
    ctx->start_pending = 1;
    ctx->state = lan_playing;
}

bool lan_send_inputs(lan_context* ctx, const uint8_t* inputs)
{
    if (!playing_lockstep(ctx) || !inputs) return false;
    // With a delay of 3 and 10 frames taken, frame 13 is accepted; 14 is refused, with nothing
    // stored, until the game takes another frame.
    uint32_t f = ctx->next_local_frame;
    // No more than the input delay ahead of what the game has taken.
    if (lan_frame_before(static_cast<uint32_t>(ctx->config.input_delay) + ctx->frames_taken, f)) return false;
    int k = lan_input_width(ctx);
    lan_frame_slot& s = ctx->local_ring[f % lan_ring_size];
    std::memset(&s, 0, sizeof s);
    s.frame = f;
    s.used = 1;
    for (int i = 0; i < ctx->local_players; ++i) std::memcpy(s.inputs[i], inputs + i * k, k);
    if (is_host(ctx)) {
        store_inputs(ctx, 0, f, &s.inputs[0][0], 4);
        ++ctx->next_local_frame;
        lan_collect_frames(ctx);
    } else {
        // Counted before sending, because the datagram carries the frames up to but not including
        // next_local_frame.
        ++ctx->next_local_frame;
        lan_send_inputs_datagram(ctx);
    }
    return true;
}

// Sends the local frames not yet confirmed, up to the wire limit, so the next datagram makes up
// for a lost one. With 20 next to confirm and 23 next to store, frames 20, 21 and 22 go out. The
// confirmed frame number is the acknowledgement that lan_send_frames later starts from.
void lan_send_inputs_datagram(lan_context* ctx)
{
    int k = lan_input_width(ctx);
    int players = ctx->local_players;
    uint32_t next_local = ctx->next_local_frame;
    uint32_t first = lan_frame_before(ctx->next_confirmed_frame, next_local) ? ctx->next_confirmed_frame : next_local;
    if (next_local - first > lan_max_wire_frames) first = next_local - lan_max_wire_frames;
    lan_writer w;
    lan_begin(ctx, w, lan_kind_inputs);
    w.u8(ctx->generation);
    w.u32(ctx->next_confirmed_frame);
    w.u32(first);
    w.u8(static_cast<uint8_t>(next_local - first));
    for (uint32_t f = first; f != next_local; ++f) {
        const lan_frame_slot& s = ctx->local_ring[f % lan_ring_size];
        for (int i = 0; i < players; ++i) {
            if (holds(s, f))
                w.raw(s.inputs[i], k);
            else
                w.zeros(k);
        }
    }
    // Sending does not clear the hash; it rides along until a newer one replaces it, so it
    // survives a lost datagram.
    w.u8(ctx->own_hash_pending);
    w.u32(ctx->own_hash_frame);
    w.u64(ctx->own_hash);
    lan_send(ctx, ctx->own_socket, ctx->host_address, w);
}

void lan_host_take_inputs(lan_context* ctx, int member, const uint8_t* bytes, size_t length)
{
    if (ctx->state != lan_playing) return;
    lan_member& m = ctx->members[member];
    int k = lan_input_width(ctx);
    lan_inputs_payload in;
    if (!lan_parse_inputs(bytes, length, m.player_count, k, &in)) {
        ++ctx->counters.malformed;
        return;
    }
    if (in.generation != ctx->generation) return;
    // An inputs datagram of this generation proves that the member has seen the start, so
    // lan_host_play_tick turns from resending the start to sending frames.
    m.generation = in.generation;
    // Datagrams can arrive out of order, so the acknowledgement moves only forward, and not past
    // what the host has confirmed. With 40 recorded and 50 confirmed, 45 is taken while 38 and 51
    // are ignored.
    if (lan_frame_before(m.acked_frame, in.acked_frame) && !lan_frame_before(ctx->next_confirmed_frame, in.acked_frame))
        m.acked_frame = in.acked_frame;
    if (!m.gone) {
        size_t per_frame = static_cast<size_t>(m.player_count) * k;
        for (uint32_t i = 0; i < in.frame_count; ++i)
            store_inputs(ctx, member, in.first_frame + i, in.inputs + i * per_frame, k);
    }
    m.hash_pending = in.hash_pending;
    m.hash_frame = in.hash_frame;
    m.hash = in.hash;
    // If the host has no hash of its own for that step yet, the member's hash stays pending and
    // lan_check_step compares it later.
    if (m.hash_pending) {
        const lan_step_hash& h = ctx->step_hashes[m.hash_frame % lan_ring_size];
        if (h.valid && h.frame == m.hash_frame) {
            m.hash_pending = 0;
            if (h.hash != m.hash) set_out_of_step(ctx);
        }
    }
}

// Confirms frames in order for as long as the members not gone have delivered their cells. With
// needed at binary 0111 and arrived at 0101, the frame waits for cell 1.
void lan_collect_frames(lan_context* ctx)
{
    uint8_t needed = 0;
    for (int i = 0; i < ctx->member_count; ++i)
        if (!ctx->members[i].gone) needed |= player_mask(ctx->members[i]);
    ctx->lagging_member = lan_no_member;
    // Without a bound, a needed mask of 0 would let each frame pass and the loop would not end.
    for (int guard = 0; guard < lan_ring_size; ++guard) {
        lan_frame_slot& s = slot_for(ctx->combined_ring, ctx->next_confirmed_frame, true);
        if ((s.arrived & needed) == needed) {
            for (int i = 0; i < ctx->member_count; ++i) {
                const lan_member& m = ctx->members[i];
                if (!m.gone) continue;
                // Inputs that arrived before the member was flagged gone are wiped too, so its
                // cells are zero in each frame confirmed from then on.
                for (int cell = 0; cell < 4; ++cell)
                    if (player_mask(m) & (1u << cell)) std::memset(s.inputs[cell], 0, sizeof s.inputs[cell]);
            }
            s.complete = 1;
            ++ctx->next_confirmed_frame;
            continue;
        }
        for (int i = 0; i < ctx->member_count; ++i) {
            const lan_member& m = ctx->members[i];
            if (m.id == ctx->own_id || m.gone || m.player_count <= 0) continue;
            uint8_t mask = player_mask(m);
            // Being late is not enough to be named: the member must also have been silent for more
            // than lan_heard_ticks, so ordinary delay names nobody.
            if ((s.arrived & mask) != mask && lan_ticks_since(ctx, m.last_heard) > lan_heard_ticks) {
                ctx->lagging_member = static_cast<uint8_t>(i);
                break;
            }
        }
        return;
    }
}

// Resends from the member's last acknowledged frame, so no request for a repeat is needed: with 40
// acknowledged and 44 next to confirm, frames 40 to 43 go out. It is sent even with no frames,
// since it also carries the out-of-step flag and the lagging member.
void lan_send_frames(lan_context* ctx, int member)
{
    const lan_member& m = ctx->members[member];
    int k = lan_input_width(ctx);
    uint32_t a = m.acked_frame;
    uint32_t n = ctx->next_confirmed_frame;
    uint32_t first = a;
    uint32_t count = 0;
    if (lan_frame_before(a + lan_combined_window, n)) {
        // Far behind: resend from where the ring surely still holds frames.
        first = n - lan_combined_window;
        count = lan_max_wire_frames;
    } else if (lan_frame_before(a, n)) {
        count = n - a;
        if (count > lan_max_wire_frames) count = lan_max_wire_frames;
    }
    lan_writer w;
    lan_begin(ctx, w, lan_kind_frames);
    w.u8(ctx->generation);
    w.u8(ctx->out_of_step ? lan_frames_out_of_step : 0);
    w.u8(ctx->lagging_member);
    w.u32(first);
    w.u8(static_cast<uint8_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const lan_frame_slot& s = ctx->combined_ring[(first + i) % lan_ring_size];
        for (int cell = 0; cell < 4; ++cell) {
            if (holds(s, first + i))
                w.raw(s.inputs[cell], k);
            else
                w.zeros(k);
        }
    }
    lan_send(ctx, ctx->own_socket, m.address, w);
}

void lan_guest_take_frames(lan_context* ctx, const uint8_t* bytes, size_t length)
{
    if (ctx->state != lan_playing) return;
    int k = lan_input_width(ctx);
    lan_frames_payload fr;
    if (!lan_parse_frames(bytes, length, k, &fr)) {
        ++ctx->counters.malformed;
        return;
    }
    if (fr.generation != ctx->generation) return;
    for (uint32_t i = 0; i < fr.frame_count; ++i) {
        uint32_t f = fr.first_frame + i;
        if (!within_window(ctx, f)) continue;
        lan_frame_slot& s = slot_for(ctx->combined_ring, f, true);
        for (int cell = 0; cell < 4; ++cell) std::memcpy(s.inputs[cell], fr.inputs + (i * 4 + cell) * k, k);
        s.complete = 1;
    }
    // A gap stops the advance until a later datagram fills it: with 20 next and frames 20, 21 and
    // 23 stored, the counter stops at 22.
    for (int guard = 0; guard < lan_ring_size; ++guard) {
        const lan_frame_slot& s = ctx->combined_ring[ctx->next_confirmed_frame % lan_ring_size];
        if (!holds(s, ctx->next_confirmed_frame) || !s.complete) break;
        ++ctx->next_confirmed_frame;
    }
    ctx->lagging_member = fr.lagging;
    if (fr.flags & lan_frames_out_of_step) set_out_of_step(ctx);
}

// Writes the four cells packed at the input width, so out needs up to 16 bytes. A return of 0
// means that no frame is ready and the game must not step. Taking a frame also lets
// lan_send_inputs accept one more.
int lan_take_inputs(lan_context* ctx, uint8_t* out)
{
    if (!playing_lockstep(ctx) || !out) return 0;
    if (!lan_frame_before(ctx->frames_taken, ctx->next_confirmed_frame)) return 0;
    const lan_frame_slot& s = ctx->combined_ring[ctx->frames_taken % lan_ring_size];
    if (!holds(s, ctx->frames_taken) || !s.complete) return 0;
    int k = lan_input_width(ctx);
    for (int cell = 0; cell < 4; ++cell) std::memcpy(out + cell * k, s.inputs[cell], k);
    ++ctx->frames_taken;
    return 1;
}

// A guest only keeps its latest hash for the next inputs datagram. The host files its own hash by
// frame and compares the ones that guests sent early; lan_host_take_inputs covers the ones that
// come later.
void lan_check_step(lan_context* ctx, uint32_t frame, uint64_t hash)
{
    if (!playing_lockstep(ctx)) return;
    if (!is_host(ctx)) {
        ctx->own_hash_pending = 1;
        ctx->own_hash_frame = frame;
        ctx->own_hash = hash;
        return;
    }
    lan_step_hash& h = ctx->step_hashes[frame % lan_ring_size];
    h.hash = hash;
    h.frame = frame;
    h.valid = 1;
    for (int i = 0; i < ctx->member_count; ++i) {
        lan_member& m = ctx->members[i];
        if (m.id == ctx->own_id || !m.hash_pending) continue;
        const lan_step_hash& mine = ctx->step_hashes[m.hash_frame % lan_ring_size];
        if (!mine.valid || mine.frame != m.hash_frame) continue;
        m.hash_pending = 0;
        if (mine.hash != m.hash) set_out_of_step(ctx);
    }
}

uint32_t lan_frames_taken(const lan_context* ctx) { return ctx ? ctx->frames_taken : 0; }

bool lan_waiting_for(const lan_context* ctx, char* name)
{
    if (!ctx || ctx->state != lan_playing) return false;
    const char* who = nullptr;
    if (ctx->config.mode == 1) {
        for (int i = 0; i < ctx->peer_count && !who; ++i) {
            const lan_peer& p = ctx->peers[i];
            if (p.id != ctx->own_id && !p.gone && lan_ticks_since(ctx, p.last_heard) > lan_heard_ticks) who = p.name;
        }
    } else if (ctx->frames_taken == ctx->next_confirmed_frame && ctx->lagging_member != lan_no_member &&
               ctx->lagging_member < ctx->member_count) {
        // In lock-step a name is given only once the game has used up its confirmed frames, so a
        // delay still covered by frames in hand goes unreported.
        who = ctx->members[ctx->lagging_member].name;
    }
    if (!who) return false;
    if (name) std::memcpy(name, who, lan_name_size);
    return true;
}
