/*
 * Decides which composed pictures are checked against the CPU's and what follows from the result.
 * The caller asks due once for each composed picture, then reports through compared or unreadable
 * and acts on the outcome it gets back. A failed comparison arms the next call of due, so failures
 * are followed up on consecutive pictures. Sizes that failed to compose are kept apart from this
 * count.
 */
#include "host/media/composer/composition_watch.h"

#include <cstdio>

namespace composer {

namespace {

constexpr int failures_that_turn_off = 3;

bool checked_picture(int n) { return n == 1 || n == 60 || n == 600; }

}  // namespace

bool composition_watch::due()
{
    ++m_picture;
    const bool compare = m_compare_next || checked_picture(m_picture);
    // The request lasts for one picture; compared renews it on failure. Failing at picture 1 thus
    // checks 2, and failing there checks 3, where a third failure turns composition off.
    m_compare_next = false;
    return compare;
}

void composition_watch::restart()
{
    // The run of failures, the note that pictures were written and the failed sizes all outlive a
    // restart.
    m_picture = 0;
    m_compare_next = false;
}

composition_watch::outcome composition_watch::compared(const renderer_choice::picture_difference& d, int width,
                                                       int height)
{
    outcome out;
    char line[320];
    if (!d.failed) {
        m_failures_in_a_row = 0;
        if (d.differ > 0) {
            std::snprintf(line, sizeof line,
                          "the GPU's picture %d: %lld of %d x %d pixels differ by rounding (%lld by more than 8, "
                          "colours by %d at most)\n",
                          m_picture, d.differ, width, height, d.beyond, d.max_delta);
            out.line = line;
        }
        return out;
    }
    m_compare_next = true;
    // Read before the flag is set, so only the first failure asks for the pictures.
    out.write_pictures = !m_failure_written;
    m_failure_written = true;
    ++m_failures_in_a_row;
    out.turn_off = m_failures_in_a_row >= failures_that_turn_off;
    std::snprintf(line, sizeof line,
                  "%sthe GPU's picture %d differs from the CPU's (%lld of %d x %d pixels, %lld by more than 8, "
                  "colours by %d at most)\n",
                  out.turn_off ? "pictures drawn on the CPU from now on: " : "", m_picture, d.differ, width, height,
                  d.beyond, d.max_delta);
    out.line = line;
    return out;
}

composition_watch::outcome composition_watch::unreadable()
{
    outcome out;
    char line[160];
    std::snprintf(line, sizeof line,
                  "pictures drawn on the CPU from now on: the GPU's picture %d couldn't be read back\n", m_picture);
    out.line = line;
    // One unreadable picture is enough, whatever the run of failures stands at.
    out.turn_off = true;
    return out;
}

std::string composition_watch::failed_at(int drawn_at, const std::string& error)
{
    m_failed_sizes.insert(drawn_at);
    char line[512];
    std::snprintf(line, sizeof line,
                  "arcade picture composition failed at %dx (%s); drawing whole pictures at this scale\n", drawn_at,
                  error.c_str());
    return line;
}

std::pair<std::string, std::string> failed_size_notice(int drawn_at)
{
    // At a factor of 1 there is no lower scale to advise.
    return {"the GPU couldn't put the pictures together at this size",
            drawn_at >= 2 ? "A lower Display > Render scale puts it back on the GPU."
                          : "The next start tries the GPU again."};
}

}  // namespace composer
