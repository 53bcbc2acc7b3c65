#include "../course_sets/course_sets_fixture.h"

#include "host/courses/course_builder/pack_build.h"
#include "host/courses/course_sets/course_sets.h"
#include "host/courses/course_sets/zenix_rom.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace course_builder;
namespace fs = std::filesystem;

namespace {

// A clock that stands still, so a time taken through the setup is the same in every run.
uint64_t fixed_ms() { return 1000; }

// A file that cannot be opened gives an empty list, since the first getline fails, so a comparison
// with expected lines reports it.
std::vector<std::string> lines_of(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compares whole lines: "ENV KV_BUILD_JOBS=3" is not found in "ENV KV_BUILD_JOBS=32".
bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with position 0 can match at the start of a line and nowhere else. This form serves to
// show that a variable is absent whatever its value would be.
bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// `setup` lasts through a test, so a change made by `env` or to the core count holds for all later
// builds of that test. `build` and `error` are reused from launch to launch, so look at them
// before the next one starts.
class pack_build_test : public course_test::data_folder_test {
protected:
    void SetUp() override
    {
        setup.rom_folder = roms();
        setup.program_folder = (dir / "program").string();
        // The expected job counts depend on this number: 4 cores give KV_BUILD_JOBS=3, and the 2
        // cores set in a later test give 1.
        setup.logical_cores = 4;
        setup.now_ms = fixed_ms;
        // FAKE_BUILDER is a macro for a string literal, which the compiler joins to the text
        // before it. build-report.txt has to be among the FAKE_FILES, as a build without it counts
        // as failed even when the builder exits with 0.
        setup.environment = {"PATH=/usr/bin:/bin", "KV_BUILDER_EXE=" FAKE_BUILDER, "FAKE_RECORD=" + record(),
                             "FAKE_FILES=kv.zip,build-report.txt"};
    }
    std::string record() const { return (dir / "call.txt").string(); }
    // Sets one variable of the builds' environment, replacing its old value.
    void env(const std::string& entry)
    {
        // The name keeps its '=', so "FAKE_EXIT=4" removes "FAKE_EXIT=0" but no variable whose
        // name merely starts the same way. The entry must contain an '=': without one, npos + 1
        // wraps to 0 and the empty name matches every variable.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(setup.environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        setup.environment.push_back(entry);
    }
    std::string disc(const std::string& name = "velmor.cue") const
    {
        return dir.write("discs/" + name, std::string("cue")).string();
    }

    // Launches and waits; the finish result, or 2 when the launch failed.
    int build_now(const std::string& set, const std::string& source)
    {
        // 2 is none of the results the tests expect from `finish`, so a test that expects 1 also
        // proves that the builder did start.
        if (!launch_pack_builder(data(), set, source, build, error, setup))
            return 2;
        // With true, `finish` waits for the builder to end; with false it returns -1 at once while
        // the builder still runs.
        return build.finish(true, error);
    }

    builder_setup setup;
    pack_build build;
    std::string error;
};

}  // namespace

// A refusal has to come before the first write, which the check for the packs folder at the end
// proves. The rows fail in turn on an unknown set, a missing image, a file where a folder is
// needed, and a unified build whose second disc has no record.
TEST_F(pack_build_test, refusals_change_nothing_on_disk)
{
    const std::string image = disc();
    struct row {
        const char* set;
        std::string source;
        std::string error;
    } rows[] = {
        {"kv2", image, "No such course pack: kv2 (velmor, ombra, unified, arcadezenix or custom)."},
        {"velmor", (dir / "discs/none.cue").string(), "No such disc image: " + (dir / "discs/none.cue").string()},
        {"custom", image, "No such folder of tracks: " + image},
        {"unified", image, "The Ombra disc image is not where it was. Add the Ombra courses again."},
    };
    for (const row& r : rows) {
        EXPECT_FALSE(launch_pack_builder(data(), r.set, r.source, build, error, setup)) << r.set;
        EXPECT_EQ(error, r.error);
        EXPECT_FALSE(build.running());
    }
    // Neither KV_BUILDER_EXE nor KV_BUILDER_PATH is set now, and nothing has created the setup's
    // program folder, so there is no builder to find. The image is a good one, which leaves the
    // builder as the sole reason to refuse.
    setup.environment = {"PATH=/usr/bin:/bin"};
    EXPECT_FALSE(launch_pack_builder(data(), "velmor", image, build, error, setup));
    EXPECT_EQ(error, "The course builder (kvtools-builder) was not found beside the program.");
    EXPECT_FALSE(fs::exists(dir / "packs"));
}

TEST_F(pack_build_test, a_velmor_build_with_the_zenix_rom_gets_its_command_line_and_environment)
{
    std::vector<uint8_t> rom(course_sets::zenix_rom_size, 7);
    dir.write("roms/deluxe.znx", rom);
    // Made-up bytes of the right size pass as the Japanese ROM because their own CRC-32 is entered
    // as the known checksum.
    course_sets::zenix_checksums().japan = uint32_t(crc32(0L, rom.data(), uInt(rom.size())));
    const std::string image = disc();

    ASSERT_EQ(build_now("velmor", image), 0) << error;
    const std::string packs = (dir / "packs").string();
    const std::vector<std::string> call = lines_of(record());
    // The pack is called velmor-room on the command line although the set and its folder are
    // called velmor. The output goes to velmor.building, so a set already in place stays untouched
    // while the builder works.
    const std::vector<std::string> expected_args = {
        "ARG " FAKE_BUILDER, "ARG build", "ARG --pack", "ARG velmor-room", "ARG --velmor", "ARG " + image,
        "ARG --roms", "ARG " + roms(), "ARG --out", "ARG " + packs + "/velmor.building"};
    // The record goes on after the arguments, with ENV lines among others, so just its first ten
    // lines are compared.
    EXPECT_EQ(std::vector<std::string>(call.begin(), call.begin() + long(expected_args.size())), expected_args);
    EXPECT_TRUE(has_line(call, "ENV KV_DELUXE_ROM=" + (dir / "roms/deluxe.znx").string()));
    EXPECT_TRUE(has_line(call, "ENV KV_BUILD_CACHE=" + packs + "/cache"));
    EXPECT_TRUE(has_line(call, "ENV KV_BUILD_JOBS=3"));
    EXPECT_FALSE(has_prefix(call, "ENV PYTHON")) << "the program form sets no Python variable";

    // The second word tells that the ROM went into the pack; the unified rows further down show
    // one number with and without it.
    EXPECT_EQ(lines_of(dir / "packs/velmor/pack-version.txt"), std::vector<std::string>{"4 znx"});
    EXPECT_TRUE(fs::is_regular_file(dir / "packs/velmor/kv.zip"));
    EXPECT_FALSE(fs::exists(dir / "packs/velmor.building"));
    EXPECT_TRUE(fs::exists(dir / "packs/velmor.log"));
    EXPECT_EQ(lines_of(dir / "packs/velmor.disc"), std::vector<std::string>{image});
    EXPECT_EQ(std::getenv("KV_BUILD_CACHE"), nullptr) << "the program's own environment is untouched";
}

// Three builds share one setup, to show that variables added for one build do not reach the next.
// The ROM stays in its folder throughout, so its absence from the ombra build is due to the set
// and not to a missing file.
TEST_F(pack_build_test, each_build_gets_its_own_environment)
{
    std::vector<uint8_t> rom(course_sets::zenix_rom_size, 8);
    dir.write("roms/deluxe.znx", rom);
    course_sets::zenix_checksums().usa = uint32_t(crc32(0L, rom.data(), uInt(rom.size())));
    // For this set the ROM itself is the source, where the other sets take a disc image or a
    // folder of tracks.
    ASSERT_EQ(build_now("arcadezenix", (dir / "roms/deluxe.znx").string()), 0) << error;
    EXPECT_TRUE(has_prefix(lines_of(record()), "ENV KV_DELUXE_ROM="));
    EXPECT_EQ(lines_of(dir / "packs/arcadezenix/pack-version.txt"), std::vector<std::string>{"8"});

    // The ombra build leaves KV_DELUXE_ROM as the program has it: unset.
    setup.logical_cores = 2;
    ASSERT_EQ(build_now("ombra", disc("ombra.cue")), 0) << error;
    const std::vector<std::string> call = lines_of(record());
    EXPECT_FALSE(has_prefix(call, "ENV KV_DELUXE_ROM="));
    EXPECT_TRUE(has_line(call, "ENV KV_BUILD_JOBS=1"));
    // An ombra build leaves no version file, unlike the other four sets.
    EXPECT_FALSE(fs::exists(dir / "packs/ombra/pack-version.txt"));

    env("KV_BUILD_JOBS=9");
    ASSERT_EQ(build_now("ombra", disc("ombra.cue")), 0) << error;
    EXPECT_TRUE(has_line(lines_of(record()), "ENV KV_BUILD_JOBS=9")) << "the user's job count is kept";
}

// Passed on as it stands, "-velmor.cue" would look like an option to the builder. The launch makes
// it an absolute path, which starts with a '/'.
TEST_F(pack_build_test, a_source_that_looks_like_an_option_reaches_the_builder_as_a_path)
{
    dir.write("-velmor.cue", std::string("cue"));
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const bool started = launch_pack_builder(data(), "velmor", "-velmor.cue", build, error, setup);
    // The current folder belongs to the whole test process, so it is put back before an ASSERT can
    // leave the test. The relative name must therefore be resolved during the launch, not later.
    fs::current_path(before);
    ASSERT_TRUE(started) << error;
    ASSERT_EQ(build.finish(true, error), 0) << error;
    EXPECT_TRUE(has_line(lines_of(record()), "ARG " + (dir / "-velmor.cue").string()));
}

TEST_F(pack_build_test, the_python_form_sets_its_path_and_no_bytecode)
{
    setup.environment = {"PATH=/usr/bin:/bin", "KV_BUILDER_PATH=/src/kvtools-tree", "KV_BUILDER_PYTHON=" FAKE_BUILDER,
                         "FAKE_RECORD=" + record(), "FAKE_FILES=kv.zip,build-report.txt"};
    ASSERT_EQ(build_now("ombra", disc("ombra.cue")), 0) << error;
    const std::vector<std::string> call = lines_of(record());
    EXPECT_EQ(std::vector<std::string>(call.begin() + 1, call.begin() + 4),
              (std::vector<std::string>{"ARG -m", "ARG kvtools", "ARG build"}));
    EXPECT_TRUE(has_line(call, "ENV PYTHONPATH=/src/kvtools-tree"));
    EXPECT_TRUE(has_line(call, "ENV PYTHONDONTWRITEBYTECODE=1"));

    env("KV_BUILDER_PYTHON=/no/such/python3");
    // A program that cannot be executed is reported by the launch, with the system's own error
    // text, and not later as a failed build.
    EXPECT_FALSE(launch_pack_builder(data(), "ombra", disc("ombra.cue"), build, error, setup));
    EXPECT_EQ(error, "Cannot start the course builder (/no/such/python3): No such file or directory");
    EXPECT_FALSE(build.running());
}

// A rebuild replaces what the builder writes (a folder of its as a whole)
// and keeps everything else in the set's folder: the saves of the set, which
// live there, and the user's own files.
TEST_F(pack_build_test, a_rebuild_replaces_what_it_wrote_keeps_the_rest_and_a_failed_one_leaves_it)
{
    // The old set holds one of each kind: a file and a folder the builder writes again, a file it
    // does not write this time, a save, and a folder of the user's.
    dir.write("packs/velmor/kv.zip", std::string("old zip"));
    dir.write("packs/velmor/old-only.txt", std::string("old"));
    dir.write("packs/velmor/extra/old.txt", std::string("old"));
    dir.write("packs/velmor/nvram.sav", std::string("best laps"));
    dir.write("packs/velmor/mine/notes.txt", std::string("mine"));
    env("FAKE_FILES=kv.zip,build-report.txt,extra/new.txt");
    env("FAKE_EXIT=4");
    // The reason comes on the builder's error output, which its report takes.
    env("FAKE_LINES=progress: reading\\n");
    env("FAKE_ERRORS=problem: the disc is not Velmor: track 2 missing\\n");
    EXPECT_EQ(build_now("velmor", disc()), 1);
    // Just the part after the last colon is kept: "the disc is not Velmor: track 2 missing"
    // becomes "track 2 missing".
    EXPECT_EQ(error, "Not the right disc file: track 2 missing");
    // Old and new are told apart by size: "old zip" has 7 bytes, "new kv.zip" 10.
    EXPECT_EQ(test_support::read_file(dir / "packs/velmor/kv.zip").size(), 7u);
    EXPECT_TRUE(fs::exists(dir / "packs/velmor/old-only.txt"));
    EXPECT_FALSE(fs::exists(dir / "packs/velmor.building"));

    env("FAKE_EXIT=0");
    ASSERT_EQ(build_now("velmor", disc()), 0) << error;
    EXPECT_EQ(test_support::read_file(dir / "packs/velmor/kv.zip").size(), std::string("new kv.zip").size());
    EXPECT_TRUE(fs::exists(dir / "packs/velmor/extra/new.txt"));
    EXPECT_FALSE(fs::exists(dir / "packs/velmor/extra/old.txt")) << "the builder's folder is replaced whole";
    // This build did not write old-only.txt, so it is kept like a file of the user's.
    EXPECT_EQ(test_support::read_file(dir / "packs/velmor/old-only.txt").size(), 3u);
    EXPECT_EQ(test_support::read_file(dir / "packs/velmor/nvram.sav").size(), std::string("best laps").size());
    EXPECT_EQ(test_support::read_file(dir / "packs/velmor/mine/notes.txt").size(), 4u);
    EXPECT_FALSE(fs::exists(dir / "packs/velmor.old"));
}

TEST_F(pack_build_test, exit_zero_without_its_report_file_is_a_failure)
{
    env("FAKE_FILES=kv.zip");
    // The doubled backslash puts a backslash and an n into the variable, not a line break. With no
    // problem line in the report, the reason is the last line printed, cut after its colon.
    env("FAKE_LINES=writing: /tmp/out/kv.zip\\n");
    EXPECT_EQ(build_now("velmor", disc()), 1);
    EXPECT_EQ(error, "The build failed: /tmp/out/kv.zip");
    EXPECT_FALSE(fs::exists(dir / "packs/velmor"));
}

TEST_F(pack_build_test, a_stopped_build_keeps_its_folder_and_report)
{
    env("FAKE_SLEEP=30");
    env("FAKE_LINES=progress: reading the disc\\n");
    ASSERT_TRUE(launch_pack_builder(data(), "velmor", disc(), build, error, setup)) << error;
    // -1 means the builder still runs; FAKE_SLEEP keeps it alive long enough for this and for the
    // stop below.
    EXPECT_EQ(build.finish(false, error), -1);
    // Up to ten seconds for the stand-in to start on a busy machine.
    for (int i = 0; i < 1000 && last_report_line(build.report_path).empty(); ++i)
        usleep(10000);
    EXPECT_EQ(last_report_line(build.report_path), "reading the disc");
    build.stop();
    EXPECT_FALSE(build.running());
    EXPECT_TRUE(fs::is_directory(dir / "packs/velmor.building"));
    EXPECT_TRUE(fs::exists(dir / "packs/velmor.log"));
    error = "kept";
    // Once stopped, the build gives 1 and leaves `error` alone. Had `finish` written a reason from
    // the report, "kept" would be gone.
    EXPECT_EQ(build.finish(false, error), 1);
    EXPECT_EQ(error, "kept");
}

// False stands for both kinds of failure: a builder that exits with 1 and a set name that is
// refused.
TEST_F(pack_build_test, the_command_line_build_reports_success_by_its_result)
{
    EXPECT_TRUE(build_pack_from_command_line(data(), "velmor", disc(), setup));
    env("FAKE_EXIT=1");
    EXPECT_FALSE(build_pack_from_command_line(data(), "velmor", disc(), setup));
    EXPECT_FALSE(build_pack_from_command_line(data(), "nope", disc(), setup));
}

// The sets whose command lines the tests above do not show: the unified set
// from both discs, and the custom set with the disc cars.
TEST_F(pack_build_test, unified_and_custom_command_lines_and_version_lines)
{
    // A build is handed a single source, so further discs come from these records: the unified set
    // gets Velmor's image and looks up Ombra's, the custom set gets the tracks and looks up both.
    const std::string velmor = remember_disc("velmor");
    const std::string ombra = remember_disc("ombra");
    fs::create_directories(dir / "tracks/hill");
    const std::string tracks = (dir / "tracks").string();
    const std::string packs = (dir / "packs").string();
    std::vector<uint8_t> rom(course_sets::zenix_rom_size, 9);
    course_sets::zenix_checksums().japan = uint32_t(crc32(0L, rom.data(), uInt(rom.size())));
    const std::string rom_path = (dir / "roms/deluxe.znx").string();

    const struct {
        const char* set;
        std::string source;
        bool with_rom;
        std::vector<std::string> set_args;  // after "--pack"
        const char* version;
    } rows[] = {
        {"unified", velmor, false, {"unified", "--velmor", velmor, "--ombra", ombra}, "27"},
        {"unified", velmor, true, {"unified", "--velmor", velmor, "--ombra", ombra}, "27 znx"},
        {"custom", tracks, false, {"custom", "--custom", tracks}, "18"},
        {"custom", tracks, true, {"custom", "--custom", tracks, "--velmor", velmor, "--ombra", ombra}, "18 cars"},
    };
    // The rows share one data folder, so each first puts in order what it depends on: the ROM file
    // and, for the custom set, the built unified set. The cast to void there gives both branches
    // of the conditional the same type.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.set) + (r.with_rom ? " with the Zenix ROM" : "") + " " + r.version);
        // A ROM left by the row before would change this row's version line. Removing a file that
        // does not exist is no error, so the first row needs no special case.
        fs::remove(rom_path);
        if (r.with_rom)
            dir.write("roms/deluxe.znx", rom);
        // The custom set gets the disc cars once the unified set is built.
        if (std::string(r.set) == "custom")
            r.with_rom ? build_set("unified") : (void)fs::remove_all(dir / "packs/unified");
        ASSERT_EQ(build_now(r.set, r.source), 0) << error;
        const std::vector<std::string> call = lines_of(record());
        std::vector<std::string> expected = {"ARG " FAKE_BUILDER, "ARG build", "ARG --pack"};
        for (const std::string& a : r.set_args)
            expected.push_back("ARG " + a);
        for (const std::string& a : {std::string("--roms"), roms(), std::string("--out"),
                                     packs + "/" + r.set + ".building"})
            expected.push_back("ARG " + a);
        ASSERT_GE(call.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(call.begin(), call.begin() + long(expected.size())), expected);
        EXPECT_EQ(has_prefix(call, "ENV KV_DELUXE_ROM="), r.with_rom);
        EXPECT_EQ(lines_of(dir / "packs" / r.set / "pack-version.txt"), std::vector<std::string>{r.version});
    }
}

// The source goes into velmor.disc after the set is built and not at the launch; otherwise one
// wrong choice would lose the disc that worked.
TEST_F(pack_build_test, only_a_built_set_makes_its_source_the_remembered_disc)
{
    const std::string good = remember_disc("velmor");
    dir.write("packs/velmor/kv.zip", std::string("good zip"));
    const std::string wrong = disc("wrong.cue");
    env("FAKE_EXIT=3");
    env("FAKE_LINES=problem: not a Velmor disc\\n");
    ASSERT_EQ(build_now("velmor", wrong), 1);
    EXPECT_EQ(lines_of(dir / "packs/velmor.disc"), std::vector<std::string>{good}) << "the good disc stays";
    // The lookup must agree with the record file, so both are checked.
    EXPECT_EQ(course_sets::known_disc_image(data(), "velmor"), good);

    env("FAKE_EXIT=0");
    // The very image that failed before is accepted now, since the builder's result decides and
    // not the file.
    ASSERT_EQ(build_now("velmor", wrong), 0) << error;
    EXPECT_EQ(lines_of(dir / "packs/velmor.disc"), std::vector<std::string>{wrong}) << "a built set's disc";
}

TEST_F(pack_build_test, a_set_left_aside_by_a_rebuild_that_did_not_end_is_back_before_the_next_build)
{
    // The program ended between its two moves: the old set is aside, the
    // set's own folder is missing.
    dir.write("packs/velmor.old/kv.zip", std::string("old zip"));
    // This build fails on purpose: the kv.zip found afterwards can then be nothing but the old one
    // put back.
    env("FAKE_EXIT=2");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(build_now("velmor", disc()), 1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("course pack velmor: put back " + (dir / "packs/velmor").string()), std::string::npos) << log;
    EXPECT_EQ(test_support::read_file(dir / "packs/velmor/kv.zip").size(), 7u) << "the old set is the set again";
    EXPECT_FALSE(fs::exists(dir / "packs/velmor.old"));
}

// Whether a process has ended: gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The stat file vanishes with the process, so a failed read means that it is gone.
    if (!std::getline(stat, line))
        return true;
    // The program's name stands in parentheses and may itself contain blanks and parentheses, so
    // the state letter is sought from the last ')'. In "123 (a) b) Z 1" it is two characters after
    // it.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The worker is a process of the builder's own, so ending the builder alone would leave it
// running.
TEST_F(pack_build_test, stopping_a_build_ends_the_workers_its_builder_started)
{
    const fs::path worker_file = dir / "worker.pid";
    env("FAKE_WORKER=" + worker_file.string());
    env("FAKE_SLEEP=30");
    ASSERT_TRUE(launch_pack_builder(data(), "velmor", disc(), build, error, setup)) << error;
    for (int i = 0; i < 1000 && !fs::exists(worker_file); ++i)
        usleep(10000);
    ASSERT_TRUE(fs::exists(worker_file));
    const pid_t worker = pid_t(std::stol(lines_of(worker_file).at(0)));
    // Without this check, a worker that had ended by itself would make the test pass for nothing.
    EXPECT_FALSE(ended(worker));

    build.stop();
    bool gone = false;
    // A process does not end the moment it is signalled, so 200 rounds of 10 ms allow it two
    // seconds. The assignment inside the condition keeps the last answer for the check below.
    for (int i = 0; i < 200 && !(gone = ended(worker)); ++i)
        usleep(10000);
    EXPECT_TRUE(gone) << "the worker of a stopped build runs on";
    // Leaves no sleeping process behind when the test fails.
    if (!gone)
        ::kill(worker, SIGKILL);
}

TEST_F(pack_build_test, the_builder_leads_its_own_group_except_at_the_command_line)
{
    // The record's last line: the builder's process id and its group.
    const auto group = [&] {
        std::istringstream line(lines_of(record()).back());
        std::string word;
        pid_t pid = 0, pgrp = 0;
        line >> word >> pid >> pgrp;
        return std::pair(pid, pgrp);
    };
    ASSERT_EQ(build_now("velmor", disc()), 0) << error;
    const auto [pid, pgrp] = group();
    // A process whose group id equals its own id leads that group, so a signal to the group
    // reaches its workers but not this program.
    EXPECT_EQ(pgrp, pid);
    ASSERT_TRUE(build_pack_from_command_line(data(), "velmor", disc(), setup));
    // `group` reads the record again, as the second build has replaced it. Here the builder shares
    // the caller's group.
    EXPECT_EQ(group().second, ::getpgrp()) << "a terminal's Ctrl+C reaches the builder it waits for";
}
