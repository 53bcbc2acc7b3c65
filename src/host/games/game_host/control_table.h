#pragma once

// A game's controls written as a table: one row for each action slot the
// game uses, with its label, settings names, input bit, default keys and
// default pad button. `make_control_layout` turns the rows into the
// per-slot arrays of a `control_layout`; the members that concern the
// whole game (ports, start bits, analog channels, help texts) come with the
// layout it is handed.

#include "host/games/controls/player_bindings.h"

#include <array>
#include <cstdint>
#include <span>

struct control_row {
    int action = 0;
    const char* label = nullptr;
    const char* name = nullptr;      // settings name; null: the default
    const char* key_name = nullptr;  // key entries only; null: the action name
    uint8_t bit = 0;                 // the action's bit in its input port
    int8_t port = -1;                // negative: the player's own port
    uint8_t player2_bit = 0;         // player 2's bit where the layout keeps separate ones
    bool player1_only = false;
    std::array<uint32_t, 2> keys{};  // default scancodes of players 1 and 2; 0: none
    int32_t pad = pad_none;          // default pad button
    bool on_pad = false;             // offered on the pad page (in row order)
};

// `game` with its labels, settings names, bits, ports, default keys, default
// pad buttons and pad actions made from `rows` alone: a slot no row names
// stays unused (no label, no bit, its player's own port, no key, no pad
// button).
control_layout make_control_layout(control_layout game, std::span<const control_row> rows);
