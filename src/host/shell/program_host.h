#pragma once

// The program's one game host, built on first use: its game fixes every
// game-dependent choice of the start-up.

class game_host;

game_host& game_host_instance();
