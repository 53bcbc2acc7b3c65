// The end of a run: the order of its steps, which runs keep the player's
// saves untouched, the exit status, and that a copy still queued on the
// background saver cannot land over the final save.

#include "board_fixture.h"
#include "host/user_data/saves/host_save.h"
#include "host/user_data/saves/save_files.h"
#include "host/user_data/saves/shutdown.h"
#include "param_name.h"
#include "saves_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using saves_test::saving_host;
using saves_test::write_log;

struct shutdown_case {
    const char* name;
    shutdown_mode mode;
    const char* recording_error;  // null: no recording running
    bool settings_write_ok;
    std::vector<std::string> steps;
    int status;
    bool saves_written;
};

// The saves come before anything of the teardown that could fail.
const std::vector<std::string> saving_run = {
    "save input recording", "apply machine settings", "save settings", "report fault",
    "finish recording",     "release graphics",       "close audio",   "quit SDL"};
const std::vector<std::string> untouched_run = {"save input recording", "report fault", "release graphics",
                                                "close audio", "quit SDL"};

const shutdown_case shutdown_cases[] = {
    {"a normal quit saves everything", {}, "", true, saving_run, 0, true},
    {"a replay leaves the saves untouched", {.replay = true}, nullptr, true, untouched_run, 0, false},
    {"a timed run without CV_SAVE leaves them untouched", {.quit_after_without_save = true}, nullptr, true,
     untouched_run, 0, false},
    {"a recording that failed during the run ends with 1 after saving", {.recording_failed = true}, "", true,
     saving_run, 1, true},
    {"a recording that fails to finish ends with 1 after saving", {}, "ffmpeg exited with 1", true, saving_run, 1,
     true},
    {"settings that cannot be written end with 1", {}, "", false, saving_run, 1, true},
};

class shutdown_order : public test_support::temp_dir_test, public ::testing::WithParamInterface<shutdown_case> {};

TEST_P(shutdown_order, runs_its_steps_in_order_with_the_right_status)
{
    const shutdown_case& c = GetParam();
    std::vector<std::string> steps;
    saving_host host;
    host.log = &steps;
    auto board = board_test::make_board();
    write_log log;
    bg_saver saver(log.writer());
    host_save own(host, dir.path().string(), saver);
    save_keeper keeper(*board, dir.path().string(), saver, &own);

    shutdown_steps parts;
    if (c.recording_error)
        parts.finish_recording = [&] {
            steps.push_back("finish recording");
            return std::string(c.recording_error);
        };
    parts.report_fault = [&] {
        steps.push_back("report fault");
        EXPECT_EQ(fs::exists(dir / "nvram.sav"), c.saves_written) << "the saves come before the report";
    };
    parts.release_graphics = [&] {
        steps.push_back("release graphics");
        EXPECT_EQ(fs::exists(dir / "nvram.sav"), c.saves_written) << "the saves come before the teardown";
    };
    parts.save_input_recording = [&] { steps.push_back("save input recording"); };
    parts.close_audio = [&] { steps.push_back("close audio"); };
    parts.save_settings = [&] {
        steps.push_back("save settings");
        EXPECT_TRUE(fs::exists(dir / "nvram.sav")) << "the settings come after the save files";
        return c.settings_write_ok;
    };
    parts.quit_sdl = [&] { steps.push_back("quit SDL"); };

    ::testing::internal::CaptureStderr();
    const int status = shut_down(c.mode, parts, host, saver, keeper);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(fs::exists(dir / "nvram.sav"), c.saves_written);
    EXPECT_EQ(fs::exists(dir / "eeprom.sav"), c.saves_written);
    if (c.recording_error && *c.recording_error)
        EXPECT_EQ(messages, "record: " + std::string(c.recording_error) + "\n");
    else
        EXPECT_EQ(messages, "");
}

INSTANTIATE_TEST_SUITE_P(cases, shutdown_order, ::testing::ValuesIn(shutdown_cases), test_support::named_case());

class shutdown_saves : public test_support::temp_dir_test {};

TEST_F(shutdown_saves, a_copy_still_queued_cannot_land_over_the_final_save)
{
    saving_host host;
    auto board = board_test::make_board();
    write_log log;
    bg_saver saver(log.writer());
    save_keeper keeper(*board, dir.path().string(), saver, nullptr);
    const std::vector<uint8_t> stale(corvin::nvram_image_size, 0x11);
    saver.queue(board->save_image_path(dir.path().string(), corvin::save_image::nvram), stale.data(), stale.size());

    EXPECT_EQ(shut_down({}, {}, host, saver, keeper), 0);
    EXPECT_EQ(test_support::read_file(dir / "nvram.sav"), board->save_image_bytes(corvin::save_image::nvram));
}

TEST_F(shutdown_saves, a_save_that_fails_is_reported_and_ends_with_1)
{
    saving_host host;
    auto board = board_test::make_board();
    bg_saver saver;
    const std::string folder = dir.write("not-a-folder", std::string("x")).string();
    host_save own(host, folder, saver);
    save_keeper keeper(*board, folder, saver, &own);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(shut_down({}, {}, host, saver, keeper), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("couldn't save " + folder + "/nvram.sav"),
              std::string::npos);
}

}  // namespace
