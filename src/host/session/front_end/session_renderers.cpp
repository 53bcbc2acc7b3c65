// The session's renderers: each window's SDL renderer, each cabinet's
// composer and 3D renderer choice with their fallbacks to the CPU, and the
// Live Monitor's place (above the players or in a window of its own).

#include "host/session/front_end/session_loop.h"

#include "core/board/corvin.h"
#include "host/media/renderer_choice/start_marker.h"
#include "host/media/renderer_choice/vulkan_factory.h"
#include "host/session/front_end/cabinet_graphics.h"
#include "host/session/front_end/renderer_plan.h"

#include "host/media/composer/start.h"

#include <cstdio>
#include <cstdlib>

namespace two_cabinets {

namespace {

// Only presence counts, so a variable set to "0" or to nothing is still set.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

std::string renderer_name(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "renderer";
}

}  // namespace

// With renderer_3d at 0 the marker is not looked at, so an old crash mark has no effect on a
// cabinet that draws its 3D on the CPU.
bool window_gpu_crashed(const session_cabinet& c)
{
    return c.settings.renderer_3d != 0 &&
           renderer_choice::gpu_start_crashed(renderer_choice::gpu_start_marker_path(c.cabinet_folder));
}

// Describes cabinet 0 only. The crash and next-launch flags come from the menu's place for it, the
// rest from its settings and its live 3D choice.
std::string session_loop::renderer_text() const
{
    const session_cabinet* c = s.slots[0].get();
    if (!c)
        return {};
    const cabinet_menu_state::place& p = s.menu_state.places[0];
    renderer_choice::cabinet_renderer r;
    r.crashed = p.gpu_start_failed;
    r.next_launch = p.renderer_changed;
    r.renderer_3d = c->settings.renderer_3d;
    const cabinet_view* view = view_of(0);
    const renderer_choice::gpu3d_choice* choice =
        view && view->graphics ? view->graphics->gpu3d.choice.get() : nullptr;
    // Without a started renderer the gpu3d fields keep their defaults. A renderer that started but
    // fell back still gives its name, though it doesn't count as active.
    if (choice && choice->renderer()) {
        r.gpu3d_active = choice->on_gpu() && !choice->fell_back();
        r.gpu3d_name = choice->renderer()->name();
    }
    return renderer_choice::cabinet_renderer_label(r);
}

cabinet_view::cabinet_view() = default;

// The body runs before the members are destroyed, so the view still holds its window while its
// graphics and then its texture are released.
cabinet_view::~cabinet_view()
{
    graphics.reset();
    frame.destroy();
}

// The composed picture wins over the uploaded texture. prepare_view clears `composed` before each
// drawing, so a pass that uploads instead shows the texture. The result can be null while neither
// exists.
SDL_Texture* cabinet_view::shown() const
{
    if (graphics && graphics->composed)
        return graphics->composed;
    return frame.texture();
}

// Tries the kinds in the order window_renderers gives and keeps the first that SDL creates.
// Returns null when none works; `area` only starts the log lines.
SDL_Renderer* session_loop::make_renderer(SDL_Window* window, const session_cabinet& c, const char* area)
{
    renderer_wish wish;
    wish.gpu_crashed = window_gpu_crashed(c);
    wish.renderer_3d = c.settings.renderer_3d;
    wish.sdl_render_driver = env_set("SDL_RENDER_DRIVER");
    wish.no_gpu_renderer = env_set("CV_NO_GPU_RENDERER");
    SDL_Renderer* renderer = nullptr;
    for (const window_renderer kind : window_renderers(wish)) {
        if (kind == window_renderer::software) {
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        } else if (kind == window_renderer::accelerated) {
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
            if (!renderer)
                std::fprintf(stderr, "%s: SDL's gpu renderer unavailable (%s); trying SDL's usual renderer\n", area,
                             SDL_GetError());
        } else {
            renderer = SDL_CreateRenderer(window, -1, 0);
        }
        if (renderer)
            break;
    }
    if (!renderer)
        std::fprintf(stderr, "%s: renderer: %s\n", area, SDL_GetError());
    return renderer;
}

// Fails only when the cabinet, its view, window or renderer is missing. A composer or GPU 3D that
// won't start is no failure: the cabinet is left drawing on the CPU and the result is true.
bool session_loop::set_up_graphics(int slot)
{
    session_cabinet* c = s.slots[size_t(slot)].get();
    cabinet_view* view = view_of(slot);
    if (!c || !view || !view->window || !view->window->renderer)
        return false;
    // The old graphics go before new ones are made for the same board and renderer. The new set is
    // built in `g` and reaches the view only at the end.
    view->graphics.reset();
    auto g = std::make_unique<cabinet_graphics>(c->board);
    SDL_Renderer* renderer = view->window->renderer;
    const std::string name = renderer_name(renderer);

    // The composer: pictures put together on the window's renderer.
    const bool cpu_2d = env_set("CV_CPU_2D");
    const composer::admission a = composer::start_composer(g->composer, renderer, cpu_2d, std::getenv("CV_GPU_MAX"),
                                                           [](const std::string& line) { std::fputs(line.c_str(), stderr); });
    if (a.on) {
        std::fprintf(stderr, "two cabinets: pictures put together on the GPU (renderer: %s)\n", name.c_str());
        // A plain pointer is enough for the hook: the composition holding it belongs to this same
        // object, whose address stays the same when `g` is moved into the view.
        cabinet_graphics* owner = g.get();
        loop::composition_hooks hooks;
        hooks.log = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
        // A composition that fails keeps the cabinet on the CPU.
        hooks.notice = [owner](const std::string& reason, const std::string&) {
            // Only notes the failure. The hook is called from inside the composition, so
            // prepare_view tears it down with cpu_for_session after draw has returned.
            owner->composition_failed = true;
            // Read at once, since a later SDL call could replace the text; the composition's own
            // reason serves when SDL has none.
            const char* error = SDL_GetError();
            owner->composition_error = error && *error ? error : reason;
        };
        // Set before the composition is made from `staged`. parts_returned then learns when the
        // drawing has stopped reading the board, which ends the early frame's chance to start
        // there.
        g->staged.returned_call = [this, slot](bool collected) { parts_returned(slot, collected); };
        g->composition = std::make_unique<loop::picture_composition>(&g->composer, true, g->staged, std::move(hooks));
        g->composer.init_edge_pass();
    } else {
        // These two reasons are ordinary and the next message already covers them; any other is
        // logged as a rejection with its own text.
        if (a.reason != "CV_CPU_2D" && a.reason != "this renderer can't")
            std::fprintf(stderr, "two cabinets: compositor rejected %s (%s)\n", name.c_str(), a.reason.c_str());
        std::fprintf(stderr, "two cabinets: pictures drawn on the CPU (%s)\n",
                     cpu_2d ? "CV_CPU_2D" : "renderer can't compose them");
    }

    // The 3D renderer: the GPU 3D started and checked against the CPU's.
    renderer_choice::gpu3d_choice::hooks hooks;
    hooks.log = [slot](const std::string& line) {
        std::fprintf(stderr, "two cabinets: cabinet %d: %s", slot + 1, line.c_str());
    };
    // A changed choice only marks the slot's settings as dirty; no file is written from here.
    hooks.settings_changed = [this, slot] { s.mark_settings_dirty(slot); };
    hooks.write_settings = [] { return false; };  // written with the session's settings
    g->gpu3d = renderer_choice::make_board_choice(c->board, c->settings,
                                                  std::make_unique<renderer_choice::vulkan_factory>(),
                                                  renderer_choice::choice_env::from_process(),
                                                  renderer_choice::gpu_start_marker_path(c->cabinet_folder),
                                                  std::move(hooks));
    renderer_choice::gpu3d_choice& choice = *g->gpu3d.choice;
    choice.start();
    // The Display page's 3D renderer row: after a crash its press schedules
    // another try (and removes the marker) instead of changing the setting.
    s.menu_state.places[size_t(slot)].gpu_start_failed = choice.crashed();
    // Gathered before the GPU 3D may be dropped below, because `choice` is a reference into
    // g->gpu3d and must not be used after that reset.
    cabinet_3d_facts facts;
    facts.renderer_3d = c->settings.renderer_3d;
    facts.crashed = choice.crashed();
    facts.started = choice.renderer() != nullptr;
    facts.fell_back = choice.fell_back();
    facts.on_gpu = choice.on_gpu();
    facts.name = choice.renderer() ? choice.renderer()->name() : "";
    facts.folder = c->cabinet_folder;
    const cabinet_3d_outcome out = cabinet_3d_choice(facts);
    // fputs adds no newline, so each line has to bring its own.
    for (const std::string& line : out.lines)
        std::fputs(line.c_str(), stderr);
    g->status = out.status;
    if (!out.keep_gpu)
        g->gpu3d.reset();  // the board draws its 3D on the CPU
    // renderer_notice shows this text over the players' window; an empty status shows nothing.
    view->notice = g->status;
    view->graphics = std::move(g);
    return true;
}

// Called in the middle of prepare_view, which goes on to upload the board's picture in the same
// pass. The graphics object itself therefore stays, with its parts emptied, and prepare_view's
// pointer to it remains valid.
void session_loop::cpu_for_session(session_cabinet& c, cabinet_view& view)
{
    if (!view.graphics)
        return;
    cabinet_graphics& g = *view.graphics;
    // Cleared first so that shown() can't hand out a texture of the composer released below. The
    // composition goes before the composer, to which it holds a pointer.
    g.composed = nullptr;
    g.composition.reset();
    g.composer.release();
    g.gpu3d.reset();
    // The failed composition left the board's whole picture in its screen
    // bitmap, which the upload takes.
    (void)c;
}

// Brings the monitor's window in line with the settings and player count, and does nothing when it
// already matches. False means that a window, its renderer or its graphics could not be made.
bool session_loop::update_live_monitor_window()
{
    session_cabinet* monitor = s.slots[live_monitor_slot].get();
    if (!monitor) {
        m_monitor_window.reset();
        return true;
    }
    const session_cabinet& first = *s.slots[0];
    // Three players put the monitor above them whatever the setting says, but only while
    // split_on_demand() holds; otherwise it gets its own window.
    const bool above = (first.settings.live_monitor == 1 || s.players == 3) && s.split_on_demand();
    const std::shared_ptr<cabinet_window> current = window_of(live_monitor_slot);
    // Both sides are yes or no: is it in the players' window, and should it be? A monitor without
    // a window yet always goes on to the set-up.
    if (current && (current == m_windows.at(0)) == above)
        return true;

    // Its drawing goes with its old window.
    if (monitor->pictures)
        release_pictures(*monitor);
    // The view is dropped before the window reference, so its textures go while their renderer is
    // still held.
    monitor->pictures.reset();
    m_monitor_window.reset();

    auto view = std::make_unique<cabinet_view>();
    if (above) {
        // Above the players the monitor shares their window and renderer, so none is created here.
        view->window = m_windows.at(0);
    } else {
        auto w = std::make_shared<cabinet_window>();
        const std::string title = s.game_title + " - Live Monitor";
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (m_options.hidden)
            flags |= SDL_WINDOW_HIDDEN;
        w->window =
            SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, flags);
        if (!w->window) {
            std::fprintf(stderr, "Live Monitor: window: %s\n", SDL_GetError());
            return false;
        }
        // An icon that can't be set doesn't stop the window; its error text is dropped.
        if (std::string error; m_set_icon)
            m_set_icon(w->window, error);
        w->renderer = make_renderer(w->window, *monitor, "Live Monitor");
        if (!w->renderer)
            return false;
        w->renderer_name = renderer_name(w->renderer);
        // present_windows shows the windows one after another, so waiting for vertical sync here
        // would hold up the players' window as well.
        SDL_RenderSetVSync(w->renderer, 0);
        w->vsync = 0;
        view->window = w;
        m_monitor_window = w;
    }
    // set_up_graphics looks the view up by slot, so the view has to be attached to the monitor
    // before the call.
    monitor->pictures = std::move(view);
    if (!set_up_graphics(live_monitor_slot))
        return false;
    std::fprintf(stderr, "Live Monitor: %s, player audio only (monitor muted)\n",
                 above ? "above players" : "spectator window");
    redraw_all();
    return true;
}

}  // namespace two_cabinets
