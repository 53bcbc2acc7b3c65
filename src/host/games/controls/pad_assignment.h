#pragma once

// Which open gamepad serves which player. Each player's controller choice
// ("auto", "none" or one controller's GUID text) becomes an open gamepad in
// that player's slot: handles still wanted are kept, missing ones opened,
// the rest closed.

#include "host/games/controls/player_bindings.h"
#include "host/system/platform/input_devices.h"

#include <array>
#include <memory>
#include <span>
#include <string>

// One player's gamepad; empty for none.
using pad_slot = std::unique_ptr<platform::gamepad>;
// A single cabinet's two players.
using player_pads = std::array<pad_slot, 2>;

// The gamepad's GUID text, as the controller choice names it.
std::string gamepad_guid_string(platform::gamepad_system& system, uint32_t id);

// Fills the slots from the players' choices (one bindings record and one
// preferred id, 0 for none, per slot). A preferred id that is connected goes
// to its slot first; then a player bound to one controller gets it whenever
// it is connected, "auto" players take what is left in slot order, and a
// player whose controller is missing takes any free one. With `swap` the
// first two slots exchange their gamepads when both have one. True when any
// slot's gamepad changed. A failed listing changes nothing; a gamepad that
// does not open is reported and tried again at the next call.
bool assign_pads(platform::gamepad_system& system, std::span<pad_slot> slots,
                 std::span<const player_bindings> bindings, bool swap, std::span<const uint32_t> preferred);

// The single cabinet's two players.
bool assign_player_pads(platform::gamepad_system& system, player_pads& pads,
                        const std::array<player_bindings, 2>& bindings, bool swap,
                        const std::array<uint32_t, 2>& preferred = {});

// The four players of the two-cabinet modes.
bool assign_cabinet_pads(platform::gamepad_system& system, std::array<pad_slot, 4>& pads,
                         const std::array<player_bindings, 4>& bindings, bool swap,
                         const std::array<uint32_t, 4>& preferred);
