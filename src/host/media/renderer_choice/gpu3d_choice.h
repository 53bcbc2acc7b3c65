#pragma once

// The choice of the 3D renderer at start and whenever the player changes a
// related setting: the start marker around the GPU 3D's start, the start
// check that draws a test picture both ways, the second driver tried once,
// Auto's finding for the current scale and antialiasing, the run-time
// watch that moves the 3D to the CPU for the rest of the run, the notice
// that tells the player once, and the 3D renderer row's texts.

#include "host/media/renderer_choice/start_marker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct app_settings;
class gpu3d;  // the board's renderer

namespace renderer_choice {

// The GPU 3D as this choice sees it.
class gpu3d {
public:
    virtual ~gpu3d() = default;
    virtual std::string name() const = 0;
    // Runs on a software device (a CPU emulating a GPU).
    virtual bool is_software() const = 0;
    virtual void set_repeat(int count) = 0;
};

// Makes the GPU 3D on its own device: "vulkan", "direct3d12" or null for
// the system's choice; null when it can't start.
class gpu3d_factory {
public:
    virtual ~gpu3d_factory() = default;
    virtual bool has_hardware_gpu() = 0;
    virtual std::unique_ptr<gpu3d> make(const char* driver) = 0;
    // The board's renderer behind one this factory made (null: none).
    virtual ::gpu3d* board_renderer(gpu3d*) { return nullptr; }
};

// The board's GPU check of one test picture, both ways.
struct gpu_check {
    bool completed = false;
    long long differ = -1;    // pixels that differ
    long long coverage = -1;  // drawn on one side only
    long long beyond = -1;    // beyond rounding
    int max_delta = -1;
    double cpu_ms = 0, gpu_ms = 0;
};

// The board's last 3D picture, for the run-time watch's timing line.
// The counts are the board's totals since the start.
struct picture_timing {
    double ms = 0;           // the last 3D picture's time; 0: none drawn
    bool on_gpu = false;     // drawn by the GPU 3D
    double record_ms = 0;    // GPU pictures: recording the commands
    double gpu_ms = 0;       // GPU pictures: the time on the GPU
    uint64_t straight_into_texture = 0;  // pictures drawn into the renderer's texture
    uint64_t compared = 0;   // pictures drawn both ways and compared
    uint64_t compared_differ = 0;
};

// The board's GPU 3D counts over the whole run.
struct gpu3d_totals {
    uint64_t gpu_pictures = 0;    // drawn by the GPU
    uint64_t checked = 0;         // also drawn by the CPU and compared
    uint64_t differ = 0;          // of those, not the CPU's picture
    uint64_t cpu_instead = 0;     // drawn by the CPU after the GPU failed them
    uint64_t gpu_errors = 0;
    uint64_t into_texture = 0;    // drawn straight into the renderer's texture
};

class choice_board {
public:
    virtual ~choice_board() = default;
    virtual int picture_width() = 0;
    virtual int picture_height() = 0;
    virtual gpu_check check_gpu3d(gpu3d& renderer) = 0;
    // The GPU 3D to use (null: none).
    virtual void attach_gpu3d(gpu3d* renderer) = 0;
    virtual void set_gpu3d_on(bool on) = 0;
    // Widens the tolerances of the board's own per-frame checks.
    virtual void set_player_chose_gpu(bool chose) = 0;
    virtual void set_target_mode(bool on) = 0;
    // Frames drawn both ways after a start, and further ones.
    virtual void set_gpu3d_checks(int after_start, int further) = 0;
    // Counts every GPU failure the board noticed.
    virtual uint64_t gpu_failures() = 0;
    // Whether any of those failures was a wrong picture.
    virtual bool counted_wrong_pictures() = 0;
    virtual picture_timing last_3d_picture() { return {}; }
    virtual gpu3d_totals totals() { return {}; }
};

// The environment the choice reads (null: unset).
struct choice_env {
    const char* sdl_gpu_driver = nullptr;
    const char* sdl_render_driver = nullptr;
    const char* cv_g3_no_verify = nullptr;
    const char* cv_gpu3d_check = nullptr;
    const char* gpu3d_repeat = nullptr;
    bool input_replay = false;
    static choice_env from_process();
};

enum class renderer_3d_setting : int { cpu = 0, gpu = 1, automatic = 2 };

// The 3D renderer row of one cabinet in the two-cabinet modes.
struct cabinet_renderer {
    bool crashed = false;           // the marker showed a crash of this build
    bool next_launch = false;       // the setting was changed for the next launch
    int renderer_3d = 2;            // 0 CPU, 1 GPU, 2 Auto
    bool gpu3d_active = false;      // the cabinet's GPU 3D draws
    std::string gpu3d_name;
};
std::string cabinet_renderer_label(const cabinet_renderer& c);

class gpu3d_choice {
public:
    struct hooks {
        line_sink log = stderr_line;
        std::function<void()> settings_changed = [] {};
        // Writes settings.ini now; false when it failed.
        std::function<bool()> write_settings = [] { return true; };
        std::function<void()> redraw_stopped = [] {};
        std::function<void()> clear_toast = [] {};
        // The "render state" line with its reason.
        std::function<void(const char* reason)> log_render_state = [](const char*) {};
        // Milliseconds since some start (the start-up's timing line).
        std::function<double()> now_ms = [] { return 0.0; };
        // The longest wait for another program's start in the same folder.
        uint64_t start_wait_ms = gpu_start_wait_ms;
    };

    gpu3d_choice(app_settings& settings, choice_board& board, gpu3d_factory& factory, choice_env env,
                 std::string marker_path, hooks h);
    ~gpu3d_choice();

    // The running frame loop's part in the choice, given once the loop
    // exists (the start comes before it): where a change is marked for
    // settings.ini, how a stopped picture is redrawn, the toast cleared and
    // the render state logged. Empty members keep what the start gave.
    struct loop_joins {
        std::function<void()> settings_changed;
        std::function<void()> redraw_stopped;
        std::function<void()> clear_toast;
        std::function<void(const char* reason)> log_render_state;
    };
    void join_loop(loop_joins joins);

    // The GPU 3D's part of the start sequence, after the renderer and the
    // composer's admission: the crash marker, the GPU 3D's start, the
    // choice ("the start") and the marker removed again. The folder's GPU
    // start lock, taken at the first read of the marker, is let go at its
    // end.
    void start();
    // Before the composer's admission, as the renderer's start reads the
    // marker first: after a crash of this build's GPU start (one that the
    // start will not retry on another driver) the crash is the run's
    // notice, not a composer failure that follows from it.
    void notice_last_crash();

    void choose_gpu3d_backend(const std::string& reason);
    // Once per frame: a board that counted a new GPU failure moves the 3D
    // to the CPU for the rest of the run; otherwise the picture's time is
    // summed, and every 10 seconds one line tells the means.
    void gpu_failed_at_run_time();

    std::string renderer_label() const;
    // The lines the run ends with when a GPU 3D exists ("the 3D at the
    // end: ..."); empty without one.
    std::string end_summary();
    // The Display rows 3D renderer and Graphics driver; each steps its
    // setting itself (after a crash the first press only clears it).
    void renderer_choice_action(int step);
    void retry_gpu_action();

    // The first notice of a run; the caller shows it at the first
    // presented frame as "Drawing on the CPU: " + text.
    void show_gpu_notice(const std::string& reason, const std::string& advice);
    bool notice_pending() const { return m_notice_pending; }
    const std::string& notice() const { return m_notice; }
    // The pending notice's toast text (once); empty when none.
    std::string take_notice();

    bool on_gpu() const { return m_on_gpu; }
    bool fell_back() const { return m_fell_back; }
    bool crashed() const { return m_crashed; }
    bool next_start() const { return m_next_start; }
    const gpu3d* renderer() const { return m_gpu3d.get(); }

private:
    void apply_to_board();
    void show_crash_notice();
    // The marker's state under the folder's GPU start lock (taken here);
    // absent while another program's start still holds the lock.
    marker_reading marker_state(const line_sink& log);
    // The Display rows' removal, without waiting: not the marker of another
    // program's start.
    void remove_marker_between_starts();
    bool start_check(bool& another_driver_wanted, std::string& notice_reason);
    bool gpu_start_check(long long& differ, gpu_check& result);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void count_picture_time();
    renderer_3d_setting setting() const;
    const char* setting_name() const;

    app_settings& m_settings;
    choice_board& m_board;
    gpu3d_factory& m_factory;
    choice_env m_env;
    std::string m_marker;
    hooks m_hooks;

    std::unique_ptr<gpu3d> m_gpu3d;
    bool m_on_gpu = false;
    bool m_fell_back = false;
    bool m_start_check_done = false;
    uint64_t m_failures_seen = 0;
    bool m_vulkan_first = false;
    bool m_marker_written = false;
    gpu_start_lock m_start_lock;
    bool m_next_start = false;
    bool m_crashed = false;
    std::string m_notice;
    bool m_notice_pending = false;

    // The run-time watch's sums since its last line.
    struct time_sums {
        double sum = 0;
        int count = 0;
    };
    double m_timing_start = -1;  // ms of the first call; -1: not yet
    time_sums m_gpu_time, m_cpu_time, m_record_time, m_on_gpu_time;
    uint64_t m_into_texture_seen = 0;
};

}  // namespace renderer_choice
