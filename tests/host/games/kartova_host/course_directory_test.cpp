// The course directory of an extended program image and the two ROM set
// checks built on it.

#include "host/games/kartova_host/course_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace game::kv;

// The order is the disc's directory order, which the tests rely on: indices 0 to 2 are the arcade
// courses, so first(3) gives just those and index 9 is the last entry.
const char* const disc_courses[10] = {"PINEHOLT",   "TIDESPAN",  "HILLKEEP",      "FROSTHOLM",       "VERDANT REACH",
                                      "EMBERGORGE", "NEONHURST", "SALTMARSH RUN", "BREAKWATER RING", "BREAKWATER DRIVE"};

// An image just long enough for a directory of `n` entries holding `names`
// (kind 1, course numbers 0).
std::vector<uint8_t> image_with(int n, const std::vector<std::string>& names, std::size_t extra = 0)
{
    // All bytes start at zero, so each name is followed by zeros up to its entry's end. `names`
    // must hold no more than `n` entries, or the loop writes beyond the directory.
    std::vector<uint8_t> image(course_directory_end(uint64_t(n)) + extra, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Entries are 64 bytes apart and the name starts at byte 28, which leaves 36 bytes for it.
        uint8_t* entry = image.data() + course_directory_start(uint64_t(n)) + 64 * i;
        entry[0] = 1;
        std::memcpy(entry + 28, names[i].data(), names[i].size());
    }
    return image;
}

std::vector<std::string> first(int count)
{
    return std::vector<std::string>(disc_courses, disc_courses + count);
}

TEST(course_directory, names_in_order_until_a_repeat)
{
    EXPECT_EQ(course_directory_names(image_with(10, first(10))), first(10));
    std::vector<std::string> repeat = first(3);
    repeat.push_back("HILLKEEP");
    EXPECT_EQ(course_directory_names(image_with(10, repeat)), first(3)) << "the fourth repeats the third";
    std::vector<std::string> eleven = first(10);
    eleven.push_back(disc_courses[9]);
    // The count takes in all eleven entries, while the list of names stops before the repeated
    // one.
    EXPECT_EQ(course_directory_count(image_with(11, eleven)), 11);
    EXPECT_EQ(course_directory_names(image_with(11, eleven)), first(10));
}

TEST(course_directory, size_limits_and_damage)
{
    // The end is exclusive: 2,592,992 bytes just hold ten entries, and one byte less gives no
    // directory at all.
    EXPECT_EQ(course_directory_end(10), 2592992u);
    std::vector<uint8_t> image = image_with(10, first(10));
    EXPECT_EQ(course_directory_count(image), 10);
    image.pop_back();  // 2,592,991 bytes
    EXPECT_EQ(course_directory_count(image), 0);
    EXPECT_TRUE(course_directory_names(image).empty());

    std::vector<std::string> wrong_arcade = first(10);
    // Index 1 has to be TIDESPAN. One wrong arcade name empties the whole list instead of cutting
    // it short there.
    wrong_arcade[1] = "ELSEWHERE";
    EXPECT_TRUE(course_directory_names(image_with(10, wrong_arcade)).empty()) << "an arcade course out of place";
    std::vector<uint8_t> bad_kind = image_with(10, first(10));
    // Byte 0 of the sixth entry is its kind; five good entries before it don't save the list.
    bad_kind[course_directory_start(10) + 64 * 5] = 8;
    EXPECT_TRUE(course_directory_names(bad_kind).empty());
    std::vector<uint8_t> unprintable = image_with(10, first(10));
    // This is the third letter of the fifth name, the R of VERDANT, replaced by the DEL control
    // character.
    unprintable[course_directory_start(10) + 64 * 4 + 28 + 2] = 0x7F;
    EXPECT_TRUE(course_directory_names(unprintable).empty());
}

TEST(course_directory, the_two_set_checks_and_their_messages)
{
    std::string error;
    corvin::regions r;
    r.maincpu = image_with(10, first(10));
    // The kinds run 1, 2, 3, 1 and so on, so the extended check has to accept all three.
    for (std::size_t i = 0; i < 10; ++i)
        r.maincpu[course_directory_start(10) + 64 * i] = uint8_t(1 + i % 3);
    EXPECT_TRUE(check_extended_course_directory(&r, &error)) << error;
    EXPECT_TRUE(check_pack_course_directory(&r, &error));

    const struct {
        const char* why;
        // Byte 0 is the kind, 1 and 2 are the course numbers and 28 is the first letter of the
        // name.
        std::size_t byte;  // within the last entry
        uint8_t value;
    } bad[] = {{"kind 4", 0, 4}, {"course number 10", 1, 10}, {"second number 3", 2, 3}, {"another name", 28, 'X'}};
    for (const auto& b : bad) {
        // Each case starts from the good image, so exactly one byte is wrong when the check runs.
        corvin::regions copy;
        copy.maincpu = r.maincpu;
        // The damage sits in the tenth entry, so a check that stopped early would miss it.
        copy.maincpu[course_directory_start(10) + 64 * 9 + b.byte] = b.value;
        error.clear();
        EXPECT_FALSE(check_extended_course_directory(&copy, &error)) << b.why;
        EXPECT_EQ(error, "Kartova Extended: invalid course directory.") << b.why;
    }
    // A directory cut short by one byte counts as missing, which has a message apart from that for
    // invalid entries.
    r.maincpu.resize(course_directory_end(10) - 1);
    EXPECT_FALSE(check_extended_course_directory(&r, &error));
    EXPECT_EQ(error, "Kartova Extended: missing course directory.");

    std::vector<std::string> arcade_only = first(3);
    arcade_only.push_back("HILLKEEP");  // the list ends at the repeat: the three arcade courses
    r.maincpu = image_with(10, arcade_only);
    ASSERT_EQ(course_directory_names(r.maincpu).size(), 3u);
    // The pack check passed with ten names above; a list of the arcade courses alone isn't enough
    // for it.
    EXPECT_FALSE(check_pack_course_directory(&r, &error));
    EXPECT_EQ(error, "This course pack has no course directory. Build it again.");
}

}  // namespace
