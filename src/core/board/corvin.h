#pragma once

// The Corvin board: one object that owns the main CPU, every board memory,
// the ROM images, the tile video memories, the sound board, the optional
// input/output board and link, the geometry processor and the game's hooks.
// It is the V60's bus. The host builds one per cabinet from the game's ROM
// regions and steps it a frame at a time.
//
// The implementation is split by concern, one room (folder) each:
//   board/      this object: construction, reset and teardown, sound board
//               and boot checks (board.cpp), region files and the ROM-folder
//               loader (regions.cpp), the V60 bus and address decoder
//               (memory_map.cpp), interrupt controller, sound latch, timers,
//               ROM bank and I/O window (registers.cpp), scan-line and frame
//               stepping (frame.cpp)
//   video/      tile and character RAM with the tile renderer, display
//               geometry, the layer cache, screen composition, the wide
//               layer extension and layer copying and mixing
//   gxu/        the geometry processor, low level and the high-level library
//   link/       the link board and linked cabinets stepped in lock step
//   persist/    the in-memory snapshot `state` and the battery-backed saves
//   render3d/   the 3D records this header includes, and one room per
//               concern below it: lists/ (list memory and banks, the
//               frame's points and quads, quad ordering, the list walk and
//               object decode), seams/, raytrace/, raster/ (the CPU
//               rasteriser), gpu/ (the GPU 3D's gathering, frame and
//               checks), skies/ (stage skies) and pictures/ (picture parts
//               and composition, overlays, edge smoothing, screen sides)
//   (the input/output boards and the sound board are their own components,
//   core/io_board and core/sound_board)
//
// The board is neither copied nor moved: the CPU's bus pointers and its
// interrupt-acknowledge hook refer to the board itself.

#include "core/game_api/gameplay.h"
#include "core/game_api/records.h"
#include "core/render3d/gpu3d.h"
#include "core/render3d/list_records.h"
#include "core/render3d/object_records.h"
#include "core/render3d/seams.h"
#include "core/render3d/view.h"
#include "core/smoothing/blend_state.h"
#include "core/smoothing/frame_records.h"
#include "core/video/tile_renderer.h"
#include "core/common/bitmap.h"
#include "core/v60/v60.h"
#include "core/workers/side_job.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class bg_saver;
struct file_change;
class cvaudio;
namespace render3d {
struct raster_job;
}
class io_board;
class io_board2;

class corvin final : public v60_bus {
public:
    // ------------------------------------------------------------------
    // ROM regions
    // ------------------------------------------------------------------

    // A game's ROM images by name, raw bytes as stored in the region files.
    // An empty vector is an absent region. `key` names the game in the
    // registry; `variant` is empty or "extended".
    struct regions {
        std::vector<uint8_t> maincpu;
        std::vector<uint8_t> copro_tables;
        std::vector<uint8_t> copro_data;
        std::vector<uint8_t> polygons;
        std::vector<uint8_t> sndcpu;
        std::vector<uint8_t> pcm1;
        std::vector<uint8_t> pcm2;
        std::vector<uint8_t> gxu_program;
        std::vector<uint8_t> ioboard;
        std::vector<uint8_t> ioboard2;
        std::vector<uint8_t> mpegcpu;
        std::vector<uint8_t> mpeg;
        std::string_view key;
        std::string variant;
        // The program image's size as it was loaded, before `pad_regions`
        // grew it: a game tells its program's versions apart by it.
        std::size_t maincpu_size = 0;
    };

    static constexpr int region_count = 12;

    // The map reads the program image at its own offsets up to 0xFFFFFF and,
    // through the banked window, one of eight 1 MiB banks above the first
    // 16 MiB: it reaches the image's first 0x1800000 bytes.
    static constexpr uint32_t rom_bank_size = 0x100000;
    static constexpr uint32_t rom_bank_count = 8;
    static constexpr uint32_t program_reach = 0x1000000 + rom_bank_count * rom_bank_size;

    // One region's file and its place in `regions`: the size a present image
    // is padded to and the fill byte of the padding (size 0: the image keeps
    // the size it has), and the largest image the region takes from a file
    // (0: no place of fixed size; any_region_limit holds).
    struct region_info {
        const char* name;  // the member's name; the file is name + ".bin"
        std::vector<uint8_t> regions::*member;
        bool required;
        uint32_t padded_size;
        uint8_t fill;
        uint32_t largest;
    };
    static const std::array<region_info, region_count> region_table;
    // Bounds a region without a place of fixed size: no ROM set holds more.
    static constexpr uint32_t any_region_limit = 0x10000000;

    // Grows every present region that has a padded size to that size with
    // its fill byte, so that readers of a short image's missing tail see the
    // fill (0xFF for the program: open bus) instead of running past the data.
    // The program is padded to what the memory map reaches (`program_reach`).
    // Larger images are left as they are, absent regions stay absent and the
    // geometry program keeps its size, which decides the kind of geometry
    // processor. The board's constructor applies it, whatever loaded the
    // regions; a second call changes nothing.
    static void pad_regions(regions& r);

    // ------------------------------------------------------------------
    // Construction, reset and teardown (board.cpp)
    // ------------------------------------------------------------------

    explicit corvin(regions&& r);
    ~corvin() override;
    corvin(const corvin&) = delete;
    corvin& operator=(const corvin&) = delete;
    corvin(corvin&&) = delete;
    corvin& operator=(corvin&&) = delete;

    // Restarts the processors and clears the controllers; memories, timers,
    // the cabinet bytes and `frame_count` are kept, as on the hardware.
    void reset();

    // Builds the sound board from `sndcpu`, `pcm1` and `pcm2` (with the MPEG
    // board when both of its images exist), replacing any earlier one, and
    // resets it.
    void create_sound_board();
    // Mix gains of the sound board (0 to 1); nothing without a sound board.
    void set_sound_levels(float music, float effects);

    // True once the game's boot-flag word in work RAM is nonzero (at once when
    // the game's profile names none).
    bool game_ready() const;
    // The game's mode byte (0 when the profile names none).
    uint8_t game_mode() const;

    // ------------------------------------------------------------------
    // The V60 bus (memory_map.cpp)
    // ------------------------------------------------------------------

    uint8_t read8(uint32_t address) override;
    void write8(uint32_t address, uint8_t value) override;
    uint16_t read16(uint32_t address) override;
    void write16(uint32_t address, uint16_t value) override;
    uint32_t read32(uint32_t address) override;
    void write32(uint32_t address, uint32_t value) override;
    uint8_t io_read8(uint32_t port) override;
    void io_write8(uint32_t port, uint8_t value) override;
    uint16_t io_read16(uint32_t port) override;
    void io_write16(uint32_t port, uint16_t value) override;
    uint32_t io_read32(uint32_t port) override;
    void io_write32(uint32_t port, uint32_t value) override;
    uint8_t* direct_ptr(uint32_t address, uint32_t length) override;
    // The program image and the RAMs, where no game hook sees the fetch; the
    // grant holds until the ROM bank changes, the CPU leaves the window, the
    // board calls into the game or the geometry ports, or the slice ends.
    v60_fetch_window fetch_window(uint32_t address) override;

    // Every access funnels into these two (the bus operations above read and
    // write plain memory pages directly when no hook or watch is in the way,
    // with the same result): a 16-bit read of the word at
    // address & 0xFFFFFE (open bus reads all ones), and a 16-bit write with a
    // byte-lane mask (0x00FF the even byte, 0xFF00 the odd byte, 0xFFFF both).
    uint32_t read_map(uint32_t address);
    void write_map(uint32_t address, uint32_t value, uint32_t mask);

    // Palette RAM write: merges the word and converts it to 0x00RRGGBB.
    void write_palette(uint32_t index, uint32_t value, uint32_t mask);

    static constexpr uint32_t open_bus = 0xFFFF;

    // ------------------------------------------------------------------
    // Board registers (registers.cpp)
    // ------------------------------------------------------------------

    // Interrupt sources (pending-bit numbers; the V60 takes vector 64 + bit).
    static constexpr int irq_timer = 0;
    static constexpr int irq_vblank = 1;
    static constexpr int irq_sound = 3;
    static constexpr uint8_t irq_ack_all = 0x10;
    static constexpr uint8_t irq_ack_current = 0x20;

    void raise_irq(int bit);
    int irq_vector() const;   // lowest pending bit, else the current one
    int irq_acknowledge();    // the V60's acknowledge hook
    void ack_irq(uint8_t command);
    void set_irq_mask(uint8_t mask);

    // The sound latch holds a command for this many CPU cycles so that the
    // sound CPU sees it, and spaces replies the same way.
    static constexpr int32_t sound_latch_hold = 5120;
    void write_sound_command(uint8_t command);
    uint32_t sound_status() const;
    uint32_t read_sound_reply();
    void step_sound_latch(int32_t cycles);

    // Timers count in units of 2,048 CPU cycles.
    static constexpr int64_t timer_unit = 2048;
    uint32_t read_timer(int index);
    void write_timer(int index, uint16_t value);
    void step_timers(int32_t cycles);

    // The banked program window starts at image offset 16 MiB + n MiB.
    static constexpr uint32_t rom_bank_base = 0x1000000;
    void write_rom_bank(uint32_t value, uint32_t mask);

    static constexpr std::size_t io_window_size = 2048;
    uint8_t read_io_window(uint32_t index);
    void write_io_window(uint32_t index, uint8_t value);
    void step_io_board(int32_t cycles);

    bool has_analog_input(uint32_t channel) const;
    int set_analog_input(uint32_t channel, uint8_t value);

    // ------------------------------------------------------------------
    // Frame and scan-line stepping (frame.cpp)
    // ------------------------------------------------------------------

    static constexpr int lines_per_frame = 424;
    static constexpr int vblank_line = 384;
    // Main-CPU cycles per line before the game's divisor.
    static constexpr double cpu_cycles_per_line = 5248.0;
    // Timers, latch and I/O advance 656 cycles of the 16 MHz board clock a
    // line (41 microseconds); the sound board runs the same 41 microseconds.
    static constexpr int32_t unit_cycles_per_line = 656;
    static constexpr double board_clock_hz = 16000000.0;
    static constexpr double sound_slice_us = 41.0;

    void run_scanline();
    int run_frame();

    // ------------------------------------------------------------------
    // 3D display lists (render3d/lists/): list memory, banks, control and uploads
    // (list_memory.cpp), the view (render3d/view.*), clipping (clip.cpp), light and
    // colour ramps (light.cpp), culls and the half turn (cull.cpp), the
    // frame's point and quad buffers (buffers.cpp), the list's own polygons
    // (list_polygons.cpp) and quad ordering (quad_order.cpp, quad_groups.cpp)
    // ------------------------------------------------------------------

    using view_t = render3d::view_t;
    using point_t = render3d::point_t;
    using quad_t = render3d::quad_t;

    static constexpr std::size_t point_capacity = 2000000;
    static constexpr std::size_t quad_capacity = 1000000;
    // A list pass (prescan, object count) ends after this many records even
    // when no end code comes (counts may step backwards).
    static constexpr uint32_t max_list_records = 65536;

    // List memory and control.
    uint32_t read_list_control(uint32_t index);
    // Merges the value by the byte-lane mask; returns the new register.
    uint32_t write_list_control(uint32_t index, uint32_t value, uint32_t mask);
    // Register 1's low five bits all set: lists are processed.
    bool list_processing_on() const;
    // The walk's and the prescan's bank choice: register 0's bank request
    // lands on its selected bank unless the banks flip by themselves;
    // `current_list` points at the selected bank, whose number is returned.
    int choose_list_bank();
    // The bank a logic-frame capture copies: the bank choice, then a stale
    // bank gives way to a freshly written one. Sets `chosen_bank`.
    const uint16_t* select_list_bank();
    // Line 384 of every frame: the prescan, then the flip on odd frames.
    void list_vblank(bool run);
    void prescan_list();
    uint32_t count_list_objects();
    // Words from the record at `position` to the next (wrapping in 32 bits,
    // so a negative count steps back); none for an end code.
    std::optional<uint32_t> list_record_size(uint32_t position) const;
    // Performs the upload of a record 4, 5 or 6; clipped at its table's end.
    void upload_list_record(uint32_t position);
    uint16_t list_word(uint32_t i) const { return render3d::list_word(current_list, i); }
    uint32_t list_u32(uint32_t i) const { return render3d::list_u32(current_list, i); }
    float list_float(uint32_t i) const { return render3d::list_float(current_list, i); }

    // The frame's geometry buffers.
    void make_3d_buffers();
    void begin_3d_frame(bitmap_rgb32& target);
    // Aborts the program with "Corvin renderer: geometry capacity exceeded"
    // unless the buffers have room for that many more points and quads.
    void check_capacity(std::ptrdiff_t points_needed, std::ptrdiff_t quads_needed);
    // Starts the next batch: kept batches stay, others give their slots back.
    void begin_batch();
    void store_quad(const quad_t& quad);

    // Clipping, light and culls.
    uint32_t clip_outcodes(int& plane, const std::array<point_t*, 4>& corners) const;
    // From `plane` on; outcodes 0 are computed from that plane.
    void clip_quad(int plane, const quad_t& quad, uint32_t outcodes);
    float specular_term(float nl, const float n[3], const float l[3], int index) const;
    // The 8-bit light level of a polygon with this model-space normal and
    // light entry (negative when the light table says less than nothing).
    int light_level(const float normal[3], int index) const;
    // Palette channels (5 bits each) through colour RAM's ramps at an
    // intensity of 0 to 63: the drawn 0x00RRGGBB.
    uint32_t ramp_colour(uint32_t r, uint32_t g, uint32_t b, int intensity) const;
    // Model-space box: centre x, y, z, then half extents.
    bool box_outside_view(const float box[6]) const;
    void turn_and_free_camera(point_t& p, bool turn) const;

    // The list's own polygons (record 2).
    uint32_t decode_list_polygons(uint32_t position);
    uint32_t list_polygons_size(uint32_t position) const;
    point_t* store_flat_point(float x, float y, uint32_t z_word);
    // For each point from `first_point` on, the root of its set of points
    // joined by the quads from `first_quad` on.
    const std::vector<uint32_t>& point_groups(point_t* first_point, quad_t* first_quad);
    void wide_group_ranges(point_t* first_point, const std::vector<uint32_t>& roots, std::vector<float>& lo,
                           std::vector<float>& hi) const;
    void stretch_wide_groups(point_t* first_point, quad_t* first_quad);
    void shift_wide_groups(point_t* first_point, quad_t* first_quad);

    // Quad ordering: `quad_list` gets the batch in drawing order.
    void order_quads();
    void radix_order_quads();
    void order_groups();
    // The drawing order as a three-way comparison (-1: a first).
    static int quad_before(const quad_t* a, const quad_t* b);
    void list_quads();

    // ------------------------------------------------------------------
    // The display-list walk (render3d/lists/list_walk.cpp), object decode
    // (object_decode.cpp, object_sight.cpp), the CPU rasteriser
    // (render3d/raster/) and overlays (render3d/pictures/overlays.cpp)
    // ------------------------------------------------------------------

    static constexpr int walk_main = 0;
    static constexpr int walk_overlay = 1;

    // Walks the chosen bank, or the captured list while replaying: records
    // change the view, objects and list polygons join the current batch, and
    // each viewport record and the end hand the batch to `flush_batch` with
    // `target` and `clip`. The overlay walk decodes only overlay objects.
    void walk_display_list(bitmap_rgb32& target, const rectangle& clip, int mode);
    // The reference point and axis of the half turn, from the captured
    // reference object while replaying, else from the bank's reference record.
    void take_list_reference();

    // One object request: vertices and polygon records into points and
    // clipped quads. `depth_value` is the walk's shared depth value; `box`
    // (model-space centre, then half extents) culls the whole object.
    void decode_object(uint32_t texture, uint32_t polygon, uint32_t size, float* depth_value, uint32_t tag,
                       const float* box, bool turn);
    // True when the segment from `q` to the eye passes through the quad.
    static bool sight_crosses_quad(const std::array<float, 3>& q, const std::array<const point_t*, 4>& corners);

    // CPU rasteriser. A batch is ordered and drawn at each flush; the rows of
    // a picture are split into jobs that each draw every quad of the batch
    // within their own rows.
    void flush_batch(bitmap_rgb32& target, const rectangle& clip);
    void draw_batch(bitmap_rgb32& target, const rectangle& clip);
    // The first `count` quads of `quad_list` within the view's clip
    // rectangle; `light` is the shadow light direction, null to compute it.
    void raster_quads(bitmap_rgb32& target, view_t* v, int count, const std::array<float, 3>* light);
    // Quads first..end - 1 of the list within the job's rows.
    void raster_rows(render3d::raster_job& job, int first, int end);
    void raster_quad(render3d::raster_job& job, const quad_t& quad);
    void draw_quad(render3d::raster_job& job, const quad_t& quad);
    std::array<float, 3> shadow_light_dir(const view_t& v) const;

    // Whether the traced effects run on the GPU (never without a GPU 3D).
    bool rt_on_gpu() const;
    // The hierarchy over the current `triangle_list`: one of the kept ones
    // for the frame's first four batches, else built into `scratch`.
    corvin_raytrace::bvh* build_batch_bvh(std::optional<corvin_raytrace::bvh>& scratch);
    // Some quad of the first `count` of the list reflects and receives.
    bool any_reflective_receiver(int count) const;
    // The 3D frame start: this frame's switches, no hierarchy built yet.
    void rt_frame_start();
    // A main walk that draws: its count of built hierarchies starts again,
    // and all kept ones go while both effects are off; at its end those
    // beyond this frame's count go.
    void rt_walk_start();
    void rt_walk_end();

    // Overlay objects beneath the front tile layers.
    void build_overlay_mask(bitmap_rgb32& target, const rectangle& clip);
    void apply_overlay_stencil(bitmap_rgb32& target, const rectangle& clip);
    void add_overlay_parts(const rectangle& clip);
    // The parts pass: the overlay walk into `overlay_picture`, then the
    // picture as a part unless a batch deferred it to the direct pass.
    void walk_overlay_parts(const rectangle& clip);
    // Whether a front tile layer shows at this picture pixel.
    bool front_layer_shows(const bitmap_rgb32& front, int32_t x, int32_t y) const;

    // ------------------------------------------------------------------
    // Seams of blended pictures (render3d/seams/)
    // ------------------------------------------------------------------

    // Per polygon address, the open edges of an object that met the
    // conditions once; kept for the life of the board.
    std::unordered_map<uint32_t, std::vector<render3d::seam_edge>> seam_edges;
    std::vector<render3d::seam_record> pending_seams;  // the current batch's
    uint32_t object_serial = 0;                         // one value per object that left seam records
    // Whether an object at this polygon address leaves seam records: a
    // blended picture is drawn and the game interpolates the object.
    bool keeps_seams(uint32_t polygon) const;
    // The object's open edges, found on first use under `key`.
    const std::vector<render3d::seam_edge>& seam_edges_for(const uint32_t* data, std::size_t first,
                                                           std::size_t length, uint32_t polygon_limit, uint32_t key);
    // The drawn object's open edges into `pending_seams` through the
    // current view; `colours` holds (polygon number, colour) in number order.
    void record_seams(const std::vector<render3d::seam_edge>& edges,
                      const std::vector<std::pair<int32_t, uint32_t>>& colours, bool turn, bool late);
    // Pairs the batch's seam records and adds the quads that close the
    // steps between them; empties `pending_seams`.
    void build_seams();
    void draw_seam(const render3d::seam_record& j, float gap, float lo, float hi, const render3d::seam_record& q,
                   uint32_t colour);

    // ------------------------------------------------------------------
    // Ray-tracing switches (render3d/raytrace/rt_board.cpp)
    // ------------------------------------------------------------------

    // Whether ray-traced shadows / reflections are wanted: the game host's
    // override when it set one, else the switch CV_RT_SHADOWS /
    // CV_RT_REFLECTIONS (on when exactly "1", read once); either way only for
    // a game that allows ray tracing.
    bool rt_shadows_on() const;
    bool rt_reflections_on() const;
    // Written by the game host from its menu between frames, without locks.
    std::optional<bool> rt_host_shadows;
    std::optional<bool> rt_host_reflections;
    bool rt_half_shadows = false;  // trace at half resolution
    bool rt_half_reflections = false;

    // ------------------------------------------------------------------
    // Frame smoothing (smoothing/)
    // ------------------------------------------------------------------

    // One object request captured apart from the list.
    struct captured_request {
        uint32_t texture = 0;
        uint32_t polygon = 0;
        uint32_t size = 0;
    };
    // One captured object of a logic frame, numbered from 1 in list order
    // (each matrix record of a replayed list takes the next one).
    struct frame_object {
        std::array<float, 12> matrix{};
        uint32_t tag = 0;
        uint8_t reference = 0;  // the list's reference object
        std::vector<game::extra_object> extra_objects;
        std::vector<captured_request> requests;
        uint8_t separate = 0;  // its requests are drawn from `requests`
        uint8_t has_light = 0;
        std::array<float, 3> light{};
        uint8_t no_turn = 0;
        // The pose whose eye a silent walk's line-of-sight test places in
        // the current view.
        std::array<float, 12> sight_pose{};
    };
    // One captured logic frame; the empty value has frame time -1.
    struct logic_frame {
        double frame_time = -1.0;
        std::vector<uint16_t> list;  // the captured bank, 32,768 words
        std::vector<frame_object> objects;
    };
    // What the display-list writes of one bank leave for the walk and the
    // capture: a tag and flag per list word, the game's extra objects keyed
    // by word index, the bank's tracked objects, camera and reference record
    // (-1: none).
    using list_notes_t = smoothing::list_notes;
    struct smooth_state_t {
        bool on = false;
        bool drawable = false;
        uint64_t latest_frame = 0;
        int64_t keep_frame = -1;  // frame_count whose state is to be set aside at line 0
        double render_time = 0.0;
    };

    void keep_smooth_state();
    void swap_smooth_state();
    void capture_logic_frame();
    void note_list_write(int bank, uint32_t word_index);
    // The captured object of the replayed logic frame that the walk's object
    // cursor names (objects count from 1), or null.
    const frame_object* current_frame_object() const;
    // While a blended picture is drawn: the blended pair stored under the
    // key, the blended pose of the current captured object, and an extra
    // object's matrix moved toward its pair. Otherwise the values as given.
    void smoothed_pair(const std::array<uint32_t, 8>& key, float& a, float& b);
    bool smoothed_object_pose(uint32_t polygon, std::array<float, 12>& pose);
    void smoothed_matrix(std::size_t index, const std::array<float, 12>& in, std::array<float, 12>& out);
    void note_scroll_write(uint32_t address);
    void clear_logic_frames();

    // The capture (smoothing/board_capture.cpp): the switch, the capture of
    // a finished board frame into the three slots, the drawing of frames
    // without 3D objects, and the copy of the state a pending picture needs.
    void set_smoothing(bool on);
    uint8_t* boot_flag_bytes();
    void redraw();
    void draw_pending_frame();
    // The tagging of list writes (smoothing/board_tagging.cpp). A read of
    // RAM or program without side effects: 0 for anything else.
    uint32_t peek32(uint32_t address) const;
    void clear_list_notes();
    // Scroll records (smoothing/board_scroll.cpp).
    smoothing::scroll_words game_scroll_words() const;
    smoothing::line_scroll_record line_record(int layer) const;
    void capture_scroll_rows();
    void store_scroll_rings();
    bool blend_line_scroll(int layer, float* rows);
    void draw_with_line_scroll(double render_time);
    // The blend of two logic frames into `smooth_blend` (smoothing/board_blend.cpp).
    void blend_slots(const smoothing::logic_frame& a, const smoothing::logic_frame& b, double w);
    // The smoothed drawing (smoothing/board_render_smooth.cpp): what the
    // last picture showed (returns frame1), whether a background placed by
    // the game's integer scroll is believable, the test walk of an
    // extrapolated picture, the list copy the walk replays, and the step
    // that ends every drawing.
    int32_t last_blend(float& weight, int32_t& frame0, int32_t& frame1, float* centre = nullptr) const;
    bool integer_scroll_plausible(const smoothing::scroll_state& e) const;
    void probe_extrapolation();
    const logic_frame* replay_copy(std::size_t slot);
    void end_of_draw(double render_time, bool remember);

    // ------------------------------------------------------------------
    // Geometry processor (gxu/): the low-level processor running the game's DSP
    // program (gxu_lle.*), the high-level library that replaces it
    // (gxu_hle.h, gxu_hle_frame.cpp, gxu_matrix.cpp, gxu_scalar.cpp,
    // gxu_collision.cpp, gxu_table_rom.cpp); the DSP ports' own sine and
    // arctangent lookups are gxu_lle_tables.*
    // ------------------------------------------------------------------

    class gxu_lle;        // the low-level processor
    struct gxu_lle_state;  // its snapshot, also reachable as gxu_lle::state

    // One FIFO of the high-level geometry path.
    struct gxu_fifo {
        std::function<void()> on_push;
        bool underflow = false;
        std::deque<uint32_t> words;
    };

    // A 4 x 3 transform row by row: M[0-2] row r0, M[3-5] r1, M[6-8] r2,
    // M[9-11] the translation. A point is the row [x y z 1] times the matrix.
    using gxu_transform = std::array<float, 12>;

    static constexpr uint32_t gxu_ram_words = 32768;
    // Geometry programs up to this size are too small to run.
    static constexpr std::size_t gxu_program_min_size = 8192;
    static constexpr int32_t gxu_stack_size = 32;
    static constexpr uint32_t gxu_slot_count = 21;
    // Without a dispatcher nothing drains the high-level input FIFO; past
    // this depth its oldest words give way (a dispatcher never lets a
    // command wait on more than 13 words).
    static constexpr std::size_t gxu_input_limit = 65536;

    // Low-level processor (gxu_lle.cpp).
    struct gxu_stats_record {
        uint64_t input_pushes = 0, input_pops = 0, output_pushes = 0, output_pops = 0;
        uint64_t input_underflows = 0, output_underflows = 0, run_timeouts = 0;
        uint64_t input_depth = 0, output_depth = 0;
        uint64_t input_max_depth = 0, output_max_depth = 0;
        uint16_t pc = 0;
        uint8_t stalled = 0;
    };
    bool create_gxu_lle(std::vector<uint8_t>& program);
    void reset_gxu();
    uint32_t gxu_lle_read(uint32_t address);
    void gxu_lle_write(uint32_t address, uint32_t value, uint32_t mask);
    int64_t gxu_cycles() const;
    gxu_stats_record gxu_stats() const;
    std::shared_ptr<gxu_lle_state> save_gxu_state() const;
    bool load_gxu_state(const std::shared_ptr<gxu_lle_state>& saved);

    // High-level port windows (gxu_hle_frame.cpp); `half` is address bit 1.
    uint32_t gxu_read_address();
    void gxu_write_address(uint32_t value, uint32_t mask);
    uint32_t gxu_read_ram(int half);
    void gxu_write_ram(int half, uint32_t value, uint32_t mask);
    uint32_t gxu_read_fifo(int half);
    void gxu_write_fifo(int half, uint32_t value, uint32_t mask);
    // The board reset's part of the high-level library: registers, latches
    // and RAM, then the game replacement's reset hook, then the FIFOs, then
    // the matrix stack, accumulator and current matrix.
    void reset_gxu_hle();

    // FIFO primitives of every high-level operation. A pop of an empty input
    // FIFO gives 0 and sets its underflow flag.
    uint32_t gxu_pop_u32();
    float gxu_pop_float();
    void gxu_push_u32(uint32_t word);
    void gxu_push_float(float value);
    // Appends a word the main CPU sent to the input FIFO (bounded) and runs
    // the dispatcher.
    void gxu_push_input(uint32_t word);

    // Matrix unit (gxu_matrix.cpp).
    void gxu_push_matrix();
    void gxu_pop_matrix();
    void gxu_load_matrix();
    void gxu_clear_matrix_stack();
    void gxu_multiply_matrix();
    void gxu_load_identity();
    void gxu_read_matrix();
    void gxu_translate();
    void gxu_scale();
    void gxu_rotate_x();
    void gxu_rotate_y();
    void gxu_rotate_z();
    void gxu_transform_point();
    void gxu_store_slot();
    void gxu_load_slot();
    void gxu_multiply_slot();
    void gxu_read_slot();
    void gxu_clear_rotation();
    void gxu_read_translation();
    void gxu_save_slots();
    void gxu_restore_slots();
    void gxu_set_cursor();
    void gxu_flatten_slots();
    void gxu_load_matrix_ram();
    void gxu_translate_ram();
    void gxu_translate_forward();
    void gxu_set_cursor_next();
    uint16_t gxu_ram_next_u16();
    float gxu_ram_next_word();
    void gxu_transpose();
    void gxu_push_identity();
    void gxu_heading();
    void gxu_orient();

    // Scalar, angle and vector operations (gxu_scalar.cpp).
    void gxu_add();
    void gxu_subtract();
    void gxu_multiply();
    void gxu_divide();
    void gxu_vector_angle();
    void gxu_point_angle();
    void gxu_sine();
    void gxu_cosine();
    void gxu_times_sine();
    void gxu_times_cosine();
    void gxu_acc_load();
    void gxu_acc_read();
    void gxu_acc_add();
    void gxu_acc_subtract();
    void gxu_acc_multiply();
    void gxu_acc_divide();
    void gxu_six_zeros();
    void gxu_four_zeros();
    void gxu_square_root();
    void gxu_nop();
    void gxu_discard_four();
    void gxu_discard_one();
    void gxu_acc_load_int();
    void gxu_acc_read_int();
    void gxu_int_to_float();
    void gxu_float_to_int();
    void gxu_vector_polar();
    void gxu_normalize();
    void gxu_triangle_normal();
    void gxu_spline_point();
    void gxu_offset_pair();

    // Distance and collision queries (gxu_collision.cpp).
    void gxu_distance_2d();
    void gxu_distance_3d();
    void gxu_closest_approach();
    void gxu_hit_test();
    void gxu_hit_test_zero();
    void gxu_read_hit_point();
    void gxu_read_hit_normal();

    // Table-ROM register bank (gxu_table_rom.cpp): writes merge
    // (old & ~mask) | (data & mask); the offset picks a variant where a
    // register has several.
    void gxu_table_write_address(uint32_t offset, uint32_t data, uint32_t mask);
    uint32_t gxu_table_read_address(uint32_t offset);
    void gxu_table_write_data(uint32_t offset, uint32_t data, uint32_t mask);
    uint32_t gxu_table_read_data(uint32_t offset);
    void gxu_table_write_sine(uint32_t offset, uint32_t data, uint32_t mask);
    uint32_t gxu_table_read_sine(uint32_t offset);
    void gxu_table_write_recip(uint32_t offset, uint32_t data, uint32_t mask);
    uint32_t gxu_table_read_recip(uint32_t offset);
    void gxu_table_write_isqrt(uint32_t offset, uint32_t data, uint32_t mask);
    uint32_t gxu_table_read_isqrt(uint32_t offset);
    void gxu_table_write_atan(uint32_t offset, uint32_t data, uint32_t mask);
    uint32_t gxu_table_read_atan(uint32_t offset);
    void gxu_table_write_window(uint32_t offset, uint32_t data, uint32_t mask);
    uint32_t gxu_table_read_window(uint32_t offset);

    // Geometry state shared by both paths: the shared-RAM address and data
    // latches and the FIFO port's latches and underflow tally.
    uint16_t gxu_address = 0;     // bits 0-14 word index, bit 15 auto-increment
    uint32_t gxu_data_latch = 0;  // written as two 16-bit halves, low first
    uint32_t gxu_in_latch = 0;    // input word: low half first, completed by the high half
    uint32_t gxu_out_latch = 0;   // the word last delivered by a low-half FIFO read
    std::map<uint32_t, uint64_t> gxu_underflows;  // empty output reads by V60 PC
    // Set by io_read16 while an I/O-space read is in the decoder: only an IN
    // can run again, so only such a read of an empty output FIFO asks for it.
    bool gxu_io_read = false;

    // High-level library state.
    uint32_t gxu_reg_sine = 0;
    uint32_t gxu_reg_recip = 0;
    uint32_t gxu_reg_isqrt = 0;
    std::array<uint32_t, 4> gxu_reg_atan{};
    uint32_t gxu_reg_window = 0;
    uint32_t gxu_reg_address = 0;
    std::vector<uint32_t> gxu_collision_data;
    uint32_t gxu_in_pc = 0;
    uint64_t gxu_input_dropped = 0;  // words the input bound pushed out
    std::map<int, uint64_t> gxu_op_counts;
    std::map<int, uint64_t> gxu_unhandled_ops;
    gxu_transform gxu_matrix{};
    std::array<gxu_transform, gxu_stack_size> gxu_matrix_stack{};
    int32_t gxu_stack_depth = 0;
    std::array<gxu_transform, gxu_slot_count> gxu_slots{};
    float gxu_acc = 0.0f;
    std::array<float, 3> gxu_hit_point{};
    uint32_t gxu_hit_record = 0;
    uint16_t gxu_cursor = 0;  // library RAM index = cursor & 0x7FFF
    uint32_t gxu_forward_count = 0;

    // ------------------------------------------------------------------
    // Link board (link/)
    // ------------------------------------------------------------------

    class link;
    void step_link();

    // ------------------------------------------------------------------
    // Board snapshot (persist/snapshot.*) and save images
    // (persist/save_images.cpp)
    // ------------------------------------------------------------------

    // Everything the emulated machine needs to run on, in memory only.
    struct state;  // snapshot.h

    // False, leaving `out` as it was, when a link is attached or the board
    // has an advanced I/O board.
    bool save_state(state& out) const;
    // Whether `load_state` would take the snapshot: same kind of board
    // (link, I/O boards, geometry processor), every memory of its size, and
    // the scan line, matrix-stack depth and program bank in range.
    bool state_fits(const state& in) const;
    // Takes the whole snapshot, or refuses (false) and changes nothing.
    // The sound board restarts from reset; picture caches start over.
    bool load_state(const state& in);

    // The save images: raw bytes of fixed sizes in the save folder.
    enum class save_image { nvram, nvram_extra, eeprom };
    static constexpr std::size_t nvram_image_size = 65536;
    static constexpr std::size_t nvram_extra_image_size = 8192;
    static constexpr std::size_t eeprom_image_size = 128;
    struct save_images_loaded {
        bool nvram = false;
        bool nvram_extra = false;
        bool eeprom = false;  // false: the host may fill the EEPROM from the game's defaults
    };
    static std::size_t save_image_size(save_image which);
    // "nvram.sav", "nvram_extra.sav", and "eeprom_93c46.sav" with an I/O
    // board of either kind or "eeprom.sav" without one.
    const char* save_image_name(save_image which) const;
    std::string save_image_path(const std::string& folder, save_image which) const;
    std::vector<uint8_t> save_image_bytes(save_image which) const;
    // False, changing nothing, unless `bytes` has the image's exact size.
    bool load_save_image_bytes(save_image which, const std::vector<uint8_t>& bytes);
    // Whether any byte of the extra RAM differs from its erased 0xFF.
    bool nvram_extra_in_use() const;
    // Loads each image whose file has exactly the image's size.
    save_images_loaded load_save_images(const std::string& folder);
    // What a save of the images does to the folder: each image's file gets
    // its bytes, but "nvram_extra.sav" is removed while the extra RAM holds
    // no data.
    std::vector<file_change> save_image_changes(const std::string& folder) const;
    // The commit record that keeps the images' files of one save together
    // ("saves.commit"; see write_file_set).
    static std::string save_set_record_path(const std::string& folder);
    // Every file name a save folder's set may hold, whatever the board: the
    // only files its record may rename or remove there.
    static std::vector<std::string> save_set_names();
    // Writes every image now, as one set: a crash leaves them all old or all
    // new. False, with the files as they were, when anything failed.
    bool write_save_images(const std::string& folder) const;
    // The same through the background writer.
    void queue_save_images(bg_saver& saver, const std::string& folder) const;

    // ------------------------------------------------------------------
    // Display geometry and widescreen (video/display_geometry.cpp)
    // ------------------------------------------------------------------

    // The board draws 496 x 384 at 4:3. The host may ask for an internal
    // scale and a wider aspect; the screen picture is then
    // scale x (496 + 2 x side_columns) by scale x 384.
    static constexpr int32_t max_scale = 12;
    static constexpr float narrowest_aspect = 4.0f / 3.0f;
    static constexpr float widest_aspect = 64.0f / 9.0f;
    static constexpr uint32_t scene_byte_offset = 0x1138;  // work RAM 0x501138: the game's scene number

    // A camera that replaces the game's 3D camera; maps world to view
    // coordinates, row 2 of the rotation being the viewing direction.
    struct free_camera_t {
        bool on = false;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        float yaw = 0.0f;    // radians, kept in [-pi, pi]
        float pitch = 0.0f;  // radians, kept within +-pitch_limit
        std::array<float, 9> rotation{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        std::array<float, 3> translation{};
    };
    // About 89 degrees: looking straight up or down would lose the yaw.
    static constexpr float pitch_limit = 1.55334f;

    struct named_picture {
        std::string name;
        bitmap_rgb32 picture;
    };

    struct gpu_readback_t {
        int32_t width = 0;
        std::array<std::vector<uint32_t>, 2> buffers;
    };
    void reset_gpu3d_checks();

    void set_scale(int32_t n);
    void set_aspect(float a);
    void resize_frame_buffers();
    void set_free_camera(bool on);
    void reset_free_camera();
    // x, y, z, yaw, pitch; ignored whole when any is not finite.
    void set_free_camera_pose(const float* pose);
    void move_free_camera(float forward, float sideways, float up, float turn, float tilt);
    bool wide_scene() const;
    float wide_shift(float left, float right) const;
    float wide_viewport_shift(float x, float y, bool alternate) const;
    void shift_point_x(point_t& point, float dx) const;
    uint32_t layer_edge_pixel(const bitmap_rgb32& picture, int32_t y, int32_t x) const;
    // Whether this frame uses the side columns, and its side picture; run
    // once per composed frame before anything is drawn.
    void decide_wide_frame();
    uint32_t backdrop_hash();
    uint8_t scene_byte() const { return work_ram[scene_byte_offset]; }

    // ------------------------------------------------------------------
    // Layer preparation and caching (video/layer_cache.cpp)
    // ------------------------------------------------------------------

    // One tile layer rendered at native resolution with side columns.
    struct layer_record {
        int64_t frame = -1;  // frame_count of the last render; -1 = never
        uint32_t flags = 0;
        int32_t side = 0;
        bool wide = false;
        bitmap_rgb32 picture;  // (496 + 2 x side) x 384; 0xFF000000 where nothing was drawn
        std::array<int16_t, tile_renderer::screen_rows> row_first{};
        std::array<int16_t, tile_renderer::screen_rows> row_end{};
        std::array<uint8_t, tile_renderer::screen_rows> edge_rows{};
        std::vector<uint32_t> source_ids;
        uint64_t version = 0;
        bool sides_filled = false;
        double blend_time = -1.0;
    };
    // What a layer picture depends on beyond its geometry.
    struct cache_key {
        uint64_t version = 0;          // newest version among the layer's tile inputs
        uint64_t palette_changes = 0;
        uint64_t scene = 0;
        uint64_t game_key = 0;
        bool operator==(const cache_key&) const = default;
    };
    static constexpr uint32_t layer_transparent = 0xFF000000;
    static constexpr int layer_count = 8;

    cache_key layer_cache_key(int layer) const;
    bool layer_changed(int layer, uint32_t flags, double blend, const cache_key& key) const;
    layer_record& render_layer(int layer, uint32_t flags);
    // One render split in three, so that the rows of several layers share
    // one pass over the row pool: the decision and sizing, the clearing and
    // drawing of a band of rows (any split gives the same picture), and the
    // work on the whole picture with the record's update.
    struct layer_render {
        enum class draw_choice { narrow, narrow_with_ids, wide, wide_zoomed };
        int layer = 0;
        uint32_t flags = 0;
        double blend = -1.0;
        cache_key key;
        draw_choice how = draw_choice::narrow;
        bool spans_wide = false;     // drawn wide at the game's request
        bool partial_clear = false;  // only the previous render's row extents are cleared
        bool sized = false;          // the picture was just sized: already transparent
        bool extents_in_rows = false;  // the extents taken per band stand: nothing changes the rows after drawing
        int32_t zoom_divisor = 0;
        bool blending = false;
        std::array<float, tile_renderer::screen_rows> blended_rows{};
    };
    bool begin_layer_render(int layer, uint32_t flags, layer_render& job);
    void draw_layer_render_rows(const layer_render& job, int32_t y0, int32_t y1);
    void finish_layer_render(const layer_render& job);
    void prepare_layers();
    // Every record stale and every stored key cleared (reset, state load).
    void clear_layer_caches();

    // Side work on layer pictures of a widened screen (video/wide_extension.cpp).
    void spread_hud(bitmap_rgb32& picture, int layer, layer_record* record);
    void extend_layer_sides(bitmap_rgb32& picture, int layer, uint32_t flags);
    void blank_side_band(bitmap_rgb32& picture, int layer, uint32_t flags);
    void curtain_sides(layer_record& record, int layer, uint32_t flags);

    // Frame smoothing's blended horizontal scroll of a layer's 384 rows
    // (smoothing/board_scroll.cpp).
    bool smoothed_line_scroll(int layer, float* rows);

    // Display geometry state.
    int32_t scale = 1;
    int32_t side_columns = 0;
    float aspect = narrowest_aspect;
    bool scaled = false;
    bool hires_raster = false;
    bitmap_rgb32 wide_work;  // layer 4 at native resolution with side columns
    bool background_changed = false;
    free_camera_t free_camera;
    bool wide_frame = false;
    bool wide_decision = false;
    std::vector<named_picture> side_pictures;
    const named_picture* side_picture = nullptr;
    int64_t layer4_frame = -1;  // frame stamp of the layer-4 picture in wide_work; -1 = draw again
    view_t view;
    gpu_readback_t gpu_readback;
    int32_t gpu3d_checks = 0;

    // Layer cache state.
    std::array<layer_record, layer_count> layer_records;
    std::array<cache_key, layer_count> stored_keys{};
    bool forced_layer_on = false;
    int32_t forced_layer = -1;
    bool layers_parallel = false;
    int32_t stat_parallel_layers = 0;  // layers rendered on the worker pool

    // ------------------------------------------------------------------
    // Screen composition (video/screen_update.cpp), the wide layer extension
    // (wide_extension.cpp) and layer drawing and mixing (layer_mix.cpp)
    // ------------------------------------------------------------------

    // Diagnostic and test switches of the picture code, read from the
    // environment once per program; each board starts with a copy.
    struct compose_switches {
        bool log_scroll = false;        // "CV_LOG_SCROLL"
        bool log_backdrop = false;      // "CV_LOG_BACKDROP"
        bool no_polys = false;          // "CV_NO_POLYS": no 3D walked or drawn
        bool no_layer_overlap = false;  // "CV_NO_LAYER_OVERLAP"
        uint32_t tile_skip = 0;         // "CV_TILE_SKIP", hexadecimal: bit n = layer n never drawn
        static const compose_switches& program();
    };
    static uint32_t parse_tile_skip(const char* text);

    // Composes one picture into `target` within `clip`: back layers, side
    // picture, 3D, front layers, overlays, translucency, sides.
    void screen_update(bitmap_rgb32& target, const rectangle& clip);
    // The host's call: the whole `screen`, or frame smoothing's picture.
    void update_screen();
    // Layers 6 and 4 (opaque), the side picture, layers 2 and 0. With
    // `clear_colour`, the clip is first filled with it in the same pass.
    void draw_back_layers(bitmap_rgb32& target, const rectangle& clip, const uint32_t* clear_colour = nullptr);
    // Runs smoothing's follow-up and the host's pending job once the
    // composer may take the picture as it stands; false when they did not run.
    bool run_pending_jobs();
    // The 3D code widens the range of target rows holding translucent pixels.
    void mark_translucent_rows(int32_t first, int32_t last);
    // Translucent 3D pixels (top byte 253, colour halved) get the half of
    // what lies beneath added; other pixels keep colour and the not-3D mark.
    void resolve_translucency(bitmap_rgb32& target, const rectangle& clip);
    uint32_t wide_state_word() const;

    // One tile layer into the target at the internal scale (flags
    // tile_renderer::opaque for the back layers 6 and 4).
    void draw_tiles(bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags);
    // Several layers in order, the same as `draw_tiles` one after another,
    // but in one pass over the target's rows: every band of rows takes all
    // the layers while it is in the cache. With `clear_colour`, the clip is
    // first filled with it in the same pass.
    struct layer_draw {
        int layer;
        uint32_t flags;
    };
    void draw_tile_layers(bitmap_rgb32& target, const rectangle& clip, std::initializer_list<layer_draw> layers,
                          const uint32_t* clear_colour = nullptr);
    struct layer_pass;  // the layers queued for one pass (video/layer_mix.cpp)
    void queue_layer(layer_pass& pass, int layer, uint32_t flags);
    // True when draw_tiles draws the layer straight into the target with
    // the tile renderer (`blend`: frame smoothing blends its line scroll).
    bool tiles_drawn_direct(int layer, bool blend) const;
    // True when layers 6 and 4, drawn opaque straight into the target,
    // write every pixel of `area` between them, so the background colour
    // beneath would never show.
    bool back_pair_covers(const bitmap_rgb32& target, const rectangle& area);
    // Layer 4's own picture in `wide_work`, drawn at most once per frame.
    void draw_layer4_picture(uint32_t flags);

    // A seam search's answer: the period used to continue a pattern (0 when
    // no candidate existed) and, per band row, the column where the
    // continuation starts.
    struct curtain_stitch {
        int32_t shift = 0;
        std::vector<int16_t> seam;
    };
    // The search over `count` rows of `period` palette nibbles.
    static curtain_stitch stitch_band(const std::vector<uint8_t>& rows, int32_t count, int32_t period);
    // 0 for an empty 8 x 8 cell of the 4:3 part, else 1, or 2 + i for the
    // last HUD tile range i holding the tile under it.
    int classify_cell(const bitmap_rgb32& picture, int cx, int cy, uint32_t base, int32_t scroll) const;
    bool in_blank_band(int layer, int32_t y) const;
    void continue_band(layer_record& record, int32_t y0, int32_t count, int32_t period,
                       const std::vector<uint8_t>& nibbles);
    static constexpr std::size_t curtain_cache_limit = 31;

    // Composition state.
    compose_switches switches = compose_switches::program();
    int64_t tiles_frame = -1;  // frame_count of the last tile update
    int32_t stat_full_decodes = 0;
    uint64_t ns_tile_updates = 0;
    uint64_t ns_layer_preparation = 0;
    uint64_t ns_edge_smoothing = 0;
    uint64_t last_3d_ns = 0;  // duration of the last main walk
    bool edge_smoothing = false;
    bool drawing_whole_screen = false;
    std::function<void()> pending_job;    // the host's
    std::function<void()> followup_hook;  // frame smoothing's
    bool overlay_seen = false;
    int32_t walk_count = 0;
    int32_t published_count = 0;
    bitmap_rgb32 overlay_picture;
    bitmap_rgb32 side_part_picture;
    static constexpr int32_t no_translucent_rows = 0x7FFFFFFF;
    int32_t translucent_first = no_translucent_rows;
    int32_t translucent_last = -1;
    std::vector<uint32_t> saved_sides;
    void save_sides(const bitmap_rgb32& target, int32_t y0, int32_t y1, int32_t left_end, int32_t right_start);
    void restore_sides(bitmap_rgb32& target, int32_t y0, int32_t y1, int32_t left_end, int32_t right_start);
    // Stamp of the layer-4 picture (with `layer4_frame` above).
    int32_t layer4_side = 0;
    bool layer4_sky = false;
    bool layer4_wide = false;
    uint64_t layer4_version = 0;
    std::vector<uint32_t> layer4_ids;  // its source ids while stage backgrounds are in use
    // Wide extension state.
    bitmap_rgb32 side_work;
    std::mutex curtain_mutex;
    std::unordered_map<uint64_t, curtain_stitch> curtain_cache;  // guarded by curtain_mutex
    std::atomic<uint64_t> stat_stitch_searches{0};
    // The layers prepared next to a slow 3D walk.
    side_job layer_job;

    // Frame smoothing's part of composition (smoothing/board_scroll.cpp,
    // smoothing/board_render_smooth.cpp): one presented picture, between
    // the two newest logic frames when smoothing is on; `remember` keeps
    // its time so that update_screen can draw it again. Always true.
    void sky_scroll_offset(float& x, float& y);
    bool render_smooth(double render_time, bool remember);

    // ------------------------------------------------------------------
    // Picture parts and composition (render3d/pictures/picture_parts.cpp,
    // frame_entry.cpp), layer and sky pictures for the parts
    // (layer_parts.cpp), edge smoothing (edge_smooth.cpp), screen sides
    // (screen_sides.cpp), the stage sky's drawing (sky_draw.cpp); stage
    // skies (render3d/skies/: sky_art.cpp, sky_pick.cpp, sky_recolour.cpp)
    // and their scaling (sky_scale.cpp). The GPU 3D is in render3d/gpu/.
    // ------------------------------------------------------------------

    // Picture slots of a parts frame; -1 is a solid colour.
    static constexpr int slot_solid = -1;
    static constexpr int slot_layer = 0;          // a tile layer other than layer 4
    static constexpr int slot_layer4 = 1;         // tile layer 4
    static constexpr int slot_padded = 2;         // slot 0's layer in the padded work picture
    static constexpr int slot_padded4 = 3;        // slot 1's layer in the padded work picture
    static constexpr int slot_back_layers = 4;    // layers 2 and 0 composed
    static constexpr int slot_front_layers = 5;   // layers 7, 5, 3 and 1 composed
    static constexpr int slot_sky = 6;            // the scaled sky picture
    static constexpr int slot_screen = 7;         // the screen bitmap: the 3D and what the CPU drew
    static constexpr int slot_side = 8;           // the side bitmap
    static constexpr int slot_overlay = 9;        // overlay objects
    static constexpr int part_slot_count = 10;
    static constexpr int32_t unclipped = 0x40000000;

    struct part_picture {
        const uint32_t* pixels = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        int32_t stride = 0;       // row length in pixels
        uint64_t generation = 0;  // changes when the contents change
    };
    // One part: a solid colour or a slot's source rectangle stretched over
    // an output rectangle, within output columns [clip_x0, clip_x1).
    struct gpu_part {
        int32_t picture = slot_solid;
        float src_x = 0.0f, src_y = 0.0f, src_w = 0.0f, src_h = 0.0f;
        float dst_x = 0.0f, dst_y = 0.0f, dst_w = 0.0f, dst_h = 0.0f;
        int32_t clip_x0 = 0;
        int32_t clip_x1 = unclipped;
        uint32_t colour = 0;
    };
    struct dirty_rect {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open
        bool operator==(const dirty_rect&) const = default;
    };
    // The parts of one picture, drawn in order, later over earlier.
    struct gpu_parts {
        std::array<part_picture, part_slot_count> slots{};
        std::vector<gpu_part> entries;
        bool full = false;    // the whole screen bitmap was cleared this frame
        int32_t target = -1;  // the GPU render target holding the 3D, -1: the screen bitmap
        std::vector<dirty_rect> dirty;
        // The board's composition bookkeeping.
        bool collecting = false;
        int32_t smoothing_slot = -1;  // negative: none
        bool smoothing_taken = false;
        bool smooth_requested = false;
        bool fallback = false;  // some part cannot be collected: draw the picture directly
        void reset();
    };
    // Layer records composed into one part picture, redrawn only when a
    // layer's version or the wide setting changed.
    struct composed_layers {
        uint64_t key = 0;
        uint64_t generation = 0;
        bitmap_rgb32 picture;
    };
    // A horizontally stretched copy of a 4:3 picture, per slot.
    struct stretched_copy {
        uint64_t key = 0;
        uint64_t generation = 0;
        bitmap_rgb32 picture;
    };

    // ------------------------------------------------------------------
    // The GPU 3D (render3d/gpu/: gpu_gather.cpp, gpu_frame.cpp, gpu_check.cpp):
    // a frame's batches gathered into flat records, drawn through the
    // host's `gpu3d` at the frame's end, compared with the CPU's picture
    // on a schedule, and redrawn by the CPU whenever the GPU fails.
    // ------------------------------------------------------------------

    // One gathered batch; the CPU redraws a frame from these.
    struct gpu_batch {
        int32_t clip_x0 = 0, clip_x1 = -1, clip_y0 = 0, clip_y1 = -1;
        uint64_t first_quad = 0;  // in `gpu_quads`
        uint64_t quad_count = 0;
        view_t view;  // the batch's view as the walk left it
        // With traced effects: the batch's triangles and its light
        // direction, so that the CPU can redo the batch's tracing.
        std::vector<corvin_raytrace::triangle> triangles;
        std::array<float, 3> light{};
    };
    // The last start-up comparison.
    struct gpu_check_result_t {
        int64_t differ = 0;
        int64_t one_side = 0;  // drawn on one side only
        int64_t beyond = 0;    // a channel off by more than 8
        int32_t max_delta = 0;
        int64_t first = -1;  // index of the first differing pixel
    };
    struct gpu_counters_t {
        uint64_t cpu_fallbacks = 0;
        uint64_t compared = 0;
        uint64_t compared_differ = 0;
        uint64_t check_failures = 0;
        uint64_t target_frames = 0;
    };
    struct gpu_frame_stats_t {
        bool on_gpu = false;
        double ms_3d = 0.0;
        double gpu_ms = 0.0;
        double gather_ms = 0.0;
        uint64_t polygons = 0;
    };

    bool gpu3d_usable();
    void stamp_3d_frame();
    // Empties the gathering state (the 3D frame start).
    void gpu_frame_start();
    void draw_3d_gpu(bitmap_rgb32& target);
    void reset_gpu3d_frame_stats();
    // Gathers the first `count` quads of `quad_list` drawn with `v`;
    // returns the frame's gathering time so far in milliseconds.
    double gather_gpu_batch(const view_t& v, int count);
    // A traced batch's light, hierarchy, triangles and lamps; returns
    // whether it has a hierarchy and whether it has lamps.
    std::pair<bool, bool> gather_rt_batch(gpu_batch& batch, const view_t& v, int count);
    void add_gpu_receiver(const quad_t& q, const std::array<float, 3>& light, int32_t batch, bool lamps_present);
    // The CPU's drawing of every gathered batch into `target`.
    void draw_gpu_batches_on_cpu(bitmap_rgb32& target);
    // Draws a synthetic scene both ways; true when the GPU drew it.
    bool check_gpu3d(int rounds, double* cpu_ms, double* gpu_ms, int64_t* differ);
    void release_cpu_3d_buffers();
    void release_cpu_3d_buffers_if_unchecked();

    gpu3d* gpu_renderer = nullptr;  // lent by the host; null: none
    bool gpu_on = false;            // the host's choice to draw the 3D on it
    std::vector<gpu3d::polygon> gpu_polygons;
    std::vector<gpu3d::span> gpu_spans;
    std::vector<int32_t> gpu_receiver_index;
    // The frame's traced records: receivers, per-batch records, and the
    // batches' hierarchies and triangles one after another.
    std::vector<corvin_raytrace::gpu_receiver> gpu_receivers;
    std::vector<corvin_raytrace::gpu_batch_rt> gpu_rt_batches;
    std::vector<corvin_raytrace::node> gpu_nodes;
    std::vector<corvin_raytrace::gpu_triangle> gpu_triangles;
    std::vector<gpu_batch> gpu_batches;
    std::vector<quad_t*> gpu_quads;  // the gathered batches' sorted quads, in order
    uint32_t gpu_rows_total = 0;
    int32_t gpu_row_min = 0x40000000, gpu_row_max = -1;
    int32_t gpu_shadow_row_min = 0x40000000, gpu_shadow_row_max = -1;
    bool gpu_abort = false;
    bool gpu_gathering = false;
    double gpu_gather_ms = 0.0;
    int32_t gpu_check_period = 0;
    bool gpu_lenient = false;
    int32_t gpu_target_index = 0;
    int32_t* gpu_display_target = nullptr;  // the host's: the target holding the newest frame
    uint64_t gpu_frames = 0;
    uint64_t gpu_failures = 0;
    gpu_counters_t gpu_counters;
    gpu_frame_stats_t gpu_stats;
    gpu_check_result_t gpu_check_result;
    bitmap_rgb32 gpu_compare;  // the picture before the 3D, then the CPU's 3D over it

    // Parts collection.
    void parts_begin(bitmap_rgb32& target);
    void parts_end(bitmap_rgb32& target);
    // A slot's whole picture over the output rectangle (0, 0, w, h).
    void add_picture_part(int slot, const bitmap_rgb32& picture, uint64_t generation, float w, float h);
    void add_solid_part(uint32_t colour, float x, float y, float w, float h);
    // One pixel of the composition of `parts`, entries up to the first that
    // shows `stop_slot` (none when negative), top byte 0.
    static uint32_t compose_pixel(const gpu_parts& parts, int32_t x, int32_t y, int stop_slot);
    static void compose_cpu(const gpu_parts& parts, int32_t width, int32_t height, std::vector<uint32_t>& out);
    // The colour beneath the screen bitmap at an output pixel.
    uint32_t part_at(int32_t x, int32_t y);
    // Frame entry points.
    void draw_frame();
    void draw_at_frame_end();
    int render_smooth_parts(double time, bool whole);

    // Layer and sky pictures for the parts.
    void add_layer_part(int layer, uint32_t flags, const bitmap_rgb32& picture, bool stretch, float ox, float oy);
    const bitmap_rgb32& stretched(int slot, const bitmap_rgb32& picture, int32_t rows, int32_t first_row, float offset,
                                  bool padded, uint64_t key);
    void add_sky_parts(int32_t source_x, int32_t first_row, int32_t first_output_row);
    const bitmap_rgb32& cached_layers(composed_layers& cache, int32_t width, std::initializer_list<int> layers);

    // Edge smoothing of the final picture, or of the screen bitmap of a
    // parts frame (`parts`), reading the parts behind its empty pixels.
    void edge_smooth(bitmap_rgb32& target, bool parts);

    // Screen sides and named pictures.
    bool put_named_picture(std::string_view name, std::vector<uint32_t>&& pixels, int32_t width, int32_t height);
    void draw_screen_sides(bitmap_rgb32& target);

    // Stage skies.
    struct sky_art {
        std::string name;
        int32_t rows = 0;
        std::vector<uint16_t> map;  // rows x 256 tile words
        std::unordered_map<uint64_t, int32_t> unique_columns;
        std::vector<uint32_t> picture;  // 0x00RRGGBB
        int32_t picture_width = 0;
        int32_t picture_height = 0;
        bool from_tiles = true;
        std::vector<uint32_t> banks;
        std::vector<uint32_t> tiles;
        int32_t period = 256;
        uint64_t built_for = 0;
        uint64_t last_seen = 0;
        int32_t stable_checks = 0;
        bool game_backdrop = true;
        int32_t first_bank = 0;
        std::vector<uint32_t> reference_palette;
        std::vector<uint32_t> original_picture;
    };
    // Resampling of one axis: per output sample its first pair and count.
    struct sky_kernel {
        struct pair {
            float weight;
            float index;
        };
        std::vector<int32_t> first;
        std::vector<int32_t> count;
        std::vector<pair> pairs;
    };
    // The job picture handed to the host.
    struct sky_picture {
        const uint32_t* pixels = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        uint64_t row_length = 0;
        uint64_t version = 0;
    };
    // A runner calls body(first, last) over disjoint ranges covering
    // 0..n - 1 and returns when all have returned.
    using sky_body = std::function<void(int32_t first, int32_t last)>;
    using sky_runner = std::function<void(int32_t n, const sky_body& body)>;
    struct sky_job_state;  // sky_scale.cpp

    void load_sky_arts();
    bool add_sky_art(const std::string& name, std::vector<uint16_t>&& map, int rows, int first_bank,
                     std::vector<uint32_t>&& reference_palette, std::vector<uint32_t>&& picture, int width, int height);
    bool replace_sky_picture(const std::string& name, std::vector<uint32_t>&& picture, int width, int height);
    std::vector<std::string> sky_art_names() const;
    int32_t match_sky_art();  // index of the recognised stage sky, -1 = none
    void pick_sky_art();
    bool sky_columns_match(const sky_art& art, int32_t scroll, int32_t position) const;
    bool refresh_sky_art(sky_art& art);
    bool recolour_sky_picture(sky_art& art);
    // The palette hash over the 16 colours of each of the art's banks, and
    // the rule both kinds of art share: a picture is made again only once
    // a new hash has held for six checks.
    enum class sky_check { current, wait, remake };
    uint64_t bank_palette_hash(const sky_art& art) const;
    sky_check check_sky_palette(sky_art& art, uint64_t hash) const;
    static void analyse_sky_art(sky_art& art);
    static uint64_t sky_column_hash(const sky_art& art, int32_t column);
    uint64_t screen_column_hash(int32_t column, int32_t rows) const;
    // Whether board row `row` shows the sky at column `column` (-1: it does not).
    int32_t sky_mask(int32_t row, int32_t column) const;

    // Sky scaling and drawing.
    bool sky_ready(const sky_art* art);
    void scale_sky(const sky_art* art);
    static void scale_sky_px(const sky_art& art, int scale, bool smoothing, std::vector<uint32_t>& output,
                             const sky_runner& runner);
    static std::vector<uint32_t> soften(const std::vector<uint32_t>& pixels, int width, int height,
                                        const sky_runner& runner);
    static sky_kernel make_sky_kernel(int32_t a, int32_t b, bool wrap, int kind);
    static void sky_job_runner(int32_t n, const sky_body& body);
    static int sky_job_threads(unsigned hardware_threads);
    void sky_pool_runner(int32_t n, const sky_body& body);
    void draw_sky(bitmap_rgb32& target, float ox, float oy);
    bool take_sky_picture(sky_picture& out);
    void set_sky_smoothing(bool on);
    // Forgets every pointer into the art list (the list may move).
    void forget_sky_pointers();
    // Waits for a running scaling job and drops its result.
    void wait_sky_job();

    // Parts state.
    gpu_parts collector;             // the board's collector
    gpu_parts* composer = nullptr;   // attached while a picture is collected; null: drawing directly
    bool parts_ready = false;        // the collector holds a published picture for the host
    bool parts_full_clear = true;    // the next parts_begin clears the whole screen bitmap
    int32_t parts_height = -1;       // screen bitmap height at the last parts_begin
    std::vector<std::array<int16_t, 2>> row_extents;  // per screen row: first and one past last drawn column
    // The host's switches of GPU composition and its two flags read at the
    // end of a logic frame (null: the host draws for itself).
    std::array<bool, 2> gpu_compose{};
    bool gpu_to_texture = false;
    uint8_t wide_mode = 0;  // the host's wide mode, mixed into the layer-cache key
    const std::array<bool, 2>* frame_end_flags = nullptr;
    uint32_t frame_end_records = 0;
    bool repeat_draw = false;  // the picture is drawn a second time for the same frame
    bool sync_redraw = false;  // set by the host around a redraw that must be complete
    composed_layers back_layers_part;
    composed_layers front_layers_part;
    std::array<std::vector<uint32_t>, 2> layer_part_copy;  // slots 0 and 1 as last handed over
    std::array<uint64_t, 2> layer_part_generation{};
    std::array<bitmap_rgb32, 2> padded_work;                // slots 2 and 3
    std::array<uint64_t, 2> padded_source{};                // the layer generation each was built from
    std::array<int32_t, 2> padded_side{-1, -1};
    std::array<uint64_t, 2> padded_generation{};
    std::array<stretched_copy, part_slot_count> stretched_copies;
    std::array<std::vector<std::pair<int32_t, uint32_t>>, 64> edge_lists;
    bool list_walked = false;
    std::array<bool, 2> picture_drawn{};  // by the CPU, by the GPU

    // Screen sides state.
    struct side_key_t {
        const named_picture* picture = nullptr;
        std::array<float, 6> gains{};
        bool operator==(const side_key_t&) const = default;
    };
    side_key_t side_bitmap_key;
    uint64_t side_bitmap_generation = 0;

    // Stage sky state.
    std::vector<sky_art> sky_arts;
    const sky_art* sky_picked = nullptr;
    const sky_art* sky_tracked = nullptr;
    int32_t sky_position = 0;
    int32_t sky_last_scroll = 0;
    bool sky_smoothing = false;
    const sky_art* sky_current = nullptr;
    int32_t sky_current_scale = 0;
    std::vector<uint32_t> sky_pixels;
    std::shared_ptr<sky_job_state> sky_job;  // the running or finished scaling job
    const sky_art* sky_job_art = nullptr;
    int32_t sky_job_scale = 0;
    bool sky_job_smoothing = false;
    uint64_t sky_job_version = 0;
    uint64_t sky_job_start_frame = 0;
    uint64_t sky_version_counter = 0;
    uint64_t sky_job_picture_version = 0;
    uint64_t sky_shown_version = 0;
    uint32_t sky_colour_above = 0;
    uint32_t sky_colour_below = 0;
    struct sky_edge_key_t {
        const std::vector<uint32_t>* picture = nullptr;
        const sky_art* art = nullptr;
        int32_t scale = 0;
        bool operator==(const sky_edge_key_t&) const = default;
    };
    sky_edge_key_t sky_edge_key;
    uint32_t sky_builds = 0;
    uint32_t sky_jobs_adopted = 0;
    uint32_t sky_scales = 0;
    uint64_t sky_build_ns = 0;
    uint64_t sky_scale_ns = 0;

    // ==================================================================
    // Board state, in declaration order
    // ==================================================================

    // Host hooks. `trace_hook` is copied into the V60 before each line's
    // slice; `run_hook`, when set, runs the slice instead of the interpreter
    // (native code); `reset_hook`, when set, is called at the end of `reset`
    // and of a state load, once the CPU has its new PC (native code starts
    // its CPU afresh there);
    // `line_hook` is called after every line.
    std::function<void(uint32_t pc)> trace_hook;
    std::function<void(int cycles)> run_hook;
    std::function<void()> reset_hook;
    std::function<void(int line)> line_hook;

    // The I/O board's byte window at 0xC00000, shared with an I/O board or
    // served by the board itself.
    std::array<uint8_t, io_window_size> io_window{};

    // Cabinet bytes: digital inputs (active low), analog channels, output.
    std::array<uint8_t, 3> inputs{0xFF, 0xFF, 0xFF};
    std::array<uint8_t, 8> analog{};
    uint8_t output = 0;
    // 1 while the player holds the host's look-back key (the game's rear
    // view); the host sets it before each frame.
    uint8_t look_back = 0;

    // Interleaved stereo 48 kHz samples from the sound board; the host drains it.
    std::vector<int16_t> audio;

    std::unique_ptr<link> link_board;  // null unless the host attaches one
    bool link_external = false;        // the link's owner steps it, not line 384

    int line = 0;  // the scan line about to run
    std::array<uint8_t, 3> held_inputs{0xFF, 0xFF, 0xFF};

    regions roms;

    std::function<void()> gxu_reset_hook;
    game::gameplay_callbacks gameplay;
    game::video_profile* video_profile = nullptr;
    const game::profile* profile = nullptr;

    v60 cpu;
    tile_renderer tiles;

    static constexpr int32_t screen_width = 496;
    static constexpr int32_t screen_height = 384;
    bitmap_rgb32 screen;

    std::array<logic_frame, 3> logic_frames{};
    smooth_state_t smooth_state;
    std::array<list_notes_t, 2> list_notes;
    // Frame smoothing's captured logic frames: [0] the previous, [1] the
    // newest, [2] the one before the previous.
    std::array<smoothing::logic_frame, 3> smooth_slots{};
    smoothing::line_scroll_history line_history{};
    smoothing::scroll_ring sky_ring{};
    smoothing::line_scroll_ring line_ring{};
    smoothing::scroll_write_state scroll_writes{};
    smoothing::line_scroll_fraction line_fraction{};
    // The smoothing state a pending picture needs while an early frame runs,
    // and the board state that frame can change and the picture reads.
    struct kept_smooth_t {
        uint64_t frame_count = 0;
        std::array<smoothing::logic_frame, 3> slots{};
        smoothing::scroll_ring sky_ring{};
        smoothing::line_scroll_ring line_ring{};
        smoothing::line_scroll_history line_history{};
        std::vector<uint16_t> tile_ram;
        // Copied only when the live change count moved since the last copy.
        std::vector<uint16_t> char_ram;
        uint64_t char_ram_changes = 0;
        std::array<std::vector<uint16_t>, 2> list_banks;
        std::vector<uint32_t> palette_rgb;
        std::array<render3d::light_entry, view_t::light_count> lights{};
        std::array<float, 3> light_vector{};
        uint8_t specular_on = 0;
        std::array<uint8_t, 4> boot_flag{};
        bool wide_decision = false;
        // The stage sky in use, as indices into `sky_arts` (-1: none), so
        // that a kept copy never points into a list that has since moved.
        int32_t sky_picked = -1;
        int32_t sky_tracked = -1;
        int32_t sky_position = 0;
        int32_t sky_last_scroll = 0;
        int32_t cut_frame = -1;
    };
    kept_smooth_t kept_smooth_state;
    // The newest slot's frame number when its blend was last a cut; -1 none.
    int32_t cut_frame = -1;
    // A whole picture of the current frame has been drawn (into the screen
    // bitmap, or into the collector when `parts_ready`).
    bool picture_ready = false;
    int32_t object_count_3d = 0;  // 3D objects of the last captured frame
    bool draw_deferred = false;   // the host draws frames without objects itself
    bool draw_pending = false;
    bool blend_active = false;    // a picture between logic frames is drawn
    double render_time = 0.0;     // its time in board frames, less 2
    // Set by the smoothed-picture renderer: a captured list is walked
    // (`replay_frame`), or an extra walk whose batches are dropped.
    bool smooth_replay = false;
    bool smooth_silent = false;
    const logic_frame* replay_frame = nullptr;
    int32_t logic_object_cursor = 0;  // the captured object of the current matrix record
    float blend_weight = 1.0f;        // below 1 while a blended picture is drawn
    double blend_time = 0.0;
    // The blend of the picture being drawn, the pairing's motion ring, and
    // what the smoothed drawing keeps between pictures.
    smoothing::blend_state smooth_blend;
    smoothing::decoder_pointers blend_pointers;  // of the object being decoded
    float last_weight = 1.0f;                    // of the last picture not drawn a second time
    std::array<float, 3> last_centre{};          // mean translation of its objects
    bool probe_walk = false;                     // a walk that only tests an extrapolated picture
    bool probe_failed = false;
    int32_t extrapolated_frame = -1;  // newest frame when a held extrapolation was last accepted
    bool integer_scroll = false;      // the background is placed by the game's integer scroll
    int32_t kept_object_count = 0;    // the end of a smoothed drawing puts these back
    bool kept_walked = false;
    uint64_t palette_changes = 0;

    uint64_t frame_count = 0;  // frames completed since construction; never reset

    // Memories.
    static constexpr uint32_t ram_a_size = 0x10000;
    static constexpr uint32_t ram_b_size = 0x2000;
    static constexpr uint32_t work_ram_size = 0x40000;
    static constexpr uint32_t list_bank_words = 0x8000;
    static constexpr uint32_t palette_words = 0x2000;
    static constexpr uint32_t colour_words = 0x6000;
    std::vector<uint8_t> ram_a;
    std::vector<uint8_t> ram_b;
    std::vector<uint8_t> work_ram;
    std::array<std::vector<uint16_t>, 2> list_banks;
    std::vector<uint16_t> palette_ram;
    std::vector<uint16_t> colour_ram;
    // Per bank, frame_count at the last CPU write; -1 until the first after reset.
    std::array<int64_t, 2> list_last_write{-1, -1};

    // Where the 3D and geometry code find the board's memories and ROMs.
    struct pointer_block {
        std::array<uint16_t*, 2> list_bank{};
        uint16_t* palette_ram = nullptr;
        uint16_t* colour_ram = nullptr;
        const uint8_t* polygons = nullptr;
        const uint8_t* copro_tables = nullptr;
    };
    pointer_block pointers;

    uint32_t rom_bank = rom_bank_base;
    std::vector<uint32_t> palette_rgb;

    // Sound latch: bytes are -1 when empty; hold and wait count CPU cycles.
    int32_t sound_pending = -1;
    int32_t sound_in_flight = -1;
    int32_t sound_reply = -1;
    int32_t sound_hold = 0;
    int32_t reply_wait = 0;

    std::unique_ptr<cvaudio> sound;
    std::unique_ptr<io_board> io;
    std::unique_ptr<io_board2> io2;

    // The board's own answer to the I/O window when no I/O board exists.
    uint8_t io_mode = 0;
    int64_t io_busy = 0;

    std::array<uint16_t, 2> timer_reload{};
    std::array<uint16_t, 2> timer_latch{};
    std::array<int64_t, 2> timer_count{};

    uint16_t misc_register = 0;
    uint8_t irq_pending = 0;
    uint8_t irq_mask = 0xFF;  // a set bit masks its source; reset masks all
    uint32_t irq_current = 0;

    std::unique_ptr<gxu_lle> gxu_low_level;  // null: the high-level library serves the ports
    int64_t gxu_cycle_total = 0;
    double slice_carry = 0.0;  // fraction of a CPU cycle carried between lines

    // High-level geometry state.
    gxu_fifo gxu_input;
    gxu_fifo gxu_output;
    std::unique_ptr<uint32_t[]> gxu_ram;

    // 3D state (render3d/lists/). List control registers at 0x680000 and
    // 0x680002; `current_list` is the bank the last bank choice took and
    // `chosen_bank` the one the last capture selection returned.
    std::array<uint16_t, 2> list_control{};
    const uint16_t* current_list = nullptr;
    uint32_t chosen_bank = 0;
    // The tables list upload records fill: texture RAM (list addresses
    // 0x40000-0xFFFFF) and polygon RAM (0x800000-0xBFFFFF).
    static constexpr uint32_t texture_ram_words = 0xC0000;
    static constexpr uint32_t polygon_ram_words = 0x400000;
    render3d::zeroed_array<uint16_t> texture_ram;
    render3d::zeroed_array<uint32_t> polygon_ram;
    // The frame's points and quads, and the ordered quad pointers of the
    // current batch; the cursors are the next free slots, the batch starts
    // where the current batch began.
    render3d::zeroed_buffer<point_t> points;
    render3d::quad_buffer quads;
    render3d::zeroed_buffer<quad_t*> quad_list;
    std::size_t quad_list_size = 0;
    point_t* point_cursor = nullptr;
    point_t* point_batch_start = nullptr;
    quad_t* quad_cursor = nullptr;
    quad_t* quad_batch_start = nullptr;
    bool keep_batches = false;  // starting a batch keeps the last one in the buffers
    int32_t frame_width = 0, frame_height = 0;
    // The list's reference point and unit axis of the half turn.
    std::array<float, 3> reference_point{};
    std::array<float, 3> reference_axis{0.0f, 1.0f, 0.0f};
    // Set by the game's host in race scenes: the list's reference record
    // turns the world about its axis; the racing game's reset hook clears it.
    bool list_reference_on = false;
    // The radix sort's work arrays, grown to the largest batch.
    std::vector<render3d::radix_entry> radix_keys;
    std::vector<render3d::radix_entry> radix_spare;
    std::vector<uint32_t> group_roots;  // point_groups' answer

    // Walk and object decode. `rt_shadows` and `rt_reflections` hold this
    // frame's answers of rt_shadows_on and rt_reflections_on (the 3D frame
    // start stores them, `rt_gpu` likewise); while `rt_collect` is set the
    // decoder adds each traced polygon's two triangles to `triangle_list`.
    bool rt_shadows = false;
    bool rt_reflections = false;
    bool rt_gpu = false;
    bool rt_collect = false;
    std::vector<corvin_raytrace::triangle> triangle_list;
    // Ray tracing (render3d/raytrace/): the first four batches' hierarchies, kept
    // from frame to frame and refitted; how many batches built one this
    // frame.
    std::vector<corvin_raytrace::bvh> kept_bvhs;
    uint32_t bvh_count = 0;
    float object_brightness = 1.0f;  // below 1 while a dimmed extra object is drawn
    bool occlusion_seen = false;     // a silent walk found the line of sight blocked
    bool vertex_cache = false;       // transformed vertices are reused within an object
    // Per object (texture, polygon index, size, the view's rotation), the
    // colour of each polygon; -1 = not known yet.
    std::unordered_map<render3d::colour_key, std::vector<int32_t>, render3d::colour_key_hash> colour_cache;

    // CPU rasteriser. `pixel_owner` holds, per picture pixel, the epoch plus
    // the list index plus one of the quad that drew it last.
    std::vector<int32_t> pixel_owner;
    int32_t owner_width = 0;
    int32_t owner_epoch = 0;
    int32_t owner_quads = 0;
    std::vector<uint8_t> owner_receives;  // per quad: it may be darkened by an owner-tested shadow
    uint32_t owner_test_on = 0;
    int32_t drawn_row_min = 0x40000000;  // rows covered by a drawn batch this frame
    int32_t drawn_row_max = -1;
    uint64_t frame_quads = 0;
    double draw_ms = 0.0;

    // Overlays: the front-layer mask and the pixels the overlay walk may
    // not change, and the parts pass's state.
    std::vector<uint8_t> overlay_mask;
    std::vector<uint32_t> overlay_saved;
    bool overlay_parts_walk = false;
    bool overlay_deferred = false;
    rectangle overlay_rect{0, -1, 0, -1};
    uint64_t overlay_version = 0;

    // While clear (boot run, frames nobody shows) the end of a frame neither
    // captures nor draws.
    bool draw_frames = true;

private:
    // Cached per game: the CPU's share of a line (5,248 / divisor).
    double m_cpu_slice = 0.0;
    bool m_analog_without_io = false;
    const game::cabinet_inputs* m_cabinet = nullptr;

    // A word of the program image; bytes past a short image's end read as
    // open bus, the fill the ROM set would have left there.
    uint32_t rom_word(uint32_t offset) const
    {
        const std::vector<uint8_t>& image = roms.maincpu;
        if (offset + 1 < image.size()) [[likely]]
            return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8;
        return rom_word_past_end(offset);
    }
    uint32_t rom_word_past_end(uint32_t offset) const;
    void check_write_watch(uint32_t address, uint32_t value, uint32_t mask);

    // The 64 KiB pages of the address space that are plain memory: reads of
    // the program image outside the banked window, RAM A and work RAM;
    // writes of RAM A and work RAM. Null where the decoder has to decide.
    // Built once with the board: the memories never move.
    static constexpr int memory_page_shift = 16;
    std::array<const uint8_t*, 256> m_read_pages{};
    std::array<uint8_t*, 256> m_write_pages{};
    // Counts the CPU's accesses that did more than read plain memory: every
    // write, every read the decoder answers, every call of a read hook. The
    // CPU skips the repeats of a wait loop only while it stands still.
    uint64_t m_bus_effects = 0;
    // Builds the pages and hands the CPU the count.
    void map_fast_paths();
    // True while the game's 8/16-bit read hook applies (PC in its window).
    bool read_hooked() const;
    // True when a write to the words first..last (aligned) is only a store:
    // no write watch printing and no watched word among them.
    bool plain_write(uint32_t first, uint32_t last) const;
};

// Reads one region file whole. Each of these ends the program with status 1
// and one line on the standard error stream: a path that is no readable
// regular file (missing, a folder, a device, unreadable) prints
// "missing <path> (<the game's hint>)"; a file larger than `largest` bytes
// prints "too large <path> (<size> bytes, at most <largest>)"; a read that
// fails or ends early prints "couldn't read <path> (<size> bytes)".
std::vector<uint8_t> read_region_file(std::string path, std::string_view key,
                                      uint64_t largest = corvin::any_region_limit);

// Reads the twelve region files of a ROM folder (the six required ones must
// exist; an optional one that is no readable regular file is absent) and
// recognises the racing game's extended program image. The images are the
// files' bytes; the board pads them when it is built.
corvin::regions load_regions(std::string folder, std::string_view key);
