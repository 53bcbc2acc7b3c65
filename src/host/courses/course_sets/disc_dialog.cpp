/*
 * Opens the file dialog, then waits until the callback marks the shared state as done. That state
 * lives on the stack of choose_disc_image, so the wait must not end before the callback has run.
 */
#include "host/courses/course_sets/disc_dialog.h"

#include "host/system/platform/clock.h"
#include "host/system/platform/dialogs.h"

#include <cstdlib>

namespace course_sets {

void on_file_dialog_result(void* userdata, const char* const* filelist, int)
{
    auto* state = static_cast<disc_dialog_state*>(userdata);
    // A null or empty list leaves the path empty, which the caller reads as nothing chosen.
    if (filelist && filelist[0])
        state->path = filelist[0];
    state->done.store(true, std::memory_order_release);
}

std::string choose_disc_image(const disc_source& source)
{
    if (platform::hidden_run()) {
        const char* test_disc = std::getenv("KV_TEST_DISC");
        return test_disc ? test_disc : "";
    }
    disc_dialog_state state;
    const platform::dialog_file_filter filter{source.filter_name, source.pattern};
    platform::show_open_file_dialog(on_file_dialog_result, &state, &filter, 1, nullptr, false);
    while (!state.done.load(std::memory_order_acquire)) {
        platform::pump_events();
        platform::sleep_ns(10 * 1000 * 1000);
    }
    return state.path;
}

}  // namespace course_sets
