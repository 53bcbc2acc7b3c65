#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace v60dasm {

// One disassembly line being built. The longest V60 line is well under 100
// characters; the buffer is generous and output beyond it is cut, never
// written past the end.
class text_line {
public:
    void put(const char* s)
    {
        size_t n = std::strlen(s);
        if (n > room())
            n = room();
        std::memcpy(m_buf + m_len, s, n);
        m_len += n;
        m_buf[m_len] = '\0';
    }

    void fmt(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(m_buf + m_len, room() + 1, format, args);
        va_end(args);
        if (n > 0)
            m_len += size_t(n) < room() ? size_t(n) : room();
    }

    const char* c_str() const { return m_buf; }
    size_t size() const { return m_len; }

private:
    static constexpr size_t k_capacity = 256;

    size_t room() const { return k_capacity - 1 - m_len; }

    char m_buf[k_capacity] = {};
    size_t m_len = 0;
};

}  // namespace v60dasm
