#pragma once

// Unwind information for generated functions, registered with the C++
// runtime's unwinder, so that a V60 fault (v60_fault, thrown by an
// instruction handler that generated code calls directly) unwinds through
// the generated frames to the dispatcher that catches it.
//
// Every generated function starts with the same prologue (push rbx; push
// r12; sub rsp, n) and makes all its calls with that whole frame in place,
// so one table row after the prologue describes every place a call returns
// to. Internal to the recompiler.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rec {

// Where the prologue's instructions end, as offsets from the function's
// first byte.
struct prologue_offsets {
    uint32_t after_push_rbx = 0;
    uint32_t after_push_r12 = 0;
    uint32_t after_sub_rsp = 0;
    // The whole frame from there on, the return address included (a
    // multiple of eight below 128).
    uint8_t frame_bytes = 0;
};

// The .eh_frame data (one CIE, one FDE, the terminator) of one function,
// registered while the object lives.
class unwind_info {
public:
    unwind_info() = default;
    ~unwind_info() { unregister(); }
    unwind_info(const unwind_info&) = delete;
    unwind_info& operator=(const unwind_info&) = delete;

    // Describes the function at [code, code + size) and registers it.
    void register_function(const void* code, std::size_t size, const prologue_offsets& p);
    void unregister();

private:
    std::vector<uint8_t> m_frame;
    bool m_registered = false;
};

}  // namespace rec
