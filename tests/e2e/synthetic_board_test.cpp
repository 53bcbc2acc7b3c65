// The whole board running the synthetic board program: the main program
// boots from the reset address, takes its interrupts, steers by the scripted
// cabinet input, builds its transforms on the geometry processor, writes a
// display list and its HUD every frame and sends the sound program commands.
//
// Goldens live in goldens/: pictures as PNG (scale 1 and 4) and the hashes of
// memory and sound in hashes.txt. They hold what the board draws and plays
// today. When a change of the picture or the sound is meant (the 3D or the
// sound board landing), run the suite with CV_UPDATE_GOLDENS set: the golden
// tests then rewrite the expected files instead of comparing, and the change
// is reviewed in the PNGs and in the diff of hashes.txt. A picture that
// differs is written beside its golden as <name>.actual.png.

#include "synthetic_board.h"

#include "golden.h"
#include "core/persist/snapshot.h"
#include "host/system/png/png_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace synth;

bool updating_goldens() { return std::getenv("CV_UPDATE_GOLDENS") != nullptr; }
std::filesystem::path golden_path(const std::string& name) { return std::filesystem::path(CV_SYNTHETIC_GOLDENS) / name; }

// ---------------------------------------------------------------------------
// One run of the folder as it is (the geometry program on the MB86233),
// shared by the suite: pictures and hashes at a few frames.
// ---------------------------------------------------------------------------

constexpr uint64_t run_length = 240;
struct checkpoint {
    uint64_t frame;
    bool scale4;
};
constexpr checkpoint checkpoints[] = {{60, false}, {160, true}, {240, false}};

struct snapshot_of_frame {
    uint64_t frame = 0;
    bitmap_rgb32 picture;
    bitmap_rgb32 picture4;  // empty unless the checkpoint asks for scale 4
    uint64_t memory = 0;
};

std::string frame_name(uint64_t frame, int scale)
{
    char text[40];
    std::snprintf(text, sizeof text, "frame_%03llu_scale%d", static_cast<unsigned long long>(frame), scale);
    return text;
}

// The run's board (kept at its last frame), its checkpoints and its sound.
std::unique_ptr<corvin> board;
std::vector<snapshot_of_frame> frames;
uint64_t audio_hash = 0;

uint32_t word(uint32_t address) { return board->read32(address); }
float real(uint32_t address) { return std::bit_cast<float>(word(address)); }

class synthetic_run : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        board = make_board(geometry::program);
        hasher audio;
        for (const checkpoint& c : checkpoints) {
            while (board->frame_count < c.frame) {
                run_frame(*board);
                audio.add(board->audio);
                board->audio.clear();
            }
            snapshot_of_frame s;
            s.frame = c.frame;
            board->update_screen();
            s.picture = board->screen;
            if (c.scale4) {
                board->set_scale(4);
                board->update_screen();
                s.picture4 = board->screen;
                board->set_scale(1);
            }
            s.memory = memory_hash(*board);
            frames.push_back(std::move(s));
        }
        audio_hash = audio.value();
    }
    static void TearDownTestSuite()
    {
        board.reset();
        frames.clear();
    }
};

void boots_and_builds_one_frame_each_vertical_blank()
{
    EXPECT_TRUE(board->game_ready());
    EXPECT_EQ(board->frame_count, run_length);
    const uint32_t vblanks = word(var_vblanks);
    const uint32_t built = word(var_frames);
    // Boot takes a couple of frames; from then on every vertical blank
    // starts one frame of work, finished well before the next.
    EXPECT_GE(vblanks, run_length - 4);
    EXPECT_LE(vblanks, run_length);
    EXPECT_EQ(built, vblanks);
    // Timer 0 counts 100 x 2,048 cycles: 424 x 656 cycles a frame.
    const double expected_ticks = double(run_length) * 424.0 * 656.0 / (100.0 * 2048.0);
    EXPECT_NEAR(double(word(var_timer_ticks)), expected_ticks, 3.0);
    EXPECT_GT(word(var_sound_irqs), 0u);
}

void steering_follows_the_scripted_input()
{
    // The script steers 30 frames left and 20 right on the buttons, then 40
    // frames right and 20 left on the wheel (0x40 from its rest, shifted).
    const int32_t wheel = int32_t(0x40) << wheel_shift;
    const int32_t yaw = -30 * int32_t(yaw_per_frame) + 20 * int32_t(yaw_per_frame) + 40 * wheel - 20 * wheel;
    EXPECT_EQ(word(var_yaw), uint32_t(yaw) & 0xFFFF);
    EXPECT_EQ(word(var_spin), (word(var_frames) * spin_per_frame) & 0xFFFF);
}

void sound_commands_leave_on_schedule_and_every_one_is_answered()
{
    // Note on and off, the first player's sample at built frames 32, 96,
    // 160 and 224, and one press of the sound button.
    EXPECT_EQ(word(var_sound_sent), 7u);
    EXPECT_EQ(word(var_last_buttons), 0xFFu);
    // Through the latch, the sound program and back: one reply a command,
    // the last one to the first player's sample.
    EXPECT_EQ(word(var_sound_replies), 7u);
    EXPECT_EQ(word(var_sound_reply), uint32_t(sound_pcm1_sample | sound_reply_bit));
}

// The transforms as the program asks for them, worked out here in double
// precision: the camera (translate, then turn by the yaw), then the object
// (translate, turn by the spin, tilt by half the spin).
struct matrix {
    double m[12];  // rows r0, r1, r2, translation
};
matrix translated(matrix a, double x, double y, double z)
{
    for (int i = 0; i < 3; ++i)
        a.m[9 + i] += x * a.m[i] + y * a.m[3 + i] + z * a.m[6 + i];
    return a;
}
matrix turned(matrix a, int first, int second, uint32_t angle)
{
    const double t = double(int16_t(angle)) * 2.0 * M_PI / 65536.0;
    const double c = std::cos(t), s = std::sin(t);
    matrix out = a;
    for (int i = 0; i < 3; ++i) {
        out.m[3 * first + i] = c * a.m[3 * first + i] - s * a.m[3 * second + i];
        out.m[3 * second + i] = s * a.m[3 * first + i] + c * a.m[3 * second + i];
    }
    return out;
}

void geometry_results_match_the_transforms_the_program_asks_for()
{
    const uint32_t yaw = word(var_yaw), spin = word(var_spin);
    matrix camera{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
    camera = translated(camera, 0.0, -camera_height, ground_distance);
    camera = turned(camera, 2, 0, yaw);
    matrix object = translated(camera, 0.0, object_height, 0.0);
    object = turned(object, 2, 0, spin);
    object = turned(object, 1, 2, (spin >> 1) & 0xFFFF);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(real(var_ground_matrix + 4 * i), camera.m[i], 1e-5) << "camera element " << i;
        EXPECT_NEAR(real(var_object_matrix + 4 * i), object.m[i], 1e-5) << "object element " << i;
    }
    for (int i = 0; i < 3; ++i) {
        const double p = probe_point[0] * object.m[i] + probe_point[1] * object.m[3 + i] +
                         probe_point[2] * object.m[6 + i] + object.m[9 + i];
        EXPECT_NEAR(real(var_probe + 4 * i), p, 1e-4) << "probe component " << i;
    }
}

// The list bank shown: the head the program copies, then per object a
// matrix record holding the matrix read back and an object record, then the
// bar polygon and the end code. The vertical-blank prescan has carried its
// texture words into texture RAM and its light entries into the view.
void the_shown_list_holds_the_frame_records_and_its_uploads_arrived()
{
    const uint32_t bank = (board->read_list_control(0) >> 6) & 1;
    EXPECT_EQ(board->read_list_control(1) & 0x1F, 0x1Fu);
    const std::vector<uint16_t>& list = board->list_banks[bank];
    auto value = [&](uint32_t i) { return uint32_t(list[i]) | uint32_t(list[i + 1]) << 16; };
    // Record sizes by code; 4 carries its count.
    std::vector<uint32_t> codes;
    uint32_t at = 0;
    std::vector<uint32_t> matrix_at, object_at, texture_at, lights_at;
    while (codes.size() < 32) {
        const uint32_t code = value(at);
        codes.push_back(code);
        if (code == list_end_code)
            break;
        switch (code) {
        case 1: object_at.push_back(at); at += 8; break;
        case 2: at += 42; break;
        case 3: at += 16; break;
        case 4: texture_at.push_back(at); at += 8 + 2 * value(at + 4); break;
        case 6: lights_at.push_back(at); at += 6 + 2 * value(at + 4); break;
        case 7: at += 4; break;
        case 9: at += 6; break;
        case 10: at += 8; break;
        case 11: matrix_at.push_back(at); at += 26; break;
        case 12: at += 6; break;
        default: FAIL() << "unexpected record code " << code << " at word " << at;
        }
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{9, 12, 3, 10, 7, 6, 4, 11, 1, 11, 1, 2, list_end_code}));
    ASSERT_EQ(matrix_at.size(), 2u);
    ASSERT_EQ(object_at.size(), 2u);
    // The list of the last frame built holds that frame's matrices.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(value(matrix_at[0] + 2 + 2 * i), word(var_ground_matrix + 4 * i));
        EXPECT_EQ(value(matrix_at[1] + 2 + 2 * i), word(var_object_matrix + 4 * i));
    }
    EXPECT_EQ(value(object_at[0] + 2), ground_texture);
    EXPECT_EQ(value(object_at[0] + 4), ground_polygons);
    EXPECT_EQ(value(object_at[1] + 2), object_texture);
    EXPECT_EQ(value(object_at[1] + 4), object_polygons);

    ASSERT_EQ(texture_at.size(), 1u);
    const uint32_t first = value(texture_at[0] + 2), last = first + value(texture_at[0] + 4);
    EXPECT_EQ(first, texture_base);
    EXPECT_EQ(last - first + 1, texture_words);
    for (uint32_t a = first; a <= last; ++a)
        EXPECT_EQ(board->texture_ram[a - texture_base], list[texture_at[0] + 6 + 2 * (a - first)]) << "texture word " << a;
    ASSERT_EQ(lights_at.size(), 1u);
    const uint32_t light = value(lights_at[0] + 2), lights = value(lights_at[0] + 4);
    for (uint32_t k = 0; k < lights; ++k) {
        const uint32_t v = value(lights_at[0] + 6 + 2 * k);
        const auto& entry = board->view.lights[light + k];
        EXPECT_FLOAT_EQ(entry.ambient, float((v >> 8) & 0xFF) / 255.0f) << "light " << k;
        EXPECT_FLOAT_EQ(entry.diffuse, float(v & 0xFF) / 255.0f) << "light " << k;
        EXPECT_FLOAT_EQ(entry.specular, float((v >> 16) & 0xFF) / 255.0f) << "light " << k;
        EXPECT_EQ(uint32_t(entry.exponent_code), v >> 24) << "light " << k;
    }
}

// The HUD's frame counter: eight hexadecimal digits, tile word 0x8000 |
// (0x80 + the digit's ASCII code), ending at row 1, column 47 of map 0.
void the_hud_shows_the_frame_counter_in_hexadecimal()
{
    const uint32_t frames_built = word(var_frames) - 1;  // the HUD shows the count before the increment
    for (int d = 0; d < 8; ++d) {
        const uint32_t digit = (frames_built >> (4 * d)) & 15;
        const char c = "0123456789ABCDEF"[digit];
        EXPECT_EQ(board->tiles.tile_ram[1 * 64 + 47 - d], 0x8000u | (0x80u + uint32_t(c))) << "digit " << d;
    }
}

// ---------------------------------------------------------------------------
// Goldens
// ---------------------------------------------------------------------------

void check_golden_picture(const bitmap_rgb32& actual, const std::string& name)
{
    const std::filesystem::path expected_path = golden_path(name + ".png");
    const std::filesystem::path actual_path = golden_path(name + ".actual.png");
    std::error_code ec;
    if (updating_goldens()) {
        ASSERT_TRUE(write_png(expected_path.string().c_str(), actual.pixels.data(), actual.width, actual.height))
            << expected_path;
        std::filesystem::remove(actual_path, ec);
        return;
    }
    const std::optional<bitmap_rgb32> expected = test_support::read_png(expected_path);
    ASSERT_TRUE(expected) << "no golden " << expected_path << " (run with CV_UPDATE_GOLDENS set to make it)";
    const ::testing::AssertionResult same = test_support::same_picture(actual, *expected, name);
    if (same)
        std::filesystem::remove(actual_path, ec);
    else
        write_png(actual_path.string().c_str(), actual.pixels.data(), actual.width, actual.height);
    EXPECT_TRUE(same);
}

void pictures_match_the_goldens()
{
    for (const snapshot_of_frame& s : frames) {
        check_golden_picture(s.picture, frame_name(s.frame, 1));
        if (!s.picture4.pixels.empty())
            check_golden_picture(s.picture4, frame_name(s.frame, 4));
    }
}

// hashes.txt: one "name = 0x<16 hex digits>" a line.
std::map<std::string, uint64_t> read_hashes()
{
    std::map<std::string, uint64_t> out;
    std::ifstream in(golden_path("hashes.txt"));
    std::string name, equals, value;
    while (in >> name >> equals >> value)
        out[name] = std::stoull(value, nullptr, 16);
    return out;
}

void write_hashes(const std::map<std::string, uint64_t>& hashes)
{
    std::ofstream out(golden_path("hashes.txt"), std::ios::trunc);
    for (const auto& [name, value] : hashes) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
        out << name << " = " << text << "\n";
    }
}

void memory_and_sound_match_the_recorded_hashes()
{
    std::map<std::string, uint64_t> actual;
    for (const snapshot_of_frame& s : frames)
        actual["memory_" + frame_name(s.frame, 1).substr(0, 9)] = s.memory;
    actual["audio_frames_001_240"] = audio_hash;
    if (updating_goldens()) {
        write_hashes(actual);
        return;
    }
    const std::map<std::string, uint64_t> expected = read_hashes();
    for (const auto& [name, value] : actual) {
        const auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << "no recorded hash " << name << " (run with CV_UPDATE_GOLDENS set to record it)";
            continue;
        }
        EXPECT_EQ(value, it->second) << name;
    }
}

// Each check runs on the one run of the suite; a test is a process of its
// own under ctest, so the checks are gathered in two tests.
TEST_F(synthetic_run, runs_the_program_as_written)
{
    const std::pair<const char*, void (*)()> checks[] = {
        {"boot and frames", boots_and_builds_one_frame_each_vertical_blank},
        {"steering", steering_follows_the_scripted_input},
        {"sound commands", sound_commands_leave_on_schedule_and_every_one_is_answered},
        {"geometry", geometry_results_match_the_transforms_the_program_asks_for},
        {"display list", the_shown_list_holds_the_frame_records_and_its_uploads_arrived},
        {"HUD", the_hud_shows_the_frame_counter_in_hexadecimal},
    };
    for (const auto& [name, check] : checks) {
        SCOPED_TRACE(name);
        check();
    }
}

TEST_F(synthetic_run, matches_its_golden_pictures_and_hashes)
{
    pictures_match_the_goldens();
    memory_and_sound_match_the_recorded_hashes();
}

// ---------------------------------------------------------------------------
// Repeatability
// ---------------------------------------------------------------------------

struct run_result {
    uint64_t memory = 0;
    uint64_t picture = 0;
    uint64_t audio = 0;
};

run_result run_until(corvin& board, uint64_t last_frame)
{
    hasher audio;
    while (board.frame_count < last_frame) {
        run_frame(board);
        audio.add(board.audio);
        board.audio.clear();
    }
    board.update_screen();
    return {memory_hash(board), picture_hash(board.screen), audio.value()};
}

TEST(synthetic_board, the_same_run_twice_gives_identical_results)
{
    auto first = make_board();
    auto second = make_board();
    const run_result a = run_until(*first, 120);
    const run_result b = run_until(*second, 120);
    EXPECT_EQ(a.memory, b.memory);
    EXPECT_EQ(a.picture, b.picture);
    EXPECT_EQ(a.audio, b.audio);
}

// The folder's I/O-board program hands the cabinet's controls to the main
// program through the I/O window: the camera turns by the held button or
// the wheel, and the program sees the second input byte.
TEST(synthetic_board, the_io_program_hands_the_controls_to_the_main_program)
{
    struct control_case {
        const char* name;
        uint8_t port0;
        uint8_t wheel;
        int32_t turn_per_frame;
    };
    const control_case cases[] = {
        {"left held", uint8_t(~input_left), wheel_rest, -int32_t(yaw_per_frame)},
        {"right held", uint8_t(~input_right), wheel_rest, int32_t(yaw_per_frame)},
        {"wheel turned", 0xFF, 0xC0, (0xC0 - wheel_rest) << wheel_shift},
    };
    for (const control_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<corvin> b = make_board();
        ASSERT_FALSE(b->roms.ioboard.empty()) << "the folder has no I/O-board program";
        for (int f = 0; f < 20; ++f)
            b->run_frame();
        b->inputs = {c.port0, uint8_t(~input_sound), 0xFF};
        b->set_analog_input(wheel_channel, c.wheel);
        b->run_frame();  // the I/O board takes the new controls up in this frame
        const uint32_t before = b->read32(var_yaw);
        for (int f = 0; f < 10; ++f)
            b->run_frame();
        EXPECT_EQ((b->read32(var_yaw) - before) & 0xFFFF, uint32_t(c.turn_per_frame * 10) & 0xFFFF);
        EXPECT_EQ(b->read32(var_last_buttons) & 0xFF, uint8_t(~input_sound));
    }
}

TEST(synthetic_board, a_snapshot_restored_mid_run_replays_the_same_frames)
{
    // Taken at frame 80, between the sound commands, so no command is on its
    // way to the sound board. The snapshot leaves the sound board out (a
    // restore resets it, keeping its sample carries), so the sound of a
    // replay is not compared; its memory and pictures are.
    auto board = make_board();
    run_until(*board, 80);
    corvin::state saved;
    ASSERT_TRUE(board->save_state(saved));
    const run_result straight = run_until(*board, 160);

    ASSERT_TRUE(board->load_state(saved));
    EXPECT_EQ(board->frame_count, 80u);
    const run_result replayed = run_until(*board, 160);
    EXPECT_EQ(replayed.memory, straight.memory);
    EXPECT_EQ(replayed.picture, straight.picture);
}

TEST_F(synthetic_run, the_geometry_library_gives_the_frames_of_the_geometry_program)
{
    // The same folder with the geometry program dropped: the high-level
    // library serves the ports, with the same single-precision steps.
    auto library = make_board(geometry::library);
    ASSERT_EQ(library->gxu_low_level, nullptr);
    for (const snapshot_of_frame& s : frames) {
        if (s.frame > 160)
            break;
        while (library->frame_count < s.frame)
            run_frame(*library);
        library->update_screen();
        EXPECT_SAME_PICTURE(library->screen, s.picture, "library_" + frame_name(s.frame, 1));
        EXPECT_EQ(memory_hash(*library), s.memory) << "frame " << s.frame;
    }
    EXPECT_TRUE(library->gxu_unhandled_ops.empty());
    EXPECT_TRUE(library->gxu_underflows.empty());
    EXPECT_EQ(board->gxu_stats().run_timeouts, 0u);
}

}  // namespace

namespace {

// Frame smoothing on the synthetic board program at 120 pictures a second:
// each logic frame is followed by a picture halfway to the next, whose
// objects lie between their places in the two frames.
TEST(synthetic_board, smoothing_draws_pictures_between_two_logic_frames)
{
    std::unique_ptr<corvin> b = make_board(geometry::program);
    game::video_profile smoothed = *b->video_profile;
    smoothed.blend_layers = 1;
    b->video_profile = &smoothed;
    b->set_smoothing(true);
    while (b->frame_count < 40)
        run_frame(*b);
    const smoothing::logic_frame& a = b->smooth_slots[0];
    const smoothing::logic_frame& newest = b->smooth_slots[1];
    ASSERT_FALSE(a.words.empty());
    ASSERT_EQ(newest.frame, a.frame + 1);
    ASSERT_EQ(a.objects.size(), newest.objects.size());

    // The picture trails the render position by two frames.
    const double x0 = double(newest.frame) + 1.0;
    std::array<bitmap_rgb32, 3> pictures;
    for (int k = 0; k < 3; ++k) {
        b->render_smooth(x0 + 0.5 * k, true);
        pictures[std::size_t(k)] = b->screen;
        float w = 0.0f;
        int32_t f0 = 0, f1 = 0;
        EXPECT_EQ(b->last_blend(w, f0, f1), newest.frame);
        EXPECT_FLOAT_EQ(w, 0.5f * float(k));
    }
    EXPECT_NE(picture_hash(pictures[0]), picture_hash(pictures[1]));
    EXPECT_NE(picture_hash(pictures[1]), picture_hash(pictures[2]));

    // The halfway blend: every object that moved is drawn between its two
    // places (the program spins its object in place: its axes move, and
    // with them the screen position of every point of it).
    b->render_smooth(x0 + 0.5, true);
    const smoothing::blend_state& s = b->smooth_blend;
    int moved = 0;
    for (std::size_t k = 0; k < newest.objects.size(); ++k) {
        if (newest.objects[k].models.empty())
            continue;
        ASSERT_TRUE(s.blended[k]) << k;
        for (std::size_t i = 0; i < 12; ++i) {
            const float from = a.objects[k].pose[i], to = newest.objects[k].pose[i];
            if (std::fabs(to - from) < 1e-3f)
                continue;
            ++moved;
            EXPECT_GT(s.blended_poses[k][i], std::min(from, to)) << k << " " << i;
            EXPECT_LT(s.blended_poses[k][i], std::max(from, to)) << k << " " << i;
        }
    }
    EXPECT_GT(moved, 0);
}

}  // namespace
