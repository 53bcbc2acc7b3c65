/*
 * Turns a text probe into a struct, then runs its writes through a model chip for comparison. The
 * loader walks the file line by line, with the current section deciding how a line is parsed, and
 * stops at the first fault. The header fixes the sample count and row width that later lines are
 * checked against. The replay leans on those checks and steps the chip once per sample, with a
 * small host class keeping the timer counts between samples.
 */
#include "vector_file.h"

#include <fstream>
#include <sstream>

namespace ym_vectors {

namespace {

enum class section { header, writes, timers, expected };

// The whole token must be a number: "12x" stops after two of three characters and is refused.
// std::stoi throws on text without digits and on values beyond int, and both end up as false here.
bool parse_int(const std::string& text, int base, int& out)
{
    try {
        size_t used = 0;
        out = std::stoi(text, &used, base);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// The host the probes were made with: it counts each requested duration
// down by one sample's input clocks after every sample and reports the
// overflow once the count falls below zero (so a period of whole samples
// overflows one sample after it has run out).
class counting_host : public ym2612_interface {
public:
    // A negative count marks an idle timer, which the replay loop passes over.
    int64_t remaining[2] = {-1, -1};
    void ym_set_timer(int tnum, int32_t clocks) override { remaining[tnum] = clocks; }
};

}  // namespace

bool load_probe(const std::string& path, probe& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // Drops whatever an earlier load left in the struct. After a failure it holds the lines parsed
    // up to the fault.
    out = probe{};
    section sec = section::header;
    bool have_format = false, have_samples = false, have_expect = false;
    std::string raw;
    int lineno = 0;
    // Always returns false, so a caller can set the message and leave in one statement.
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(lineno) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineno;
        // Without a '#', find gives npos and substr keeps the whole line.
        const std::string text = raw.substr(0, raw.find('#'));
        std::istringstream line(text);
        std::vector<std::string> f;
        for (std::string w; line >> w;)
            f.push_back(w);
        if (f.empty())
            continue;
        if (f[0][0] == '[') {
            if (f[0] == "[writes]")
                sec = section::writes;
            else if (f[0] == "[timers]")
                sec = section::timers;
            else if (f[0] == "[expected]")
                sec = section::expected;
            else
                return fail("unknown section " + f[0]);
            continue;
        }
        if (sec == section::header) {
            if (f.size() != 2)
                return fail("a header line needs a key and a value");
            if (f[0] == "format") {
                if (f[1] != "1")
                    return fail("format " + f[1] + " is not known");
                have_format = true;
            } else if (f[0] == "samples") {
                if (!parse_int(f[1], 10, out.samples) || out.samples <= 0)
                    return fail("bad sample count");
                have_samples = true;
            } else if (f[0] == "expect") {
                if (f[1] != "ch14" && f[1] != "mix")
                    return fail("expect must be ch14 or mix");
                out.mix = f[1] == "mix";
                have_expect = true;
            }
            // Header keys other than these three are accepted and ignored, as long as they have a
            // value.
            continue;
        }
        // Checked at a section's data lines, because the sample range and the column count below
        // depend on the header.
        if (!have_format || !have_samples || !have_expect)
            return fail("format, samples and expect must come before the sections");
        if (sec == section::writes) {
            int s, part, reg, value;
            if (f.size() != 4 || !parse_int(f[0], 10, s) || !parse_int(f[1], 10, part) || !parse_int(f[2], 16, reg) ||
                !parse_int(f[3], 16, value) || part < 0 || part > 1 || reg < 0 || reg > 0xFF || value < 0 ||
                value > 0xFF || s < 0 || s >= out.samples)
                return fail("a write is: sample part reg value");
            // Replay moves through the writes with one forward cursor. With samples 0, 5, 3 it
            // would wait at the 3 for good and drop everything after it. Equal samples are fine
            // and keep their file order.
            if (!out.writes.empty() && s < out.writes.back().sample)
                return fail("writes must be in sample order");
            out.writes.push_back({s, part, uint8_t(reg), uint8_t(value)});
        } else if (sec == section::timers) {
            int s, t;
            if (f.size() != 2 || !parse_int(f[0], 10, s) || !parse_int(f[1], 10, t) || t < 0 || t > 1)
                return fail("a timer line is: sample timer");
            out.timers.push_back({s, t});
        } else {
            const size_t columns = out.mix ? 8 : 6;
            int s;
            // The sample number must equal the count of rows already stored, so a skipped or
            // repeated row is reported at its own line.
            if (f.size() != columns + 1 || !parse_int(f[0], 10, s) || s != int(out.expected.size()))
                return fail("expected rows must run 0, 1, 2 ... with " + std::to_string(columns) + " values");
            std::vector<int> row(columns);
            for (size_t i = 0; i < columns; ++i)
                if (!parse_int(f[i + 1], 10, row[i]))
                    return fail("a value is not a number");
            out.expected.push_back(std::move(row));
        }
    }
    if (int(out.expected.size()) != out.samples)
        return fail("expected " + std::to_string(out.samples) + " rows, found " + std::to_string(out.expected.size()));
    return true;
}

replay_result replay(const probe& p)
{
    counting_host host;
    ym2612 chip(&host);
    replay_result r;
    size_t next_write = 0;
    for (int n = 0; n < p.samples; ++n) {
        // Time passes between samples, so nothing is counted before sample 0. A 144-clock period
        // requested during sample 0 stands at 0 before sample 1 and falls to -144 before sample 2,
        // so its overflow is recorded at 2.
        if (n > 0) {
            for (int t = 0; t < 2; ++t) {
                if (host.remaining[t] < 0)
                    continue;
                host.remaining[t] -= ym2612::clocks_per_sample;
                if (host.remaining[t] < 0) {
                    // Must come before timer_expired: the chip requests its next period from
                    // inside that call, and clearing afterwards would wipe the reload.
                    host.remaining[t] = -1;
                    r.timers.push_back({n, t});
                    chip.timer_expired(t);
                }
            }
        }
        // Writes go in ahead of generate, so they already count for sample n.
        for (; next_write < p.writes.size() && p.writes[next_write].sample == n; ++next_write) {
            const write_entry& w = p.writes[next_write];
            // Each part has an address port followed by a data port: 0 and 1 for part 0, 2 and 3
            // for part 1.
            chip.write(uint32_t(w.part * 2), w.reg);
            chip.write(uint32_t(w.part * 2 + 1), w.value);
        }
        // The channel reads below report the sample generated here, so this call has to come
        // first.
        const ym2612::frame f = chip.generate();
        std::vector<int> row;
        if (p.mix) {
            row = {f.left, f.right};
            for (int ch = 0; ch < ym2612::channels; ++ch)
                row.push_back(chip.channel_code(ch));
        } else {
            for (int ch = 0; ch < ym2612::channels; ++ch)
                row.push_back(chip.channel_level(ch));
        }
        r.rows.push_back(std::move(row));
    }
    return r;
}

}  // namespace ym_vectors
