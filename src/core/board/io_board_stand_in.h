#pragma once

// Stand-ins of the two input/output boards (the standard board and the
// advanced one), each of which runs its own Z80 program against the board's
// I/O window. These keep the bytes the main board exchanges with them and
// the reset and run calls it makes; their Z80, EEPROM and timers come with
// the I/O board component, which replaces this file.

#include <array>
#include <cstdint>
#include <vector>

class io_board {
public:
    static constexpr std::size_t rom_size = 0x10000;

    io_board(const std::vector<uint8_t>& region, uint8_t* window);
    void reset();
    void run(double microseconds);

    std::array<uint8_t, 3> inputs{0xFF, 0xFF, 0xFF};
    std::array<uint8_t, 8> analog{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t output = 0;
    std::array<uint16_t, 64> eeprom;
    std::vector<uint8_t> rom;
    uint8_t* window;
};

class io_board2 {
public:
    static constexpr std::size_t rom_size = 0x8000;

    io_board2(const std::vector<uint8_t>& region, uint8_t* window);
    void reset();
    void run(double microseconds);

    std::array<uint8_t, 3> inputs{0xFF, 0xFF, 0xFF};
    std::array<uint8_t, 8> analog{0x80, 0x80, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t output = 0;
    std::array<uint16_t, 64> eeprom;
    std::vector<uint8_t> rom;
    uint8_t* window;
};
