/*
 * Checks the course questions of a first start: which are asked, what the answers leave in the
 * list of pending builds, and what is warned about. The fixture replaces the dialogs with queues
 * that are used up from the front, so a test scripts a whole run before its one call. Both the
 * pending list and the mark that the questions were asked are shared by the whole process.
 */
#include "courses_fixture.h"

#include "host/menus/courses_menu/courses_menu.h"

#include <gtest/gtest.h>

using namespace courses_menu;

namespace {

class first_start_test : public course_test::data_folder_test {
protected:
    first_start_test()
    {
        // Left over from the test before, either of these would decide the checks of the next one.
        course_builds::pending_pack_builds().clear();
        course_builds::courses_asked_this_run() = false;
        services.rom_folder = roms();
        // Only the second text is recorded, as it tells the disc questions from the file question.
        // Once the queue is empty the answer is 0, which declines.
        services.ask = [this](const std::string& text, const std::string& second) {
            questions.push_back(second);
            (void)text;
            const int answer = answers.empty() ? 0 : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        };
        services.choose = [this](const course_sets::disc_source&) {
            std::string path = chosen.empty() ? std::string() : chosen.front();
            if (!chosen.empty())
                chosen.erase(chosen.begin());
            return path;
        };
        services.warn = [this](const std::string& text) { warnings.push_back(text); };
    }
    first_start_services services;
    std::vector<int> answers;
    std::vector<std::string> chosen;
    std::vector<std::string> questions;
    std::vector<std::string> warnings;
};

}  // namespace

TEST_F(first_start_test, a_hidden_run_asks_nothing_and_marks_nothing)
{
    services.hidden = true;
    first_start_course_prompts(services);
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(course_builds::courses_asked_this_run());
}

TEST_F(first_start_test, a_cancelled_second_dialog_leaves_one_pending_build)
{
    // Two acceptances and a refusal: the first dialog gives a path, the second gives an empty one
    // and adds nothing, and the third never opens.
    answers = {1, 1, 0};
    chosen = {"/discs/velmor.cue", ""};
    first_start_course_prompts(services);
    EXPECT_TRUE(course_builds::courses_asked_this_run());
    EXPECT_EQ(questions, (std::vector<std::string>{"Choose the disc", "Choose the disc", "Choose the file"}));
    EXPECT_EQ(course_builds::pending_pack_builds(),
              (std::vector<course_builds::pack_build_request>{{"velmor", "/discs/velmor.cue"}}));
}

TEST_F(first_start_test, the_rom_question_comes_only_without_a_known_rom)
{
    std::vector<uint8_t> unknown(course_sets::zenix_rom_size, 0x44);
    dir.write("roms/unknown.znx", unknown);
    first_start_course_prompts(services);
    EXPECT_EQ(questions.size(), 3u);

    std::vector<uint8_t> known(course_sets::zenix_rom_size, 0x45);
    // Registering the file's own CRC makes it a known ROM. The size alone did not: the 0x44 file
    // has it too, and all three questions came.
    course_sets::zenix_checksums().japan = uint32_t(crc32(0L, known.data(), uInt(known.size())));
    dir.write("roms/known.znx", known);
    questions.clear();
    first_start_course_prompts(services);
    EXPECT_EQ(questions.size(), 2u);
}

TEST_F(first_start_test, a_wrong_file_is_shown_in_a_warning)
{
    answers = {0, 0, 1};
    chosen = {dir.write("kv.zip", std::string("zip")).string()};
    first_start_course_prompts(services);
    EXPECT_EQ(warnings, std::vector<std::string>{"Not the Zenix ROM: choose the .znx file of 3 MB, not a .zip."});
    // A refused file is not copied, and not even the folder for it is made.
    EXPECT_FALSE(std::filesystem::exists(dir / "roms"));
}
