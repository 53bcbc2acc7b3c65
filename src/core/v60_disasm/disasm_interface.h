#pragma once

#include <cstdint>
#include <ostream>
#include <type_traits>
#include <utility>

namespace util {

// A non-owning reference to anything callable as uint8_t(uint32_t): the
// disassemblers read every byte of an instruction through it, at absolute
// addresses. It is meant for parameters; the callable must outlive the call.
class byte_reader {
public:
    template <class F,
              class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, byte_reader> &&
                                       std::is_invocable_r_v<uint8_t, F&, uint32_t>>>
    byte_reader(F&& f) noexcept  // NOLINT: implicit by design, like a function reference
        : m_obj(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          m_call([](void* obj, uint32_t address) -> uint8_t {
              return uint8_t((*static_cast<std::remove_reference_t<F>*>(obj))(address));
          })
    {
    }

    uint8_t operator()(uint32_t address) const { return m_call(m_obj, address); }

private:
    void* m_obj;
    uint8_t (*m_call)(void*, uint32_t);
};

// The shape every disassembler of the program has: one instruction printed
// as a line of text, and a result word carrying its length and how control
// leaves it.
class disasm_interface {
public:
    // Result word.
    static constexpr uint32_t k_length_mask = 0x0000FFFF;
    static constexpr uint32_t k_supported = 0x10000000;    // always set
    static constexpr uint32_t k_conditional = 0x20000000;  // may or may not branch
    static constexpr uint32_t k_call = 0x40000000;         // calls and traps: control comes back
    static constexpr uint32_t k_return = 0x80000000;       // returns

    virtual ~disasm_interface() = default;
    virtual uint32_t opcode_alignment() const = 0;
    virtual uint32_t disassemble(std::ostream& stream, uint32_t pc, const byte_reader& read) const = 0;
};

// printf-style output to a stream: formatted into a 512-byte buffer (a
// longer result is cut to 511 characters) and written out.
void format_to_stream(std::ostream& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace util
