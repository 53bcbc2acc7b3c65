#pragma once

// `menu_ui`: the in-game menu of one window as a model with no drawing. It
// keeps the stack of pages with the selection of each page below the top,
// the prompt that may capture the next key or typed text, the three overlay
// texts shown while the menu is closed (frame rate, notice, toast) and the
// toast's clock, which runs only while the menu is closed. Each render of the
// top page turns its rows into `menu_row_view`s: the texts and looks that a
// view draws until the next render. The view (menu_view) draws those and
// answers where the pointer is through `menu_layout`; everything here runs
// headless, on the main thread.

#include "host/games/game_host/menu_page.h"
#include "host/system/platform/clock.h"
#include "host/system/platform/pointer.h"
#include "host/system/platform/text_input.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

union SDL_Event;

// One line of the drawn page: a row, or the error line under a row.
struct menu_row_view {
    int row = 0;             // index of the page row (the owner, for an error line)
    bool error_line = false;  // the unselectable line of a row's error text
    std::string label;        // the row's label, or the error text
    std::optional<std::string> value;  // the value text; none: no value column
    bool arrows = false;      // step arrows around the value
    bool info = false;        // never takes the selection (error lines too)
    bool heading = false;
    bool sub = false;
    bool selected = false;
};

// Where the pointer is on the page the view drew last.
struct menu_hit {
    uint64_t serial = 0;  // the page render the drawing showed (menu_ui::render_serial)
    int line = -1;        // index into rows_view(); -1: no line there
    bool back_arrow = false;  // on the left (step back) arrow
};

class menu_layout {
public:
    virtual ~menu_layout() = default;
    // x, y in output pixels.
    virtual menu_hit hit(float x, float y) const = 0;
};

class menu_ui {
public:
    using prompt_handler = std::function<bool(const SDL_Event&)>;

    // Milliseconds for the toast come from `time`; typed text for prompts is
    // switched through `text`; `screen` tells whether the pointer itself
    // moved.
    explicit menu_ui(platform::clock& time = platform::program_clock(),
                     platform::text_input& text = platform::sdl_text_input(),
                     platform::screen_pointer& screen = platform::sdl_screen_pointer());
    ~menu_ui();
    menu_ui(const menu_ui&) = delete;
    menu_ui& operator=(const menu_ui&) = delete;

    // Whether the menu can be drawn (the view loaded its style and fonts).
    // Without it `open` does nothing and the overlay texts are dropped.
    bool has_assets() const { return m_has_assets; }
    void set_has_assets(bool loaded) { m_has_assets = loaded; }

    // Makes `page` the only page and shows the menu.
    void open(menu_page page);
    // Pushes a page (rendered even while the menu is closed).
    void push_page(menu_page page);
    // Cancels a prompt, then pops the top page, or closes on the root page.
    void back();
    // Replaces the top page and selects `row` (the first selectable row when
    // `row` is out of range or informational).
    void replace_top(menu_page page, int row);
    // Replaces the top page when it has the same title, keeping the selected
    // row by its label; false (nothing changed) otherwise, while closed or
    // during a prompt.
    bool refresh_page(menu_page page);
    // Renders the top page again while the menu is open.
    void refresh();
    // Cancels a prompt, hides the menu and drops every page.
    void close();

    // Shows `text` for `seconds` of closed-menu time; "" removes the toast.
    void show_toast(const std::string& text, double seconds);
    void set_fps_text(const std::string& text);
    // False without an overlay to show it in.
    bool set_notice_text(const std::string& text);
    void set_version_text(const std::string& text) { m_version_text = text; }

    // Input (menu_input.cpp). True when the menu used the event: the host
    // then gives it neither to the game nor to its hotkeys. The host offers
    // every event, also while the menu is closed: it keeps the left stick's
    // zones then, so that a stick held as the menu opens is no push. A key
    // held through the window losing the focus and getting it back comes as
    // its repeat (platform::focus_keys, where the events come in).
    bool handle_event(const SDL_Event& event);
    // The presses the open menu has taken: a key (not its repeat, nor a
    // modifier alone outside a key prompt), a left click on a row or
    // control, another mouse button or a wheel notch, a gamepad button, a
    // stick pushed over its dead zone from inside it, text typed into a
    // prompt. Whoever wants to know whether the user did anything on the
    // menu since some moment compares this count with the one then.
    uint64_t presses() const { return m_presses; }
    void select(int row, bool scroll);
    void move_selection(int step);
    void change_value(int step);
    // A click's step: wraps to the other end of the row's range.
    void cycle_value(int step);
    void clear_selected();
    void activate_selected();
    // A short modal state: the next key, button or text goes to `handler`
    // until it answers true; Escape, back and close call `cancel`.
    void prompt(std::string text, prompt_handler handler, std::function<void()> cancel);
    // Starts typed text, then the prompt; false when text input did not start.
    bool start_text_input(std::string text, prompt_handler handler, std::function<void()> cancel);
    void stop_text_input();

    // Runs the toast's clock: starts a pending toast while the menu is
    // closed, removes one whose time is up. The view calls it every frame.
    void run_toast_clock();
    // Something to draw: the open menu, or an overlay text.
    bool wants_drawing() const { return m_is_open || overlay_shown(); }

    // What the view draws.
    bool is_open() const { return m_is_open; }
    const std::vector<menu_page>& pages() const { return m_pages; }
    int selected() const { return m_selected; }
    const std::string& breadcrumb() const { return m_breadcrumb; }
    const std::vector<menu_row_view>& rows_view() const { return m_rows_view; }
    const std::string& note() const { return m_note; }
    bool note_is_prompt() const { return m_note_is_prompt; }
    const std::string& version_text() const { return m_version_text; }
    const std::string& fps_text() const { return m_fps_text; }
    const std::string& notice_text() const { return m_notice_text; }
    const std::string& toast_text() const { return m_toast_text; }
    // The overlay is shown while the menu is closed and one of its texts is.
    bool overlay_shown() const;
    bool toast_running() const { return m_toast_until_ms != 0; }
    uint64_t toast_until_ms() const { return m_toast_until_ms; }
    double toast_pending_s() const { return m_toast_pending_s; }
    bool prompt_active() const { return static_cast<bool>(m_prompt_handler); }
    bool text_input_active() const { return m_text_input_active; }
    int stick_x() const { return m_stick_x; }
    int stick_y() const { return m_stick_y; }

    // Counts renders of the page. A drawing of an older render is stale,
    // unless every render since drew the same lines on the same page (a
    // page rebuilt with nothing changed, as the LAN page is four times a
    // second): the pointer is then over what the drawing shows.
    uint64_t render_serial() const { return m_render_serial; }
    // Asks the view to scroll the selected row into view (nearest edge).
    void scroll_to_selected() { m_scroll_request = true; }
    bool take_scroll_request();

    // The pointer. Real motion sets `mouse_moved`; rendering the page, keys,
    // the wheel, the pad and the pointer found at rest by a drawing clear
    // it, so rows rebuilt under a still pointer never take the selection
    // from the keyboard. Motion is real when the pointer's place on the
    // screen changed: a window that moves, grows or appears under a still
    // pointer moves it only in the window.
    void set_layout(const menu_layout* layout) { m_layout = layout; }
    void set_pixel_density(float density) { m_pixel_density = density > 0 ? density : 1.0f; }
    bool mouse_moved() const { return m_mouse_moved; }
    float pointer_x() const { return m_pointer_x; }
    float pointer_y() const { return m_pointer_y; }
    // The view calls it after each drawing: the row under the pointer is
    // taken when the pointer has really moved (a motion over an older
    // drawing takes its row now), then the pointer's place on the screen is
    // looked at again, for it may have moved outside the window, where no
    // motion tells of it.
    void hover();
    // The view shows the system cursor while the menu is open.
    void set_cursor_switch(std::function<void(bool shown)> show) { m_show_cursor = std::move(show); }

private:
    // A line of the top page as a click knows it: by the page's title and
    // depth, and by the line's label and which of the lines with that label
    // it is, so that a press still matches its release after the page was
    // rebuilt (the LAN page is, four times a second).
    struct pressed_line {
        std::string title;
        size_t depth = 0;
        std::string label;
        int nth = 0;
        bool back_arrow = false;
        bool operator==(const pressed_line&) const = default;
    };

    int first_selectable(const menu_page& page) const;
    bool row_selectable(int row) const;
    const menu_item* selected_row() const;
    void render_page();
    void update_note();
    void cancel_prompt();
    void finish_prompt();
    std::optional<std::string> selected_value_text() const;
    uint64_t now_ms() const;
    bool handle_prompt_event(const SDL_Event& event);
    bool is_press(const SDL_Event& event) const;
    float output_pixel(int window_coordinate) const;
    void set_pointer(int window_x, int window_y);
    bool pointer_moved_on_screen();
    // Selects the row under the pointer when the pointer has really moved.
    void take_hovered_row();
    void note_resting_pointer();
    void handle_key(const SDL_Event& event);
    void handle_pad_button(int button);
    void handle_pad_axis(int axis, int value);
    void note_stick_zone(int axis, int zone);
    void click(const pressed_line& down, const menu_hit& up);
    // The page line under the pointer, or null when there is none on the
    // current drawing.
    const menu_row_view* line_at(const menu_hit& hit) const;
    // The selectable line under the pointer as a click knows it; none on an
    // info row, an error line or no line.
    std::optional<pressed_line> pressed_at(const menu_hit& hit) const;

    platform::clock& m_clock;
    platform::text_input& m_text_input;
    platform::screen_pointer& m_screen;
    bool m_has_assets = false;
    bool m_is_open = false;
    std::string m_fps_text;
    std::string m_notice_text;
    std::string m_toast_text;
    uint64_t m_toast_until_ms = 0;  // 0: no toast running
    double m_toast_pending_s = 0;   // a toast whose clock has not started (or was paused)
    std::string m_version_text;
    std::vector<menu_page> m_pages;
    std::vector<int> m_saved_selections;
    int m_selected = 0;
    int m_stick_x = 0;
    int m_stick_y = 0;
    uint64_t m_presses = 0;
    bool m_mouse_moved = false;
    prompt_handler m_prompt_handler;
    std::function<void()> m_prompt_cancel;
    std::string m_prompt_text;
    bool m_text_input_active = false;

    std::string m_breadcrumb;
    std::vector<menu_row_view> m_rows_view;
    std::string m_note;
    bool m_note_is_prompt = false;
    uint64_t m_render_serial = 0;
    uint64_t m_drawn_alike_since = 0;  // the first render of the lines now drawn
    bool m_scroll_request = false;

    const menu_layout* m_layout = nullptr;
    float m_pixel_density = 1.0f;
    float m_pointer_x = -1.0f;
    float m_pointer_y = -1.0f;
    std::optional<platform::screen_point> m_screen_place;  // movement is a change from here
    std::optional<platform::screen_point> m_drawn_place;   // at the last drawing
    std::optional<pressed_line> m_press;  // where the left button went down
    std::function<void(bool)> m_show_cursor;
};

// The Back rows that end the pages: the single cabinet's ("Back to the
// previous page.") and the two-cabinet window's ("Return to the previous
// menu."); both go back on `menu`.
menu_item make_back_row(menu_ui& menu);
menu_item make_cabinet_back_row(menu_ui& menu);
