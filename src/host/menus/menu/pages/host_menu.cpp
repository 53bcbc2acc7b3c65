/*
 * Wires a game host's menu requests to one menu. The forwarding callbacks hold the menu's address,
 * so the menu must outlive them. The function only assigns the context's fields, so a caller may
 * overwrite any of them afterwards with a version that does more.
 */
#include "host/menus/menu/pages/host_menu.h"

#include "host/games/game_host/game_host.h"
#include "host/menus/menu/menu_ui.h"

void bind_menu_callbacks(game_host_context& context, menu_ui& menu, std::function<menu_item()> back_row)
{
    menu_ui* m = &menu;
    context.push_page = [m](menu_page page) { m->push_page(std::move(page)); };
    context.replace_page = [m](menu_page page, int row) { m->replace_top(std::move(page), row); };
    context.make_back_row = std::move(back_row);
    context.prompt = [m](const std::string& text, std::function<bool(const SDL_Event&)> handler,
                         std::function<void()> cancel) { m->prompt(text, std::move(handler), std::move(cancel)); };
    context.refresh_menu = [m] { m->refresh(); };
    context.notice = [m](const std::string& text) { m->show_toast(text, 8); };
    context.close_menu = [m] { m->close(); };
}
