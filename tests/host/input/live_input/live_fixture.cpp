/*
 * Builds the cabinet that the live-input tests share: one control layout, a registered game with a
 * free camera, a host, and boards of the test games. The game is registered while the static
 * objects are set up, so it is known before a test starts. Boards are put together by the board
 * fixture, either from memory regions or with a gameplay factory lent to it for a single build.
 * Tests feed input to such a board and read its ports back as pressed bits.
 */
#include "live_fixture.h"

#include "core/game_api/registry.h"

namespace live_test {

namespace {

control_layout make_layout()
{
    control_layout l;
    l.game_key = board_test::game8;
    l.two_players = true;
    l.action_labels = {"Up", "Down", "Left", "Right", "Gas", "Brake", "Camera", "Look", nullptr, nullptr,
                       nullptr, nullptr, nullptr, "Start", "Coin", "Menu"};
    for (int a = 0; a < 8; ++a)
        l.action_bits[a] = uint8_t(1 << a);
    l.action_ports.fill(-1);
    l.player_ports = {1, 2};
    l.start_bits = {0x10, 0x20};
    l.right_stick_down_bit = 0x80;
    l.default_keys[0] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                         SDL_SCANCODE_X,  SDL_SCANCODE_Z,    SDL_SCANCODE_C,    SDL_SCANCODE_V};
    // Has to follow the assignment of the whole array, which clears the slots it does not list.
    l.default_keys[0][action_start] = SDL_SCANCODE_1;
    l.default_keys[0][action_coin] = SDL_SCANCODE_8;
    l.default_keys[0][action_menu] = SDL_SCANCODE_ESCAPE;
    l.default_keys[1] = {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J, SDL_SCANCODE_L};
    l.default_keys[1][action_start] = SDL_SCANCODE_2;
    l.default_keys[1][action_coin] = SDL_SCANCODE_7;
    l.default_pad.fill(pad_none);
    l.default_pad[4] = platform::pad_button::south;
    l.default_pad[5] = platform::pad_button::east;
    l.default_pad[6] = pad_right_trigger;
    l.default_pad[action_start] = platform::pad_button::start;
    l.default_pad[action_coin] = platform::pad_button::west;
    l.default_pad[action_menu] = platform::pad_button::back;
    l.pad_actions = {4, 5, 6, action_start, action_coin, action_menu};
    l.button_axes = {{0, 2, 3, true}, {2, -1, 5, false}};
    return l;
}

game::cabinet_inputs inputs;
game::video_profile video;
const game::profile free_camera_profile{free_camera_game, "Free Camera Test", "nbxtest", "", "", std::nullopt,
                                        std::nullopt, 0, 8.0};
const bool registered = [] {
    inputs.analog_names[0] = "Pilot";
    game::register_game({&free_camera_profile, &inputs, &video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

}  // namespace

const control_layout& layout()
{
    static const control_layout l = make_layout();
    return l;
}

// The profile is that of game8 whatever game the test's board runs.
const game::profile* test_host::profile() const { return game::profile_of(board_test::game8); }

std::unique_ptr<corvin> board_of(std::string_view game, bool io)
{
    corvin::regions r = board_test::tiny_regions(game);
    if (io)
        r.ioboard.assign(100, 0x00);
    return board_test::make_board(std::move(r));
}

std::unique_ptr<corvin> board_with_cheats(uint32_t supported, uint32_t cheats)
{
    board_test::next_gameplay = [=](corvin&) {
        game::gameplay_callbacks g;
        g.supported_cheats = supported;
        g.state = std::make_shared<game::gameplay_state>();
        g.state->cheats = cheats;
        return g;
    };
    auto board = board_test::make_board(board_test::game_hooks);
    // Cleared at once, or the next board built would get these cheats too.
    board_test::next_gameplay = nullptr;
    return board;
}

std::array<uint8_t, 3> pressed(const corvin& board)
{
    // The ports are active low: a byte of 0xFE is bit 0x01 pressed. The cast drops the high bits
    // that ~ sets after promotion to int.
    return {uint8_t(~board.inputs[0]), uint8_t(~board.inputs[1]), uint8_t(~board.inputs[2])};
}

}  // namespace live_test
