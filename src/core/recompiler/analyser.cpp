/*
 * Turns the V60 memory image and the code map's hints into functions, each a list of instruction
 * addresses. Exploration takes addresses from a queue, decodes straight ahead from each until
 * control cannot fall through or a limit stops it, and queues the targets it meets. It runs twice
 * over one growing entry set, with the hinted edges pruned in between, so the second run starts
 * from the call targets the first one found. Functions are then gathered by a separate walk over
 * the decoded map, which decodes nothing itself, so code that exploration did not reach is absent
 * from them.
 */
#include "core/recompiler/analyser.h"

#include "core/recompiler/control_flow.h"
#include "core/v60_disasm/v60_disasm.h"

#include <cstdio>
#include <deque>
#include <regex>
#include <span>

namespace rec {

namespace {

constexpr uint32_t address_mask = 0xFFFFFF;
constexpr uint32_t reset_address = 0xFFFFF0;

// The areas that hold ROM, where the ahead-of-time analysis decodes.
constexpr address_range rom_areas[] = {{0x000000, 0x100000}, {0x200000, 0x400000}, {0xF80000, 0x1000000}};

// The whole text must match, so an operand such as "1000[R3]" is refused and the caller marks the
// instruction indirect instead of taking 1000 as its target. Static, because building a regex for
// each decoded instruction would be slow.
const std::regex& branch_pattern()
{
    static const std::regex r(R"(^\w+\s+([0-9A-F]+)(\[PC\])?$)");
    return r;
}

const std::regex& call_pattern()
{
    static const std::regex r(R"(^call\s+([0-9A-F]+)(\[PC\])?,.*$)");
    return r;
}

uint32_t hex(const std::string& digits) { return uint32_t(std::stoul(digits, nullptr, 16)); }

}  // namespace

const char* kind_name(instruction_kind kind)
{
    switch (kind) {
    case instruction_kind::normal: return "normal";
    case instruction_kind::branch: return "branch";
    case instruction_kind::jump: return "jump";
    case instruction_kind::call: return "call";
    case instruction_kind::ret: return "ret";
    case instruction_kind::bad: return "bad";
    }
    return "bad";
}

bool parse_branch_target(std::vector<uint32_t>& targets, const std::string& text)
{
    std::smatch m;
    if (!std::regex_match(text, m, branch_pattern()))
        return false;
    targets.push_back(hex(m[1].str()) & address_mask);
    return true;
}

// The image is held by reference and must outlive the analyser; the ranges are the analyser's own.
analyser::analyser(const std::vector<uint8_t>& image, bool keep_text, std::vector<address_range> executable)
    : m_image(image), m_keep_text(keep_text), m_executable(std::move(executable))
{
}

instruction_info analyser::decode(uint32_t address, bool& decoded) const
{
    instruction_info in;
    in.address = address;
    const uint32_t w = address & address_mask;
    // Only the 24-bit address space, and only what the image holds of it.
    const std::span<const uint8_t> code(m_image.data(), std::min<std::size_t>(m_image.size(), address_mask + 1));
    std::string text;
    const v60dasm::buffer_instruction bi = v60dasm::instruction_at(code, 0, w, &text);
    decoded = bi.complete;
    // Here the result holds just the address, with length 0 and kind normal, so a caller must test
    // `decoded` before it uses the rest.
    if (!decoded)
        return in;
    in.length = bi.length;
    in.first_byte = code[w];
    // Classification below reads the local text, so the kinds and targets are the same whether or
    // not the text is kept.
    if (m_keep_text)
        in.text = text;
    if (in.length == 0 || text.starts_with('$') || text.find("ERR") != std::string::npos) {
        in.kind = instruction_kind::bad;
        return in;
    }

    const uint8_t b = in.first_byte;
    // Displacements are little-endian, signed and relative to the instruction's own first byte,
    // not to the next instruction. A bsr at F80010 with bytes F0 FF after the opcode gives -16, so
    // its target is F80000. The mask wraps a target that leaves the 24-bit space.
    auto disp16 = [&](uint32_t k) { return uint32_t(int32_t(int16_t(code[w + k] | code[w + k + 1] << 8))); };
    auto target = [&](uint32_t displacement) { in.targets.push_back((w + displacement) & address_mask); };

    if (b == 0x48) {  // bsr
        in.kind = instruction_kind::call;
        target(disp16(1));
    } else if (b == 0x49) {  // call
        in.kind = instruction_kind::call;
        std::smatch m;
        if (std::regex_match(text, m, call_pattern()))
            in.targets.push_back(hex(m[1].str()) & address_mask);
        else
            in.indirect = true;
    } else if (b >= 0x60 && b <= 0x7F) {
        // Clearing bit 4 lets one test catch both 6A and 7A, the unconditional forms; the others
        // can fall through. Below 70 the displacement is one byte (FE is -2), from 70 on it is
        // two.
        in.kind = (b & 0xEF) == 0x6A ? instruction_kind::jump : instruction_kind::branch;
        target(b < 0x70 ? uint32_t(int32_t(int8_t(code[w + 1]))) : disp16(1));
    } else if (b == 0xC6 || b == 0xC7) {  // dbcc, tb
        in.kind = instruction_kind::branch;
        target(disp16(2));
    } else if (b == 0xE8 || b == 0xE9) {  // jsr
        in.kind = instruction_kind::call;
        in.indirect = !parse_branch_target(in.targets, text);
    } else if (is_call_opcode(b)) {  // brk, brkv, trap: through a vector
        in.kind = instruction_kind::call;
        in.indirect = true;
    } else if (is_return_opcode(b)) {
        in.kind = instruction_kind::ret;
    } else if (b == 0xD6 || b == 0xD7) {  // jmp
        in.kind = instruction_kind::jump;
        in.indirect = !parse_branch_target(in.targets, text);
    }
    return in;
}

// Ranges given by the caller replace the ROM areas; they do not add to them.
bool analyser::executable(uint32_t address) const
{
    const std::span<const address_range> ranges =
        m_executable.empty() ? std::span<const address_range>(rom_areas) : std::span<const address_range>(m_executable);
    for (const address_range& r : ranges)
        if (r.start <= address && address < r.end)
            return true;
    return false;
}

// Fills `instructions` and grows `entries`. Addresses already decoded are skipped, so a second run
// needs `instructions` cleared first.
void analyser::explore(const std::set<uint32_t>& seeds)
{
    std::deque<uint32_t> queue(entries.begin(), entries.end());
    queue.insert(queue.end(), seeds.begin(), seeds.end());
    std::size_t decoded_here = 0;
    while (!queue.empty()) {
        uint32_t w = queue.front();
        queue.pop_front();
        std::size_t walked = 0;
        while (executable(w) && !instructions.contains(w) && walked < max_function_instructions) {
            // Counts decodes over the whole exploration, while `walked` bounds one straight run.
            // What was found before the stop is kept.
            if (decoded_here == decode_limit) {
                capped = true;
                return;
            }
            ++walked;
            ++decoded_here;
            bool decoded = false;
            instruction_info in = decode(w, decoded);
            if (!decoded)
                break;
            // Copied out because `in` is moved into the map before the loop last needs them.
            const instruction_kind kind = in.kind;
            const uint32_t length = in.length;
            if (kind != instruction_kind::bad) {
                auto reach = [&](uint32_t t) {
                    if (kind == instruction_kind::call)
                        entries.insert(t);
                    queue.push_back(t);
                };
                for (uint32_t t : in.targets)
                    reach(t);
                if (auto e = edges.find(w); e != edges.end())
                    for (uint32_t t : e->second)
                        reach(t);
            }
            // Bad instructions are recorded too, which keeps them from being decoded again; their
            // targets are not followed.
            instructions.emplace(w, std::move(in));
            if (kind == instruction_kind::bad || kind == instruction_kind::jump || kind == instruction_kind::ret)
                break;
            w += length;
        }
    }
}

analysis analyse(const std::vector<uint8_t>& image, const hints& h, bool keep_text,
                 const std::vector<address_range>& executable)
{
    analyser a(image, keep_text, executable);
    a.entries = h.entries;
    // A split has to be an entry as well: function walks stop in front of it, so its code needs a
    // function of its own.
    a.entries.insert(h.splits.begin(), h.splits.end());
    a.entries.insert(reset_address);
    a.splits = h.splits;
    a.edges = h.edges;

    a.explore(h.pcs);

    // Edges only from instructions that can take them, and never to the
    // fall-through address.
    for (auto it = a.edges.begin(); it != a.edges.end();) {
        const auto in = a.instructions.find(it->first);
        if (in == a.instructions.end()) {
            it = a.edges.erase(it);
            continue;
        }
        // The fall-through is walked anyway. For a 4-byte branch at 1000, an edge to 1004 is
        // dropped, and the source goes too if no other target is left.
        it->second.erase(it->first + in->second.length);
        if (in->second.kind == instruction_kind::normal || it->second.empty())
            it = a.edges.erase(it);
        else
            ++it;
    }

    // Again, with every call target found as an entry and the clean edges.
    a.instructions.clear();
    a.explore(h.pcs);

    analysis out;
    for (uint32_t d : a.entries) {
        const auto first = a.instructions.find(d);
        if (first == a.instructions.end() || first->second.kind == instruction_kind::bad)
            continue;
        std::set<uint32_t> visited;
        std::deque<uint32_t> queue{d};
        bool cut = false;
        while (!queue.empty() && !cut) {
            uint32_t f = queue.front();
            queue.pop_front();
            // Only splits stop a walk from outside; running into another plain entry does not, so
            // two functions may hold the same instructions. The start is exempt, since it may be a
            // split itself.
            while (!visited.contains(f) && !(f != d && a.splits.contains(f))) {
                // Tested before the lookup: after a straight run of the full length the next
                // address was possibly never decoded, and a lookup first would end the walk
                // without reporting the cut.
                if (visited.size() == max_function_instructions) {
                    cut = true;
                    break;
                }
                const auto in = a.instructions.find(f);
                if (in == a.instructions.end() || in->second.kind == instruction_kind::bad)
                    break;
                visited.insert(f);
                const instruction_kind kind = in->second.kind;
                // Call targets are not followed, as they are entries with functions of their own;
                // the walk goes on behind the call.
                if (kind == instruction_kind::branch || kind == instruction_kind::jump) {
                    queue.insert(queue.end(), in->second.targets.begin(), in->second.targets.end());
                    if (auto e = a.edges.find(f); e != a.edges.end())
                        queue.insert(queue.end(), e->second.begin(), e->second.end());
                }
                if (kind == instruction_kind::jump || kind == instruction_kind::ret)
                    break;
                f += in->second.length;
            }
        }
        if (cut)
            std::fprintf(stderr, "rec: function %06x is cut at %zu instructions; the rest of it is interpreted\n", d,
                         max_function_instructions);
        // The start goes first even when a backward branch brought in lower addresses: start 2000
        // with 1FF0 and 2004 visited gives 2000, 1FF0, 2004.
        function_body body{d, {d}};
        for (uint32_t v : visited)
            if (v != d)
                body.instructions.push_back(v);
        out.functions.push_back(std::move(body));
    }

    // Must run before the instructions are moved out below. An edge whose source was not reached
    // again still stays in the result's edges.
    for (const auto& [source, targets] : a.edges) {
        const auto in = a.instructions.find(source);
        if (in == a.instructions.end())
            continue;  // not reached again from the entries
        if (in->second.kind == instruction_kind::branch || in->second.kind == instruction_kind::jump)
            in->second.edge_targets.assign(targets.begin(), targets.end());
    }

    if (a.capped)
        std::fprintf(stderr, "rec: the analysis stops at %zu instructions; code beyond them is interpreted\n",
                     max_analysed_instructions);
    out.instructions = std::move(a.instructions);
    out.edges = std::move(a.edges);
    out.ram = h.ram;
    out.splits = h.splits;
    return out;
}

}  // namespace rec
