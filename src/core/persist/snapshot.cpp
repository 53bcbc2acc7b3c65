#include "core/persist/snapshot.h"
#include "core/gxu/gxu_lle.h"
#include "core/sound_board/cvaudio.h"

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

// The banked window's offset is one of the eight values the bank register
// can select.
bool is_rom_bank(uint32_t offset)
{
    return offset >= corvin::rom_bank_base && offset < corvin::program_reach &&
           (offset - corvin::rom_bank_base) % corvin::rom_bank_size == 0;
}

template <class Memory>
bool sized(const Memory& v, std::size_t n)
{
    return v.size() == n;
}

// Copies into the board's own storage, so that every pointer into it (the
// 3D pointer block, the current list) stays valid.
template <class Memory, class T>
void copy_into(Memory& to, const std::vector<T>& from)
{
    std::copy(from.begin(), from.end(), to.begin());
}

// The registers, latches and small controllers that a snapshot copies as
// they are, listed once for both directions: `copy` gets each pair as (the
// board's, the snapshot's), the board's const when saving and the
// snapshot's const when restoring.
template <class Board, class State, class Copy>
void plain_fields(Board& b, State& s, Copy copy)
{
    copy(b.frame_count, s.frame_count);
    copy(b.gxu_cycle_total, s.gxu_cycle_total);
    copy(b.line, s.line);
    copy(b.slice_carry, s.slice_carry);

    copy(b.io_window, s.io_window);
    copy(b.inputs, s.inputs);
    copy(b.held_inputs, s.held_inputs);
    copy(b.analog, s.analog);
    copy(b.output, s.output);
    copy(b.rom_bank, s.rom_bank);
    copy(b.list_control, s.list_control);
    copy(b.sound_pending, s.sound_pending);
    copy(b.sound_in_flight, s.sound_in_flight);
    copy(b.sound_reply, s.sound_reply);
    copy(b.sound_hold, s.sound_hold);
    copy(b.reply_wait, s.reply_wait);
    copy(b.io_mode, s.io_mode);
    copy(b.io_busy, s.io_busy);
    copy(b.timer_reload, s.timer_reload);
    copy(b.timer_latch, s.timer_latch);
    copy(b.timer_count, s.timer_count);
    copy(b.misc_register, s.misc_register);
    copy(b.irq_pending, s.irq_pending);
    copy(b.irq_mask, s.irq_mask);
    copy(b.irq_current, s.irq_current);

    copy(b.gxu_address, s.gxu_address);
    copy(b.gxu_data_latch, s.gxu_data_latch);
    copy(b.gxu_in_latch, s.gxu_in_latch);
    copy(b.gxu_out_latch, s.gxu_out_latch);
    copy(b.gxu_in_pc, s.gxu_in_pc);
    copy(b.gxu_acc, s.gxu_acc);
    copy(b.gxu_hit_point, s.gxu_hit_point);
    copy(b.gxu_hit_record, s.gxu_hit_record);
    copy(b.gxu_cursor, s.gxu_cursor);
    copy(b.gxu_forward_count, s.gxu_forward_count);
    copy(b.gxu_input.words, s.gxu_input_words);
    copy(b.gxu_input.underflow, s.gxu_input_underflow);
    copy(b.gxu_output.words, s.gxu_output_words);
    copy(b.gxu_output.underflow, s.gxu_output_underflow);
    copy(b.gxu_reg_sine, s.gxu_reg_sine);
    copy(b.gxu_reg_recip, s.gxu_reg_recip);
    copy(b.gxu_reg_isqrt, s.gxu_reg_isqrt);
    copy(b.gxu_reg_atan, s.gxu_reg_atan);
    copy(b.gxu_reg_window, s.gxu_reg_window);
    copy(b.gxu_reg_address, s.gxu_reg_address);
    copy(b.gxu_matrix, s.gxu_matrix);
    copy(b.gxu_matrix_stack, s.gxu_matrix_stack);
    copy(b.gxu_stack_depth, s.gxu_stack_depth);
    copy(b.gxu_slots, s.gxu_slots);
}

}  // namespace

bool corvin::save_state(state& out) const
{
    if (link_board || io2)
        return false;

    cpu.save_state(out.cpu);

    out.ram_a = ram_a;
    out.work_ram = work_ram;
    out.ram_b = ram_b;
    out.list_bank = list_banks;
    out.palette_ram = palette_ram;
    out.colour_ram = colour_ram;
    out.texture_ram.assign(texture_ram.begin(), texture_ram.end());
    out.polygon_ram.assign(polygon_ram.begin(), polygon_ram.end());
    out.gxu_ram.assign(gxu_ram.get(), gxu_ram.get() + gxu_ram_words);
    out.char_ram = tiles.char_ram;
    out.tile_ram = tiles.tile_ram;

    std::copy_n(palette_rgb.begin(), out.palette_rgb.size(), out.palette_rgb.begin());
    plain_fields(*this, out, [](const auto& board, auto& saved) { saved = board; });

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
        !sized(in.list_bank[0], list_banks[0].size()) || !sized(in.list_bank[1], list_banks[1].size()) ||
        !sized(in.palette_ram, palette_ram.size()) || !sized(in.colour_ram, colour_ram.size()))
        return false;
    if (!sized(in.char_ram, tile_renderer::char_ram_words) || !sized(in.tile_ram, tile_renderer::tile_ram_words) ||
        !sized(in.texture_ram, texture_ram_words) || !sized(in.polygon_ram, polygon_ram_words) ||
        !sized(in.gxu_ram, gxu_ram_words))
        return false;
    if (!sized(tiles.char_ram, in.char_ram.size()) || !sized(tiles.tile_ram, in.tile_ram.size()) ||
        !sized(texture_ram, in.texture_ram.size()) || !sized(polygon_ram, in.polygon_ram.size()))
        return false;

    // Registers whose values the board uses as positions: one out of range
    // would send the next frame past the end of a table or the program
    // image, so the snapshot is no board's.
    if (in.line < 0 || in.line >= lines_per_frame)
        return false;
    if (in.gxu_stack_depth < 0 || in.gxu_stack_depth > gxu_stack_size)
        return false;
    if (!is_rom_bank(in.rom_bank))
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
    copy_into(list_banks[0], in.list_bank[0]);
    copy_into(list_banks[1], in.list_bank[1]);
    copy_into(palette_ram, in.palette_ram);
    copy_into(colour_ram, in.colour_ram);
    copy_into(tiles.char_ram, in.char_ram);
    copy_into(tiles.tile_ram, in.tile_ram);

    // The decoded pages no longer match the RAM images, and no write marked
    // what changed: decode everything again and move every version on.
    tiles.mark_all_changed();

    std::copy(in.palette_rgb.begin(), in.palette_rgb.end(), palette_rgb.begin());
    plain_fields(*this, in, [](auto& board, const auto& saved) { board = saved; });
    cpu.load_state(in.cpu);
    current_list = list_banks[(list_control[0] & list_bank_select) ? 1 : 0].data();
    std::copy(in.gxu_ram.begin(), in.gxu_ram.end(), gxu_ram.get());
    copy_into(texture_ram, in.texture_ram);
    copy_into(polygon_ram, in.polygon_ram);

    // What was running beside the restored frame starts over: the sound
    // board from reset with no samples waiting, and every picture cache.
    if (sound)
        sound->reset();
    audio.clear();
    smooth_state.keep_frame = -1;
    list_last_write = {-1, -1};
    clear_layer_caches();
    // The layer-4 picture is stamped with a frame number, and the restore
    // has moved the frame count back: a stamp from after the snapshot could
    // match again.
    layer4_frame = -1;
    // The same holds for the frame of the last tile decode: the restored
    // tile RAM must be decoded by the next composition.
    tiles_frame = -1;
    clear_logic_frames();
    if (reset_hook)
        reset_hook();
    return true;
}
