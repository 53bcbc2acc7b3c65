#include "core/board/corvin.h"
#include "core/smoothing/blend.h"
#include "core/smoothing/picture_weight.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The smoothed drawing of one presented picture: its weight between the two
// newest logic frames, the blend, the hold of a newest frame in which the
// game stood still (the motion before it continues), the extrapolation of
// the old scene across a camera cut until the new one is due, the catch-up
// after a hold, and the drawing itself through the line-scroll-aware
// screen update, whose walk replays the drawn frame's list copy and asks the
// blend for each object. Runs on the presenting thread.

namespace {

constexpr int32_t cut_scroll_frames = 4;
constexpr int32_t backdrop_scroll_reach = 160;
constexpr int32_t plain_scroll_reach = 24;

// Wraps v to a signed value of `bits` bits.
int32_t wrap(int32_t v, int bits)
{
    const int32_t span = 1 << bits;
    v &= span - 1;
    return v >= span / 2 ? v - span : v;
}

struct flag_restore {
    bool& flag;
    bool saved;
    ~flag_restore() { flag = saved; }
};

}  // namespace

int32_t corvin::last_blend(float& weight, int32_t& frame0, int32_t& frame1, float* centre) const
{
    weight = last_weight;
    if (centre)
        std::copy(last_centre.begin(), last_centre.end(), centre);
    frame0 = smooth_slots[0].words.empty() ? -1 : smooth_slots[0].frame;
    frame1 = smooth_slots[1].words.empty() ? -1 : smooth_slots[1].frame;
    return frame1;
}

bool corvin::integer_scroll_plausible(const smoothing::scroll_state& e) const
{
    const int32_t reach = sky_current ? backdrop_scroll_reach : plain_scroll_reach;
    const int32_t dx = wrap(e.integer_x - int32_t(e.raw & 0xFFFF), 9);
    const int32_t dy = wrap(e.integer_y - int32_t(e.raw >> 16), 10);
    return std::abs(dx) <= reach && std::abs(dy) <= reach;
}

// The walk replays the captured list of a slot through the board's replay
// record, made once per logic frame: the list words and, per matrix record
// in list order, its captured object (the capture's first record holds
// what comes before the first matrix record and has no replay record).
const corvin::logic_frame* corvin::replay_copy(std::size_t slot)
{
    const smoothing::logic_frame& f = smooth_slots[slot];
    logic_frame& copy = logic_frames[slot];
    if (f.words.size() < list_bank_words || f.objects.empty())
        return nullptr;
    if (copy.frame_time == double(f.frame) && copy.list.size() == f.words.size() &&
        copy.objects.size() + 1 == f.objects.size())
        return &copy;
    copy.frame_time = double(f.frame);
    copy.list = f.words;
    copy.objects.clear();
    copy.objects.reserve(f.objects.size() - 1);
    for (std::size_t i = 1; i < f.objects.size(); ++i) {
        const smoothing::frame_object& o = f.objects[i];
        frame_object r;
        r.matrix = o.pose;
        r.tag = o.tag;
        r.reference = o.reference;
        r.extra_objects = o.extras;
        r.has_light = o.has_light;
        r.light = o.light;
        r.sight_pose = o.sight_pose;
        // A tracked object the game hid this frame is drawn from its records.
        if (o.carried) {
            r.separate = 1;
            for (const game::extra_object& d : o.draws)
                r.requests.push_back({d.texture, d.polygon, d.size});
        }
        copy.objects.push_back(std::move(r));
    }
    return &copy;
}

void corvin::probe_extrapolation()
{
    const view_t saved_view = view;
    const std::array<bool, 2> drawn = picture_drawn;
    flag_restore walked{list_walked, list_walked};
    flag_restore silent{smooth_silent, smooth_silent};
    probe_failed = false;
    probe_walk = true;
    smooth_silent = true;
    walk_display_list(screen, {0, screen.width - 1, 0, screen.height - 1}, walk_main);
    view = saved_view;
    picture_drawn = drawn;
    probe_walk = false;
    if (probe_failed)
        smooth_blend.extrapolating = false;
    probe_failed = false;
}

void corvin::end_of_draw(double render_time_in, bool remember)
{
    if (blend_active) {
        list_walked = kept_walked;
        object_count_3d = kept_object_count;
    }
    blend_active = false;
    smooth_blend.hold_newest = false;
    smooth_blend.extrapolating = false;
    blend_pointers = {};
    picture_ready = composer != nullptr || !remember;
    if (remember) {
        // The picture may be drawn again (update_screen) after the host has
        // let the game thread step the next frame early: that frame sets
        // aside, at its start, the state this picture was drawn from.
        smooth_state.drawable = true;
        smooth_state.render_time = render_time_in;
        smooth_state.latest_frame = frame_count;
        smooth_state.keep_frame = int64_t(frame_count);
    }
}

bool corvin::render_smooth(double x, bool remember)
{
    render_time = x - 2.0;
    blend_time = x;
    const bool supported = video_profile && video_profile->blend_layers;
    const smoothing::logic_frame& s0 = smooth_slots[0];
    const smoothing::logic_frame& s1 = smooth_slots[1];
    const smoothing::logic_frame& s2 = smooth_slots[2];
    smoothing::blend_state& b = smooth_blend;
    if (!supported) {
        blend_active = false;
        b.hold_newest = false;
        b.extrapolating = false;
    }

    // The end-of-draw step runs once: just before a pending GPU job the
    // screen update hands over to, else right after the screen update.
    bool end_pending = true;
    auto draw = [&] {
        followup_hook = nullptr;
        followup_hook = [this, &end_pending, x, remember] {
            if (end_pending) {
                end_pending = false;
                end_of_draw(x, remember);
            }
        };
        draw_with_line_scroll(x);
        followup_hook = nullptr;
        if (end_pending) {
            end_pending = false;
            end_of_draw(x, remember);
        }
    };

    if (!supported || s1.words.empty()) {
        blend_active = false;
        draw();
        return true;
    }

    const bool whole = drawing_whole_screen;
    const int32_t n0 = s0.frame, n1 = s1.frame, n2 = s2.frame;
    double w = smoothing::picture_weight(x, !s0.words.empty(), n0, n1);
    blend_weight = float(w);
    if (!whole)
        last_weight = float(w);
    blend_active = true;

    const smoothing::blend_settings g = smoothing::blend_settings::of(video_profile);
    if (g.rigid_scene && !s2.words.empty() && !s0.words.empty() && n2 < n0 &&
        std::none_of(b.motion_records.begin(), b.motion_records.end(),
                     [&](const smoothing::motion_record& m) { return m.to_frame == n0; }))
        blend_slots(s2, s0, 0.5);  // seeds the motion record the next pairing carries over

    b.unblended_count = b.jumped_count = b.blended_count = 0;
    int32_t jumped = 0;
    blend_slots(s0, s1, w);
    jumped += b.jumped_count;
    const bool cut = b.blend_cut;

    // After a held frame the picture catches up with the game's motion.
    if (!cut && s0.stalled && n0 == extrapolated_frame && w < 1.0 && s1.median_move > 0.0) {
        const double a = std::min(s0.stall_move * 0.5 / s1.median_move, 0.5);
        w += (1.0 - w) * a;
        blend_slots(s0, s1, w);
        jumped += b.jumped_count;
        blend_weight = float(w);
        if (!whole)
            last_weight = float(w);
    }

    const bool regular = !s2.words.empty() && int64_t(n1) - n0 == int64_t(n0) - n2;
    auto extrapolate = [&](double weight) {
        blend_slots(s2, s0, weight);
        jumped += b.jumped_count;
        b.extrapolating = !b.blend_cut;
        if (b.extrapolating) {
            flag_restore replaying{smooth_replay, smooth_replay};
            smooth_replay = true;
            replay_frame = replay_copy(0);
            probe_extrapolation();
            replay_frame = nullptr;
        }
    };
    if (!cut && !s1.stalled) {
        b.hold_newest = false;
        b.extrapolating = false;
    } else if (!cut) {
        b.hold_newest = true;
        b.extrapolating = false;
        if (regular) {
            const double h = std::min(w, 1.0);
            extrapolate(1.0 + (1.0 - (1.0 - h) * (1.0 - h)) * 0.5);
            if (b.extrapolating)
                extrapolated_frame = n1;
        }
        b.blend_cut = false;
    } else if (w < 1.0) {
        b.hold_newest = true;
        b.extrapolating = false;
        if (regular)
            extrapolate(1.0 + w - 0.25 * w * w);
        b.blend_cut = true;
        cut_frame = n1;
    } else {
        cut_frame = n1;
        if (s1.stalled) {
            b.hold_newest = true;
            if (regular)
                extrapolate(1.75);
        }
        b.blend_cut = true;
    }

    // The background placed by the game's integer scroll shortly after a cut.
    integer_scroll = false;
    const int64_t last_frame = int64_t(frame_count) - 1;
    if (!b.hold_newest && cut_frame >= 0 && last_frame <= int64_t(cut_frame) + cut_scroll_frames) {
        const smoothing::scroll_state& e = sky_ring[std::size_t(last_frame & (smoothing::scroll_ring_size - 1))];
        if (e.frame == int32_t(last_frame) &&
            (e.integer_x != int32_t(e.raw & 0xFFFF) || e.integer_y != int32_t(e.raw >> 16)))
            integer_scroll = integer_scroll_plausible(e);
    }

    const smoothing::logic_frame& drawn = b.hold_newest ? s0 : s1;
    if (!whole) {
        std::array<double, 3> sum{};
        int32_t count = 0;
        for (std::size_t k = 0; k < drawn.objects.size(); ++k) {
            const smoothing::frame_object& o = drawn.objects[k];
            if (o.models.empty())
                continue;
            const bool use_blend =
                k < b.blended.size() && b.blended[k] && (!b.hold_newest || b.extrapolating);
            const smoothing::pose_t& p = use_blend ? b.blended_poses[k] : o.pose;
            for (std::size_t i = 0; i < 3; ++i)
                sum[i] += p[9 + i];
            ++count;
        }
        for (std::size_t i = 0; i < 3; ++i)
            last_centre[i] = count ? float(sum[i] / count) : 0.0f;
    }

    kept_walked = list_walked;
    kept_object_count = object_count_3d;
    // Overlay objects go through the parts collector only in a game that
    // prepares them as parts; otherwise this picture is drawn directly and
    // the collector told its parts dropped.
    gpu_parts* const collector = composer;
    if (collector && !(video_profile && video_profile->layers_prepared_ahead) && drawn.has_overlay) {
        collector->fallback = true;
        composer = nullptr;
    }
    {
        flag_restore replaying{smooth_replay, smooth_replay};
        smooth_replay = true;
        replay_frame = replay_copy(b.hold_newest ? 0 : 1);
        draw();
        replay_frame = nullptr;
    }
    composer = collector;

    if (g.log && w < 1.0)
        std::fprintf(stderr, "R %.2f a=%.2f unmatched %d jumped %d blended %d\n", x, w, b.unblended_count, jumped,
                     b.blended_count);
    blend_weight = 1.0f;
    return true;
}
