#pragma once

// Another program's GPU start in a data folder, in a child process: it
// takes the folder's GPU start lock and writes its marker as a start does,
// and the constructor returns once it is inside (a handshake, so the order
// never depends on timing). It stays inside until told how it ends, or it
// ends by itself after `ends_after_ms` (0: only when told), which lets this
// program be waiting for it meanwhile.

#include <string>
#include <sys/types.h>

namespace renderer_choice_test {

class other_gpu_start {
public:
    enum class ending { ends, dies };

    explicit other_gpu_start(const std::string& marker_path, int ends_after_ms = 0);
    other_gpu_start(const other_gpu_start&) = delete;
    other_gpu_start& operator=(const other_gpu_start&) = delete;
    ~other_gpu_start();

    // Whether the child got inside its start.
    bool inside() const { return m_inside; }
    // Ends its start (its marker removed, the lock let go) or has it die
    // inside (its marker left behind), and waits for it; its exit status
    // (0 when it ended, 3 when it died, -1 when it could not be waited for).
    int finish(ending how);

private:
    pid_t m_pid = -1;
    int m_go = -1;  // this program's end of the child's command pipe
    bool m_inside = false;
};

}  // namespace renderer_choice_test
