#pragma once

// Menu pages as plain values. A page builder makes a page from scratch each
// time it is opened or refreshed and hands it by value to the menu, which
// owns it from then on and addresses rows by position. Callbacks capture
// what they act on by pointer or reference; that must outlive the page.

#include <functional>
#include <string>
#include <vector>

// One row. A default row has empty texts, no callbacks and no flags.
struct menu_item {
    std::string label;
    std::string help;                   // shown while selected; empty: the page's help
    std::function<std::string()> value;  // asked at every render; empty: no value column
    std::function<void(int)> on_change;  // step +1 (next) or -1 (previous); shows step arrows
    std::function<void()> on_activate;   // Enter, Space, the pad's South button, a click
    bool info = false;                   // never selectable
    std::function<void()> on_clear;      // Delete, the pad's North button
    bool heading = false;
    bool sub = false;
    std::function<std::string()> error;  // asked at every render; non-empty adds a line below the row
};

struct menu_page {
    std::string title;  // the breadcrumb; refreshing finds a page by its title
    std::string help;
    std::vector<menu_item> rows;
};

// "Player " and n + 1: player index 0 is "Player 1".
std::string player_label(int n);
