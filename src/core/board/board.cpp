/*
 * Builds a board from its ROM images, puts it back to its power-on control state, and answers two
 * questions about the running game from its RAM. The constructor takes over and pads the images
 * first, because the profile lookups, raw pointers, hooks and processors set up after it all draw
 * on them. It neither resets the CPU nor makes a sound board: the owner calls `reset` before
 * stepping, and `create_sound_board` if sound is wanted. Optional parts stay null, and later code
 * tests for that.
 */
#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "core/gxu/gxu_lle.h"
#include "core/io_board/io_board.h"
#include "core/link/link.h"
#include "core/render3d/raytrace/raytrace.h"
#include "core/sound_board/cvaudio.h"

#include <cstdlib>

namespace {

// An environment switch counts as set when it exists, whatever its value.
bool switch_set(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

corvin::corvin(regions&& r)
    : roms(std::move(r)),
      ram_a(ram_a_size, 0xFF),
      ram_b(ram_b_size, 0xFF),
      work_ram(work_ram_size, 0x00),
      list_banks{std::vector<uint16_t>(list_bank_words, 0), std::vector<uint16_t>(list_bank_words, 0)},
      palette_ram(palette_words, 0),
      colour_ram(colour_words, 0),
      palette_rgb(palette_words, 0)
{
    // Moving leaves the plain members behind, so this also clears the caller's key and image size.
    r = regions{};
    // Whatever loaded the regions (the ROM folder, a ROM set, a test), the
    // readers below get images padded to their places.
    pad_regions(roms);

    video_profile = game::video_profile_of(roms.key);
    profile = game::profile_of(roms.key);
    m_cabinet = game::cabinet_inputs_of(roms.key);
    m_analog_without_io = m_cabinet->analog_without_io_board;
    analog = m_cabinet->analog_rest;
    // A divisor of 2, for example, gives 5248 / 2 = 2624 cycles a line.
    m_cpu_slice = cpu_cycles_per_line / profile->cycle_divisor;

    // These raw pointers stay valid only while the vectors keep their storage, so nothing may
    // resize them later.
    pointers.list_bank = {list_banks[0].data(), list_banks[1].data()};
    pointers.palette_ram = palette_ram.data();
    pointers.colour_ram = colour_ram.data();
    pointers.polygons = roms.polygons.data();
    pointers.copro_tables = roms.copro_tables.data();

    gxu_ram = std::make_unique<uint32_t[]>(gxu_ram_words);  // value-initialised: zero

    map_fast_paths();
    cpu.attach(*this);
    cpu.m_irq_ack = [this] { return irq_acknowledge(); };

    gameplay = game::create_gameplay_for(roms.key, *this);

    game::gxu_hle_hooks hle = game::create_gxu_hle_for(roms.key, *this);
    gxu_input.on_push = std::move(hle.first);
    gxu_reset_hook = std::move(hle.second);

    screen.resize(screen_width, screen_height);

    make_3d_buffers();

    if (!roms.gxu_program.empty() && !switch_set("CV_GXU_SIM"))
        create_gxu_lle(roms.gxu_program);

    if (!switch_set("CV_IO_STANDIN")) {
        // When both images are present, `ioboard2` wins; at most one of the two boards exists.
        if (!roms.ioboard2.empty())
            io2 = std::make_unique<io_board2>(roms.ioboard2, io_window.data());
        else if (!roms.ioboard.empty())
            io = std::make_unique<io_board>(roms.ioboard, io_window.data());
    }
}

// Defined here, where the types the header only forward-declares are complete, as their
// `unique_ptr` members require.
corvin::~corvin() = default;

void corvin::reset()
{
    line = 0;
    if (link_board) {
        link_board->link_ram.fill(0);
        link_board->enabled = link_board->request = link_board->exchanged = link_board->offline = false;
        link_board->exchanges = 0;
    }

    gxu_cycle_total = 0;
    slice_carry = 0.0;

    list_last_write = {-1, -1};
    clear_logic_frames();
    clear_list_notes();
    smooth_state.keep_frame = -1;
    smooth_blend.reset_motion_records();
    extrapolated_frame = -1;
    clear_layer_caches();

    // Runs before the interrupt and latch fields below are set, so values the hook leaves in them
    // do not survive.
    if (gameplay.reset)
        gameplay.reset();

    rom_bank = rom_bank_base;
    cpu.set_irq_line(0);

    reset_gxu_hle();
    reset_gxu();

    irq_current = 0;
    irq_pending = 0;
    irq_mask = 0xFF;
    reply_wait = 0;
    // Empty is -1 because 0 is a possible command byte.
    sound_pending = sound_in_flight = sound_reply = -1;
    sound_hold = 0;

    if (sound)
        sound->reset();

    if (io) {
        // Cleared before the I/O board's own reset, since both share these bytes. Without an I/O
        // board the window keeps its contents.
        io_window.fill(0);
        io->reset();
    } else if (io2) {
        io_window.fill(0);
        io2->reset();
    }

    cpu.reset();
    if (reset_hook)
        reset_hook();
}

void corvin::create_sound_board()
{
    // This destroys the old sound board; the `sound->reset()` at the end resets the new one.
    sound.reset();
    sound = std::make_unique<cvaudio>(roms.sndcpu, roms.pcm1, roms.pcm2);
    if (!roms.mpegcpu.empty() && !roms.mpeg.empty())
        sound->attach_mpeg_board(roms.mpegcpu, roms.mpeg);
    sound->reset();
}

void corvin::set_sound_levels(float music, float effects)
{
    if (!sound)
        return;
    sound->music_gain = music;
    sound->effects_gain = effects;
}

bool corvin::game_ready() const
{
    if (!profile->boot_flag_offset)
        return true;
    const uint32_t o = *profile->boot_flag_offset;
    // The last offset that fits is 0x3FFFC, whose four bytes end at 0x3FFFF.
    if (o > work_ram_size - 4)
        return false;
    const uint32_t word = uint32_t(work_ram[o]) | uint32_t(work_ram[o + 1]) << 8 | uint32_t(work_ram[o + 2]) << 16 |
                          uint32_t(work_ram[o + 3]) << 24;
    return word != 0;
}

uint8_t corvin::game_mode() const
{
    if (!profile->mode_address)
        return 0;
    const uint32_t a = *profile->mode_address;
    // The mode byte lives in the 0x400000 RAM or in work RAM; an address
    // outside both reads 0 rather than past either memory.
    if (a <= 0x4FFFFF)
        return a >= 0x400000 && a - 0x400000 < ram_a_size ? ram_a[a - 0x400000] : 0;
    return a >= 0x500000 && a - 0x500000 < work_ram_size ? work_ram[a - 0x500000] : 0;
}
