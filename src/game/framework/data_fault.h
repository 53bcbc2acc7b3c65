#pragma once

// Checks of a game's data made by the hooks that draw more than the game
// itself does (far scenery, repainted models, copies of another board's
// records). A table value outside what the hook expects means the game's
// data differs from the version the hook knows, not that the board broke: the
// hook drops what it would have added for this frame, says so once in the
// log and lets the game run on. Each board's hooks share one log.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace game {

// A failed check: `kind` is the message's format, which tells faults apart
// when the log says each kind once.
class data_fault : public std::runtime_error {
public:
    data_fault(const char* kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    const char* kind() const { return m_kind; }

private:
    const char* m_kind;
};

// Throws a data_fault whose text is `format` filled in printf's way (a
// trailing newline is left out).
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The faults a board's hooks have reported: each kind goes to the standard
// error stream once, followed by what was left out because of it.
class fault_log {
public:
    // True when this was the first fault of its kind (and it was printed).
    bool note(const data_fault& fault, const char* consequence);

private:
    std::vector<const char*> m_seen;
};

}  // namespace game
