/*
 * Hands the builds chosen at the first start to the queue, then on each pass polls it and carries
 * a finished build through the callbacks of front_end: refresh first, then the setting, then the
 * toast. Nothing is kept here between calls.
 */
#include "host/courses/course_builds/front_end_builds.h"

namespace course_builds {

std::string set_in_play(const std::string& variant)
{
    // The six characters of "packs/" are cut off, so "packs/velmor" gives "velmor"; a name without
    // that prefix gives "arcade".
    return variant.rfind("packs/", 0) == 0 ? variant.substr(6) : "arcade";
}

std::string finished_toast(const course_builds::finished_build& done, const front_end& f)
{
    return "The " + finished_label(done.set) +
           (done.built ? " are ready." + f.ready_hint : " were not built." + f.failed_hint);
}

void start_front_end_builds(course_builds& builds)
{
    for (pack_build_request& request : pending_pack_builds())
        builds.queue_pack_build(std::move(request));
    // The requests were moved from above, so the emptied list keeps a second start from queueing
    // hollow ones.
    pending_pack_builds().clear();
    builds.start_automatic_builds();
}

bool poll_front_end_builds(course_builds& builds, const front_end& f)
{
    const course_builds::finished_build seen = builds.poll([&](const course_builds::finished_build& done) {
        if (done.built && f.refresh_sets)
            f.refresh_sets();
        // The joined set is played from the next start on, unless the
        // player chose the arcade courses.
        if (done.built && done.set == "unified" && f.course_pack && *f.course_pack != "arcade" &&
            *f.course_pack != "unified") {
            *f.course_pack = "unified";
            if (f.settings_changed)
                f.settings_changed();
        }
        if (f.toast)
            f.toast(finished_toast(done, f));
    });
    return seen.ended;
}

}  // namespace course_builds
