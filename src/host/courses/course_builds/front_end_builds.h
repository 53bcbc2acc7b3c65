#pragma once

// The racing game's course builds as a front end runs them, the same for
// the single cabinet's loop and a session of several cabinets: at the start
// the builds chosen at the first start join the queue and the automatic
// checks run; once a pass the builds are polled, and a finished build makes
// every host learn the built sets, makes the joined set the one played from
// the next start (unless the player chose the arcade courses) and tells the
// player.

#include "host/courses/course_builds/course_builds.h"

#include <functional>
#include <string>

namespace course_builds {

// The course set a ROM set plays: a course pack's name ("packs/<name>"),
// else "arcade".
std::string set_in_play(const std::string& variant);

struct front_end {
    std::function<void()> refresh_sets;  // every host hears the built sets
    std::string* course_pack = nullptr;  // the setting that chooses the set at the next start
    std::function<void()> settings_changed;
    std::function<void(const std::string& text)> toast;  // empty: no menu to tell
    // What the toasts add after "are ready." and "were not built.".
    std::string ready_hint;
    std::string failed_hint;
};

// The toast of a finished build.
std::string finished_toast(const course_builds::finished_build& done, const front_end& f);

// The start: the first start's chosen builds are taken over, then the four
// automatic checks run.
void start_front_end_builds(course_builds& builds);

// One pass of the front end's loop; true when a build ended in it.
bool poll_front_end_builds(course_builds& builds, const front_end& f);

}  // namespace course_builds
