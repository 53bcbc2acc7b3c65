// The game reads its operator settings from the EEPROM only while it boots,
// so the menu changes a pending copy and these operations bring it into the
// image at the moments the front end offers, answering whether the game
// must boot again. Linked cabinets and LAN rooms race with one machine's
// language, race type and course select.

#include "host/games/kartova_host/racing_host.h"

#include "game/kartova/settings/machine_settings.h"

#include <cstdio>

namespace game::kv {

namespace {

constexpr int race_type = 1, course_select = 2;
constexpr int languages = 2, race_types = 2, course_selects = 4;
constexpr std::size_t shared_settings_size = 3;

}  // namespace

bool host::write_pending_machine_settings()
{
    corvin& b = board();
    bool written = false;
    if (machine.language_filled) {
        machine.language_filled = false;
        if (machine.pending_language != machine.language) {
            // The codec answers whether the image changed; an image that
            // already holds the language needs nothing and is no failure.
            if (write_language(b, machine.pending_language)) {
                context->settings_changed();
                written = true;
            } else if (read_language(b) != machine.pending_language) {
                std::fprintf(stderr, "KV: could not apply language to the game's EEPROM settings\n");
            }
        }
    }
    if (machine.settings_filled) {
        for (std::size_t i = 0; i < machine.settings.size(); ++i) {
            const int index = int(i);
            if (machine.pending[i] == machine.settings[i])
                continue;
            if (write_machine_setting(b, index, machine.pending[i])) {
                context->settings_changed();
                written = true;
            } else if (read_machine_setting(b, index) != machine.pending[i]) {
                std::fprintf(stderr, "KV: could not apply machine setting %zu to EEPROM\n", i);
            }
        }
        machine.settings_filled = false;
    }
    return written;
}

void host::apply_machine_settings()
{
    write_pending_machine_settings();
    if (pc_play_style())
        return;
    // The operator may have changed the coinage in the game's own test menu.
    const int current = read_coin_setting(board());
    if (current >= 0 && current != arcade_coins) {
        arcade_coins = current;
        context->settings_changed();
    }
}

int host::apply_pending_settings()
{
    if (!course_set_asked.empty() && context->request_course_pack) {
        const std::string set = std::move(course_set_asked);
        course_set_asked.clear();
        race.course_autostart_stored = true;
        context->settings_changed();
        context->request_course_pack(set);
        return 0;
    }
    int answer = write_pending_machine_settings() ? 1 : 0;
    if (cup_race_requested) {
        cup_race_requested = false;
        race.course_autostart_armed = true;
        // Between games the running game starts the race by itself.
        if (!in_scene_3_or_7(board()))
            answer = 1;
    }
    return answer;
}

bool host::sync_shared_settings(corvin& source)
{
    corvin& own = board();
    bool changed = false;
    const int language = read_language(source);
    if (language < 0)
        std::fprintf(stderr, "KV: cannot synchronize language before valid EEPROM settings are available\n");
    else
        changed = write_language(own, language);
    for (const int index : {course_select, race_type}) {
        const int value = read_machine_setting(source, index);
        if (value < 0)
            std::fprintf(stderr, "KV: cannot synchronize shared setting %zu before valid EEPROM settings are available\n",
                         std::size_t(index));
        else if (write_machine_setting(own, index, value))
            changed = true;
    }
    if (changed)
        context->settings_changed();
    return changed;
}

::lan_config host::lan_config() const
{
    ::lan_config c;
    c.magic = {'C', 'V', 'K', 'V'};
    c.protocol = 3;
    c.discovery_port = 19794;
    c.bytes_per_input = 0;
    c.input_delay = 0;
    c.loss_percent = 0;
    c.mode = 1;  // the room's host relays the link data
    c.room_port = 0;
    c.max_players = 4;
    return c;
}

std::vector<uint8_t> host::lan_shared_settings() const
{
    corvin& b = board();
    const int language = read_language(b);
    const int type = read_machine_setting(b, race_type);
    const int select = read_machine_setting(b, course_select);
    if (language < 0 || type < 0 || select < 0)
        return {};
    return {uint8_t(language), uint8_t(type), uint8_t(select)};
}

bool host::apply_lan_shared_settings(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() != shared_settings_size || bytes[0] >= languages || bytes[1] >= race_types ||
        bytes[2] >= course_selects) {
        std::fprintf(stderr, "KV LAN: invalid shared race settings\n");
        return false;
    }
    // The room's values, not this player's choice: settings.ini keeps its own.
    corvin& b = board();
    write_language(b, bytes[0]);
    write_machine_setting(b, race_type, bytes[1]);
    write_machine_setting(b, course_select, bytes[2]);
    return read_language(b) == bytes[0] && read_machine_setting(b, race_type) == bytes[1] &&
           read_machine_setting(b, course_select) == bytes[2];
}

}  // namespace game::kv
