/*
 * Gives the operations a host may leave out an answer that asks for nothing: empty lists and
 * texts, false, zero, -1 or null. A few defaults do more. `analog_from_buttons` computes a byte,
 * `boot_complete` asks the board, and `player_menu_items` and `make_local_link_group` pass the
 * call on to other virtual operations, so overriding `game_menu_items` or `make_local_link`
 * changes their results as well.
 */
#include "host/games/game_host/game_host.h"

#include <cstdio>

bool game_host::load_course_pack(const std::string&, const std::string&, corvin::regions&, std::string& error)
{
    // The caller reports "course pack <set>: <error>".
    error = "not built";
    return false;
}

int game_host::analog_from_buttons(corvin&, int, uint8_t low_down, uint8_t high_down, uint8_t rest, bool)
{
    // Both inputs have to be 0 or 1; only then does equality mean that both or neither are down.
    if (low_down == high_down)
        return rest;
    // The subtraction is done in int and then cut to a byte: 1 - 1 gives 0, and 0 - 1 gives -1,
    // which becomes 255.
    return uint8_t(low_down - 1);
}

std::vector<std::string> game_host::course_names(const corvin::regions&) { return {}; }
void game_host::set_course_sets(const std::string&, const std::vector<course_set>&) {}
std::string game_host::code_map_path(const corvin::regions&) { return {}; }
// -1 and not 0, because 0 is a byte that a channel can really have.
int game_host::analog_override(corvin&, int) { return -1; }
void game_host::read_settings(const std::map<std::string, std::string>&) {}
void game_host::write_settings(std::FILE*) {}
std::map<std::string, std::string> game_host::display_quality_settings() const { return {}; }
// An empty result is not 128 bytes long, so no EEPROM image comes from it.
std::vector<uint8_t> game_host::default_eeprom(corvin&) { return {}; }
// Drops the context, so a host that needs its board or the front end later has to override this
// and keep the pointer.
void game_host::start(game_host_context*) {}
void game_host::before_boot() {}
bool game_host::code_patches_changed() { return false; }
bool game_host::after_boot() { return false; }
void game_host::after_fast_boot() {}
bool game_host::picture_shape_changed(float) { return false; }
bool game_host::forces_4_3() const { return false; }
const char* game_host::picture_shape_help() const { return ""; }
bool game_host::has_play_style() const { return false; }
void game_host::apply_machine_settings() {}
void game_host::set_play_style() {}
std::vector<menu_item> game_host::display_menu_items() { return {}; }
std::vector<menu_item> game_host::display_quality_menu_items() { return {}; }
std::vector<menu_item> game_host::sound_menu_items() { return {}; }
std::vector<menu_item> game_host::game_menu_items() { return {}; }
// The base game_menu_items is empty, so this is the game rows when a host
// overrides them and nothing otherwise.
std::vector<menu_item> game_host::player_menu_items() { return game_menu_items(); }
std::vector<menu_item> game_host::shared_menu_items() { return {}; }
bool game_host::sync_shared_settings(corvin&) { return false; }
std::vector<menu_item> game_host::root_items_after_game() { return {}; }
std::vector<menu_item> game_host::root_items_after_controls() { return {}; }
int game_host::apply_pending_settings() { return 0; }
void game_host::before_machine_frame() {}
void game_host::frame_step_begin() {}
bool game_host::view_hold_restarts() const { return false; }
bool game_host::quick_restart() { return false; }
bool game_host::after_input_poll() { return false; }
bool game_host::at_join_point() const { return false; }
const local_multiplayer_info* game_host::local_multiplayer() const { return nullptr; }

std::unique_ptr<local_cabinet_link> game_host::make_local_link(corvin*, corvin*, corvin*) { return nullptr; }

std::unique_ptr<local_cabinet_link> game_host::make_local_link_group(std::span<corvin* const> players,
                                                                    corvin* monitor)
{
    // The second board is null for a lone player, so an override of `make_local_link` has to allow
    // for that.
    if (players.size() == 1)
        return make_local_link(players[0], nullptr, monitor);
    if (players.size() == 2)
        return make_local_link(players[0], players[1], monitor);
    // An empty span ends here just as three or more players do. A host that links larger groups
    // has to override this function.
    std::fprintf(stderr, "Local link: expected one or two players\n");
    return nullptr;
}

cabinet_status game_host::link_status(corvin&) const { return {}; }
void game_host::before_reset() {}
bool game_host::boot_complete(corvin& board) const { return board.game_ready(); }
bool game_host::supports_lan() const { return false; }
::lan_config game_host::lan_config() const { return {}; }
// An empty `std::function` throws when it is called, so the result has to be tested first.
link_page_filter game_host::lan_link_page_filter() const { return {}; }
std::vector<uint8_t> game_host::lan_shared_settings() const { return {}; }
bool game_host::apply_lan_shared_settings(const std::vector<uint8_t>&) { return false; }
nvram_range game_host::nvram_settings_range() const { return {}; }
const char* game_host::save_file_name() const { return ""; }
std::string game_host::save_data() const { return {}; }
void game_host::load_save_data(const std::string&) {}
// The count stays at 0, so the empty `save_data` sets off no save. A host that overrides one of
// the two needs to override the other.
int game_host::save_generation() const { return 0; }
void game_host::frame_timing_probes(uint32_t[6]) {}

// This default belongs to the link and not to the host: a link without its own version answers
// false for each board.
bool local_cabinet_link::can_retire(corvin&) { return false; }
