// The session's pictures: each view's rectangle in its window, its redraw
// at the cabinet's own picture rate, the board's picture uploaded and drawn
// with its colour pass and screen filter, screenshots, the menu over the
// first window, the early frame and the presents.

#include "host/session/front_end/session_loop.h"

#include "core/board/corvin.h"
#include "core/workers/row_pool.h"
#include "host/session/cabinets/session_courses.h"
#include "host/single_cabinet/loop/picture_moment.h"
#include "host/single_cabinet/loop/screenshot.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/view/menu_view.h"
#include "host/system/platform/audio_output.h"
#include "host/system/platform/read_back.h"
#include "host/system/png/png_writer.h"
#include "host/session/front_end/cabinet_graphics.h"
#include "host/session/front_end/renderer_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace two_cabinets {

namespace {

// The board draws N times the output size when it supersamples.
int supersampling(const session_cabinet& c) { return std::max(1, c.board.scale / std::max(1, c.settings.scale)); }

// While the stepping waits for a LAN peer, its first 2 ms draw nothing.
constexpr uint64_t peer_wait_quiet_ns = 2'000'000;

}  // namespace

view_request session_loop::view_parameters(int slot, int width, int height) const
{
    view_request q;
    q.width = width;
    q.height = height;
    q.layout = int(s.layout);
    const session_cabinet& c = *s.slots[size_t(slot)];
    q.picture_aspect = cabinet_host_aspect(c.settings.picture_shape);
    const bool monitor_shares = s.slots[live_monitor_slot] && window_of(live_monitor_slot) == window_of(0);
    if (slot < session_player_slots) {
        q.views = s.players;
        q.monitor_in_window = monitor_shares;
        q.index = slot;
    } else if (monitor_shares) {
        q.views = s.players;
        q.monitor_in_window = true;
        q.index = s.players;
    } else {
        q.views = 1;
        q.index = 0;
        q.layout = 0;
    }
    q.wide_monitor = monitor_shares && s.players < 3 && (s.players == 1 || slot == live_monitor_slot);
    return q;
}

bool session_loop::step_pictures()
{
    if (s.lan_reset_done)
        return true;
    m_shot_pass = m_shot_requested || (m_options.shot_at >= 0 && !m_shot_taken && int64_t(s.frames) >= m_options.shot_at);
    m_prepared.fill(false);
    m_early_input_taken = false;
    const uint64_t now = s.now_ns();
    // A peer's data is due any moment: nothing is drawn for the first 2 ms
    // of the wait, unless the menu, a screenshot or F12 needs a picture.
    const bool menu_open = s.menu_state.menu && s.menu_state.menu->is_open();
    if (waited_for_peers && m_peer_wait_start_ns != 0 && now - m_peer_wait_start_ns < peer_wait_quiet_ns &&
        !menu_open && !m_shot_pass && !m_f12) {
        skipped_drawing = true;
        return true;
    }
    for (int slot = 0; slot < session_slot_count; ++slot) {
        cabinet_view* view = view_of(slot);
        if (!view || !view->window || !view->window->renderer)
            continue;
        stage("picture preparation begin", slot);
        int width = 0, height = 0;
        if (SDL_GetRendererOutputSize(view->window->renderer, &width, &height) != 0) {
            std::fprintf(stderr, "two cabinets: display size: %s\n", SDL_GetError());
            return fail();
        }
        const view_place place = place_view(view_parameters(slot, width, height));
        m_places[size_t(slot)] = place;
        if (place.rect.empty())
            continue;
        if (m_shot_pass) {
            const view_frect f = fit_aspect_rect(place.rect, place.aspect);
            std::fprintf(stderr, "two cabinets: picture bounds view=%d window=%dx%d x=%.3f y=%.3f w=%.3f h=%.3f\n",
                         slot + 1, width, height, f.x, f.y, f.w, f.h);
        }
        session_cabinet& c = *s.slots[size_t(slot)];
        const float difference = std::fabs(c.board.aspect - place.aspect);
        const int fps = std::max(1, c.settings.fps);
        const redraw_step step = redraw_decision(now, m_next_redraw[size_t(slot)], 1'000'000'000ull / uint64_t(fps),
                                                 view->has_picture, difference, m_shot_pass || m_f12);
        m_next_redraw[size_t(slot)] = step.next_ns;
        if (!step.redraw)
            continue;
        if (s.lan.boot_pending) {
            m_prepared[size_t(slot)] = true;  // nothing is drawn while a LAN start boots
            continue;
        }
        if (!prepare_view(slot, place, m_shot_pass))
            return false;
    }
    return present_windows(m_shot_pass);
}

bool session_loop::prepare_view(int slot, const view_place& place, bool)
{
    const uint64_t start = s.measure.on ? s.now_ns() : 0;
    session_cabinet& c = *s.slots[size_t(slot)];
    cabinet_view& view = *view_of(slot);
    corvin& board = c.board;
    cabinet_graphics* g = view.graphics.get();
    // The view has its picture for this pass: noted, traced and timed.
    const auto prepared = [&] {
        view.has_picture = true;
        m_prepared[size_t(slot)] = true;
        stage("picture preparation returned", slot);
        if (s.measure.on) {
            const uint64_t spent = s.now_ns() - start;
            m_perf.render_ns += spent;
            m_perf.render_samples.push_back(spent);
        }
        return true;
    };
    bool drawn = false;
    if (std::fabs(board.aspect - place.aspect) > 0.001f) {
        stage("aspect change/redraw begin", slot);
        board.set_aspect(place.aspect);
        board.update_screen();
        drawn = true;
        stage("aspect change/redraw returned", slot);
    }
    const app_settings& set = c.settings;
    const int n = supersampling(c);
    // The colour pass runs on the CPU over the picture texture, so a
    // picture that needs it is drawn by the board.
    const bool composes = g && g->composition && g->composition->composes_at(board.scale) &&
                          !screen_filter::colour_pass_needed(set.crt_colours, set.brightness, set.gamma);
    composer::board_picture picture;
    if (board.smooth_state.on) {
        // The picture between the last frame run and the one now due.
        const double moment = double(board.frame_count) - 1.0 + std::clamp(s.pacer.credit, 0.0, 1.0);
        float weight = 1.0f;
        int32_t older = -1, newer = -1;
        board.last_blend(weight, older, newer);
        picture = {true, loop::render_position(moment, older, newer), true};
    }
    if (g)
        g->composed = nullptr;
    if (composes) {
        const bitmap_rgb32& screen = board.screen;
        // The next frame may start on the side thread as soon as the
        // drawing stops reading the board (the board makes its one-shot
        // call there); that frame's own picture waits for the present.
        m_early_armed = slot == 0 && picture.smoothed && arm_early_frame_in_drawing();
        m_parts_returned = m_parts_collected = false;
        stage("GPU targets/parts begin", slot);
        g->composed = g->composition->draw(board.scale, n, screen.width / n, screen.height / n, picture);
        if (!m_parts_returned)
            parts_returned(slot, false);  // the composition drew without the board's parts
        if (m_parts_collected)
            stage("GPU composition/resolve returned", slot);
        if (g->composition_failed) {
            std::fprintf(stderr, "two cabinets: GPU composition failed at %dx (%s); using the CPU for this session\n",
                         board.scale, g->composition_error.c_str());
            cpu_for_session(c, view);
        }
    } else if (picture.smoothed) {
        board.render_smooth(picture.position, true);
    } else if (!drawn) {
        // Whole frames: the newest frame's picture.
        board.update_screen();
    }
    // A GPU 3D whose pictures the board found wrong is dropped for good.
    if (g && g->gpu3d.choice) {
        g->gpu3d.choice->gpu_failed_at_run_time();
        if (g->gpu3d.choice->fell_back()) {
            g->gpu3d.reset();
            g->status = view.notice = gpu_picture_check_failed;
            std::fprintf(stderr, "two cabinets: %s\n", gpu_picture_check_failed);
        }
    }
    if (g && g->composed)
        return prepared();
    // The board's picture into the cabinet's texture, at output size.
    const bitmap_rgb32& screen = board.screen;
    if (screen.width <= 0 || screen.height <= 0)
        return true;
    const int width = screen.width / n, height = screen.height / n;
    if (!view.frame.texture() || view.frame.width() != width || view.frame.height() != height) {
        std::string error;
        if (!view.frame.create(view.window->renderer, width, height, c.settings.scale >= 2, error)) {
            std::fprintf(stderr, "two cabinets: texture: %s\n", error.c_str());
            return fail();
        }
        view.colour.release();
    }
    frame_textures::frame_texture::finish_pass colours;
    if (screen_filter::colour_pass_needed(set.crt_colours, set.brightness, set.gamma))
        colours = [&](uint32_t* pixels, int stride) {
            view.colour.apply(row_pool::shared(), pixels, width, height, stride, set.crt_colours, set.brightness,
                              set.gamma);
        };
    view.frame.upload(row_pool::shared(), screen, n, colours);
    return prepared();
}

bool session_loop::present_windows(bool shot)
{
    std::vector<cabinet_window*> done;
    for (int first_slot = 0; first_slot < session_slot_count; ++first_slot) {
        const std::shared_ptr<cabinet_window> w = window_of(first_slot);
        if (!w || std::find(done.begin(), done.end(), w.get()) != done.end())
            continue;
        done.push_back(w.get());
        const bool first_window = w == window_of(0);
        bool any = false;
        for (int slot = 0; slot < session_slot_count; ++slot)
            any = any || (m_prepared[size_t(slot)] && window_of(slot) == w);
        const bool menu_drawn = first_window && m_menu_view && s.menu_state.menu &&
                                s.menu_state.menu->wants_drawing();
        if (!any && !(menu_drawn && s.paused) && !(first_window && m_f12))
            continue;

        stage("clear begin", first_slot);
        SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
        if (SDL_RenderClear(w->renderer) != 0) {
            std::fprintf(stderr, "two cabinets: clear: %s\n", SDL_GetError());
            return fail();
        }
        stage("clear returned; picture/filter draw begin", first_slot);
        for (int slot = 0; slot < session_slot_count; ++slot) {
            cabinet_view* view = view_of(slot);
            if (!view || view->window != w || !view->shown() || s.lan.boot_pending)
                continue;
            const view_place& place = m_places[size_t(slot)];
            if (place.rect.empty())
                continue;
            const view_frect f = fit_aspect_rect(place.rect, place.aspect);
            const SDL_FRect dst{f.x, f.y, f.w, f.h};
            if (SDL_RenderCopyF(w->renderer, view->shown(), nullptr, &dst) != 0) {
                std::fprintf(stderr, "two cabinets: draw cabinet %d: %s\n", slot + 1, SDL_GetError());
                return fail();
            }
            if (!draw_filter(*w, slot, place))
                return fail();
        }
        stage("picture/filter draw returned", first_slot);
        if (first_window && m_f12) {
            if (!f12_screenshot(w->renderer))
                return fail();
            m_f12 = false;
        }
        if (first_window && s.split_on_demand()) {
            stage("menu render begin");
            if (m_menu_view) {
                // The cabinets' renderer messages over the players' window.
                if (!s.menu_state.menu->set_notice_text(renderer_notice())) {
                    std::fprintf(stderr, "two cabinets: GPU status notice unavailable\n");
                    return fail();
                }
                m_menu_view->render();
            }
            stage("menu render returned");
            if (shot) {
                if (!screenshot(w->renderer, "build/host_window_at.png"))
                    return fail();
                m_shot_taken = true;
                m_shot_requested = false;
            }
        } else if (shot && first_window) {
            if (!screenshot(w->renderer, "build/host_window_at.png"))
                return fail();
            m_shot_taken = true;
            m_shot_requested = false;
        } else if (shot && w == m_monitor_window) {
            if (!screenshot(w->renderer, "build/host_monitor_at.png"))
                return fail();
        }

        // The next frame may run on the side thread while this one shows.
        if (first_window && !s.early_posted && early_frame_allowed()) {
            if (!m_early_input_taken)
                cabinet_input_step(s, 0);
            const bool menu_open = s.menu_state.menu && s.menu_state.menu->is_open();
            if (!s.paused && !s.quick_restart_request && !menu_open && !s.menu_state.reset_request)
                post_cabinet_frame(s, false);
        }
        const uint64_t start = s.measure.on ? s.now_ns() : 0;
        stage("SDL_RenderPresent begin", first_slot);
        SDL_RenderPresent(w->renderer);
        if (s.early_posted) {
            if (!complete_early_frame(s))
                return fail();
            m_peer_wait_start_ns = 0;
            ++frames_last_pass;
        }
        stage("SDL_RenderPresent returned", first_slot);
        if (first_window) {
            m_display.presented();
            ++presents;
            ++m_fps_presents;
        }
        if (s.measure.on) {
            const uint64_t spent = s.now_ns() - start;
            m_perf.present_ns += spent;
            m_perf.present_samples.push_back(spent);
        }
        if (s.lan_reset_done)
            break;  // the early frame's exchange ended the LAN race
    }

    // The frame-rate text of the split window.
    const uint64_t now = s.now_ns();
    if (s.split_on_demand() && s.menu_state.menu && now - m_fps_text_ns >= 500'000'000ull) {
        const double elapsed = double(now - m_fps_text_ns);
        std::string text;
        if (s.slots[0] && s.slots[0]->settings.show_fps)
            text = std::to_string(std::lround(double(m_fps_presents) * 1e9 / elapsed)) + " FPS";
        s.menu_state.menu->set_fps_text(text);
        m_fps_presents = 0;
        m_fps_text_ns = now;
    }
    return true;
}

void session_loop::parts_returned(int slot, bool collected)
{
    if (m_early_armed) {
        // The frame the board's drawing posted runs no further alongside
        // anything that reads the board: the composition's checks draw
        // whole pictures from it.
        s.slots[0]->board.pending_job = nullptr;
        m_early_armed = false;
        if (s.early_posted)
            wait_side_job_idle(s);
    }
    if (m_parts_returned)
        return;  // a second drawing of the same picture (the composition's check)
    m_parts_returned = true;
    stage("GPU targets/parts returned", slot);
    if (collected) {
        m_parts_collected = true;
        stage("GPU composition/resolve begin", slot);
    }
}

std::string session_loop::renderer_notice()
{
    // The running course build's line first, then each cabinet's message.
    std::string text = session_courses_notice(s, s.now_ns());
    for (int slot = 0; slot < session_slot_count; ++slot) {
        const cabinet_view* view = view_of(slot);
        if (!view || view->notice.empty())
            continue;
        if (!text.empty())
            text += "\n";
        if (slot == live_monitor_slot)
            text += "Live Monitor: ";
        else if (s.players > 1)
            text += "Player " + std::to_string(slot + 1) + ": ";
        text += view->notice;
    }
    return text;
}

bool session_loop::draw_filter(cabinet_window& w, int slot, const view_place& place)
{
    const int kind = s.slots[size_t(slot)]->settings.screen_filter;
    const view_rect box = filter_box(place.rect, place.aspect);
    if (kind == 0 || box.empty())
        return true;
    const screen_filter::filter_outcome out = w.filters[size_t(slot)].draw_checked(
        w.renderer, row_pool::shared(), kind, {float(box.x), float(box.y), float(box.w), float(box.h)});
    if (!out)
        std::fprintf(stderr, "two cabinets: screen filter %s: %s\n", screen_filter::failure_stage(out.failure),
                     out.error.c_str());
    return bool(out);
}

bool session_loop::screenshot(SDL_Renderer* renderer, const std::string& path)
{
    platform::pixel_buffer picture;
    std::string error;
    if (!platform::read_pixels(renderer, picture, error)) {
        std::fprintf(stderr, "two cabinets: screenshot readback: %s\n", error.c_str());
        std::fprintf(stderr, "two cabinets: could not save screenshot %s\n", path.c_str());
        return false;
    }
    // A shot that could not be written is no shot taken: the session ends.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    if (ec || !write_png(path.c_str(), picture.pixels.data(), picture.width, picture.height)) {
        std::fprintf(stderr, "two cabinets: could not save screenshot %s\n", path.c_str());
        return false;
    }
    return true;
}

bool session_loop::hold_picture()
{
    // The window keeps showing cabinet 0's last picture while the joining
    // cabinet is made and every board boots again.
    const std::shared_ptr<cabinet_window> w = window_of(0);
    const cabinet_view* view = view_of(0);
    if (!w || !w->renderer || !view)
        return true;
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(w->renderer, &width, &height) != 0 ||
        SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255) != 0 || SDL_RenderClear(w->renderer) != 0) {
        std::fprintf(stderr, "two cabinets: could not prepare linked session: %s\n", SDL_GetError());
        return false;
    }
    if (SDL_Texture* picture = view->shown()) {
        // The texture holds the picture with its colour pass applied.
        const view_frect f = fit_aspect_rect({0, 0, width, height}, s.slots[0]->board.aspect);
        const SDL_FRect dst{f.x, f.y, f.w, f.h};
        if (SDL_RenderCopyF(w->renderer, picture, nullptr, &dst) != 0) {
            std::fprintf(stderr, "two cabinets: current picture: %s\n", SDL_GetError());
            return false;
        }
    }
    if (m_menu_view)
        m_menu_view->render();
    SDL_RenderPresent(w->renderer);
    ++presents;
    ++held_pictures;
    return true;
}

bool session_loop::f12_screenshot(SDL_Renderer* renderer)
{
    platform::pixel_buffer picture;
    std::string error;
    if (!platform::read_pixels(renderer, picture, error)) {
        std::fprintf(stderr, "two cabinets: screenshot readback: %s\n", error.c_str());
        return false;
    }
    return !loop::write_screenshot(s.data_folder, m_options.game_short_name, m_screenshot_number, picture).empty();
}

}  // namespace two_cabinets
