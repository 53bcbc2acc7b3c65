#pragma once

// The sound board as the main board sees it: built from the sound program and
// the two sample ROMs, reset with the board, run a slice per scan line, and
// talked to through two byte queues behind the board's sound latch.
//
// This is the stand-in that keeps that interface while the sound board's
// insides (68000, sample players, FM chip, MPEG board) are not there yet: it
// holds the queues, counts output frames at 48 kHz and produces silence.

#include <cstdint>
#include <deque>
#include <vector>

class cvaudio {
public:
    static constexpr double output_rate = 48000.0;

    // Keeps references to the three images; the board's regions own them for
    // the board's whole life.
    cvaudio(std::vector<uint8_t>& program, std::vector<uint8_t>& samples1, std::vector<uint8_t>& samples2);
    ~cvaudio();
    cvaudio(const cvaudio&) = delete;
    cvaudio& operator=(const cvaudio&) = delete;

    // Builds the MPEG sound board from its program and data, replacing any
    // earlier one.
    void attach_mpeg_board(std::vector<uint8_t>& program, std::vector<uint8_t>& data);
    bool has_mpeg_board() const { return m_mpeg_program != nullptr; }

    // Empties both queues and drops the pending command.
    void reset();

    // Runs the sound board for `microseconds` and appends the slice's
    // 48 kHz stereo frames (left, right) to `out`. The count carries its
    // fraction, so 41-microsecond slices give 1 or 2 frames, 1,968 over
    // 1,000 slices.
    void run(double microseconds, std::vector<int16_t>& out);

    float music_gain = 1.0f;
    float effects_gain = 1.0f;
    std::deque<uint8_t> commands;  // the board's latch appends delivered commands
    std::deque<uint8_t> replies;   // the sound program's replies, taken from the front
    int pending_command = -1;      // the command the sound CPU has been handed, -1 = none

private:
    std::vector<uint8_t>& m_program;
    std::vector<uint8_t>& m_samples1;
    std::vector<uint8_t>& m_samples2;
    std::vector<uint8_t>* m_mpeg_program = nullptr;
    std::vector<uint8_t>* m_mpeg_data = nullptr;
    double m_output_carry = 0.0;
};
