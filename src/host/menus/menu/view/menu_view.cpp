/*
 * Connects a menu to SDL and to a private Dear ImGui context. Initialisation loads the style and
 * faces, starts the backends, bakes the fonts and then hands the painter to the menu as its
 * layout. Each render measures the current target, bakes the fonts again if its height changed,
 * and lets the painter fill ImGui's background draw list. Work on the context runs inside a scope
 * that restores the caller's context, and release detaches the menu before it tears anything down.
 */
#include "host/menus/menu/view/menu_view.h"

#include "core/common/file_util.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <iterator>

// The index of a file here is also its slot in m_faces, so this order and the menu_face values
// must change together.
const char* const menu_face_files[menu_face_count] = {
    "BarlowCondensed-Medium.ttf",
    "BarlowCondensed-SemiBold.ttf",
    "BarlowCondensed-BoldItalic.ttf",
};

namespace {

// The height the style's sizes are given for.
constexpr float design_height = 720.0f;

bool read_bytes(const std::string& path, std::vector<uint8_t>& out)
{
    // A font file of a few hundred kilobytes; never a pipe or a device.
    constexpr uint64_t largest_font = 32u << 20;
    file_contents file = read_regular_file(path, largest_font);
    if (file.result != file_contents::outcome::read)
        return false;
    out = std::move(file.bytes);
    // An empty file counts as a failure, since it holds no font.
    return !out.empty();
}

// The size of what the renderer draws into now: the target texture, or the
// window's output.
bool target_size(SDL_Renderer* renderer, int& w, int& h)
{
    // A target texture is measured first, so a menu drawn into a texture is laid out for that
    // texture and not for the window.
    if (SDL_Texture* target = SDL_GetRenderTarget(renderer))
        return SDL_QueryTexture(target, nullptr, nullptr, &w, &h) == 0;
    return SDL_GetRendererOutputSize(renderer, &w, &h) == 0;
}

// Makes the view's context current for one call and puts the caller's back.
class context_scope {
public:
    // The current context is saved in the initialiser, before the body replaces it.
    explicit context_scope(ImGuiContext* context) : m_saved(ImGui::GetCurrentContext())
    {
        ImGui::SetCurrentContext(context);
    }
    ~context_scope() { ImGui::SetCurrentContext(m_saved); }

private:
    ImGuiContext* m_saved;
};

}  // namespace

menu_view::menu_view(menu_ui& menu) : m_menu(menu) {}

// A second release does no harm: it finds no context and returns early. The menu must outlive the
// view, because release still calls it.
menu_view::~menu_view() { release(); }

void menu_view::release()
{
    // The menu holds a plain pointer to the painter, so it is cleared before the painter is
    // destroyed.
    m_menu.set_layout(nullptr);
    m_menu.set_cursor_switch(nullptr);
    m_painter.reset();
    if (!m_context)
        return;
    {
        // The backends keep their state in the current context, so they are shut down inside this
        // scope, before the context is destroyed.
        context_scope scope(m_context);
        if (m_backends) {
            ImGui_ImplSDLRenderer_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
        m_backends = false;
    }
    ImGui::DestroyContext(m_context);
    m_context = nullptr;
}

// With this hint, the click that gives the window focus also arrives as an ordinary mouse click.
void menu_view::set_sdl_hints_early() { SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1"); }

bool menu_view::init(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets)
{
    // Once a context exists, a further call starts nothing and only reports whether the assets
    // were loaded.
    if (m_context)
        return m_menu.has_assets();
    m_window = window;
    m_renderer = renderer;

    const std::string style_path = assets + "/ui/menu.style";
    std::vector<std::string> problems;
    if (!read_menu_style(style_path, m_style, problems)) {
        std::fprintf(stderr, "menu: cannot read %s%s%s\n", style_path.c_str(), problems.empty() ? "" : ": ",
                     problems.empty() ? "" : problems.front().c_str());
        return false;
    }
    // Bad lines are only reported; the menu still starts with the lines that could be applied.
    for (const std::string& problem : problems)
        std::fprintf(stderr, "menu: %s %s\n", style_path.c_str(), problem.c_str());
    for (int face = 0; face < menu_face_count; ++face) {
        const std::string path = assets + "/fonts/" + menu_face_files[face];
        if (!read_bytes(path, m_faces[size_t(face)])) {
            std::fprintf(stderr, "menu: cannot read %s\n", path.c_str());
            return false;
        }
    }

    // Created after the files are read, so a failed read leaves no context behind and init can be
    // tried again.
    m_context = ImGui::CreateContext();
    context_scope scope(m_context);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The menu's own rules drive the selection; ImGui neither navigates nor
    // changes the cursor.
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    io.Fonts->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window) || !ImGui_ImplSDLRenderer_Init(renderer)) {
        std::fprintf(stderr, "menu: cannot start Dear ImGui's SDL backends\n");
        return false;
    }
    m_backends = true;

    int w = 0, h = 0;
    // If the target cannot be measured, 720 lines give a density of 1; render bakes the fonts
    // again once it measures another height.
    if (!target_size(renderer, w, h) || h <= 0) {
        w = 1280;
        h = 720;
    }
    if (!rebuild_fonts(float(h) / design_height)) {
        std::fprintf(stderr, "menu: cannot build the menu's fonts\n");
        return false;
    }
    // The painter keeps references to m_style and m_fonts, so a later font rebuild reaches it
    // without a new painter.
    m_painter = std::make_unique<menu_painter>(m_style, m_fonts);
    m_menu.set_layout(m_painter.get());
    m_menu.set_cursor_switch([](bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); });
    m_menu.set_has_assets(true);
    return true;
}

// Needs the view's context to be current. The density is stored even when the build fails, so
// render does not try the same height again every frame. An output of 1080 lines gives 1080 / 720
// = 1.5.
bool menu_view::rebuild_fonts(float density)
{
    // The old texture shows the old atlas; the backend makes a new one at
    // its next frame.
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    m_density = density;
    return m_fonts.build(*ImGui::GetIO().Fonts, &m_faces, m_style, density);
}

void menu_view::render_device_reset()
{
    if (!m_context || !m_backends)
        return;
    context_scope scope(m_context);
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
}

void menu_view::render()
{
    if (!m_context || !m_painter)
        return;
    // Runs before the test below, so the clock is also called on frames that draw nothing.
    m_menu.run_toast_clock();
    if (!m_menu.wants_drawing())
        return;
    context_scope scope(m_context);

    // Lay the menu out in output pixels: the game's letterboxed logical
    // size is switched off for the menu and put back afterwards.
    int logical_w = 0, logical_h = 0;
    SDL_RenderGetLogicalSize(m_renderer, &logical_w, &logical_h);
    if (logical_w != 0 || logical_h != 0)
        SDL_RenderSetLogicalSize(m_renderer, 0, 0);

    int w = 0, h = 0;
    int window_w = 0, window_h = 0;
    if (target_size(m_renderer, w, h) && w > 0 && h > 0) {
        SDL_GetWindowSize(m_window, &window_w, &window_h);
        // Output pixels per window unit, separate from the style's density: a 1280-wide window
        // with a 2560-wide output gives 2.
        m_menu.set_pixel_density(window_w > 0 ? float(w) / float(window_w) : 1.0f);
        const float density = float(h) / design_height;
        // Worked out before rebuild_fonts and the assignments below overwrite the old values. It
        // is also true on the first drawn frame, when the stored width is 0.
        const bool changed = density != m_density || w != m_width || h != m_height;
        if (density != m_density && !rebuild_fonts(density))
            std::fprintf(stderr, "menu: cannot build the menu's fonts\n");
        m_width = w;
        m_height = h;
        if (changed && m_menu.is_open())
            m_menu.scroll_to_selected();

        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // Set after the SDL backend's new frame, which fills in the window's own size, and before
        // ImGui::NewFrame reads it.
        io.DisplaySize = ImVec2(float(w), float(h));
        io.DisplayFramebufferScale = ImVec2(1, 1);
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // the menu hit-tests the pointer itself
        for (bool& down : io.MouseDown)
            down = false;
        // ImGui expects time to advance between frames, so a zero step is raised to a tiny one.
        if (io.DeltaTime <= 0)
            io.DeltaTime = 1e-4f;
        ImGui::NewFrame();
        // The background list needs no ImGui window to draw into.
        ImDrawList& draw = *ImGui::GetBackgroundDrawList();
        if (m_menu.is_open()) {
            m_painter->paint_menu(m_menu, draw, float(w), float(h), m_density);
            // A pointer that moved while the rows were being rebuilt takes
            // its row now that the drawing shows them.
            m_menu.hover();
        } else {
            m_painter->paint_overlay(m_menu, draw, float(w), float(h), m_density);
        }
        ImGui::Render();
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    }

    // Outside the block above, so the logical size comes back even when the target could not be
    // measured.
    if (logical_w != 0 || logical_h != 0)
        SDL_RenderSetLogicalSize(m_renderer, logical_w, logical_h);
}
