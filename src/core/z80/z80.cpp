#include "core/z80/z80.h"

#include <z80ex/z80ex.h>

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>
#include <vector>

namespace {

Z80_REG_T library_reg(z80_cpu::reg r)
{
    switch (r) {
    case z80_cpu::reg::af: return regAF;
    case z80_cpu::reg::bc: return regBC;
    case z80_cpu::reg::de: return regDE;
    case z80_cpu::reg::hl: return regHL;
    case z80_cpu::reg::af_alt: return regAF_;
    case z80_cpu::reg::bc_alt: return regBC_;
    case z80_cpu::reg::de_alt: return regDE_;
    case z80_cpu::reg::hl_alt: return regHL_;
    case z80_cpu::reg::ix: return regIX;
    case z80_cpu::reg::iy: return regIY;
    case z80_cpu::reg::pc: return regPC;
    case z80_cpu::reg::sp: return regSP;
    case z80_cpu::reg::i: return regI;
    case z80_cpu::reg::r: return regR;
    case z80_cpu::reg::im: return regIM;
    case z80_cpu::reg::iff1: return regIFF1;
    case z80_cpu::reg::iff2: return regIFF2;
    }
    return regPC;
}

// The library returns one opcode or prefix per z80ex_step; this is its mark
// for "the last byte completed an instruction".
constexpr Z80EX_BYTE whole_instruction = 0;

uint8_t open_read(void*, uint16_t) { return 0xFF; }
void ignored_write(void*, uint16_t, uint8_t) {}

// The allocator may hand a context a little more than the library asked for,
// depending on what it had free, so two CPUs' contexts can differ in usable
// size; every one of them holds the library's whole structure. A snapshot is
// genuine when its size is one that a context of this process had.
std::mutex context_sizes_mutex;
std::vector<std::size_t> context_sizes;  // guarded by context_sizes_mutex

void note_context_size(std::size_t n)
{
    std::lock_guard lock(context_sizes_mutex);
    if (std::find(context_sizes.begin(), context_sizes.end(), n) == context_sizes.end())
        context_sizes.push_back(n);
}

bool known_context_size(std::size_t n)
{
    std::lock_guard lock(context_sizes_mutex);
    return std::find(context_sizes.begin(), context_sizes.end(), n) != context_sizes.end();
}

}  // namespace

z80_cpu::z80_cpu(const callbacks& bus, void* user) : m_bus(bus), m_user(user)
{
    if (!m_bus.read)
        m_bus.read = &open_read;
    if (!m_bus.in)
        m_bus.in = &open_read;
    if (!m_bus.write)
        m_bus.write = &ignored_write;
    if (!m_bus.out)
        m_bus.out = &ignored_write;
    m_ctx = z80ex_create(&mem_read, this, &mem_write, this, &port_read, this, &port_write, this, &int_read, this);
    if (!m_ctx)
        throw std::bad_alloc();
    // The library keeps its context private and offers no way to read its
    // hidden registers (MEMPTR, the HALT and EI-shadow flags). The context is
    // plain values and callback pointers, allocated whole, so a byte copy of
    // the allocation is an exact snapshot within this process.
    m_context_size = malloc_usable_size(m_ctx);
    note_context_size(m_context_size);
    reset();
}

z80_cpu::~z80_cpu() { z80ex_destroy(m_ctx); }

void z80_cpu::reset()
{
    z80ex_reset(m_ctx);
    cycles = 0;
    m_irq_pending = false;
    m_irq_data = 0;
}

int z80_cpu::step()
{
    // The CPU samples INT at the end of each instruction; the library says
    // whether it would accept it here (IFF1 set, not right after EI).
    if (m_irq_pending && z80ex_int_possible(m_ctx)) {
        const int taken = z80ex_int(m_ctx);
        if (taken > 0) {
            m_irq_pending = false;
            cycles += uint64_t(taken);
            return taken;
        }
    }
    int used = 0;
    do {
        used += z80ex_step(m_ctx);
    } while (z80ex_last_op_type(m_ctx) != whole_instruction);
    cycles += uint64_t(used);
    return used;
}

void z80_cpu::request_irq(uint8_t data)
{
    m_irq_pending = true;
    m_irq_data = data;
}

uint16_t z80_cpu::get(reg r) const
{
    if (r == reg::r) {
        // The refresh counter's low seven bits count; bit 7 is only ever
        // what LD R,A put there.
        return uint16_t((z80ex_get_reg(m_ctx, regR) & 0x7F) | (z80ex_get_reg(m_ctx, regR7) & 0x80));
    }
    return z80ex_get_reg(m_ctx, library_reg(r));
}

void z80_cpu::set(reg r, uint16_t value)
{
    if (r == reg::r) {
        z80ex_set_reg(m_ctx, regR, value & 0x7F);
        z80ex_set_reg(m_ctx, regR7, value & 0x80);
        return;
    }
    z80ex_set_reg(m_ctx, library_reg(r), value);
}

bool z80_cpu::halted() const { return z80ex_doing_halt(m_ctx) != 0; }

void z80_cpu::save_state(state& out) const
{
    out.context.resize(m_context_size);
    std::memcpy(out.context.data(), m_ctx, m_context_size);
    out.cycles = cycles;
    out.irq_pending = m_irq_pending;
    out.irq_data = m_irq_data;
}

bool z80_cpu::accepts(const state& in) const { return known_context_size(in.context.size()); }

bool z80_cpu::load_state(const state& in)
{
    // A snapshot of a size no context here had did not come from this
    // library build. The shorter of two genuine contexts holds the whole
    // structure.
    if (!accepts(in))
        return false;
    std::memcpy(static_cast<void*>(m_ctx), in.context.data(), std::min(in.context.size(), m_context_size));
    // The copied context points its callbacks at the CPU that took it.
    install_callbacks();
    cycles = in.cycles;
    m_irq_pending = in.irq_pending;
    m_irq_data = in.irq_data;
    return true;
}

void z80_cpu::install_callbacks()
{
    z80ex_set_memread_callback(m_ctx, &mem_read, this);
    z80ex_set_memwrite_callback(m_ctx, &mem_write, this);
    z80ex_set_portread_callback(m_ctx, &port_read, this);
    z80ex_set_portwrite_callback(m_ctx, &port_write, this);
    z80ex_set_intread_callback(m_ctx, &int_read, this);
    z80ex_set_tstate_callback(m_ctx, nullptr, nullptr);
    z80ex_set_reti_callback(m_ctx, nullptr, nullptr);
}

uint8_t z80_cpu::mem_read(_z80_cpu_context*, uint16_t address, int, void* self)
{
    auto* cpu = static_cast<z80_cpu*>(self);
    return cpu->m_bus.read(cpu->m_user, address);
}

void z80_cpu::mem_write(_z80_cpu_context*, uint16_t address, uint8_t value, void* self)
{
    auto* cpu = static_cast<z80_cpu*>(self);
    cpu->m_bus.write(cpu->m_user, address, value);
}

uint8_t z80_cpu::port_read(_z80_cpu_context*, uint16_t port, void* self)
{
    auto* cpu = static_cast<z80_cpu*>(self);
    return cpu->m_bus.in(cpu->m_user, port);
}

void z80_cpu::port_write(_z80_cpu_context*, uint16_t port, uint8_t value, void* self)
{
    auto* cpu = static_cast<z80_cpu*>(self);
    cpu->m_bus.out(cpu->m_user, port, value);
}

uint8_t z80_cpu::int_read(_z80_cpu_context*, void* self) { return static_cast<z80_cpu*>(self)->m_irq_data; }
