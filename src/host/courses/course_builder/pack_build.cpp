/*
 * Runs one pack build from its checks to the finished set. `launch_pack_builder` tests the
 * request, empties the building folder, makes up the arguments and environment and leaves the
 * started child in a `pack_build`. `finish` then waits or polls, and on success swaps the building
 * folder in for the old set; on a failed run it turns the report into an error text. The flags set
 * at launch decide the format line written at the end, so the same `pack_build` must serve both
 * steps. The command-line build does the two in a row and blocks in between.
 */
#include "host/courses/course_builder/pack_build.h"

#include "host/courses/course_builder/builder_command.h"
#include "host/courses/course_sets/course_sets.h"
#include "host/courses/course_sets/zenix_rom.h"
#include "host/system/platform/clock.h"
#include "host/system/platform/files.h"

#include "core/common/file_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace course_builder {

namespace {

uint64_t system_ms() { return platform::now_ns() / 1000000; }

// The name becomes part of folder paths that are emptied and renamed, so nothing outside this list
// may get past the launch.
bool is_buildable(const std::string& set)
{
    return set == "velmor" || set == "ombra" || set == "unified" || set == "arcadezenix" || set == "custom";
}

std::string absolute_or_empty(const std::string& path) { return path.empty() ? path : absolute_path(path); }

// The format line of pack-version.txt, or "" for a set that has none.
std::string version_line(const pack_build& build)
{
    if (build.set == "unified")
        return build.with_addon_rom ? "27 znx\n" : "27\n";
    if (build.set == "custom")
        return build.with_disc_cars ? "18 cars\n" : "18\n";
    if (build.set == "arcadezenix")
        return "8\n";
    if (build.set == "velmor")
        return build.with_addon_rom ? "4 znx\n" : "4\n";
    return "";
}

std::vector<std::string> read_lines(const std::string& path)
{
    return read_text_lines(path, build_report_limits, "course pack").value_or(std::vector<std::string>());
}

bool regular_file(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

void remember_disc_source(const std::string& data_folder, const std::string& set, const std::string& source)
{
    const std::string record = course_sets::disc_record_path(data_folder, set);
    // A missing or unreadable record gives no lines and is simply written anew.
    if (const auto lines = read_text_lines(record, course_sets::disc_record_limits, "course pack");
        lines && !lines->empty() && lines->front() == source)
        return;
    std::error_code ec;
    fs::create_directories(course_sets::packs_folder(data_folder), ec);
    const std::string text = source + "\n";
    write_file_atomically(record, text.data(), text.size());
}

bool launch_pack_builder(const std::string& data_folder, const std::string& set, const std::string& source_given,
                         pack_build& build, std::string& error, const builder_setup& setup)
{
    if (!is_buildable(set)) {
        error = "No such course pack: " + set + " (velmor, ombra, unified, arcadezenix or custom).";
        return false;
    }
    std::error_code ec;
    // The error code form does not throw: a path that cannot be looked at counts as not there and
    // ends in the message below.
    if (set == "custom" ? !fs::is_directory(source_given, ec) : !fs::is_regular_file(source_given, ec)) {
        error = (set == "custom" ? "No such folder of tracks: " : "No such disc image: ") + source_given;
        return false;
    }
    const std::string source = absolute_path(source_given);
    const std::string velmor_image = course_sets::known_disc_image(data_folder, "velmor");
    const std::string ombra_image = course_sets::known_disc_image(data_folder, "ombra");
    // The unified set needs two discs but is given one: `source` is the Velmor image, and the
    // Ombra image has to come from the remembered record.
    if (set == "unified" && ombra_image.empty()) {
        error = "The Ombra disc image is not where it was. Add the Ombra courses again.";
        return false;
    }
    const std::optional<builder_location> builder = find_builder(setup);
    if (!builder) {
        error = "The course builder (kvtools-builder) was not found beside the program.";
        return false;
    }

    // A set that an interrupted rebuild left aside is the set again before
    // anything is built over it.
    course_sets::restore_interrupted_rebuilds(data_folder);
    const fs::path packs = absolute_path(course_sets::packs_folder(data_folder));
    build.set = set;
    build.data_folder = data_folder;
    build.source = source;
    build.out_folder = (packs / set).string();
    build.building_folder = (packs / (set + ".building")).string();
    build.report_path = (packs / (set + ".log")).string();
    // The clock must be set before the start, because `start_ms` and the final duration are both
    // read through it.
    build.now_ms = setup.now_ms ? setup.now_ms : system_ms;

    // Files left by a stopped or failed build must go, or `finish` could take an old kv.zip for
    // the result of this run.
    fs::remove_all(build.building_folder, ec);
    // `create_directories` also returns false for a folder that is already there, so only false
    // together with an error code is a failure.
    if (!fs::create_directories(build.building_folder, ec) && ec) {
        error = "Cannot create " + build.building_folder + ": " + ec.message();
        return false;
    }

    // This build's own environment: the program's is never changed.
    std::vector<std::string> env = setup.environment;
    std::vector<std::string> argv;
    std::string program;
    if (!builder->program.empty()) {
        program = builder->program;
        argv = {program, "build"};
    } else {
        const std::string python = env_value(env, "KV_BUILDER_PYTHON").value_or("");
        program = python.empty() ? "python" : python;
        // This replaces an inherited PYTHONPATH as a whole; the module named by "-m" below is
        // looked for in this tree.
        env_set(env, "PYTHONPATH", builder->source_root);
        // Keeps Python from writing its bytecode files into the source tree.
        env_set(env, "PYTHONDONTWRITEBYTECODE", "1");
        argv = {program, "-m", "kvtools", "build"};
    }
    // The cache lies beside the sets, not in a building folder, so removing a failed build leaves
    // it in place.
    env_set(env, "KV_BUILD_CACHE", (packs / "cache").string());

    const std::string rom = absolute_or_empty(course_sets::addon_rom_path(setup.rom_folder));
    // Without a ROM the variable is removed, not just left alone: an inherited value would give
    // the builder a ROM that `with_addon_rom` and the format line deny.
    const auto hand_rom = [&] {
        if (rom.empty())
            env_unset(env, "KV_DELUXE_ROM");
        else
            env_set(env, "KV_DELUXE_ROM", rom);
    };
    argv.push_back("--pack");
    if (set == "velmor") {
        argv.insert(argv.end(), {"velmor-room", "--velmor", source});
        hand_rom();
        build.with_addon_rom = !rom.empty();
    } else if (set == "ombra") {
        argv.insert(argv.end(), {"ombra", "--no-cars", "--ombra", source});
    } else if (set == "unified") {
        argv.insert(argv.end(), {"unified", "--velmor", source, "--ombra", absolute_path(ombra_image)});
        hand_rom();
        // `build` is used again for later builds, so each branch sets the flag that its own format
        // line reads; a value from an earlier set would otherwise remain.
        build.with_addon_rom = !rom.empty();
    } else if (set == "arcadezenix") {
        argv.insert(argv.end(), {"arcadezenix", "--deluxe", source});
        env_set(env, "KV_DELUXE_ROM", source);
    } else {
        argv.insert(argv.end(), {"custom", "--custom", source});
        // The cars need a built unified set and both images; if one is missing, the tracks are
        // still built, just without the disc arguments.
        build.with_disc_cars =
            course_sets::unified_pack_built(data_folder) && !velmor_image.empty() && !ombra_image.empty();
        if (build.with_disc_cars) {
            argv.insert(argv.end(),
                        {"--velmor", absolute_path(velmor_image), "--ombra", absolute_path(ombra_image)});
            hand_rom();
        }
    }
    argv.insert(argv.end(), {"--roms", absolute_path(setup.rom_folder), "--out", build.building_folder});
    // A job count from the user's environment wins. Otherwise one core is left free: 8 cores give
    // 7 jobs, and 1 or an unknown 0 gives 1.
    if (env_value(env, "KV_BUILD_JOBS").value_or("").empty())
        env_set(env, "KV_BUILD_JOBS", std::to_string(std::max(1, setup.logical_cores - 1)));

    // posix_spawn does not search PATH: a bare interpreter name is found
    // there first.
    if (program.find('/') == std::string::npos) {
        // Only `argv[0]` changes, so the error below still shows the name as it was configured. If
        // nothing is found, the bare name stays and the start decides.
        const std::string found = platform::find_program(program);
        if (!found.empty())
            argv[0] = found;
    }
    auto child = std::make_unique<platform::child_process>();
    child->own_process_group = setup.builder_in_own_group;
    std::string reason;
    if (!child->start(argv, env, build.report_path, reason)) {
        error = "Cannot start the course builder (" + program + "): " + reason;
        fs::remove_all(build.building_folder, ec);
        return false;
    }
    if (!child->priority_lowered())
        std::fprintf(stderr, "course pack %s: priority not lowered\n", set.c_str());
    // The child is handed over only after a good start, so `running()` stays false after every
    // failure above.
    build.process = std::move(child);
    build.start_ms = build.now_ms();
    std::fprintf(stderr, "course pack %s: building from %s (its report: %s)\n", set.c_str(), source.c_str(),
                 build.report_path.c_str());
    return true;
}

int pack_build::finish(bool block, std::string& error)
{
    if (!process)
        return 1;
    int exit_code = -1;
    if (!process->wait(block, exit_code))
        return -1;
    // Released before the result is judged: whichever way this returns, `running()` is false and
    // another build can start.
    process.reset();

    const fs::path building = building_folder;
    std::error_code ec;
    // Exit code 0 is not enough. A run that ends with 0 but lacks one of the two files goes to the
    // failure path below.
    if (exit_code == 0 && regular_file(building / "kv.zip") && regular_file(building / "build-report.txt")) {
        // The format line goes in before the move, so the set appears with it.
        const std::string line = version_line(*this);
        if (!line.empty())
            write_file_atomically((building / "pack-version.txt").string(), line.data(), line.size());
        // The new set replaces the old one as a whole: the old folder steps
        // aside, the new one takes its name, and only then does the old one
        // go. A failure puts the old set back, never a mix of the two. What
        // the build did not write (the set's saves, the user's own files)
        // moves over into the new set before the old folder is removed.
        const fs::path out = out_folder;
        const fs::path old = course_sets::old_set_folder(data_folder, set);
        // A folder left under the set-aside name would block the rename below, so it is dealt with
        // first.
        if (!course_sets::settle_old_set(data_folder, set, ec)) {
            error = "Cannot move " + old.string() + ": " + ec.message();
            return 1;
        }
        const bool had_old = fs::exists(out, ec);
        if (had_old) {
            fs::rename(out, old, ec);
            if (ec) {
                error = "Cannot move " + out.string() + ": " + ec.message();
                return 1;
            }
        }
        // From the rename above until this one succeeds, no folder has the set's name; this is the
        // gap that `restore_interrupted_rebuilds` covers at the next launch.
        fs::rename(building, out, ec);
        if (ec) {
            error = "Cannot move " + building.string() + ": " + ec.message();
            std::error_code back;
            // Only a set that was moved aside can be put back. The new files stay in the building
            // folder until the next launch for this set clears it.
            if (had_old)
                fs::rename(old, out, back);
            return 1;
        }
        if (had_old)
            course_sets::settle_old_set(data_folder, set, ec);
        platform::commit_folder(out.parent_path().string());
        // Only a built set makes its source the one remembered: a start from
        // a wrong file must not replace the disc a good set was built from.
        if (set == "velmor" || set == "ombra" || set == "arcadezenix")
            remember_disc_source(data_folder, set, source);
        std::fprintf(stderr, "course pack %s: built in %s (%d minutes)\n", set.c_str(), out_folder.c_str(),
                     int((now_ms() - start_ms) / 60000));
        return 0;
    }
    // The report lies beside the building folder, not in it, so it outlives the removal below and
    // can still be read in full.
    error = builder_failure_text(set, read_lines(report_path));
    std::fprintf(stderr, "course pack %s: the builder failed (exit %d): %s\n", set.c_str(), exit_code,
                 error.c_str());
    fs::remove_all(building, ec);
    return 1;
}

void pack_build::stop()
{
    if (!process)
        return;
    // The child is dropped without judging its result, so a later `finish` returns 1 and leaves
    // `error` as it was.
    process->kill();
    process.reset();
    std::fprintf(stderr, "course pack %s: the build was stopped\n", set.c_str());
}

bool build_pack_from_command_line(const std::string& data_folder, const std::string& set, const std::string& source,
                                  const builder_setup& setup)
{
    pack_build build;
    std::string error;
    builder_setup foreground = setup;
    // Changed in a copy, because the caller's setup is const and keeps its own choice.
    foreground.builder_in_own_group = false;
    if (!launch_pack_builder(data_folder, set, source, build, error, foreground)) {
        std::fprintf(stderr, "course pack: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "course pack %s: this takes 10 to 30 minutes\n", set.c_str());
    // Blocking, so the -1 of a running build does not occur here and anything but 0 is a failure.
    return build.finish(true, error) == 0;
}

}  // namespace course_builder
