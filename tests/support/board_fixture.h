#pragma once

// Shared fixtures of the board tests: a few test games in the registry, tiny
// region sets, and a way to hand a board the hooks a test wants.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace board_test {

// Registered test games.
inline constexpr std::string_view game8 = "cvtest";        // divisor 8: 656 cycles a line
inline constexpr std::string_view game45 = "cvtest45";     // divisor 4.5, boot flag, mode byte in work RAM
inline constexpr std::string_view game_ram_a = "cvtesta";  // mode byte at the top of the 0x400000 RAM
inline constexpr std::string_view game_hooks = "cvhooks";  // hooks come from next_gameplay / next_gxu_hle

inline constexpr std::string_view hint = "make test-roms";
inline constexpr uint32_t boot_flag_offset = 0x100;
inline constexpr uint32_t mode_address_work = 0x500000;
inline constexpr uint32_t mode_address_ram_a = 0x40FFFF;

// The factories of game_hooks call these (when set) for the next board built.
extern std::function<game::gameplay_callbacks(corvin&)> next_gameplay;
extern std::function<game::gxu_hle_hooks(corvin&)> next_gxu_hle;

// Six required regions of a few bytes each, with recognisable contents.
corvin::regions tiny_regions(std::string_view key = game8);

// A board built from tiny regions and reset.
std::unique_ptr<corvin> make_board(std::string_view key = game8);
std::unique_ptr<corvin> make_board(corvin::regions r);

// Runs `lines` scan lines.
void run_lines(corvin& board, int lines);

}  // namespace board_test
