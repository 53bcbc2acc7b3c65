/*
 * Builds the parts that the host tests share: a program image with a course directory, a valid
 * EEPROM image and a cabinet whose front-end context records the host's calls. A test makes a
 * cabinet, changes the board's memory or the host's options, takes rows from the host and looks
 * them up by label. What the host asks for through the context's callbacks ends up in the
 * cabinet's counters and lists. The callbacks hold the cabinet's address, so a cabinet has to stay
 * where it was built.
 */
#include "host_fixture.h"

#include "host/games/kartova_host/course_directory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kv_host_test {

void put_course_directory(kv_test::program& p, int n, const std::vector<std::string>& names)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        uint8_t* entry = p.image.data() + game::kv::course_directory_start(uint64_t(n)) + 64 * i;
        // Clears the whole entry first, so nothing the image held there can trail the name.
        std::memset(entry, 0, 64);
        entry[0] = 1;
        std::memcpy(entry + 28, names[i].data(), names[i].size());
    }
}

std::vector<std::string> disc_courses(std::size_t count)
{
    static const std::vector<std::string> all = {"PINEHOLT",      "TIDESPAN",        "HILLKEEP",
                                                 "FROSTHOLM",     "VERDANT REACH",   "EMBERGORGE",
                                                 "NEONHURST",     "SALTMARSH RUN",   "BREAKWATER RING",
                                                 "BREAKWATER DRIVE"};
    // `count` must not be above 10, or the range runs past the list's end.
    return std::vector<std::string>(all.begin(), all.begin() + std::ptrdiff_t(count));
}

void format_eeprom(corvin& board)
{
    // Without an I/O board the image is bytes 256 to 383 of the I/O window.
    std::fill(board.io_window.begin() + 256, board.io_window.begin() + 384, uint8_t(0));
    // The signature goes in after the clearing, which covers the same bytes.
    std::memcpy(board.io_window.data() + 256, "DRVK", 4);
}

cabinet::cabinet(const kv_test::program& p, bool start) : board(kv_test::make_board(p))
{
    context.board = board.get();
    context.data_folder = "/nonexistent";
    context.play_style = &play_style;
    context.settings_changed = [this] { ++settings_changes; };
    context.push_page = [this](menu_page page) { pushed.push_back(std::move(page)); };
    context.make_back_row = [] {
        menu_item back;
        back.label = "Back";
        return back;
    };
    context.close_and_request = [this] { ++test_menu_requests; };
    context.replace_page = [this](menu_page page, int row) { replaced.emplace_back(std::move(page), row); };
    context.close_menu = [this] { ++menu_closes; };
    context.prompt = [](const std::string&, std::function<bool(const SDL_Event&)>, std::function<void()>) {};
    context.refresh_menu = [] {};
    context.notice = [this](const std::string& text) { notices.push_back(text); };
    context.request_course_pack = [this](std::string set) { course_requests.push_back(std::move(set)); };
    // The host gets a pointer to the context, so start comes last, when every callback is set.
    // Passing false leaves the host without a board.
    if (start)
        host.start(&context);
}

std::vector<std::string> labels(const std::vector<menu_item>& rows)
{
    std::vector<std::string> out;
    for (const menu_item& r : rows)
        out.push_back(r.label);
    return out;
}

menu_item& row_named(std::vector<menu_item>& rows, const std::string& label)
{
    for (menu_item& r : rows)
        if (r.label == label)
            return r;
    ADD_FAILURE() << "no row " << label;
    // Static, so the returned reference stays valid; it is emptied on each miss because an earlier
    // caller may have changed it.
    static menu_item none;
    none = menu_item{};
    return none;
}

std::string value_of(const menu_item& row) { return row.value ? row.value() : std::string(); }

}  // namespace kv_host_test
