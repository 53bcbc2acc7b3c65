#pragma once

// A diagnostic of the fighter builder: with BK_DUMP_FIGHTER=N[:path], the
// geometry of player 1's fighter as drawn in frame N is written as JSON
// lines, one line per part: the part's tag, the view matrix, the points and
// the quads with their colours. Each part is written at most once per
// process.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

class corvin;

namespace game::bk {

struct fighter_dump {
    uint64_t frame = 0;
    std::FILE* out = nullptr;  // standard error when no path is given
    bool owns_out = false;
    std::unordered_set<uint32_t> dumped;

    ~fighter_dump();
};

// The dump BK_DUMP_FIGHTER asks for, made on first use; null when it is
// not set. A path that cannot be opened is reported once and dumps nothing.
fighter_dump* process_fighter_dump();

// The frame and path of a BK_DUMP_FIGHTER value.
struct dump_request {
    uint64_t frame = 0;
    std::optional<std::string> path;
};
dump_request parse_dump_request(const char* value);

// One drawn object: texture word t, polygon word w (bit 23: polygon RAM),
// polygon count n.
void dump_fighter(fighter_dump& dump, const corvin& board, uint32_t texture, uint32_t polygon, uint32_t count);

}  // namespace game::bk
