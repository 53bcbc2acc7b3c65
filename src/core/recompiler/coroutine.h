#pragma once

// The CPU coroutine's machinery: a stack of its own and the switch between
// it and the host. It knows nothing of the V60; the runtime (runtime.h) is
// its only user.
//
// A suspended side is nothing but a saved stack pointer (fiber_switch.S
// keeps rbx, rbp, r12-r15, MXCSR and the x87 control word on its stack). A
// new coroutine's first frame starts its body with MXCSR 0x1F80 and the x87
// control word 0x037F (every exception masked, round to nearest, 64-bit x87
// precision), whatever the host had set, and with the stack aligned as after
// any call.
//
// Under AddressSanitizer every switch is announced (start_switch /
// finish_switch), so the sanitizer follows the program onto the coroutine's
// stack and back.

#include <cstddef>
#include <cstdint>

extern "C" {
// Saves the current side's state on its stack and its stack pointer into
// *save_to, then resumes the side whose stack pointer is *load_from. To the
// caller it is a call that returns when somebody switches back.
void fiber_switch(void** save_to, void* const* load_from);
// The return address of a new coroutine's first frame (see make_coroutine).
void fiber_start();
}

namespace rec {

// A coroutine stack from mmap: `size` usable bytes with one inaccessible
// guard page below them, so that running off the bottom faults at once
// instead of writing into whatever lies below. Pages are committed only as
// the stack grows into them, so a large stack costs nothing up front.
class coroutine_stack {
public:
    coroutine_stack() = default;
    ~coroutine_stack() { release(); }
    coroutine_stack(const coroutine_stack&) = delete;
    coroutine_stack& operator=(const coroutine_stack&) = delete;

    // Maps a fresh stack of `size` bytes (rounded up to whole pages),
    // replacing this one; false (and no stack) when the system has no room.
    bool allocate(std::size_t size);
    // Unmaps it, forgetting whatever frames lie on it.
    void release();

    bool empty() const { return m_base == nullptr; }
    // The lowest usable byte and the usable size.
    uint8_t* base() const { return m_base; }
    std::size_t size() const { return m_size; }
    // The guard page below base().
    const uint8_t* guard() const { return m_base ? m_base - m_guard : nullptr; }
    std::size_t guard_size() const { return m_guard; }

private:
    uint8_t* m_base = nullptr;
    std::size_t m_size = 0;
    std::size_t m_guard = 0;
};

// Lays out a first frame at the top of [stack_base, stack_base + size) so
// that the first fiber_switch that loads *save_slot starts body(argument) on
// that stack. Whatever frames an earlier coroutine left on the same stack
// are abandoned: they are never resumed or unwound (the owner tells the
// sanitizer, forget_stack_frames). Returns fiber_start.
void* make_coroutine(void** save_slot, uint8_t* stack_base, std::size_t size, void (*body)(void*), void* argument);

// The sanitizer's view of a switch: where the stack being left for lies,
// and, on arrival, where the one just left lies. Without AddressSanitizer
// these do nothing (inline, so that a slice's two switches cost no calls).
// forget_stack_frames marks a stack whose old frames are abandoned as unused
// again: the sanitizer's poisoned red zones of dead frames must not trip the
// new ones.
#if defined(__SANITIZE_ADDRESS__)
void start_switch(void** fake_stack_save, const void* bottom, std::size_t size);
void finish_switch(void* fake_stack_save, const void** bottom_old, std::size_t* size_old);
void forget_stack_frames(const void* base, std::size_t size);
#else
inline void start_switch(void**, const void*, std::size_t) {}
inline void finish_switch(void*, const void**, std::size_t*) {}
inline void forget_stack_frames(const void*, std::size_t) {}
#endif

}  // namespace rec
