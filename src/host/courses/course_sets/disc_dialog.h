#pragma once

// The open-file dialog for a disc image or the Zenix ROM. It blocks its
// caller, which keeps SDL's events pumped every 10 ms, until the dialog
// answers. In a hidden run no dialog opens: KV_TEST_DISC is the answer.

#include "host/courses/course_sets/course_sets.h"

#include <atomic>
#include <string>

namespace course_sets {

// What the dialog's callback fills; it may run on another thread, so the
// path is written before `done` (release) and read after it (acquire).
struct disc_dialog_state {
    std::atomic<bool> done{false};
    std::string path;
};

// The dialog's callback; `userdata` is a disc_dialog_state.
void on_file_dialog_result(void* userdata, const char* const* filelist, int filter);

// The chosen path, or "" when nothing was chosen.
std::string choose_disc_image(const disc_source& source);

}  // namespace course_sets
