#include "core/recompiler/coroutine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define CV_REC_ASAN 1
#endif

namespace rec {

namespace {

std::size_t page_size()
{
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? std::size_t(p) : 4096;
}

// The first frame, as fiber_switch pops it (fiber_switch.S).
struct first_frame {
    uint32_t mxcsr;
    uint16_t x87_control;
    uint16_t unused;
    uint64_t r15, r14, r13, r12, rbx, rbp;
    uint64_t return_address;
};
static_assert(sizeof(first_frame) == 64);

// Every floating-point exception masked, round to nearest (and for the x87
// 64-bit precision): the state a C++ program starts with.
constexpr uint32_t start_mxcsr = 0x1F80;
constexpr uint16_t start_x87_control = 0x037F;

}  // namespace

bool coroutine_stack::allocate(std::size_t size)
{
    release();
    const std::size_t page = page_size();
    const std::size_t usable = (size + page - 1) / page * page;
    void* p = mmap(nullptr, usable + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    uint8_t* bytes = static_cast<uint8_t*>(p);
    if (mprotect(bytes + page, usable, PROT_READ | PROT_WRITE) != 0) {
        munmap(p, usable + page);
        return false;
    }
    m_base = bytes + page;
    m_size = usable;
    m_guard = page;
    return true;
}

void coroutine_stack::release()
{
    if (!m_base)
        return;
    // Frames abandoned on the stack leave the sanitizer's marks behind; a
    // later mapping at the same addresses must not inherit them (nothing in
    // a build without the sanitizer).
    forget_stack_frames(m_base, m_size);
    munmap(m_base - m_guard, m_size + m_guard);
    m_base = nullptr;
    m_size = m_guard = 0;
}

void* make_coroutine(void** save_slot, uint8_t* stack_base, std::size_t size, void (*body)(void*), void* argument)
{
    // The first frame ends at the 16-byte aligned top: fiber_start then runs
    // with rsp at the top and calls the body from there.
    const uintptr_t top = (reinterpret_cast<uintptr_t>(stack_base) + size) & ~uintptr_t(15);
    first_frame* f = reinterpret_cast<first_frame*>(top - sizeof(first_frame));
    // Where an abandoned coroutine had its frames, the sanitizer still marks
    // them; the owner forgets them (the whole stack would be costly), the
    // first frame is cleared here.
    forget_stack_frames(f, sizeof *f);
    std::memset(f, 0, sizeof *f);
    f->mxcsr = start_mxcsr;
    f->x87_control = start_x87_control;
    f->r13 = reinterpret_cast<uint64_t>(argument);
    f->r12 = reinterpret_cast<uint64_t>(body);
    f->return_address = reinterpret_cast<uint64_t>(&fiber_start);
    *save_slot = f;
    return reinterpret_cast<void*>(&fiber_start);
}

#if defined(CV_REC_ASAN)
void start_switch(void** fake_stack_save, const void* bottom, std::size_t size)
{
    __sanitizer_start_switch_fiber(fake_stack_save, bottom, size);
}
void finish_switch(void* fake_stack_save, const void** bottom_old, std::size_t* size_old)
{
    __sanitizer_finish_switch_fiber(fake_stack_save, bottom_old, size_old);
}
void forget_stack_frames(const void* base, std::size_t size) { __asan_unpoison_memory_region(base, size); }
#endif

}  // namespace rec
