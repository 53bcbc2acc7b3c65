/*
 * Sets up what the tests need around a program image: course directory entries, a list of course
 * names, a formatted board image, and a cabinet whose context hooks either do nothing or record
 * their calls.
 */
#include "host_fixture.h"

#include "host/kartova_host/course_directory.h"

#include <cstring>

namespace kv_host_test {

void put_course_directory(kv_test::program& p, int n, const std::vector<std::string>& names)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Entries are 64 bytes apart, so the third name (i = 2) starts 128 bytes into the
        // directory.
        uint8_t* entry = p.image.data() + game::kv::course_directory_start(uint64_t(n)) + 64 * i;
        std::memset(entry, 0, 64);
        entry[0] = 1;
        // The name is copied without a terminator, and the zeros from the memset end it. An entry
        // has room for 64 - 28 = 36 bytes of name.
        std::memcpy(entry + 28, names[i].data(), names[i].size());
    }
}

std::vector<std::string> disc_courses(std::size_t count)
{
    static const std::vector<std::string> all = {"PINEHOLT",      "TIDESPAN",        "HILLKEEP",
                                                 "FROSTHOLM",     "VERDANT REACH",   "EMBERGORGE",
                                                 "NEONHURST",     "SALTMARSH RUN",   "BREAKWATER RING",
                                                 "BREAKWATER DRIVE"};
    // The count may be at most 10, the length of the list.
    return std::vector<std::string>(all.begin(), all.begin() + std::ptrdiff_t(count));
}

void format_eeprom(corvin& board)
{
    // Without an I/O board the image is bytes 256 to 383 of the I/O window.
    std::fill(board.io_window.begin() + 256, board.io_window.begin() + 384, uint8_t(0));
    std::memcpy(board.io_window.data() + 256, "DRVK", 4);
}

cabinet::cabinet(const kv_test::program& p, bool start) : board(kv_test::make_board(p))
{
    context.board = board.get();
    context.data_folder = "/nonexistent";
    context.play_style = &play_style;
    // The recording hooks capture this, so the cabinet must stay at its address while the context
    // is in use.
    context.settings_changed = [this] { ++settings_changes; };
    context.push_page = [](menu_page) {};
    context.make_back_row = [] { return menu_item{}; };
    context.close_and_request = [] {};
    context.replace_page = [](menu_page, int) {};
    context.prompt = [](const std::string&, std::function<bool(const SDL_Event&)>, std::function<void()>) {};
    context.refresh_menu = [] {};
    context.notice = [this](const std::string& text) { notices.push_back(text); };
    context.request_course_pack = [this](std::string set) { course_requests.push_back(std::move(set)); };
    if (start)
        host.start(&context);
}

}  // namespace kv_host_test
