#pragma once

// The high-level geometry library: what a game's replacement of the DSP
// program needs beyond the board's own members. The board serves the three
// port windows and holds the library's state and operations (corvin.h); a
// game module supplies the dispatcher, which it installs as the input FIFO's
// push hook, together with its own replacement object for the five ops the
// board does not carry out itself.
//
// What a game module adds (the fighting game's replacement is the one that
// dispatches):
//   - a replacement class R with uint32_t members `skipped` and `to_skip`
//     (both 0 after its reset hook) and the five member functions of ops
//     0x57, 0x59, 0x62, 0x64 and 0x65;
//   - its table, made once at compile time:
//       static constexpr gxu_op_table<R> table = gxu_make_op_table<R>({...});
//   - a push hook that calls gxu_dispatch(board, replacement, table), and a
//     reset hook that clears `skipped`, `to_skip` and its own counters.

#include "core/board/corvin.h"

#include <array>
#include <cstdint>

// 16-bit angles: the low 16 bits of a word, signed, 65,536 units a turn.
// Quarter turns are exact (sin 0x8000 is 0.0, cos 0x4000 is 0.0); every other
// angle is the double-precision function rounded to float.
float gxu_sin(uint32_t angle);
float gxu_cos(uint32_t angle);

// The 16-bit angle of the vector (x, y), as a sign-extended 32-bit word from
// 0xFFFF8000 (half a turn, counted negative) to 0x00007FFF.
uint32_t gxu_angle16(float y, float x);

// A float truncated toward zero to a signed 32-bit integer. NaN and values
// outside the 32-bit range give 0x80000000, as the x86 conversion
// instruction does; the case is written out because a C++ conversion of such
// a value is undefined.
uint32_t gxu_truncate(float x);

// One op-table entry: a board operation, or an operation of the game's
// replacement object R, and the number of argument words it pops.
template <class R>
struct gxu_op_entry {
    void (corvin::*function)() = nullptr;
    uint64_t arguments = 0;
    void (R::*replacement)() = nullptr;
};

constexpr uint32_t gxu_op_count = 0x68;
constexpr uint32_t gxu_op_shift = 23;                 // op number in bits 23-31 of a command word
constexpr uint32_t gxu_last_command = 0x33FFFFFF;     // a larger word names an op above 0x67

template <class R>
using gxu_op_table = std::array<gxu_op_entry<R>, gxu_op_count>;

// The five ops a game's replacement object carries out.
template <class R>
struct gxu_replacement_ops {
    void (R::*range_test)() = nullptr;    // 0x57, 3 words
    void (R::*store_count)() = nullptr;   // 0x59, 4 words
    void (R::*skip_words)() = nullptr;    // 0x62, 1 word
    void (R::*random_values)() = nullptr; // 0x64, no words
    void (R::*set_bounds)() = nullptr;    // 0x65, 7 words
};

// The 104-entry op table: the board's 54 operations and the game's five.
// The other 45 op numbers have no operation.
template <class R>
constexpr gxu_op_table<R> gxu_make_op_table(const gxu_replacement_ops<R>& game)
{
    gxu_op_table<R> t{};
    auto board = [&t](uint32_t op, uint64_t arguments, void (corvin::*f)()) { t[op] = {f, arguments, nullptr}; };
    auto replaced = [&t](uint32_t op, uint64_t arguments, void (R::*f)()) { t[op] = {nullptr, arguments, f}; };
    board(0x00, 2, &corvin::gxu_add);
    board(0x01, 2, &corvin::gxu_subtract);
    board(0x02, 2, &corvin::gxu_multiply);
    board(0x03, 2, &corvin::gxu_divide);
    board(0x05, 0, &corvin::gxu_push_matrix);
    board(0x06, 0, &corvin::gxu_pop_matrix);
    board(0x07, 12, &corvin::gxu_load_matrix);
    board(0x08, 0, &corvin::gxu_clear_matrix_stack);
    board(0x09, 12, &corvin::gxu_multiply_matrix);
    board(0x0A, 2, &corvin::gxu_vector_angle);
    board(0x0F, 4, &corvin::gxu_point_angle);
    board(0x10, 0, &corvin::gxu_load_identity);
    board(0x11, 0, &corvin::gxu_read_matrix);
    board(0x12, 3, &corvin::gxu_translate);
    board(0x13, 3, &corvin::gxu_scale);
    board(0x14, 1, &corvin::gxu_rotate_x);
    board(0x15, 1, &corvin::gxu_rotate_y);
    board(0x16, 1, &corvin::gxu_rotate_z);
    board(0x1A, 3, &corvin::gxu_transform_point);
    board(0x1B, 1, &corvin::gxu_sine);
    board(0x1C, 1, &corvin::gxu_cosine);
    board(0x1D, 2, &corvin::gxu_times_sine);
    board(0x1E, 2, &corvin::gxu_times_cosine);
    board(0x1F, 6, &corvin::gxu_distance_3d);
    board(0x24, 1, &corvin::gxu_acc_load);
    board(0x25, 0, &corvin::gxu_acc_read);
    board(0x26, 1, &corvin::gxu_acc_add);
    board(0x27, 1, &corvin::gxu_acc_subtract);
    board(0x28, 1, &corvin::gxu_acc_multiply);
    board(0x29, 1, &corvin::gxu_acc_divide);
    board(0x2A, 3, &corvin::gxu_six_zeros);
    board(0x2B, 6, &corvin::gxu_four_zeros);
    board(0x2D, 1, &corvin::gxu_square_root);
    board(0x43, 4, &corvin::gxu_distance_2d);
    board(0x48, 12, &corvin::gxu_closest_approach);
    board(0x4A, 1, &corvin::gxu_store_slot);
    board(0x4B, 1, &corvin::gxu_load_slot);
    board(0x4D, 2, &corvin::gxu_multiply_slot);
    board(0x4E, 1, &corvin::gxu_read_slot);
    board(0x4F, 0, &corvin::gxu_clear_rotation);
    board(0x50, 0, &corvin::gxu_nop);
    board(0x52, 0, &corvin::gxu_read_translation);
    board(0x54, 1, &corvin::gxu_save_slots);
    board(0x55, 1, &corvin::gxu_restore_slots);
    board(0x56, 1, &corvin::gxu_set_cursor);
    replaced(0x57, 3, game.range_test);
    replaced(0x59, 4, game.store_count);
    board(0x5C, 4, &corvin::gxu_discard_four);
    board(0x5D, 1, &corvin::gxu_discard_one);
    board(0x5E, 1, &corvin::gxu_discard_one);
    board(0x5F, 0, &corvin::gxu_flatten_slots);
    board(0x60, 1, &corvin::gxu_load_matrix_ram);
    board(0x61, 0, &corvin::gxu_translate_ram);
    replaced(0x62, 1, game.skip_words);
    board(0x63, 0, &corvin::gxu_nop);
    replaced(0x64, 0, game.random_values);
    replaced(0x65, 7, game.set_bounds);
    board(0x66, 8, &corvin::gxu_translate_forward);
    board(0x67, 1, &corvin::gxu_set_cursor_next);
    return t;
}

// Discards the words an earlier op asked to skip, as far as they have come.
template <class R>
void gxu_skip_words(corvin& board, R& game)
{
    if (game.to_skip == 0)
        return;
    std::deque<uint32_t>& words = board.gxu_input.words;
    while (game.skipped < game.to_skip && !words.empty()) {
        words.pop_front();
        ++game.skipped;
    }
    if (game.skipped == game.to_skip)
        game.skipped = game.to_skip = 0;
}

// The dispatcher a game's push hook runs: takes whole commands from the front
// of the input FIFO and runs them. A command waits at the front until all its
// argument words have arrived, so it completes on the push of its last word
// and its results are there for the main CPU's next read. A command word that
// names no operation is tallied and dropped, and dispatch stops until the
// next push. Words an op asked to skip (0x62) are discarded only at the start
// of a call, so the skip begins with the next push: words already queued
// behind the skip's own argument are read as commands. (With one word a push
// none normally are.)
template <class R>
void gxu_dispatch(corvin& board, R& game, const gxu_op_table<R>& table)
{
    std::deque<uint32_t>& words = board.gxu_input.words;
    gxu_skip_words(board, game);
    while (!words.empty()) {
        const uint32_t w = words.front();
        const uint32_t op = w >> gxu_op_shift;
        const gxu_op_entry<R>* entry = w <= gxu_last_command ? &table[op] : nullptr;
        if (!entry || (!entry->function && !entry->replacement)) {
            ++board.gxu_unhandled_ops[int(op)];
            words.pop_front();
            return;
        }
        if (words.size() < entry->arguments + 1)
            return;
        words.pop_front();
        ++board.gxu_op_counts[int(op)];
        if (entry->replacement)
            (game.*(entry->replacement))();
        else
            (board.*(entry->function))();
    }
}
