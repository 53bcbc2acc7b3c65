#pragma once

// The course directory that an extended program image carries: n entries
// of 64 bytes (n from 10 to 15) placed after the game's own tables, each
// with a course kind, two small course numbers, course data and the
// course's name, the three arcade courses first. The ROM set checks of the
// extended program and of built course packs read it.

#include "core/board/corvin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game::kv {

// Where a directory of `n` entries starts and how many bytes of image it
// needs (the whole directory).
constexpr uint64_t course_directory_base = 2592112;
constexpr uint64_t course_entry_size = 64;
constexpr uint64_t course_directory_start(uint64_t n) { return course_directory_base + 24 * n; }
constexpr uint64_t course_directory_end(uint64_t n) { return course_directory_base + 88 * n; }

// The entry count of the image's directory: the smallest n of 10..15 for
// which the image is long enough and the first entry's name is "PINEHOLT";
// 0 when there is none.
int course_directory_count(const std::vector<uint8_t>& image);

// The directory's course names in order; empty when the image has none or
// the directory is damaged (a bad kind, an empty or unprintable name, or an
// arcade entry out of place). A name repeating the one before ends the list.
std::vector<std::string> course_directory_names(const std::vector<uint8_t>& image);

// The extended program's check: its ten-entry directory holds the ten
// courses of the disc editions in their order. On failure `error` says why.
bool check_extended_course_directory(corvin::regions* regions, std::string* error);

// A built course pack's check: its directory names more than the three
// arcade courses.
bool check_pack_course_directory(corvin::regions* regions, std::string* error);

}  // namespace game::kv
