#pragma once

// Small row makers shared by the page builders.

#include "host/games/game_host/menu_page.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A row that does something when activated.
inline menu_item action_row(std::string label, std::string help, std::function<void()> on_activate)
{
    menu_item row;
    row.label = std::move(label);
    row.help = std::move(help);
    row.on_activate = std::move(on_activate);
    return row;
}

// A setting's row: its value text and its step.
inline menu_item setting_row(std::string label, std::string help, std::function<std::string()> value,
                             std::function<void(int)> on_change)
{
    menu_item row;
    row.label = std::move(label);
    row.help = std::move(help);
    row.value = std::move(value);
    row.on_change = std::move(on_change);
    return row;
}

inline void append_rows(std::vector<menu_item>& rows, std::vector<menu_item> more)
{
    for (menu_item& row : more)
        rows.push_back(std::move(row));
}
