// The menu's own input rules: keys by physical key, every gamepad, the left
// stick as edges, the wheel one row at a time, the pointer selecting only
// after its own motion, clicks that outlast a rebuilt page, the right button
// going back, and prompts that take the next key, button or typed text. Dear
// ImGui never sees these events.

#include "host/menus/menu/menu_ui.h"

#include <SDL.h>

#include <cstdio>

namespace {

// The stick's dead zone: beyond ±16000 of ±32767 counts as pushed.
constexpr int stick_threshold = 16000;

int stick_zone(int value)
{
    if (value < -stick_threshold)
        return -1;
    if (value > stick_threshold)
        return +1;
    return 0;
}

// Shift, Ctrl, Alt (AltGr) and the Super key alone do nothing on the menu:
// the start of a shortcut such as Alt+Tab, whose other key goes to the
// window manager and never reaches the window.
bool is_modifier(SDL_Scancode code)
{
    return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_MODE;
}

// What a gamepad button does on the menu; West, the shoulders, the stick
// clicks, the paddles and Misc1 do nothing.
enum class pad_action { none, activate, back, clear, close, up, down, left, right };

pad_action pad_button_action(int button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return pad_action::activate;  // South
    case SDL_CONTROLLER_BUTTON_B: return pad_action::back;      // East
    case SDL_CONTROLLER_BUTTON_Y: return pad_action::clear;     // North
    case SDL_CONTROLLER_BUTTON_BACK:
    case SDL_CONTROLLER_BUTTON_GUIDE:
    case SDL_CONTROLLER_BUTTON_START:
    case SDL_CONTROLLER_BUTTON_TOUCHPAD: return pad_action::close;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return pad_action::up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return pad_action::down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return pad_action::left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return pad_action::right;
    default: return pad_action::none;
    }
}

// Enough to run through any row's range back to its other end.
constexpr int max_cycle_steps = 64;

}  // namespace

bool menu_ui::is_press(const SDL_Event& event) const
{
    switch (event.type) {
    case SDL_KEYDOWN:
        // A modifier alone counts only where a key prompt takes it as a
        // binding.
        return event.key.repeat == 0 &&
               (!is_modifier(event.key.keysym.scancode) || (prompt_active() && !m_text_input_active));
    case SDL_TEXTINPUT: return prompt_active();
    case SDL_MOUSEBUTTONDOWN: {
        // The right button goes back; the middle and side buttons do
        // nothing, nor does a left click on no row or control (beside the
        // panel, or the click that gives the window the focus back).
        if (event.button.button != SDL_BUTTON_LEFT)
            return event.button.button == SDL_BUTTON_RIGHT;
        const menu_row_view* line = m_layout ? line_at(m_layout->hit(output_pixel(event.button.x),
                                                                     output_pixel(event.button.y)))
                                             : nullptr;
        return line && !line->info;
    }
    case SDL_MOUSEWHEEL:
        // A notch up or down moves the selection; a sideways turn does
        // nothing, nor does the wheel in a prompt.
        return event.wheel.y != 0 && !prompt_active();
    case SDL_CONTROLLERBUTTONDOWN:
        // A prompt takes every button (a binding may be any of them).
        return prompt_active() || pad_button_action(event.cbutton.button) != pad_action::none;
    case SDL_CONTROLLERAXISMOTION: {
        const int zone = stick_zone(event.caxis.value);
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
            return zone != 0 && zone != m_stick_x;
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            return zone != 0 && zone != m_stick_y;
        return false;
    }
    default: return false;
    }
}

bool menu_ui::handle_event(const SDL_Event& event)
{
    if (!m_is_open) {
        // A stick held while the menu is closed (steering in a race) keeps
        // its zone: the menu that opens over it takes no step from it until
        // it has come back inside the dead zone and is pushed again.
        if (event.type == SDL_CONTROLLERAXISMOTION)
            note_stick_zone(event.caxis.axis, stick_zone(event.caxis.value));
        return false;
    }
    if (is_press(event))
        ++m_presses;
    // The pointer rests where it is as keys are pressed and the window
    // changes (it may have left the window since its last motion here): the
    // window growing under it after a full-screen key is no movement of it.
    // Its coming into the window is no such moment: SDL tells of it together
    // with the motion that brought it in, and that motion is movement when
    // the pointer moved in, none when the window came under it.
    if (event.type == SDL_KEYDOWN ||
        (event.type == SDL_WINDOWEVENT && event.window.event != SDL_WINDOWEVENT_ENTER))
        m_screen_place = m_screen.place();
    if (prompt_active())
        return handle_prompt_event(event);

    switch (event.type) {
    case SDL_KEYDOWN:
        m_mouse_moved = false;
        handle_key(event);
        return true;
    case SDL_KEYUP:
        return true;
    case SDL_MOUSEMOTION:
        // A window that moves or grows under a still pointer reports motion
        // too (the pointer's place in the window changed): only the
        // pointer's own movement takes a row. The place is kept either way,
        // for a pointer that did move before and is still to take its row.
        if (pointer_moved_on_screen())
            m_mouse_moved = true;
        set_pointer(event.motion.x, event.motion.y);
        take_hovered_row();
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            set_pointer(event.button.x, event.button.y);
            m_press.reset();
            if (m_layout)
                m_press = pressed_at(m_layout->hit(m_pointer_x, m_pointer_y));
        } else if (event.button.button == SDL_BUTTON_RIGHT) {
            back();
        }
        return true;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            set_pointer(event.button.x, event.button.y);
            std::optional<pressed_line> press = std::move(m_press);
            m_press.reset();
            if (press && m_layout)
                click(*press, m_layout->hit(m_pointer_x, m_pointer_y));
        }
        return true;
    case SDL_MOUSEWHEEL:
        m_mouse_moved = false;
        // One row per notch, whatever the distance.
        if (event.wheel.y > 0)
            move_selection(-1);
        else if (event.wheel.y < 0)
            move_selection(+1);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        m_mouse_moved = false;
        handle_pad_axis(event.caxis.axis, event.caxis.value);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
        m_mouse_moved = false;
        handle_pad_button(event.cbutton.button);
        return true;
    case SDL_CONTROLLERBUTTONUP:
        return true;
    default:
        return false;
    }
}

float menu_ui::output_pixel(int window_coordinate) const
{
    // Window coordinates to the output pixels the rows are laid out in.
    return float(int(float(window_coordinate) * m_pixel_density));
}

void menu_ui::set_pointer(int window_x, int window_y)
{
    m_pointer_x = output_pixel(window_x);
    m_pointer_y = output_pixel(window_y);
}

bool menu_ui::pointer_moved_on_screen()
{
    // Where the window system does not tell, every motion is movement.
    const std::optional<platform::screen_point> place = m_screen.place();
    const bool moved = !place || place != m_screen_place;
    m_screen_place = place;
    return moved;
}

void menu_ui::handle_key(const SDL_Event& event)
{
    const bool repeat = event.key.repeat != 0;
    switch (event.key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_KP_ENTER:
        if (!repeat)
            activate_selected();
        break;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE:
        if (!repeat)
            back();
        break;
    case SDL_SCANCODE_DELETE:
        if (!repeat)
            clear_selected();
        break;
    case SDL_SCANCODE_RIGHT: change_value(+1); break;
    case SDL_SCANCODE_LEFT: change_value(-1); break;
    case SDL_SCANCODE_DOWN: move_selection(+1); break;
    case SDL_SCANCODE_UP: move_selection(-1); break;
    default: break;
    }
}

void menu_ui::handle_pad_button(int button)
{
    switch (pad_button_action(button)) {
    case pad_action::activate: activate_selected(); break;
    case pad_action::back: back(); break;
    case pad_action::clear: clear_selected(); break;
    case pad_action::close: close(); break;
    case pad_action::up: move_selection(-1); break;
    case pad_action::down: move_selection(+1); break;
    case pad_action::left: change_value(-1); break;
    case pad_action::right: change_value(+1); break;
    case pad_action::none: break;
    }
}

void menu_ui::handle_pad_axis(int axis, int value)
{
    // Edges only: a held stick acts once, until it passes back through the
    // dead zone or over to the other side.
    const int zone = stick_zone(value);
    if (axis == SDL_CONTROLLER_AXIS_LEFTX && zone != 0 && zone != m_stick_x)
        change_value(zone);
    else if (axis == SDL_CONTROLLER_AXIS_LEFTY && zone != 0 && zone != m_stick_y)
        move_selection(zone);
    note_stick_zone(axis, zone);
}

void menu_ui::note_stick_zone(int axis, int zone)
{
    if (axis == SDL_CONTROLLER_AXIS_LEFTX)
        m_stick_x = zone;
    else if (axis == SDL_CONTROLLER_AXIS_LEFTY)
        m_stick_y = zone;
}

const menu_row_view* menu_ui::line_at(const menu_hit& hit) const
{
    if (hit.serial < m_drawn_alike_since || hit.serial > m_render_serial || hit.line < 0 ||
        size_t(hit.line) >= m_rows_view.size())
        return nullptr;
    return &m_rows_view[size_t(hit.line)];
}

void menu_ui::hover()
{
    take_hovered_row();
    note_resting_pointer();
}

void menu_ui::take_hovered_row()
{
    if (!m_mouse_moved || !m_layout || !m_is_open)
        return;
    const menu_row_view* line = line_at(m_layout->hit(m_pointer_x, m_pointer_y));
    // Informational rows and error lines never take the selection.
    if (line && !line->info)
        select(line->row, false);
}

void menu_ui::note_resting_pointer()
{
    // Outside the window the pointer sends no motion, so the place noted at
    // its last motion here goes stale as it moves on, and a window then
    // coming under it would look like its movement. Each drawing looks
    // again: a pointer that stayed where the drawing before found it is at
    // rest, and whatever took a row before, only movement from that place
    // takes one now. A pointer still moving keeps the place it moved from,
    // so that the motion it has yet to report counts as movement.
    if (!m_is_open)
        return;
    const std::optional<platform::screen_point> place = m_screen.place();
    if (!place)
        return;  // untold: every motion counts as movement
    if (place == m_drawn_place) {
        m_screen_place = place;
        m_mouse_moved = false;
    }
    m_drawn_place = place;
}

std::optional<menu_ui::pressed_line> menu_ui::pressed_at(const menu_hit& hit) const
{
    const menu_row_view* line = line_at(hit);
    if (!line || line->info || m_pages.empty())
        return std::nullopt;
    pressed_line at;
    at.title = m_pages.back().title;
    at.depth = m_pages.size();
    at.label = line->label;
    for (const menu_row_view* before = m_rows_view.data(); before != line; ++before)
        at.nth += !before->info && before->label == line->label;
    at.back_arrow = hit.back_arrow;
    return at;
}

void menu_ui::click(const pressed_line& down, const menu_hit& up)
{
    // A click is a press and a release on the same part of the same row of
    // the same page, whatever was drawn in between: a page rebuilt while
    // the button was down still has the row, by its label, under the
    // pointer.
    if (pressed_at(up) != down)
        return;
    const int clicked = line_at(up)->row;
    select(clicked, false);
    const menu_item* row = selected_row();
    if (!row || m_selected != clicked)
        return;
    if (row->on_activate)
        activate_selected();
    else if (row->on_change)
        cycle_value(up.back_arrow ? -1 : +1);
}

void menu_ui::select(int row, bool scroll)
{
    if (!row_selectable(row) || row == m_selected)
        return;
    // Only the looks move: the rows are not rendered again.
    for (menu_row_view& line : m_rows_view) {
        if (!line.error_line)
            line.selected = line.row == row;
    }
    m_selected = row;
    if (scroll)
        scroll_to_selected();
    update_note();
}

void menu_ui::move_selection(int step)
{
    if (m_pages.empty())
        return;
    const int n = int(m_pages.back().rows.size());
    int candidate = m_selected;
    for (int i = 0; i < n; ++i) {
        candidate = ((candidate + step) % n + n) % n;
        if (!m_pages.back().rows[size_t(candidate)].info) {
            select(candidate, true);
            return;
        }
    }
}

void menu_ui::change_value(int step)
{
    const menu_item* row = selected_row();
    if (!row || !row->on_change)
        return;
    // A copy: the call may replace or pop the page that holds the row.
    auto on_change = row->on_change;
    on_change(step);
    if (m_is_open)
        render_page();
}

std::optional<std::string> menu_ui::selected_value_text() const
{
    const menu_item* row = selected_row();
    if (!row)
        return std::nullopt;  // the row is gone
    return row->value ? row->value() : std::string();
}

void menu_ui::cycle_value(int step)
{
    const auto before = selected_value_text();
    change_value(step);
    if (selected_value_text() != before)
        return;
    // The setter held at the end of its range: run it to the other end.
    for (int i = 0; i < max_cycle_steps; ++i) {
        const auto here = selected_value_text();
        if (!here)
            return;
        change_value(-step);
        if (selected_value_text() == here)
            return;
    }
}

void menu_ui::clear_selected()
{
    const menu_item* row = selected_row();
    if (!row || !row->on_clear)
        return;
    auto on_clear = row->on_clear;
    on_clear();
    if (m_is_open)
        render_page();
}

void menu_ui::activate_selected()
{
    const menu_item* row = selected_row();
    if (!row)
        return;
    if (row->on_activate) {
        auto on_activate = row->on_activate;
        on_activate();
        if (m_is_open)
            render_page();
    } else if (row->on_change) {
        change_value(+1);
    }
}

void menu_ui::prompt(std::string text, prompt_handler handler, std::function<void()> cancel)
{
    m_prompt_text = std::move(text);
    m_prompt_handler = std::move(handler);
    m_prompt_cancel = std::move(cancel);
    update_note();
}

bool menu_ui::start_text_input(std::string text, prompt_handler handler, std::function<void()> cancel)
{
    m_text_input.start();
    if (!m_text_input.active()) {
        std::fprintf(stderr, "menu: cannot start text input: %s\n", SDL_GetError());
        return false;
    }
    m_text_input_active = true;
    prompt(std::move(text), std::move(handler), std::move(cancel));
    return true;
}

void menu_ui::stop_text_input()
{
    if (m_text_input_active) {
        m_text_input.stop();
        if (m_text_input.active())
            std::fprintf(stderr, "menu: cannot stop text input: %s\n", SDL_GetError());
    }
    m_text_input_active = false;
}

void menu_ui::finish_prompt()
{
    stop_text_input();
    m_prompt_handler = nullptr;
    m_prompt_cancel = nullptr;  // finished, not cancelled: not called
    render_page();
}

bool menu_ui::handle_prompt_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        // Held keys repeat only while typing (Backspace through a name).
        if (event.key.repeat && !m_text_input_active)
            return true;
        // Escape's repeats cancel nothing, also while typing: a held Escape
        // handed back with the focus is no press of it.
        if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE && !event.key.repeat) {
            cancel_prompt();
            render_page();
            return true;
        }
        break;
    case SDL_TEXTINPUT:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
        break;
    case SDL_MOUSEMOTION:
        // Kept, so that after the prompt only later movement takes a row.
        pointer_moved_on_screen();
        return true;
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERBUTTONUP:
        // The pointer cannot leave a prompt, nor the right button go back.
        return true;
    default:
        return false;
    }
    auto handler = m_prompt_handler;
    if (handler(event))
        finish_prompt();
    else if (event.type != SDL_CONTROLLERAXISMOTION)
        render_page();  // the row shows what was typed, or why it was refused
    return true;
}
