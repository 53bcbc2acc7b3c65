#pragma once

// Reference vectors of the YM2612: register-level probes with the chip's
// output for every sample (the folder's README gives the format). This reads
// one file and replays its writes into our model, giving rows in the same
// shape as the file's [expected] section.

#include "core/ym2612/ym2612.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ym_vectors {

struct write_entry {
    int sample;
    int part;  // 0 = part I, 1 = part II
    uint8_t reg;
    uint8_t value;
};

struct timer_entry {
    int sample;
    int tnum;
    bool operator==(const timer_entry&) const = default;
};

struct probe {
    int samples = 0;
    bool mix = false;  // "expect mix": left, right, six 9-bit codes; else six 14-bit levels
    std::vector<write_entry> writes;
    std::vector<timer_entry> timers;
    std::vector<std::vector<int>> expected;  // per sample, without the sample number
};

// Reads a probe; on a format fault returns false with `error` naming the line.
bool load_probe(const std::string& path, probe& out, std::string& error);

struct replay_result {
    std::vector<std::vector<int>> rows;  // the model's output, one row per sample
    std::vector<timer_entry> timers;     // the overflows the model's own timer requests gave
};

// Runs the probe's writes through a fresh chip. The timers count 144 input
// clocks after each sample, overflow when the count falls below zero, and
// the overflow is delivered before the next sample's writes, as the host
// that made the vectors did.
replay_result replay(const probe& p);

}  // namespace ym_vectors
