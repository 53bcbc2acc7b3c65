/*
 * Resizes a sky picture to 2048 * scale columns and keeps track of which picture the board's
 * sky_pixels hold. scale_sky does it at once on the tile workers, while sky_ready starts a
 * background job, answers false while the job is young and later swaps its pixels in. Both go
 * through scale_sky_px, which gets its rows split by the runner it is handed. sky_current and
 * sky_current_scale say what sky_pixels show, and clearing sky_current asks for a new scaling.
 * take_sky_picture lends out a finished job's pixels before sky_ready adopts them.
 */
#include "core/board/corvin.h"
#include "core/render3d/skies/word_hash.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

// Scaling of a stage sky's picture to the board's scale: two separable
// passes over kernels built beforehand. At high scales this is heavy, so it
// normally runs as a job on threads of its own while the layer is drawn
// from tiles; the board waits for a job only when it is ten frames late or
// a picture must be complete at once.

// The pixels come first: the future's destructor waits for a running job,
// which must still find its output picture.
struct corvin::sky_job_state {
    std::vector<uint32_t> pixels;  // written by the job only until it is adopted
    std::future<uint64_t> future;  // the job's time in nanoseconds
};

namespace {

using render3d::steady_ns;

constexpr int kind_linear = 0;
constexpr int kind_nearest = 1;
constexpr int kind_cubic = 2;
constexpr int32_t job_late_frames = 10;

uint8_t channel(double sum)
{
    // Rounds to nearest and limits: 254.6 gives 255, and the negative sums that cubic weights can
    // produce give 0. The wide clamp comes first so that the conversion to int32_t stays defined.
    const double v = std::clamp(sum + 0.5, -1e9, 1e9);
    return uint8_t(std::clamp(int32_t(v), 0, 255));
}

}  // namespace

// Builds, for each of b output positions, a run of (weight, source index) pairs in one flat list;
// first and count locate the run. The weights of a run add up to 1 apart from rounding, so flat
// areas keep their colour.
corvin::sky_kernel corvin::make_sky_kernel(int32_t a, int32_t b, bool wrap, int kind)
{
    sky_kernel k;
    k.first.resize(std::size_t(std::max(b, 0)));
    k.count.resize(std::size_t(std::max(b, 0)));
    // Source pixels per output pixel: 512 columns stretched to 2048 give 0.25.
    const double g = double(a) / double(b);
    auto index = [a, wrap](int64_t j) {
        // The double remainder brings negative positions back into range: with a = 512, -1 becomes
        // 511. Without wrapping, positions past an edge repeat the edge pixel.
        return float(wrap ? ((j % a) + a) % a : std::clamp<int64_t>(j, 0, a - 1));
    };
    for (int32_t i = 0; i < b; ++i) {
        k.first[std::size_t(i)] = int32_t(k.pairs.size());
        if (kind == kind_nearest) {
            k.pairs.push_back({1.0f, index(int64_t(std::floor((i + 0.5) * g)))});
        } else if (g > 1.0) {
            // When shrinking, a source pixel counts by the share of the output pixel it covers.
            // With g = 1.5, output 0 spans 0 to 1.5 and takes pixel 0 at 2/3 and pixel 1 at 1/3. A
            // cubic kind ends up here too, since this test comes before the cubic one.
            const double lo = i * g;
            const double hi = (i + 1) * g;
            for (int64_t j = int64_t(lo); j <= int64_t(std::ceil(hi)) - 1; ++j) {
                const double w = std::min(double(j + 1), hi) - std::max(double(j), lo);
                if (w > 0.0)
                    k.pairs.push_back({float(w / g), wrap ? index(j) : float(std::min<int64_t>(j, a - 1))});
            }
        } else if (kind == kind_cubic) {
            const double m = (i + 0.5) * g - 0.5;
            const double I = std::floor(m);
            const double t = m - I;
            const int64_t base = int64_t(I);
            // Catmull-Rom weights for the four neighbours. At t = 0.5 they are -0.0625, 0.5625,
            // 0.5625 and -0.0625; the negative outer ones can overshoot the range of a channel.
            const double w[4]{((-0.5 * t + 1.0) * t - 0.5) * t, (1.5 * t - 2.5) * t * t + 1.0,
                              ((2.0 - 1.5 * t) * t + 0.5) * t, (0.5 * t - 0.5) * t * t};
            for (int n = 0; n < 4; ++n)
                k.pairs.push_back({float(w[n]), index(base - 1 + n)});
        } else {
            const double m = (i + 0.5) * g - 0.5;
            if (wrap) {
                const double I = std::floor(m);
                const double v = m - I;
                k.pairs.push_back({float(1.0 - v), index(int64_t(I))});
                k.pairs.push_back({float(v), index(int64_t(I) + 1)});
            } else {
                // Clamping before the split puts the whole weight on the edge row: m = -0.375
                // becomes 0, giving row 0 weight 1 and row 1 weight 0.
                const double x = std::clamp(m, 0.0, double(a - 1));
                const double I = std::floor(x);
                const double v = x - I;
                k.pairs.push_back({float(1.0 - v), float(I)});
                k.pairs.push_back({float(v), float(std::min<int64_t>(int64_t(I) + 1, a - 1))});
            }
        }
        k.count[std::size_t(i)] = int32_t(k.pairs.size()) - k.first[std::size_t(i)];
    }
    return k;
}

// Blurs with a five-tap Gaussian, first across and then down, rounding to 8 bits after each pass.
// The weights come to about 0.003, 0.166, 0.664, 0.166 and 0.003, so mostly the direct neighbours
// count.
std::vector<uint32_t> corvin::soften(const std::vector<uint32_t>& pixels, int width, int height, const sky_runner& runner)
{
    std::array<float, 5> w{};
    float sum = 0.0f;
    for (int t = -2; t <= 2; ++t) {
        w[std::size_t(t + 2)] = std::exp(-0.5f * float(t * t) / 0.36f);
        sum += w[std::size_t(t + 2)];
    }
    for (float& v : w)
        v /= sum;
    auto pass = [&](const std::vector<uint32_t>& from, bool across) {
        std::vector<uint32_t> to(from.size(), 0);
        runner(height, [&](int32_t first, int32_t last) {
            for (int32_t y = first; y < last; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    float r = 0.0f, g = 0.0f, b = 0.0f;
                    for (int t = -2; t <= 2; ++t) {
                        // Columns wrap round, rows stop at the top and bottom edge, matching the
                        // wrap flags scale_sky_px gives its two kernels.
                        const int32_t sx = across ? ((x + t) % width + width) % width : x;
                        const int32_t sy = across ? y : std::clamp(y + t, 0, height - 1);
                        const uint32_t p = from[std::size_t(sy) * std::size_t(width) + std::size_t(sx)];
                        const float k = w[std::size_t(t + 2)];
                        r += k * float((p >> 16) & 0xFF);
                        g += k * float((p >> 8) & 0xFF);
                        b += k * float(p & 0xFF);
                    }
                    // The weights are positive and add up to 1, so rounding is enough here and no
                    // clamp is needed.
                    to[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                        uint32_t(int32_t(r + 0.5f)) << 16 | uint32_t(int32_t(g + 0.5f)) << 8 | uint32_t(int32_t(b + 0.5f));
                }
            }
        });
        return to;
    };
    return pass(pass(pixels, true), false);
}

// The runner must not return before its rows are done, because the second pass reads what the
// first has written. Bodies write separate rows, which lets them run in parallel without a lock.
void corvin::scale_sky_px(const sky_art& art, int scale, bool smoothing, std::vector<uint32_t>& output,
                          const sky_runner& runner)
{
    const int32_t W = 2048 * scale;
    const int32_t H = art.rows * 8 * scale;
    // Cleared before the checks, so a source picture without usable pixels yields a zeroed picture
    // of the full output size.
    output.assign(std::size_t(W) * std::size_t(std::max(H, 0)), 0);
    const int32_t sw = art.picture_width;
    const int32_t sh = art.picture_height;
    if (H <= 0 || sw <= 0 || sh <= 0 || art.picture.size() < std::size_t(sw) * std::size_t(sh))
        return;
    int kind = kind_linear;
    const std::vector<uint32_t>* source = &art.picture;
    std::vector<uint32_t> softened;
    // A picture made from tiles keeps hard pixel edges, or with smoothing is blurred and then
    // enlarged with cubic weights; other pictures are scaled linearly.
    if (art.from_tiles) {
        kind = kind_nearest;
        if (smoothing) {
            softened = soften(art.picture, sw, sh, runner);
            source = &softened;
            kind = kind_cubic;
        }
    }
    const sky_kernel across = make_sky_kernel(sw, W, true, kind);
    const sky_kernel down = make_sky_kernel(sh, H, false, kind);

    // First pass: every source row to the output width, as float sums.
    std::vector<float> mid(std::size_t(W) * std::size_t(sh) * 3);
    runner(sh, [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            const uint32_t* row = source->data() + std::size_t(y) * std::size_t(sw);
            float* out = mid.data() + std::size_t(y) * std::size_t(W) * 3;
            for (int32_t x = 0; x < W; ++x) {
                float r = 0.0f, g = 0.0f, b = 0.0f;
                const sky_kernel::pair* p = across.pairs.data() + across.first[std::size_t(x)];
                for (int32_t n = 0; n < across.count[std::size_t(x)]; ++n) {
                    const uint32_t v = row[std::size_t(p[n].index)];
                    r += p[n].weight * float((v >> 16) & 0xFF);
                    g += p[n].weight * float((v >> 8) & 0xFF);
                    b += p[n].weight * float(v & 0xFF);
                }
                out[3 * x] = r;
                out[3 * x + 1] = g;
                out[3 * x + 2] = b;
            }
        }
    });
    // Second pass: down the rows.
    runner(H, [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            uint32_t* out = output.data() + std::size_t(y) * std::size_t(W);
            const sky_kernel::pair* p = down.pairs.data() + down.first[std::size_t(y)];
            const int32_t count = down.count[std::size_t(y)];
            for (int32_t x = 0; x < W; ++x) {
                float r = 0.0f, g = 0.0f, b = 0.0f;
                for (int32_t n = 0; n < count; ++n) {
                    const float* m = mid.data() + (std::size_t(p[n].index) * std::size_t(W) + std::size_t(x)) * 3;
                    r += p[n].weight * m[0];
                    g += p[n].weight * m[1];
                    b += p[n].weight * m[2];
                }
                out[x] = uint32_t(channel(r)) << 16 | uint32_t(channel(g)) << 8 | channel(b);
            }
        }
    });
}

// Half the hardware threads, from 1 to 4: 6 give 3, and 16 give 4. A count of 0, which the library
// reports when it doesn't know, gives 1.
int corvin::sky_job_threads(unsigned hardware_threads)
{
    return hardware_threads < 2 ? 1 : int(std::min(hardware_threads / 2, 4u));
}

void corvin::sky_job_runner(int32_t n, const sky_body& body)
{
    const int k = sky_job_threads(std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    // The product is taken in 64 bits so it can't overflow, and neighbouring bands share their
    // bounds, leaving no gap: n = 10 with k = 4 gives 0-2, 2-5, 5-7 and 7-10. The calling thread
    // does the first band itself.
    for (int i = 1; i < k; ++i)
        helpers.emplace_back([&body, n, i, k] { body(int32_t(int64_t(n) * i / k), int32_t(int64_t(n) * (i + 1) / k)); });
    body(0, int32_t(int64_t(n) / k));
    for (std::thread& t : helpers)
        t.join();
}

void corvin::sky_pool_runner(int32_t n, const sky_body& body)
{
    tiles.workers().run(n, [&body](int first, int last) { body(first, last); });
}

void corvin::scale_sky(const sky_art* art)
{
    // Reset whenever sky_pixels get new contents, here and in sky_ready.
    sky_edge_key.art = nullptr;
    scale_sky_px(*art, scale, sky_smoothing, sky_pixels,
                 [this](int32_t n, const sky_body& body) { sky_pool_runner(n, body); });
    sky_current = art;
    sky_current_scale = scale;
    sky_shown_version = ++sky_version_counter;
}

// Blocks until a running job has ended, then drops its picture. The result is not fetched, so an
// exception held in the future is dropped with it.
void corvin::wait_sky_job()
{
    if (sky_job && sky_job->future.valid())
        sky_job->future.wait();
    sky_job.reset();
    sky_job_art = nullptr;
}

// True means that sky_pixels hold this picture at the current scale; on false the caller has to do
// without them for now.
bool corvin::sky_ready(const sky_art* art)
{
    if (art == sky_current && scale == sky_current_scale)
        return true;
    // built_for counts just for pictures that follow the palette. For the others the version stays
    // 0, so a palette hash can't restart their job.
    const uint64_t version = art->from_tiles || !art->reference_palette.empty() ? art->built_for : 0;
    bool adopt = false;
    if (sky_job && sky_job_art == art && sky_job_scale == scale && sky_job_smoothing == sky_smoothing &&
        sky_job_version == version) {
        // A job begun at frame 100 is left alone until frame 110, even if it finishes sooner,
        // unless sync_redraw demands the picture now.
        if (!sync_redraw && frame_count < sky_job_start_frame + job_late_frames)
            return false;
        adopt = true;
    } else {
        // The request has changed, so the old job is waited out before its state is replaced; this
        // can hold up the caller for the rest of that job.
        wait_sky_job();
        sky_job_art = art;
        sky_job_scale = scale;
        sky_job_smoothing = sky_smoothing;
        sky_job_version = version;
        sky_job_start_frame = frame_count;
        // Numbered at the start, so take_sky_picture can report the same version that
        // sky_shown_version gets on adoption.
        sky_job_picture_version = ++sky_version_counter;
        if (std::getenv("CV_DBG_SKY"))
            std::fprintf(stderr, "DBG sky job frame %llu art %p s %d smooth %d version %llx\n",
                         static_cast<unsigned long long>(frame_count), static_cast<const void*>(art), scale,
                         sky_smoothing ? 1 : 0, static_cast<unsigned long long>(version));
        // The job works on a copy of what scaling reads.
        auto copy = std::make_shared<sky_art>();
        // These are the fields scale_sky_px reads. One it comes to read later must be copied here
        // as well, since recolour_sky_picture may rewrite the art while the job runs.
        copy->rows = art->rows;
        copy->picture = art->picture;
        copy->picture_width = art->picture_width;
        copy->picture_height = art->picture_height;
        copy->from_tiles = art->from_tiles;
        auto job = std::make_shared<sky_job_state>();
        const int s = scale;
        const bool smoothing = sky_smoothing;
        // A plain pointer, because the state owns the future: a shared pointer held by the job
        // could keep the state alive through itself.
        sky_job_state* state = job.get();
        // The async policy forces a real thread; a deferred job would never show as ready in
        // take_sky_picture.
        job->future = std::async(std::launch::async, [copy, s, smoothing, state] {
            const uint64_t start = steady_ns();
            scale_sky_px(*copy, s, smoothing, state->pixels, sky_job_runner);
            return steady_ns() - start;
        });
        sky_job = std::move(job);
        if (!sync_redraw)
            return false;
        adopt = true;
    }
    (void)adopt;
    uint64_t took = 0;
    try {
        // Waits if the job is still running, and rethrows here whatever it threw.
        took = sky_job->future.get();
    } catch (const std::exception& e) {
        // A failed job must not end the program: the layer is drawn from
        // tiles until the next try.
        std::fprintf(stderr, "display: sky scaling failed: %s\n", e.what());
        sky_job.reset();
        sky_job_art = nullptr;
        return false;
    }
    ++sky_jobs_adopted;
    sky_scale_ns += took;
    // Swapping avoids a copy and leaves the pixels at their address, so a pointer given out by
    // take_sky_picture survives the adoption. The former sky_pixels are freed with the job.
    std::swap(sky_job->pixels, sky_pixels);
    sky_job.reset();
    sky_job_art = nullptr;
    sky_current = art;
    sky_edge_key.art = nullptr;
    sky_current_scale = scale;
    sky_shown_version = sky_job_picture_version;
    return true;
}

// Polls without waiting and leaves the job in place for sky_ready. The pixels still belong to the
// job, so the pointer goes stale once that job is discarded.
bool corvin::take_sky_picture(sky_picture& out)
{
    if (!sky_job || !sky_job->future.valid() ||
        sky_job->future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    const std::vector<uint32_t>& p = sky_job->pixels;
    const int32_t width = 2048 * sky_job_scale;
    if (p.empty() || p.size() < std::size_t(width))
        return false;
    out.pixels = p.data();
    out.width = width;
    out.height = int32_t(p.size() / std::size_t(width));
    out.row_length = uint64_t(width);
    out.version = sky_job_picture_version;
    return true;
}

void corvin::set_sky_smoothing(bool on)
{
    // A job begun with the other setting no longer matches in sky_ready and is replaced there.
    sky_smoothing = on;
    sky_current = nullptr;
}
