#pragma once

// The frame loop's watch over composed pictures: the pictures numbered 1,
// 60 and 600 of a run are compared with the CPU's (a failing one makes the
// next one compared too), three failures in a row turn composition off for
// the run, and a drawn-at factor at which composing failed stays on the CPU.

#include "host/media/renderer_choice/picture_differences.h"

#include <set>
#include <string>

namespace composer {

class composition_watch {
public:
    // Counts one composed picture; true when it is to be compared.
    bool due();
    // The count starts again (the frame loop's restart).
    void restart();
    int picture() const { return m_picture; }

    struct outcome {
        std::string line;           // empty: nothing to log
        bool write_pictures = false;  // the run's first failure: both pictures as PNGs
        bool turn_off = false;
    };
    outcome compared(const renderer_choice::picture_difference& d, int width, int height);
    outcome unreadable();

    // A composition that failed at this drawn-at factor; the line to log.
    std::string failed_at(int drawn_at, const std::string& error);
    bool failed_size(int drawn_at) const { return m_failed_sizes.count(drawn_at) != 0; }

private:
    int m_picture = 0;
    bool m_compare_next = false;
    int m_failures_in_a_row = 0;
    bool m_failure_written = false;
    std::set<int> m_failed_sizes;
};

// The notice for a failed size: (reason, advice).
std::pair<std::string, std::string> failed_size_notice(int drawn_at);

}  // namespace composer
