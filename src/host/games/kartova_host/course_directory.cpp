/*
 * Finds a table of fixed-size course entries in the main program image and checks it. The start of
 * the table depends on how many entries it has, so the count is found by trying each size until
 * the first name fits. The list of names builds on that count and comes back empty if an entry
 * read is malformed. The pack check needs more names than the arcade courses, while the extended
 * check looks straight at the ten-entry position for ten known names. Both checks set the error
 * text only when they fail.
 */
#include "host/games/kartova_host/course_directory.h"

#include <array>
#include <string_view>

namespace game::kv {

namespace {

constexpr int fewest_entries = 10;
constexpr int most_entries = 15;
constexpr std::size_t name_offset = 28;
constexpr std::size_t name_length = 36;

constexpr std::array<std::string_view, 3> arcade_courses = {"PINEHOLT", "TIDESPAN", "HILLKEEP"};
constexpr std::array<std::string_view, 10> disc_edition_courses = {
    "PINEHOLT",   "TIDESPAN",      "HILLKEEP",        "FROSTHOLM",       "VERDANT REACH",
    "EMBERGORGE", "NEONHURST",     "SALTMARSH RUN",   "BREAKWATER RING", "BREAKWATER DRIVE"};

// Does no bounds check: the caller must first have compared the image size with
// course_directory_end(n).
const uint8_t* entry_at(const std::vector<uint8_t>& image, int n, int index)
{
    return image.data() + course_directory_start(uint64_t(n)) + uint64_t(index) * course_entry_size;
}

// The name field up to its NUL or its 36th character.
std::string_view entry_name(const uint8_t* entry)
{
    const char* name = reinterpret_cast<const char*>(entry + name_offset);
    std::size_t length = 0;
    while (length < name_length && name[length] != '\0')
        ++length;
    return {name, length};
}

bool printable(std::string_view name)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            return false;
    return true;
}

}  // namespace

// Sizes are tried from 10 up to 15 and the first match wins; 0 means that no directory was found.
int course_directory_count(const std::vector<uint8_t>& image)
{
    for (int n = fewest_entries; n <= most_entries; ++n) {
        if (image.size() < course_directory_end(uint64_t(n)))
            continue;
        // The name stops at its NUL, so equality means "PINEHOLT" and a NUL.
        if (entry_name(entry_at(image, n, 0)) == arcade_courses[0])
            return n;
    }
    return 0;
}

// The count is of slots, not of courses: a name equal to the one before it ends the list, so a
// last course repeated to fill the slots is listed once. With a count of 0 the loop does not run
// and the list is empty.
std::vector<std::string> course_directory_names(const std::vector<uint8_t>& image)
{
    const int n = course_directory_count(image);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        const uint8_t* entry = entry_at(image, n, i);
        const std::string_view name = entry_name(entry);
        if (entry[0] < 1 || entry[0] > 7 || name.empty() || !printable(name) ||
            (i < int(arcade_courses.size()) && name != arcade_courses[std::size_t(i)]))
            return {};
        if (!names.empty() && names.back() == name)
            break;
        names.emplace_back(name);
    }
    return names;
}

bool check_extended_course_directory(corvin::regions* regions, std::string* error)
{
    const std::vector<uint8_t>& image = regions->maincpu;
    const int n = int(disc_edition_courses.size());
    if (image.size() < course_directory_end(uint64_t(n))) {
        *error = "Kartova Extended: missing course directory.";
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const uint8_t* entry = entry_at(image, n, i);
        if (entry[0] < 1 || entry[0] > 3 || entry[1] > 9 || entry[2] > 2 ||
            entry_name(entry) != disc_edition_courses[std::size_t(i)]) {
            *error = "Kartova Extended: invalid course directory.";
            return false;
        }
    }
    return true;
}

bool check_pack_course_directory(corvin::regions* regions, std::string* error)
{
    if (course_directory_names(regions->maincpu).size() <= arcade_courses.size()) {
        *error = "This course pack has no course directory. Build it again.";
        return false;
    }
    return true;
}

}  // namespace game::kv
