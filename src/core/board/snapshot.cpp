#include "core/board/snapshot.h"
#include "core/board/gxu_lle.h"
#include "core/cvaudio/cvaudio.h"

#include <algorithm>

// Taking and restoring the board's in-memory snapshot.
//
// A restore either takes the whole snapshot or changes nothing: everything
// that could refuse (board kind, memory sizes, the low-level geometry
// processor's RAM, the I/O board's Z80) is checked before the first byte of
// the board is touched, and the one sub-restore that checks for itself (the
// I/O board's) runs first and is undone if anything after it refused. A
// caller may therefore keep running a board whose restore failed.

namespace {

constexpr uint16_t list_bank_select = 0x40;  // list control word 0: bank 1 drawn next

template <class T>
bool sized(const std::vector<T>& v, std::size_t n)
{
    return v.size() == n;
}

// Copies into the board's own storage, so that every pointer into it (the
// 3D pointer block, the current list) stays valid.
template <class T>
void copy_into(std::vector<T>& to, const std::vector<T>& from)
{
    std::copy(from.begin(), from.end(), to.begin());
}

}  // namespace

bool corvin::save_state(state& out) const
{
    if (link_board || io2)
        return false;

    cpu.save_state(out.cpu);
    out.frame_count = frame_count;
    out.gxu_cycle_total = gxu_cycle_total;
    out.line = line;
    out.slice_carry = slice_carry;

    out.ram_a = ram_a;
    out.work_ram = work_ram;
    out.ram_b = ram_b;
    out.list_bank = list_bank;
    out.palette_ram = palette_ram;
    out.colour_ram = colour_ram;
    out.texture_ram = texture_ram;
    out.polygon_ram = polygon_ram;
    out.gxu_ram.assign(gxu_ram.get(), gxu_ram.get() + gxu_ram_words);
    out.char_ram = tiles.char_ram;
    out.tile_ram = tiles.tile_ram;

    std::copy_n(palette_rgb.begin(), out.palette_rgb.size(), out.palette_rgb.begin());
    out.io_window = io_window;
    out.inputs = inputs;
    out.held_inputs = held_inputs;
    out.analog = analog;
    out.output = output;
    out.rom_bank = rom_bank;
    out.list_control = list_control;
    out.sound_pending = sound_pending;
    out.sound_in_flight = sound_in_flight;
    out.sound_reply = sound_reply;
    out.sound_hold = sound_hold;
    out.reply_wait = reply_wait;
    out.io_mode = io_mode;
    out.io_busy = io_busy;
    out.timer_reload = timer_reload;
    out.timer_latch = timer_latch;
    out.timer_count = timer_count;
    out.misc_register = misc_register;
    out.irq_pending = irq_pending;
    out.irq_mask = irq_mask;
    out.irq_current = irq_current;

    out.gxu_address = gxu_address;
    out.gxu_data_latch = gxu_data_latch;
    out.gxu_in_latch = gxu_in_latch;
    out.gxu_out_latch = gxu_out_latch;
    out.gxu_in_pc = gxu_in_pc;
    out.gxu_acc = gxu_acc;
    out.gxu_hit_point = gxu_hit_point;
    out.gxu_hit_record = gxu_hit_record;
    out.gxu_cursor = gxu_cursor;
    out.gxu_forward_count = gxu_forward_count;
    out.gxu_input_words = gxu_input.words;
    out.gxu_input_underflow = gxu_input.underflow;
    out.gxu_output_words = gxu_output.words;
    out.gxu_output_underflow = gxu_output.underflow;
    out.gxu_reg_sine = gxu_reg_sine;
    out.gxu_reg_recip = gxu_reg_recip;
    out.gxu_reg_isqrt = gxu_reg_isqrt;
    out.gxu_reg_atan = gxu_reg_atan;
    out.gxu_reg_window = gxu_reg_window;
    out.gxu_reg_address = gxu_reg_address;
    out.gxu_matrix = gxu_matrix;
    out.gxu_matrix_stack = gxu_matrix_stack;
    out.gxu_stack_depth = gxu_stack_depth;
    out.gxu_slots = gxu_slots;

    out.gxu_lle = save_gxu_state();

    out.has_io_board = io != nullptr;
    if (io)
        io->save_state(out.io_board_state);
    else
        out.io_board_state = io_board::state{};
    return true;
}

bool corvin::state_fits(const state& in) const
{
    // Boards of another kind: their processors' states do not carry over.
    if (link_board || io2)
        return false;
    if ((gxu_low_level != nullptr) != (in.gxu_lle != nullptr))
        return false;
    if ((io != nullptr) != in.has_io_board)
        return false;

    // Memories sized by the board must match it; the rest have the hardware's
    // fixed sizes.
    if (!sized(in.ram_a, ram_a.size()) || !sized(in.work_ram, work_ram.size()) ||
        !sized(in.list_bank[0], list_bank[0].size()) || !sized(in.list_bank[1], list_bank[1].size()) ||
        !sized(in.palette_ram, palette_ram.size()) || !sized(in.colour_ram, colour_ram.size()))
        return false;
    if (!sized(in.char_ram, tile_renderer::char_ram_words) || !sized(in.tile_ram, tile_renderer::tile_ram_words) ||
        !sized(in.texture_ram, texture_ram_words) || !sized(in.polygon_ram, polygon_ram_words) ||
        !sized(in.gxu_ram, gxu_ram_words))
        return false;
    if (!sized(tiles.char_ram, in.char_ram.size()) || !sized(tiles.tile_ram, in.tile_ram.size()) ||
        !sized(texture_ram, in.texture_ram.size()) || !sized(polygon_ram, in.polygon_ram.size()))
        return false;

    // A low-level geometry state with shared RAM of another size would
    // otherwise stop the program in the middle of the restore.
    if (in.gxu_lle && in.gxu_lle->shared_ram.size() != gxu_lle::shared_ram_words)
        return false;
    if (in.has_io_board) {
        if (in.io_board_state.ram.size() != io_board::ram_size)
            return false;
        if (!io->z80.accepts(in.io_board_state.z80))
            return false;
    }
    return true;
}

bool corvin::load_state(const state& in)
{
    if (!state_fits(in))
        return false;

    // The I/O board checks its Z80's snapshot itself and refuses unchanged;
    // keep its present state so that a later refusal can put it back.
    io_board::state io_before;
    if (io) {
        io->save_state(io_before);
        if (!io->load_state(in.io_board_state))
            return false;
    }
    if (!load_gxu_state(in.gxu_lle)) {
        if (io)
            io->load_state(io_before);
        return false;
    }

    // Memories. The extra RAM is taken only when the sizes agree: a board
    // without it keeps what it has.
    copy_into(ram_a, in.ram_a);
    if (in.ram_b.size() == ram_b.size())
        copy_into(ram_b, in.ram_b);
    copy_into(work_ram, in.work_ram);
    copy_into(list_bank[0], in.list_bank[0]);
    copy_into(list_bank[1], in.list_bank[1]);
    copy_into(palette_ram, in.palette_ram);
    copy_into(colour_ram, in.colour_ram);
    copy_into(tiles.char_ram, in.char_ram);
    copy_into(tiles.tile_ram, in.tile_ram);

    // The decoded pages no longer match the RAM images, and no write marked
    // what changed: decode everything again and move every version on.
    tiles.mark_all_changed();

    std::copy(in.palette_rgb.begin(), in.palette_rgb.end(), palette_rgb.begin());
    io_window = in.io_window;
    inputs = in.inputs;
    held_inputs = in.held_inputs;
    analog = in.analog;
    output = in.output;
    frame_count = in.frame_count;
    line = in.line;
    slice_carry = in.slice_carry;
    gxu_cycle_total = in.gxu_cycle_total;
    cpu.load_state(in.cpu);
    rom_bank = in.rom_bank;
    list_control = in.list_control;
    current_list = list_bank[(list_control[0] & list_bank_select) ? 1 : 0].data();
    sound_pending = in.sound_pending;
    sound_in_flight = in.sound_in_flight;
    sound_reply = in.sound_reply;
    sound_hold = in.sound_hold;
    reply_wait = in.reply_wait;
    io_mode = in.io_mode;
    io_busy = in.io_busy;
    timer_reload = in.timer_reload;
    timer_latch = in.timer_latch;
    timer_count = in.timer_count;
    misc_register = in.misc_register;
    irq_pending = in.irq_pending;
    irq_mask = in.irq_mask;
    irq_current = in.irq_current;

    gxu_address = in.gxu_address;
    gxu_data_latch = in.gxu_data_latch;
    gxu_in_latch = in.gxu_in_latch;
    gxu_out_latch = in.gxu_out_latch;
    gxu_in_pc = in.gxu_in_pc;
    gxu_acc = in.gxu_acc;
    gxu_hit_point = in.gxu_hit_point;
    gxu_hit_record = in.gxu_hit_record;
    gxu_cursor = in.gxu_cursor;
    gxu_forward_count = in.gxu_forward_count;
    gxu_input.words = in.gxu_input_words;
    gxu_input.underflow = in.gxu_input_underflow;
    gxu_output.words = in.gxu_output_words;
    gxu_output.underflow = in.gxu_output_underflow;
    gxu_reg_sine = in.gxu_reg_sine;
    gxu_reg_recip = in.gxu_reg_recip;
    gxu_reg_isqrt = in.gxu_reg_isqrt;
    gxu_reg_atan = in.gxu_reg_atan;
    gxu_reg_window = in.gxu_reg_window;
    gxu_reg_address = in.gxu_reg_address;
    gxu_matrix = in.gxu_matrix;
    gxu_matrix_stack = in.gxu_matrix_stack;
    gxu_stack_depth = in.gxu_stack_depth;
    gxu_slots = in.gxu_slots;
    std::copy(in.gxu_ram.begin(), in.gxu_ram.end(), gxu_ram.get());
    copy_into(texture_ram, in.texture_ram);
    copy_into(polygon_ram, in.polygon_ram);

    // What was running beside the restored frame starts over: the sound
    // board from reset with no samples waiting, and every picture cache.
    if (sound)
        sound->reset();
    audio.clear();
    smooth_state.keep_frame = -1;
    list_write_frame = {-1, -1};
    clear_layer_caches();
    // The layer-4 picture is stamped with a frame number, and the restore
    // has moved the frame count back: a stamp from after the snapshot could
    // match again.
    layer4_frame = -1;
    // The same holds for the frame of the last tile decode: the restored
    // tile RAM must be decoded by the next composition.
    tiles_frame = -1;
    clear_logic_frames();
    return true;
}
