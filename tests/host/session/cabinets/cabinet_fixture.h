#pragma once

// A session of cabinets built from the synthetic board program, with the
// synthetic game's host steered by the test, a link over the core's linked
// boards, fake devices, a sound stream that records what is queued and a
// runtime that records what the session asks of native code.

#include "host/session/cabinets/cabinet_native.h"
#include "host/session/cabinets/cabinet_session.h"
#include "host/games/synthetic_host/synthetic_host.h"

#include "core/workers/bg_saver.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/audio_output.h"
#include "temp_dir.h"

#include "../../games/controls/fake_devices.h"
#include "../../menus/menu/menu_fixture.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cabinet_test {

// The synthetic board's regions, loaded once.
const corvin::regions& synth_regions();
const control_layout& synth_layout();

// What the test's game host answers; shared by every host of a session.
struct host_options {
    local_multiplayer_info multiplayer;
    bool at_join_point = true;
    int reboots_asked = 0;          // after_boot answers true this many times
    bool always_reboot = false;     // after_boot always answers true
    bool groups = true;             // makes links of any size (else only the default's one or two)
    bool retire_allowed = true;     // the link lets players retire
    std::vector<uint8_t> default_eeprom;
    std::string save_name;          // the host's own save file; "" none
    bool code_patches_changed = false;
    bool quick_restart = true;
    bool restart_on_shape = false;
    nvram_range settings_range{};
    int pending_settings = 0;       // what apply_pending_settings answers (1 restart, 2 rebuild too)
    // Runs after the game's own step before each frame (the players' input
    // is on the board by then).
    std::function<void(game_host_context&)> before_frame;
    std::string set_code_map;       // code_map_path's answer

    // Records.
    int after_boots = 0;
    int links_made = 0;
    int machine_settings_applied = 0;  // pending machine settings put into the EEPROM image
    // Each board's last picture when its host went, by its link role.
    std::map<int, bitmap_rgb32> last_pictures;
    host_options();
};

class synth_host final : public synth::host {
public:
    explicit synth_host(std::shared_ptr<host_options> options) : o(std::move(options)) {}
    ~synth_host() override
    {
        if (context && context->board)
            o->last_pictures[context->link_role] = context->board->screen;
    }

    const local_multiplayer_info* local_multiplayer() const override { return &o->multiplayer; }
    std::unique_ptr<local_cabinet_link> make_local_link(corvin* first, corvin* second, corvin* monitor) override;
    std::unique_ptr<local_cabinet_link> make_local_link_group(std::span<corvin* const> players,
                                                              corvin* monitor) override;
    bool at_join_point() const override { return o->at_join_point; }
    void start(game_host_context* c) override
    {
        synth::host::start(c);
        context = c;
    }
    bool after_boot() override;
    std::vector<uint8_t> default_eeprom(corvin&) override { return o->default_eeprom; }
    const char* save_file_name() const override { return o->save_name.c_str(); }
    std::string save_data() const override { return saved; }
    void load_save_data(const std::string& bytes) override { saved = loaded = bytes; }
    bool code_patches_changed() override { return o->code_patches_changed; }
    bool quick_restart() override { return o->quick_restart; }
    bool picture_shape_changed(float aspect) override
    {
        aspects.push_back(aspect);
        return o->restart_on_shape;
    }
    nvram_range nvram_settings_range() const override { return o->settings_range; }
    std::string code_map_path(const corvin::regions&) override { return o->set_code_map; }
    void set_course_sets(const std::string& active, const std::vector<course_set>& sets) override
    {
        course_sets_heard.clear();
        for (const course_set& set : sets)
            course_sets_heard.push_back(set.key);
        active_course_set = active;
    }
    int apply_pending_settings() override { return o->pending_settings; }
    void apply_machine_settings() override { ++o->machine_settings_applied; }
    void frame_step_begin() override { ++frame_steps; }
    void before_machine_frame() override
    {
        synth::host::before_machine_frame();
        if (o->before_frame && context)
            o->before_frame(*context);
    }
    bool sync_shared_settings(corvin&) override
    {
        ++syncs;
        return false;
    }
    std::map<std::string, std::string> display_quality_settings() const override { return {{"detail", detail}}; }
    void read_settings(const std::map<std::string, std::string>& keys) override
    {
        if (auto it = keys.find("detail"); it != keys.end())
            detail = it->second;
    }
    void write_settings(std::FILE* file) override { std::fprintf(file, "detail = %s\n", detail.c_str()); }

    std::shared_ptr<host_options> o;
    game_host_context* context = nullptr;
    std::string saved, loaded;
    std::string detail = "low";
    std::vector<float> aspects;
    int frame_steps = 0;
    int syncs = 0;
    std::vector<std::string> course_sets_heard;
    std::string active_course_set;
};

// Records the native code the session asks for; its build succeeds unless
// told otherwise.
struct native_log {
    int binds = 0;
    int builds = 0;
    int runs = 0;
    int restarts = 0;
    bool build_fails = false;
    bool bind_fails = false;
};
class fake_native final : public cabinet_native {
public:
    explicit fake_native(std::shared_ptr<native_log> log) : m_log(std::move(log)) {}
    bool bind(corvin& board, std::string_view) override
    {
        m_board = &board;
        ++m_log->binds;
        return !m_log->bind_fails;
    }
    bool build(corvin&, native_build_stats& stats) override;
    // The interpreter stands in for the native code, so the game runs.
    void run(int cycles) override
    {
        ++m_log->runs;
        m_board->cpu.run(cycles);
    }
    void restart() override { ++m_log->restarts; }

private:
    std::shared_ptr<native_log> m_log;
    corvin* m_board = nullptr;
};

// Keeps every sample queued.
class fake_audio final : public platform::audio_output {
public:
    bool queue(const int16_t* samples, std::size_t count) override;
    std::size_t queued_bytes() const override { return queued.size() * 2; }
    void clear() override
    {
        queued.clear();
        ++clears;
    }
    void set_gain(float g) override { m_gain = g; }
    float gain() const override { return m_gain; }
    void set_paused(bool p) override { m_paused = p; }
    bool paused() const override { return m_paused; }
    const std::string& error() const override { return m_error; }

    std::vector<int16_t> queued;
    int clears = 0;
    bool refuse = false;

private:
    float m_gain = 1.0f;
    bool m_paused = false;
    std::string m_error = "device lost";
};

// A session in a temporary data folder, its cabinets made on demand.
struct session_bench {
    explicit session_bench(cabinet_layout layout = cabinet_layout::side_by_side);
    ~session_bench();

    // Makes `players` cabinets as the session's start does (slot 0 first;
    // the players' bindings taken from their cabinets).
    void start(int players);
    synth_host& host(int slot) { return static_cast<synth_host&>(*s.slots[size_t(slot)]->host); }
    corvin& board(int slot) { return s.slots[size_t(slot)]->board; }
    std::string data() const { return dir.path().string(); }

    test_support::temp_dir dir;
    std::shared_ptr<host_options> options = std::make_shared<host_options>();
    std::shared_ptr<native_log> native = std::make_shared<native_log>();
    menu_test::test_clock clock;
    menu_test::test_text_input text;
    menu_ui menu{clock, text};
    controls_test::fake_keyboard keyboard;
    controls_test::fake_gamepad_system pads;
    fake_audio audio;
    bg_saver saver;
    cabinet_session s;
};

}  // namespace cabinet_test
