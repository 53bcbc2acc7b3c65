#pragma once

// The prompts that rebind one key, pad button or analog axis. Each shows
// its instruction in the menu's note and takes the next fitting event:
// the new binding replaces the old, a code that another action held is
// released, Backspace or Delete clears, Escape keeps the binding. The
// host's own hot keys and the keys wired to the cabinet's coin and service
// inputs cannot be taken.

struct cabinet_controls;
struct single_controls_state;

void open_key_prompt(const single_controls_state& s, int player, int action);
void open_pad_button_prompt(const single_controls_state& s, int player, int action);
void open_axis_prompt(const single_controls_state& s, int player, int channel);

void open_key_prompt(cabinet_controls& c, int player, int action);
void open_pad_button_prompt(cabinet_controls& c, int player, int action);
void open_axis_prompt(cabinet_controls& c, int player, int channel);
