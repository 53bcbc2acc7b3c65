/*
 * Spreads a table of rows over the layout arrays that are indexed by action slot, after clearing
 * whatever the passed-in layout held there.
 */
#include "host/games/game_host/control_table.h"

#include <cstddef>

control_layout make_control_layout(control_layout l, std::span<const control_row> rows)
{
    l.action_labels = {};
    l.action_names = {};
    l.key_names = {};
    l.action_bits = {};
    // Filled with -1 and not 0, since 0 is a real port; `default_pad` gets `pad_none` below
    // because 0 is a real pad button too.
    l.action_ports.fill(-1);
    l.player2_bits = {};
    l.player1_only = {};
    l.default_keys = {};
    l.default_pad.fill(pad_none);
    l.pad_actions.clear();
    for (const control_row& row : rows) {
        // The action must be 0 to 15, as it is the array index. A second row for the same slot
        // overwrites the first.
        const auto a = std::size_t(row.action);
        l.action_labels[a] = row.label;
        l.action_names[a] = row.name;
        l.key_names[a] = row.key_name;
        l.action_bits[a] = row.bit;
        l.action_ports[a] = row.port;
        l.player2_bits[a] = row.player2_bit;
        l.player1_only[a] = row.player1_only ? 1 : 0;
        l.default_keys[0][a] = row.keys[0];
        l.default_keys[1][a] = row.keys[1];
        l.default_pad[a] = row.pad;
        if (row.on_pad)
            l.pad_actions.push_back(row.action);
    }
    return l;
}
