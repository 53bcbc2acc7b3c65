/*
 * Queues the session's course builds and runs them one at a time. Requests come from outside or
 * from the automatic checks, and `start_next_pack_build` takes them in order and hands each to the
 * launcher, noting a failure under its set. `poll` moves everything on: it sees a build end,
 * reports it, starts the next request and then repeats the automatic checks. Those checks act only
 * while nothing runs or waits, so requested builds go first. All state is plain and has no lock,
 * so the calls must come from one thread.
 */
#include "host/courses/course_builds/course_builds.h"

#include "host/courses/course_sets/course_sets.h"
#include "host/courses/course_sets/zenix_rom.h"

#include <cstdio>

namespace course_builds {

std::vector<pack_build_request>& pending_pack_builds()
{
    // A local static makes one list for the whole process, and callers get the list itself, so
    // what they add or remove stays.
    static std::vector<pack_build_request> pending;
    return pending;
}

bool& courses_asked_this_run()
{
    static bool asked = false;
    return asked;
}

std::string finished_label(const std::string& set)
{
    if (set == "unified")
        return "courses in one list";
    if (set == "custom")
        return "custom tracks";
    if (set == "arcadezenix")
        return "Arcade and Zenix courses";
    if (const course_sets::disc_source* source = course_sets::find_disc_source(set))
        return source->title;
    return "courses";
}

std::string progress_label(const std::string& set)
{
    if (set == "unified")
        return "the Arcade, Velmor, Ombra and Zenix set";
    if (set == "arcadezenix")
        return "the Arcade and Zenix set";
    if (set == "custom")
        return "your custom tracks";
    if (set == "velmor")
        return "the Velmor courses";
    if (set == "ombra")
        return "the Ombra courses";
    return "the courses";
}

course_builds::course_builds(std::string data_folder, bool features_on,
                             std::function<course_builder::builder_setup()> setup)
    : course_features_on(features_on), m_data_folder(std::move(data_folder)), m_setup(std::move(setup))
{
}

// Looks at the queue only; a set that is being built right now has already left it and gives
// false.
bool course_builds::waiting(const std::string& set) const
{
    for (const pack_build_request& request : queue)
        if (request.set == set)
            return true;
    return false;
}

void course_builds::queue_pack_build(pack_build_request request) { queue.push_back(std::move(request)); }

void course_builds::start_next_pack_build()
{
    // A request that cannot start is noted and the next one is tried at once, so the loop ends
    // with a running build or an empty queue.
    while (!build.running() && !queue.empty()) {
        const pack_build_request request = queue.front();
        queue.pop_front();
        // A new attempt clears the set's old failure, so the map never shows an error from before
        // the latest try.
        failures.erase(request.set);
        std::string error;
        if (course_builder::launch_pack_builder(m_data_folder, request.set, request.source, build, error, m_setup()))
            return;
        std::fprintf(stderr, "course pack %s: %s\n", request.set.c_str(), error.c_str());
        failures[request.set] = error;
    }
}

void course_builds::push_and_start(pack_build_request request)
{
    queue_pack_build(std::move(request));
    start_next_pack_build();
}

void course_builds::auto_rebuild_velmor_pack()
{
    if (!idle_for_automatic() || velmor_rebuild_tried)
        return;
    const std::string image = course_sets::known_disc_image(m_data_folder, "velmor");
    if (!course_sets::set_built(m_data_folder, "velmor") || image.empty())
        return;
    const course_sets::pack_version v = course_sets::read_pack_version(m_data_folder, "velmor");
    // A pack made before the Zenix ROM was there is made again with it.
    const bool due = !v.number || *v.number <= 3 ||
                     (v.word != "znx" && !course_sets::addon_rom_path(rom_folder()).empty());
    if (!due)
        return;
    // Set before the start, so a rebuild that fails is not tried again and again by the checks
    // after each build.
    velmor_rebuild_tried = true;
    push_and_start({"velmor", image});
}

void course_builds::auto_build_unified_pack()
{
    // No flag limits this one; `poll` instead calls it only after another set was built, so a
    // failed unified build does not restart itself.
    if (!idle_for_automatic() || !course_sets::unified_pack_needs_build(m_data_folder, rom_folder()))
        return;
    push_and_start({"unified", course_sets::known_disc_image(m_data_folder, "velmor")});
}

void course_builds::auto_build_arcadezenix_pack()
{
    if (!idle_for_automatic() || arcadezenix_build_tried)
        return;
    const std::string rom = rom_folder();
    if (!course_sets::arcadezenix_pack_needs_build(m_data_folder, rom))
        return;
    arcadezenix_build_tried = true;
    push_and_start({"arcadezenix", course_sets::addon_rom_path(rom)});
}

void course_builds::auto_build_custom_pack()
{
    if (!idle_for_automatic() || !course_sets::custom_pack_needs_build(m_data_folder))
        return;
    int64_t newest = INT64_MIN;
    course_sets::count_custom_tracks(m_data_folder, &newest);
    // After a failed build the set still needs building, but the same newest stamp stops a repeat
    // until the tracks change. With no stamp found, `newest` keeps INT64_MIN, the starting value,
    // and nothing is built.
    if (newest == custom_tracks_stamp)
        return;
    custom_tracks_stamp = newest;
    push_and_start({"custom", course_sets::custom_tracks_folder(m_data_folder)});
}

// The order is a priority: once one check has a build running, the later ones find the session
// busy and do nothing.
void course_builds::start_automatic_builds()
{
    auto_rebuild_velmor_pack();
    auto_build_unified_pack();
    auto_build_arcadezenix_pack();
    auto_build_custom_pack();
}

course_builds::finished_build course_builds::poll(const std::function<void(const finished_build&)>& on_finished)
{
    finished_build done;
    if (!build.running()) {
        start_next_pack_build();
        return done;
    }
    // Copied now, because starting the next build overwrites `build.set`. It is filled even while
    // the build runs, so callers must go by `ended`.
    done.set = build.set;
    const int result = build.finish(false, done.error);
    if (result < 0)
        return done;
    done.ended = true;
    done.built = result == 0;
    if (!done.built)
        failures[done.set] = done.error;
    // Called before the next start: the callback sees the failure already noted and no build
    // running.
    if (on_finished)
        on_finished(done);
    start_next_pack_build();
    // A finished set may be a part of the unified one, so only a success of another set leads to
    // that check.
    const bool unified_due = done.set != "unified" && done.built;
    if (!build.running())
        auto_rebuild_velmor_pack();
    if (unified_due)
        auto_build_unified_pack();
    auto_build_arcadezenix_pack();
    auto_build_custom_pack();
    return done;
}

std::string course_builds::progress_text() const
{
    if (!build.running())
        return {};
    // The report is read anew at each call, so the text follows the builder; before its first note
    // the line ends in dots.
    const std::string note = course_builder::last_report_line(build.report_path);
    const std::string label = progress_label(build.set);
    return note.empty() ? "Building " + label + "..." : "Building " + label + ": " + note;
}

}  // namespace course_builds
