#include "core/smoothing/tagging.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace smoothing;

TEST(tagging, writer_entries_name_the_object)
{
    const std::vector<game::object_tag_rule> writers{
        {0x100, 25, 0xAAAA, 0, 0, 0},
        {0x100, 19, 0, 0x10, 0, 1},
        {0x200, 3, 0, 4, 1, 0},
        {0x300, 40, 0, 0x400000, 0, 0},  // no such register
    };
    const game::address_range range{0x400000, 0x410000};
    std::array<uint32_t, 32> regs{};
    regs[25] = 0x400100;
    regs[19] = 0x400200;
    regs[3] = 0x500000;
    std::vector<uint32_t> peeks;
    writer_state s;
    s.registers = regs.data();
    s.peek32 = [&](uint32_t a) {
        peeks.push_back(a);
        return a == 0x500004 ? 0x400300u : 0xFFFFFFFFu;
    };
    struct row {
        const char* name;
        uint32_t pc, stack, r19;
        bool found;
        uint32_t tag;
        uint8_t flag;
    };
    const row rows[] = {
        {"unknown code", 0x104, 0xAAAA, 0x400200, false, 0, 0},
        {"the caller picks the entry", 0x100, 0xAAAA, 0x400200, true, 0x400100, 0},
        {"any other caller", 0x100, 0xBBBB, 0x400200, true, 0x400210, 1},
        {"below the tag range", 0x100, 0xBBBB, 0x3FFF00, true, 1, 1},
        {"at the range's end", 0x100, 0xBBBB, 0x40FFF0, true, 1, 1},
        {"read through memory", 0x200, 0, 0, true, 0x400300, 0},
        {"a register past the last", 0x300, 0, 0, true, 0x400000, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        s.pc = r.pc;
        s.stack_word = r.stack;
        regs[19] = r.r19;
        const std::optional<writer_tag> t = find_writer_tag(writers, range, s);
        ASSERT_EQ(t.has_value(), r.found);
        if (t) {
            EXPECT_EQ(t->tag, r.tag);
            EXPECT_EQ(t->flag, r.flag);
        }
    }
    EXPECT_EQ(peeks, (std::vector<uint32_t>{0x500004}));  // only the dereferencing entry reads memory
}

}  // namespace
