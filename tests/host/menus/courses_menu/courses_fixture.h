#pragma once

// Session state over a temporary data folder, with the fake builder as the
// course builder and a clock the test moves.

#include "../../courses/course_sets/course_sets_fixture.h"

#include "host/courses/course_builds/course_builds.h"
#include "host/courses/course_sets/zenix_rom.h"

#include <unistd.h>
#include <zlib.h>

namespace course_test {

inline uint64_t test_clock_ms = 0;
inline uint64_t read_test_clock() { return test_clock_ms; }

class session_test : public data_folder_test {
protected:
    session_test() : builds(data(), true, [this] { return setup(); }) {}
    ~session_test() override { builds.stop(); }

    course_builder::builder_setup setup() const
    {
        course_builder::builder_setup s;
        s.rom_folder = roms();
        s.logical_cores = 2;
        s.now_ms = read_test_clock;
        s.environment = {"PATH=/usr/bin:/bin", "KV_BUILDER_EXE=" FAKE_BUILDER, "FAKE_SLEEP=" + sleep,
                         "FAKE_EXIT=" + exit_code, "FAKE_FILES=kv.zip,build-report.txt"};
        return s;
    }
    // A known Zenix ROM in the ROM folder.
    std::string place_zenix_rom() const
    {
        std::vector<uint8_t> bytes(course_sets::zenix_rom_size, 0x33);
        course_sets::zenix_checksums().usa = uint32_t(crc32(0L, bytes.data(), uInt(bytes.size())));
        return dir.write("roms/deluxe.znx", bytes).string();
    }
    void wait_for_end()
    {
        while (builds.build.running()) {
            builds.poll();
            usleep(5000);
        }
    }

    std::string sleep = "30";  // builds run until stopped
    std::string exit_code = "0";
    course_builds::course_builds builds;
};

}  // namespace course_test
