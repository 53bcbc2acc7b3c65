/*
 * Decides whether the GPU or the CPU draws the 3D, from the player's setting, a marker left by a
 * crashed start and a test picture, and tells the board. start makes the renderer and has
 * choose_gpu3d_backend test it while the marker is in place; later gpu_failed_at_run_time watches
 * the board's failure count, and renderer_choice_action handles changes of the setting. m_gpu3d,
 * m_on_gpu and m_fell_back are the state these share, and apply_to_board carries it to the board.
 * Once m_fell_back is set, the CPU draws for the rest of the run.
 */
#include "host/media/renderer_choice/gpu3d_choice.h"

#include "host/media/renderer_choice/auto_findings.h"
#include "host/media/renderer_choice/picture_differences.h"
#include "host/user_data/settings/app_settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace renderer_choice {

namespace {

constexpr int verify_frames_after_start = 3;
constexpr double timing_line_ms = 10000.0;
// Shorter pictures are the board's redraws of a kept 3D, not drawings.
constexpr double least_picture_ms = 0.01;
constexpr const char* driver_advice = "Updating the graphics driver may help; the next start tries the GPU again.";

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// An unset variable gives null, and CV_G3_NO_VERIFY counts by being set at all, so a value of 0
// turns the checks off too. input_replay has no variable and is not filled here.
choice_env choice_env::from_process()
{
    choice_env env;
    env.sdl_gpu_driver = std::getenv("SDL_GPU_DRIVER");
    env.sdl_render_driver = std::getenv("SDL_RENDER_DRIVER");
    env.cv_g3_no_verify = std::getenv("CV_G3_NO_VERIFY");
    env.cv_gpu3d_check = std::getenv("CV_GPU3D_CHECK");
    env.gpu3d_repeat = std::getenv("GPU3D_REPEAT");
    return env;
}

gpu3d_choice::gpu3d_choice(app_settings& settings, choice_board& board, gpu3d_factory& factory, choice_env env,
                           std::string marker_path, hooks h)
    : m_settings(settings),
      m_board(board),
      m_factory(factory),
      m_env(env),
      m_marker(std::move(marker_path)),
      m_hooks(std::move(h))
{
}

gpu3d_choice::~gpu3d_choice()
{
    // The board still refers to the renderer that m_gpu3d is about to destroy, so it has to let go
    // first.
    if (m_gpu3d)
        m_board.attach_gpu3d(nullptr);
}

void gpu3d_choice::log(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // A line longer than the buffer is cut to 1,023 characters, which can drop its newline.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_hooks.log(line);
}

renderer_3d_setting gpu3d_choice::setting() const
{
    // A number out of range in the settings is read as the nearest valid one, 7 as Auto and -1 as
    // CPU, while the stored value stays as it is.
    return renderer_3d_setting(std::clamp(m_settings.renderer_3d, 0, 2));
}

const char* gpu3d_choice::setting_name() const
{
    static constexpr const char* names[] = {"CPU", "GPU", "Auto"};
    return names[int(setting())];
}

// The first reason stays for the whole run: take_notice clears the pending flag but not the text,
// so later calls return at once.
void gpu3d_choice::show_gpu_notice(const std::string& reason, const std::string& advice)
{
    // A player who forced a renderer knows what they chose.
    if (!m_notice.empty() || m_env.sdl_render_driver)
        return;
    m_notice = reason + "." + (advice.empty() ? "" : " " + advice);
    m_notice_pending = true;
}

// Hands the text over a single time and answers an empty string before and after that.
std::string gpu3d_choice::take_notice()
{
    if (!m_notice_pending)
        return {};
    m_notice_pending = false;
    log("the notice: Drawing on the CPU: %s\n", m_notice.c_str());
    return "Drawing on the CPU: " + m_notice;
}

// m_gpu3d, m_on_gpu and m_fell_back decide together, so this must follow each change of the
// choice. All three have to agree for the GPU to draw.
void gpu3d_choice::apply_to_board()
{
    m_board.set_gpu3d_on(m_gpu3d && m_on_gpu && !m_fell_back);
    m_board.set_player_chose_gpu(setting() == renderer_3d_setting::gpu);
}

void gpu3d_choice::show_crash_notice()
{
    show_gpu_notice("the graphics driver closed the game the last time the GPU started",
                    "Press left or right on Display > 3D renderer to try it again from the next start.");
}

void gpu3d_choice::notice_last_crash()
{
    // With the CPU set, the marker is not even read, so no lock is taken for it. The empty sink
    // keeps this reading out of the log, because start reads the marker again with the real one.
    if (setting() == renderer_3d_setting::cpu ||
        marker_state([](const std::string&) {}) != marker_reading::this_build_crashed)
        return;
    // The start switches such a crash to the other driver and tries again.
    if (!m_env.sdl_gpu_driver && m_settings.graphics == 0 && m_factory.has_hardware_gpu())
        return;
    show_crash_notice();
}

// The order is what makes crash detection work: read the marker, write this start's own, make the
// device, draw the test picture, remove the marker, release the lock. If the driver ends the
// program anywhere between writing and removing, the marker stays behind and the next start finds
// it.
void gpu3d_choice::start()
{
    const bool wants_gpu = setting() != renderer_3d_setting::cpu;
    // Looking for a hardware device starts Vulkan: only for a GPU to start.
    const bool has_gpu = wants_gpu && m_factory.has_hardware_gpu();
    // A crash while Vulkan was tried first: Direct3D 12 first from now on.
    if (wants_gpu && !m_env.sdl_gpu_driver && m_settings.graphics == 0 && has_gpu &&
        marker_state([](const std::string&) {}) == marker_reading::this_build_crashed) {
        log("the GPU: the last start closed while starting it on Vulkan: Direct3D 12 first from now on "
            "(Display > Graphics driver)\n");
        m_settings.graphics = 1;
        // settings_changed is the fallback for when write_settings answers false.
        if (!m_hooks.write_settings())
            m_hooks.settings_changed();
        // Without this the reading further down would still report a crash, and Direct3D 12 would
        // not get its try.
        remove_gpu_start_marker(m_marker);
    }
    // Worked out after the switch above, so a start that has just moved to Direct3D 12 gets false
    // here. choose_gpu3d_backend uses it again to decide whether a failed Vulkan has an
    // alternative.
    m_vulkan_first = !m_env.sdl_gpu_driver && m_settings.graphics == 0 && has_gpu;

    if (!wants_gpu) {
        m_next_start = true;
        log("the 3D on the CPU (the setting): the GPU's from the next start if chosen\n");
    } else if (marker_state(m_hooks.log) == marker_reading::this_build_crashed) {
        show_crash_notice();
        log("the 3D on the CPU: the last start closed while starting the GPU's (%s; a new build tries it again)\n",
            m_marker.c_str());
        // Both flags are needed: m_crashed makes the label ask for a retry, and together they let
        // the first press of the row clear the crash without changing the setting.
        m_crashed = m_next_start = true;
    } else {
        const double began = m_hooks.now_ms();
        // Beside another program's start that outlasted the wait, the
        // marker is that start's: writing this one's would change nothing,
        // and removing it at the end would leave the other unprotected.
        if (!m_start_lock.beside_another_start())
            write_gpu_start_marker_here(m_marker_written, m_marker, m_hooks.log);
        if (m_vulkan_first)
            m_gpu3d = m_factory.make("vulkan");
        // Also the second try when Vulkan was asked for by name and gave no renderer.
        if (!m_gpu3d)
            m_gpu3d = m_factory.make(nullptr);
        log("the 3D on the GPU: %s (%.0f ms to start)\n",
            m_gpu3d ? m_gpu3d->name().c_str() : "none here (the CPU's 3D)", m_hooks.now_ms() - began);
        if (!m_gpu3d) {
            show_gpu_notice("the GPU's 3D couldn't start here", driver_advice);
        } else {
            // atoi gives 0 for text that is no number, so that, 0 and negative values all end as
            // 1.
            m_gpu3d->set_repeat(std::max(1, m_env.gpu3d_repeat ? std::atoi(m_env.gpu3d_repeat) : 1));
            // Comparisons after the start are left out during an input replay as well as on
            // request.
            const int after_start = (m_env.cv_g3_no_verify || m_env.input_replay) ? 0 : verify_frames_after_start;
            const int further = std::max(0, m_env.cv_gpu3d_check ? std::atoi(m_env.cv_gpu3d_check) : 0);
            m_board.attach_gpu3d(m_gpu3d.get());
            m_board.set_gpu3d_checks(after_start, further);
        }
    }
    // The test picture is drawn inside this call with the marker still on disk, so a driver that
    // crashes while drawing is caught like one that crashes while starting.
    choose_gpu3d_backend("the start");
    // A marker that belongs to another program's start is left alone, as this flag is then not
    // set.
    if (m_marker_written)
        remove_gpu_start_marker(m_marker);
    m_start_lock.release();
}

marker_reading gpu3d_choice::marker_state(const line_sink& log)
{
    // Taken before the first read and kept until this start's own marker
    // is gone, so that no other start reads it meanwhile, and this one
    // never reads another's that is still going.
    const bool already = m_start_lock.beside_another_start();
    if (!m_start_lock.take(m_marker, m_hooks.start_wait_ms)) {
        if (!already)
            this->log("the GPU: another program is still starting it after %g s (%s): not a crash; this start "
                      "goes on without a marker of its own\n",
                      m_hooks.start_wait_ms / 1000.0, m_marker.c_str());
        // Answers absent and not crashed, so that start goes on to try the GPU.
        return marker_reading::absent;
    }
    return read_marker_state(m_marker, log);
}

void gpu3d_choice::remove_marker_between_starts()
{
    bool kept = false;
    std::string error;
    // The namespace is spelled out because the member function of the same name hides the free
    // one.
    renderer_choice::remove_marker_between_starts(m_marker, kept, error);
    if (kept)
        log("the GPU: another program is still starting it (%s): the marker is its own and stays\n",
            m_marker.c_str());
}

bool gpu3d_choice::gpu_start_check(long long& differ, gpu_check& r)
{
    const int w = m_board.picture_width(), h = m_board.picture_height();
    log("GPU startup check: begin backend=%s shared=%d size=%dx%d\n", m_gpu3d->name().c_str(), 0, w, h);
    r = m_board.check_gpu3d(*m_gpu3d);
    // Widened before the multiplication, so a large picture can't overflow int.
    const long long pixels = (long long)w * h;
    bool passed = false;
    if (r.completed && r.differ >= 0) {
        // The verdict rests on pixels drawn by one side only and on those beyond rounding. The
        // plain count of differing pixels is logged but does not decide.
        passed = start_check_passed(pixels, r.coverage, r.beyond, setting() == renderer_3d_setting::gpu);
    } else {
        // -1 marks a test without a result. The caller's differ > 0 test then reports a failed
        // test and not a wrong picture.
        r.differ = r.coverage = r.beyond = -1;
        r.max_delta = -1;
    }
    differ = r.differ;
    log("GPU startup check: %s backend=%s shared=%d completed=%d pixels=%lld differ=%lld coverage=%lld "
        "beyond_rounding=%lld max_channel_delta=%d rounding_limit=%d cpu_ms=%.3f gpu_ms=%.3f SDL_error=%s\n",
        passed ? "passed" : "FAILED", m_gpu3d->name().c_str(), 0, int(r.completed), pixels, r.differ, r.coverage,
        r.beyond, r.max_delta, rounding_limit, r.cpu_ms, r.gpu_ms, "none reported");
    return passed;
}

// Tests the renderer if that is still due, then turns the setting into m_on_gpu. The CPU setting
// keeps the renderer, so the player can go back to the GPU within the run; a failed test does not
// allow that.
void gpu3d_choice::choose_gpu3d_backend(const std::string& reason)
{
    if (!m_gpu3d || m_fell_back) {
        m_on_gpu = false;
        apply_to_board();
        log("3D renderer: %s (%s): the CPU (no GPU 3D here)\n", setting_name(), reason.c_str());
        return;
    }
    if (!m_env.input_replay) {
        // Two rounds at most: the renderer start made, then the other driver's if the first one
        // fails its test.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A renderer that passed is not tested again each time the player changes the setting.
            if (setting() == renderer_3d_setting::cpu || m_start_check_done)
                break;
            m_start_check_done = true;
            // Told to the board ahead of the test, since apply_to_board runs only after it.
            m_board.set_player_chose_gpu(setting() == renderer_3d_setting::gpu);
            long long differ = -1;
            gpu_check r;
            const bool passed = gpu_start_check(differ, r);
            const long long pixels = (long long)m_board.picture_width() * m_board.picture_height();
            const std::string name = m_gpu3d->name();
            if (passed) {
                if (differ < 1)
                    log("the 3D on the GPU (%s): its test picture is the CPU's, pixel for pixel\n", name.c_str());
                else
                    log("the 3D on the GPU (%s): its test picture: %lld of %lld pixels differ by rounding (%lld "
                        "drawn on one only, %lld by more than %d, colours by %d at most): keeping the GPU\n",
                        name.c_str(), differ, pixels, r.coverage, r.beyond, rounding_limit, r.max_delta);
                // Failures counted up to here are taken as seen, so that gpu_failed_at_run_time
                // reacts to new ones alone.
                m_failures_seen = m_board.gpu_failures();
                break;
            }
            if (differ < 1)
                log("the 3D on the GPU (%s): its test picture failed\n", name.c_str());
            else
                log("the 3D on the GPU (%s): its test picture isn't the CPU's (%lld of %lld pixels differ, %lld "
                    "drawn on one only, %lld by more than %d)\n",
                    name.c_str(), differ, pixels, r.coverage, r.beyond, rounding_limit);
            const char* notice_reason =
                differ > 0 ? "the GPU drew the 3D wrongly here" : "the GPU's 3D failed its test here";
            const bool d3d12 = starts_with(name, "direct3d12");
            // Direct3D 12 gives way to Vulkan, but Vulkan gives way to Direct3D 12 only where it
            // was the first pick of this start. A driver forced by SDL_GPU_DRIVER is not replaced,
            // and a failure in the second round (attempt 1) ends on the CPU.
            const bool another = attempt == 0 && !m_env.sdl_gpu_driver &&
                                 (d3d12 || (starts_with(name, "vulkan") && m_vulkan_first));
            if (another) {
                // The board must let go before reset destroys the renderer, and the old one is
                // gone before the other driver's is made.
                m_board.attach_gpu3d(nullptr);
                m_board.set_target_mode(false);
                m_gpu3d.reset();
                m_gpu3d = m_factory.make(d3d12 ? "vulkan" : "direct3d12");
                log("the 3D on the GPU: trying %s instead: %s\n", d3d12 ? "Vulkan" : "Direct3D 12",
                    m_gpu3d ? m_gpu3d->name().c_str() : "none here");
                if (m_gpu3d) {
                    m_board.attach_gpu3d(m_gpu3d.get());
                    // The new renderer has not drawn the test picture yet, so the next round must
                    // not skip it.
                    m_start_check_done = false;
                    continue;
                }
            } else {
                log("the 3D on the GPU: the CPU for this run\n");
            }
            // Reached with the failed renderer still held, or with none when the other driver
            // couldn't be made. m_fell_back makes later calls stop at the first check in either
            // case.
            m_on_gpu = false;
            m_fell_back = true;
            apply_to_board();
            show_gpu_notice(notice_reason, driver_advice);
            return;
        }
    }
    if (setting() != renderer_3d_setting::automatic) {
        m_on_gpu = setting() == renderer_3d_setting::gpu;
        apply_to_board();
        log("3D renderer: the player's setting (%s): the %s\n", reason.c_str(), m_on_gpu ? "GPU" : "CPU");
        return;
    }
    // Auto takes the GPU unless its renderer is itself software. The result is stored under the
    // current scale and antialiasing: a hardware GPU at scale 4, antialiasing 2 is recorded as
    // "4x2:g".
    m_on_gpu = !m_gpu3d->is_software();
    m_settings.auto_3d = record_auto_finding(m_settings.auto_3d, m_settings.scale, m_settings.antialiasing, m_on_gpu);
    log("3D renderer: Auto (%s) at %dx, antialiasing %d: the %s\n", reason.c_str(), m_settings.scale,
        m_settings.antialiasing, m_on_gpu ? "GPU" : "CPU (its GPU is drawn on the CPU)");
    if (!m_on_gpu)
        show_gpu_notice("this computer has no graphics driver for its GPU, so the CPU's own 3D is faster here",
                        "Installing the graphics card's driver puts it on the GPU.");
    apply_to_board();
}

// Compares the board's failure count with the last one seen; one new failure is enough to move the
// run to the CPU. When nothing new failed, the call goes to the timing instead.
void gpu3d_choice::gpu_failed_at_run_time()
{
    if (!m_gpu3d)
        return;
    const uint64_t failures = m_board.gpu_failures();
    if (failures == m_failures_seen) {
        count_picture_time();
        return;
    }
    m_failures_seen = failures;
    // Later failures still update the count, but the log line and the notice come with the first
    // fall back alone.
    if (!m_fell_back) {
        log("3D renderer: the GPU failed: the CPU for this run\n");
        if (m_board.counted_wrong_pictures())
            show_gpu_notice("the GPU drew the 3D wrongly here", driver_advice);
        else
            show_gpu_notice("the GPU's 3D stopped working", "The next start tries the GPU again.");
    }
    m_on_gpu = false;
    m_fell_back = true;
    apply_to_board();
}

void gpu3d_choice::count_picture_time()
{
    const double now = m_hooks.now_ms();
    // A negative start means that no period has begun, so the first line comes ten seconds after
    // the first call.
    if (m_timing_start < 0)
        m_timing_start = now;
    const picture_timing t = m_board.last_3d_picture();
    if (t.ms > least_picture_ms) {
        time_sums& kind = t.on_gpu ? m_gpu_time : m_cpu_time;
        kind.sum += t.ms;
        ++kind.count;
        if (t.on_gpu) {
            // These two sums have no count of their own and are divided by m_gpu_time.count below,
            // so they must grow together with it.
            m_record_time.sum += t.record_ms;
            m_on_gpu_time.sum += t.gpu_ms;
        }
    }
    if (now - m_timing_start < timing_line_ms)
        return;
    m_timing_start = now;
    std::string line = "the 3D: " + renderer_label();
    char part[160];
    for (const auto& [name, sums] : {std::pair{"GPU", &m_gpu_time}, std::pair{"CPU", &m_cpu_time}}) {
        // A side that drew nothing is left out, which also avoids a division by zero. 600 GPU
        // pictures taking 1,500 ms in all print as "the GPU 2.50 ms a picture (600)".
        if (sums->count == 0)
            continue;
        std::snprintf(part, sizeof part, ", the %s %.2f ms a picture (%d)", name, sums->sum / sums->count,
                      sums->count);
        line += part;
    }
    if (m_gpu_time.count > 0) {
        std::snprintf(part, sizeof part, " [GPU: recording %.2f ms, on the GPU %.2f ms]",
                      m_record_time.sum / m_gpu_time.count, m_on_gpu_time.sum / m_gpu_time.count);
        line += part;
    }
    // The board's counter keeps growing, so the line shows the difference from the last one: 5,000
    // seen and 5,600 now gives 600.
    if (t.straight_into_texture > m_into_texture_seen) {
        std::snprintf(part, sizeof part, ", %llu straight into the renderer's texture (not waited for)",
                      (unsigned long long)(t.straight_into_texture - m_into_texture_seen));
        line += part;
    }
    m_into_texture_seen = t.straight_into_texture;
    if (t.compared > 0) {
        std::snprintf(part, sizeof part, ", checked %llu, %llu differ", (unsigned long long)t.compared,
                      (unsigned long long)t.compared_differ);
        line += part;
    }
    m_hooks.log(line + "\n");
    // The times begin again for the next line, while the compared counts above are printed as the
    // board gives them, with nothing subtracted.
    m_gpu_time = m_cpu_time = m_record_time = m_on_gpu_time = {};
}

std::string gpu3d_choice::renderer_label() const
{
    const renderer_3d_setting s = setting();
    // This says GPU for the CPU setting too, but each return that uses it has ruled that setting
    // out first.
    const std::string chosen = s == renderer_3d_setting::automatic ? "Auto" : "GPU";
    if (m_gpu3d) {
        if (s == renderer_3d_setting::cpu)
            return "CPU";
        if (m_fell_back)
            return chosen + " (CPU for this run)";
        if (s == renderer_3d_setting::automatic)
            return m_on_gpu ? "Auto (GPU)" : "Auto (CPU)";
        return "GPU";
    }
    // Comes before m_next_start because a crashed start sets both, and the crash is the one the
    // player has to act on.
    if (m_crashed)
        return "CPU (GPU crashed: choose to retry)";
    if (m_next_start)
        return s == renderer_3d_setting::cpu ? "CPU" : chosen + " (from the next start)";
    if (s == renderer_3d_setting::cpu)
        return "CPU";
    return chosen + " (CPU: the GPU won't start)";
}

std::string gpu3d_choice::end_summary()
{
    // No renderer, no summary: this includes a run whose failed renderer was dropped and whose
    // other driver couldn't be made.
    if (!m_gpu3d)
        return {};
    const gpu3d_totals t = m_board.totals();
    char line[320];
    std::snprintf(line, sizeof line,
                  "the 3D at the end: %llu pictures drawn by the GPU, %llu checked against the CPU's, %llu differ; "
                  "%llu drawn by the CPU instead, %llu GPU errors\n",
                  static_cast<unsigned long long>(t.gpu_pictures), static_cast<unsigned long long>(t.checked),
                  static_cast<unsigned long long>(t.differ), static_cast<unsigned long long>(t.cpu_instead),
                  static_cast<unsigned long long>(t.gpu_errors));
    std::string text = line;
    if (t.into_texture > 0) {
        std::snprintf(line, sizeof line,
                      "the 3D at the end: %llu of the GPU's pictures straight into the renderer's texture\n",
                      static_cast<unsigned long long>(t.into_texture));
        text += line;
    }
    return text;
}

// Works from the given values alone, a crash first, then a pending launch, then the running state.
// Setting 1 with an active renderer named "vulkan" reads "GPU (vulkan)", and without one "GPU (CPU
// fallback)".
std::string cabinet_renderer_label(const cabinet_renderer& c)
{
    if (c.crashed)
        return "CPU (GPU crashed: choose to retry)";
    if (c.next_launch)
        return c.renderer_3d == 2 ? "Auto (next launch)" : c.renderer_3d == 1 ? "GPU (next launch)" : "CPU";
    switch (c.renderer_3d) {
    case 0:
        return "CPU";
    case 1:
        return c.gpu3d_active ? "GPU (" + c.gpu3d_name + ")" : "GPU (CPU fallback)";
    default:
        return c.gpu3d_active ? "Auto (GPU)" : "Auto (CPU)";
    }
}

// Replaces just the hooks that are given; an empty one leaves the earlier hook in place.
void gpu3d_choice::join_loop(loop_joins joins)
{
    if (joins.settings_changed)
        m_hooks.settings_changed = std::move(joins.settings_changed);
    if (joins.redraw_stopped)
        m_hooks.redraw_stopped = std::move(joins.redraw_stopped);
    if (joins.clear_toast)
        m_hooks.clear_toast = std::move(joins.clear_toast);
    if (joins.log_render_state)
        m_hooks.log_render_state = std::move(joins.log_render_state);
}

void gpu3d_choice::renderer_choice_action(int step)
{
    // Removed on any press, so that a past crash no longer keeps the next start from trying the
    // GPU.
    remove_marker_between_starts();
    const bool was_crashed = m_crashed;
    m_crashed = false;
    m_hooks.clear_toast();
    if (!m_gpu3d && m_next_start && was_crashed)
        return;  // the press only cleared the crash
    // The remainder of a negative number is negative in C++, hence the added 3: a step of -1 from
    // 0 gives 2, and +1 from 2 gives 0.
    m_settings.renderer_3d = ((m_settings.renderer_3d + step) % 3 + 3) % 3;
    m_hooks.settings_changed();
    if (!m_gpu3d) {
        // With no renderer to switch to, the press changes just the setting, and the label says
        // that it counts from the next start.
        m_next_start = true;
        return;
    }
    choose_gpu3d_backend("chosen");
    m_hooks.redraw_stopped();
    m_hooks.log_render_state("the player's 3D renderer");
}

// Swaps which driver is tried first and clears the crash, but starts nothing now: the next start
// finds no marker and tries the GPU with the other order.
void gpu3d_choice::retry_gpu_action()
{
    m_settings.graphics = m_settings.graphics ? 0 : 1;
    m_hooks.settings_changed();
    remove_marker_between_starts();
    m_crashed = false;
    m_hooks.clear_toast();
}

}  // namespace renderer_choice
