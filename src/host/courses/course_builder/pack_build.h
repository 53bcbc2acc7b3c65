#pragma once

// One build of a course set by the outside builder (kvtools). The builder
// writes into packs/<set>.building, its output and errors go to
// packs/<set>.log, and a successful build replaces packs/<set>/ as a whole,
// keeping only what the build did not write (the set's saves among them).
// The owner polls `finish` (the linked-cabinets session once per frame) or
// blocks in it (the command-line build).

#include "core/common/text_file.h"
#include "host/system/platform/process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace course_builder {

// What a build takes from the program around it. Tests hand in their own.
struct builder_setup {
    std::string rom_folder;                // where the Zenix ROM lies; "--roms"
    std::string program_folder;            // the builder is looked for beside the program
    std::vector<std::string> environment;  // "NAME=value": each build's environment starts from it
    int logical_cores = 1;
    // The builder leads a process group of its own, so that stopping a build
    // ends its workers too. The command-line build, which a terminal waits
    // for, keeps it in the program's group instead: Ctrl+C there ends the
    // builder and its workers with the program.
    bool builder_in_own_group = true;
    // Milliseconds of the program's clock.
    uint64_t (*now_ms)() = nullptr;

    // The program's own: its ROM folder, its folder, its environment now.
    static builder_setup from_system(const std::string& rom_folder);
};

struct pack_build {
    std::unique_ptr<platform::child_process> process;  // null when no build runs
    std::string set;
    std::string data_folder;
    std::string source;           // the disc image, Zenix ROM or tracks folder, as an absolute path
    std::string out_folder;       // packs/<set>
    std::string building_folder;  // packs/<set>.building
    std::string report_path;      // packs/<set>.log
    uint64_t start_ms = 0;
    bool with_addon_rom = false;  // the Zenix ROM went to the builder (velmor, unified)
    bool with_disc_cars = false;  // the custom build got both disc images
    uint64_t (*now_ms)() = nullptr;

    bool running() const { return process != nullptr; }
    // -1 while the builder runs (never when blocking); 0 built and in
    // place; 1 failed (the reason in `error`) or nothing ran (`error` kept).
    int finish(bool block, std::string& error);
    // Ends a running builder at once; its folder and report stay.
    void stop();
};

// Checks, prepares and starts one build; false with the reason in `error`
// when no builder runs.
bool launch_pack_builder(const std::string& data_folder, const std::string& set, const std::string& source,
                         pack_build& build, std::string& error, const builder_setup& setup);

// Writes packs/<set>.disc with the source's path, unless it says so already.
// A build of a velmor, ombra or arcadezenix set does so once it has built the
// set, never at its start.
void remember_disc_source(const std::string& data_folder, const std::string& set, const std::string& source);

// A build's report is the builder's log: a line per step and note, of a
// few megabytes at the most.
inline constexpr text_limits build_report_limits{64u << 20, 65536};

// The latest progress note of a build's report; "" when there is none.
std::string last_report_line(const std::string& report_path);

// The text of a failed build from its report's lines (the report's lines
// are read by the caller; a missing report is no line).
std::string builder_failure_text(const std::string& set, const std::vector<std::string>& report_lines);

// The whole build of --build-pack: start, wait, judge; true when built.
bool build_pack_from_command_line(const std::string& data_folder, const std::string& set, const std::string& source,
                                  const builder_setup& setup);

// Starts the program again with `saved_arguments` once this run has ended;
// nothing in a hidden run or without arguments.
void restart_program(const std::vector<std::string>& saved_arguments);

}  // namespace course_builder
