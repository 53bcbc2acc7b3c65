/*
 * Keeps a stack of menu pages and turns the top one into the lines, breadcrumb and note that a
 * view reads. Opening, pushing, going back and replacing change the stack and the selection first
 * and then render, so the drawn lines follow the model. The selection is an index into the top
 * page's rows; those of the pages below wait in a second stack. The toast shares the open flag
 * with the pages: opening pauses its time, and a regular call of its clock starts it again after
 * the menu has closed.
 */
#include "host/menus/menu/menu_ui.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* crumb_separator = "  /  ";

// Two lines a view draws the same way but for the selection.
bool drawn_alike(const menu_row_view& a, const menu_row_view& b)
{
    return a.row == b.row && a.error_line == b.error_line && a.label == b.label && a.value == b.value &&
           a.arrows == b.arrows && a.info == b.info && a.heading == b.heading && a.sub == b.sub;
}

}  // namespace

// The three services are kept by reference, so they must outlive the menu.
menu_ui::menu_ui(platform::clock& time, platform::text_input& text, platform::screen_pointer& screen)
    : m_clock(time), m_text_input(text), m_screen(screen)
{
}

// Ends typed text only: the cancel of a prompt still waiting is not called during destruction.
menu_ui::~menu_ui() { stop_text_input(); }

uint64_t menu_ui::now_ms() const { return m_clock.now_ns() / 1'000'000; }

// Also answers 0 for a page that is empty or has only info rows, so the result need not be a
// selectable row, or a row at all.
int menu_ui::first_selectable(const menu_page& page) const
{
    for (size_t i = 0; i < page.rows.size(); ++i) {
        if (!page.rows[i].info)
            return int(i);
    }
    return 0;
}

bool menu_ui::row_selectable(int row) const
{
    if (m_pages.empty() || row < 0 || size_t(row) >= m_pages.back().rows.size())
        return false;
    return !m_pages.back().rows[size_t(row)].info;
}

// The pointer leads into the top page and goes stale once that page is replaced or popped. It can
// be an info row, when the page has no other kind.
const menu_item* menu_ui::selected_row() const
{
    if (m_pages.empty() || m_selected < 0 || size_t(m_selected) >= m_pages.back().rows.size())
        return nullptr;
    return &m_pages.back().rows[size_t(m_selected)];
}

void menu_ui::open(menu_page page)
{
    // The toast's time counts only while the menu is closed: pause it.
    if (m_toast_until_ms != 0) {
        // With an end at 5000 ms and the time at 3500 ms, 1.5 s go back to pending, and
        // run_toast_clock gives them a new end after the menu closes. This happens before the
        // assets check below.
        const uint64_t now = now_ms();
        if (now < m_toast_until_ms) {
            m_toast_pending_s = double(m_toast_until_ms - now) / 1000.0;
            m_toast_until_ms = 0;
        } else {
            show_toast("", 0);
        }
    }
    if (!m_has_assets)
        return;
    m_pages.clear();
    m_pages.push_back(std::move(page));
    m_saved_selections.clear();
    m_selected = first_selectable(m_pages.back());
    render_page();
    m_is_open = true;
    // The first motion on the open menu is the pointer's own when it left
    // this place on the screen.
    m_screen_place = m_drawn_place = m_screen.place();
    if (m_show_cursor)
        m_show_cursor(true);
}

void menu_ui::push_page(menu_page page)
{
    // Saved before the new page gets its own selection, so that back() can restore it. After
    // open(), a stack of n pages has n - 1 saved selections.
    m_saved_selections.push_back(m_selected);
    m_pages.push_back(std::move(page));
    m_selected = first_selectable(m_pages.back());
    render_page();
}

void menu_ui::cancel_prompt()
{
    stop_text_input();
    // Cleared before the cancel runs, so prompt_active() is already false for whatever the cancel
    // calls.
    m_prompt_handler = nullptr;
    if (m_prompt_cancel) {
        // Moved out first: the cancel may start another prompt.
        auto cancel = std::move(m_prompt_cancel);
        // A moved-from function has no defined content, so it is emptied explicitly.
        m_prompt_cancel = nullptr;
        cancel();
    }
}

void menu_ui::back()
{
    // Comes before the page count is read, because the cancel may itself change the pages.
    cancel_prompt();
    if (m_pages.size() <= 1) {
        close();
        return;
    }
    m_pages.pop_back();
    m_selected = 0;
    if (!m_saved_selections.empty()) {
        m_selected = m_saved_selections.back();
        m_saved_selections.pop_back();
    }
    render_page();
}

void menu_ui::replace_top(menu_page page, int row)
{
    if (m_pages.empty())
        return;
    // The new page goes in before the check, so `row` is judged against the new rows and not the
    // old ones. The saved selections stay as they are, since the depth does not change.
    m_pages.back() = std::move(page);
    const auto& rows = m_pages.back().rows;
    if (row < 0 || size_t(row) >= rows.size() || rows[size_t(row)].info)
        row = first_selectable(m_pages.back());
    m_selected = row;
    if (m_is_open)
        render_page();
}

bool menu_ui::refresh_page(menu_page page)
{
    if (!m_is_open || prompt_active() || m_pages.empty() || m_pages.back().title != page.title)
        return false;
    const menu_item* current = selected_row();
    // A copy, because replace_top destroys the row it comes from. If the selected label moves from
    // row 2 to row 4, the selection follows to 4; of several equal labels the first selectable one
    // wins. A label that is gone leaves 0, which replace_top corrects if that is an info row.
    const std::string label = current ? current->label : std::string();
    int row = 0;
    for (size_t i = 0; i < page.rows.size(); ++i) {
        if (!page.rows[i].info && page.rows[i].label == label) {
            row = int(i);
            break;
        }
    }
    replace_top(std::move(page), row);
    return true;
}

void menu_ui::refresh()
{
    if (m_is_open)
        render_page();
}

void menu_ui::close()
{
    if (!m_has_assets)
        return;
    // Runs while the pages still exist and the menu still counts as open, so the cancel finds the
    // state its prompt was started in.
    cancel_prompt();
    m_is_open = false;
    // The saved selections stay until the next open empties them.
    m_pages.clear();
    m_rows_view.clear();
    if (m_show_cursor)
        m_show_cursor(false);
}

void menu_ui::render_page()
{
    if (m_pages.empty())
        return;
    // The old texts are moved aside to be compared with the new ones at the end.
    const std::string breadcrumb_before = std::move(m_breadcrumb);
    const std::vector<menu_row_view> lines_before = std::move(m_rows_view);
    m_breadcrumb.clear();
    // Starts at 1 to leave out the root page: root, Display and Colours give "Display  /
    // Colours".
    for (size_t i = 1; i < m_pages.size(); ++i) {
        if (i > 1)
            m_breadcrumb += crumb_separator;
        m_breadcrumb += m_pages[i].title;
    }

    // Values and errors are asked again at every render, so a row always
    // shows the state after the last change.
    const auto& rows = m_pages.back().rows;
    m_rows_view.clear();
    m_rows_view.reserve(rows.size());
    for (size_t n = 0; n < rows.size(); ++n) {
        const menu_item& item = rows[n];
        menu_row_view line;
        line.row = int(n);
        line.label = item.label;
        line.info = item.info;
        line.heading = item.heading;
        line.sub = item.sub;
        line.selected = int(n) == m_selected;
        if (item.value) {
            line.value = item.value();
            // While a prompt asks for this row's new value, its arrows go.
            line.arrows = static_cast<bool>(item.on_change) && !(line.selected && prompt_active());
        }
        m_rows_view.push_back(std::move(line));
        if (item.error) {
            std::string error = item.error();
            if (!error.empty()) {
                menu_row_view err;
                err.row = int(n);
                err.error_line = true;
                err.info = true;
                err.label = std::move(error);
                m_rows_view.push_back(std::move(err));
            }
        }
    }
    ++m_render_serial;
    // If render 7 changed the lines and 8 and 9 did not, the mark stays at 7. The selection is not
    // compared, so moving it alone leaves the mark too.
    if (m_breadcrumb != breadcrumb_before || !std::equal(m_rows_view.begin(), m_rows_view.end(), lines_before.begin(),
                                                         lines_before.end(), drawn_alike))
        m_drawn_alike_since = m_render_serial;
    m_mouse_moved = false;
    scroll_to_selected();
    update_note();
}

void menu_ui::update_note()
{
    m_note_is_prompt = prompt_active();
    if (m_note_is_prompt) {
        m_note = m_prompt_text;
        return;
    }
    const menu_item* row = selected_row();
    // The selected row's help comes before the page's, which is the fallback.
    if (row && !row->help.empty())
        m_note = row->help;
    else
        m_note = m_pages.empty() ? std::string() : m_pages.back().help;
}

bool menu_ui::take_scroll_request()
{
    const bool asked = m_scroll_request;
    m_scroll_request = false;
    return asked;
}

void menu_ui::show_toast(const std::string& text, double seconds)
{
    if (!m_has_assets)
        return;
    m_toast_text = text;
    m_toast_until_ms = 0;
    // Only pending here: the time starts in run_toast_clock, so a toast asked for while the menu
    // is open waits for it to close.
    m_toast_pending_s = text.empty() ? 0.0 : seconds;
}

void menu_ui::run_toast_clock()
{
    if (!m_is_open && m_toast_pending_s > 0) {
        // At least 1: zero means no toast.
        const uint64_t until = now_ms() + uint64_t(1000.0 * m_toast_pending_s);
        m_toast_until_ms = until ? until : 1;
        m_toast_pending_s = 0;
    }
    // Checked after the start above, so a toast of 4 s begun at 10000 ms goes at the first call
    // from 14000 ms on.
    if (m_toast_until_ms != 0 && now_ms() >= m_toast_until_ms)
        show_toast("", 0);
}

void menu_ui::set_fps_text(const std::string& text)
{
    if (!m_has_assets || text == m_fps_text)
        return;
    m_fps_text = text;
}

bool menu_ui::set_notice_text(const std::string& text)
{
    if (!m_has_assets)
        return false;
    m_notice_text = text;
    return true;
}

bool menu_ui::overlay_shown() const
{
    // A pending toast does not count until run_toast_clock has given it an end.
    return !m_is_open && (!m_fps_text.empty() || !m_notice_text.empty() || m_toast_until_ms != 0);
}

namespace {

menu_item back_row(menu_ui& menu, const char* help)
{
    menu_item row;
    row.label = "Back";
    row.help = help;
    // Holds a reference to the menu, which must outlive the page with this row.
    row.on_activate = [&menu] { menu.back(); };
    return row;
}

}  // namespace

menu_item make_back_row(menu_ui& menu) { return back_row(menu, "Back to the previous page."); }

menu_item make_cabinet_back_row(menu_ui& menu) { return back_row(menu, "Return to the previous menu."); }
