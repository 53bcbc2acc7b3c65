/*
 * Tries the writer rules in order and builds the tag from the first match, so a rule that names a
 * return address must stand before one for the same pc that leaves it 0.
 */
#include "core/smoothing/tagging.h"

namespace smoothing {

namespace {

constexpr uint32_t register_count = 32;
constexpr uint32_t tag_outside_range = 1;

}  // namespace

std::optional<writer_tag> find_writer_tag(const std::vector<game::object_tag_rule>& writers,
                                          const game::address_range& range, const writer_state& s)
{
    for (const game::object_tag_rule& w : writers) {
        if (w.pc != s.pc || (w.return_address != 0 && w.return_address != s.stack_word))
            continue;
        // A register number past the general registers names nothing.
        const uint32_t value = s.registers && w.reg < register_count ? s.registers[w.reg] : 0;
        uint32_t tag = w.offset + value;
        if (w.dereference)
            tag = s.peek32 ? s.peek32(tag) : 0;
        // The end is exclusive, and a 0 from a missing peek32 is checked here too.
        if (tag < range.first || tag >= range.end)
            tag = tag_outside_range;
        return writer_tag{tag, w.kind};
    }
    return std::nullopt;
}

}  // namespace smoothing
