// The command line's linked play (--link-player) races in PC play style
// with the Live Monitor off: that is what a LAN race needs, and the command
// line asked for one. A style or monitor that settings.ini kept from
// another run (an --arcade run saves its style with any other change) must
// not stop it without a word. Both hold for this run only: settings.ini
// keeps the user's own choices for later runs.

#include "host/session/cabinets/cabinet_session.h"

#include <cstdio>

void hold_command_line_lan_style(cabinet_session& s, app_settings& settings)
{
    if (!s.command_line_lan)
        return;
    s.menu_state.pc_style = 1;
    if (s.menu_state.play_style)
        *s.menu_state.play_style = 1;
    s.kept_live_monitor = settings.live_monitor;
    settings.live_monitor = 0;
    const char* kept = settings.arcade_mode && s.kept_live_monitor != 0 ? "the Arcade play style and the Live Monitor"
                       : settings.arcade_mode                          ? "the Arcade play style"
                       : s.kept_live_monitor != 0                      ? "the Live Monitor"
                                                                       : nullptr;
    if (kept)
        std::fprintf(stderr,
                     "LAN: this run races in PC play style with the Live Monitor off, as linked play needs; "
                     "settings.ini keeps %s for later runs\n",
                     kept);
}

app_settings cabinet_settings_to_store(const cabinet_session& s, int slot, const app_settings& settings)
{
    app_settings stored = settings;
    if (slot == 0 && stored.live_monitor == 0 && s.kept_live_monitor != 0)
        stored.live_monitor = s.kept_live_monitor;
    return stored;
}
