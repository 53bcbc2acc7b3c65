// RAM code: V60 code in the code map's mutable ranges is compiled when it is
// first reached, and each compiled version runs only while the bytes it was
// made from are still in memory (a guard before every instruction, and a
// check of all its instructions' bytes before a kept version is reused).
//
// Versions are bounded: a few per entry address and a limit for the whole
// build, the oldest going first, so code that keeps rewriting itself cannot
// grow memory or the time a dispatch spends comparing without end. A
// version still running when it is evicted is freed when its last call
// returns (or when the coroutine's frames are abandoned). Code that cannot
// be decoded or compiled is left to the interpreter.

#include "core/recompiler/compile.h"
#include "core/recompiler/context.h"
#include "core/recompiler/native_code.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rec {

namespace {

const address_range* range_of(const native_program& program, uint32_t address)
{
    for (const address_range& r : program.mutable_ranges)
        if (r.start <= address && address < r.end)
            return &r;
    return nullptr;
}

bool version_matches(const native_function& f)
{
    for (const auto& [address, length] : f.instructions) {
        const instruction_source& s = f.lengths.at(address);
        if (!current_bytes_equal(address, f.source.data() + s.offset, s.length))
            return false;
    }
    return true;
}

native_function* find_version(native_program& program, uint32_t address)
{
    const auto v = program.versions.find(address);
    if (v == program.versions.end())
        return nullptr;
    for (auto it = v->second.rbegin(); it != v->second.rend(); ++it)
        if (version_matches(**it))
            return *it;
    return nullptr;
}

void evict(native_program& program, native_function* f)
{
    std::vector<native_function*>& list = program.versions[f->start];
    std::erase(list, f);
    if (list.empty())
        program.versions.erase(f->start);
    --program.ram_functions;
    ++program.overlay->evicted;
    if (f->active == 0)
        program.free_function(f);
    else
        f->retired = true;
}

// The oldest RAM version that has not been evicted.
native_function* oldest_version(native_program& program)
{
    for (const std::unique_ptr<native_function>& f : program.functions)
        if (f->range_end != 0 && !f->retired)
            return f.get();
    return nullptr;
}

void report_once(native_program& program, uint32_t address, const char* what)
{
    if (program.ram_reported.emplace(address, true).second)
        std::fprintf(stderr, "rec: %s RAM code at %06x; the interpreter runs it\n", what, address);
}

// Compiles a version of the code at `address` from the bytes now in its
// range. Out of line: what it allocates lives only in its own frame.
[[gnu::noinline]] native_function* compile_version(native_program& program, const address_range& range,
                                                   uint32_t address)
{
    read_current_bytes(range.start, program.image.data() + range.start, range.end - range.start);
    hints h;
    h.entries.insert(address);
    const analysis a = analyse(program.image, h, true, {range});
    const auto body = std::find_if(a.functions.begin(), a.functions.end(),
                                   [address](const function_body& f) { return f.start == address; });
    if (body == a.functions.end()) {
        report_once(program, address, "cannot decode");
        return nullptr;
    }
    auto f = std::make_unique<native_function>();
    f->range_start = range.start;
    f->range_end = range.end;
    f->overlay = program.overlay;
    compile_counts counts;
    if (!compile_function(program, a, *body, *f, counts, native_ops_enabled())) {
        report_once(program, address, "couldn't compile");
        return nullptr;
    }

    std::vector<native_function*>& list = program.versions[address];
    if (list.size() >= ram_versions_per_entry)
        evict(program, list.front());
    if (program.ram_functions >= ram_functions_limit)
        if (native_function* old = oldest_version(program))
            evict(program, old);
    native_function* p = f.get();
    program.functions.push_back(std::move(f));
    program.versions[address].push_back(p);
    ++program.ram_functions;
    ++program.overlay->compiled;
    return p;
}

}  // namespace

void read_current_bytes(uint32_t address, uint8_t* out, uint32_t length)
{
    const v60_space& s = *g_cpu->m_data_space;
    if (!s.io) {
        if (const uint8_t* p = s.bus->direct_ptr(address & v60_address_mask, length)) {
            std::memcpy(out, p, length);
            return;
        }
    }
    for (uint32_t i = 0; i < length; ++i)
        out[i] = v60_bus_read8(s, address + i);
}

bool current_bytes_equal(uint32_t address, const uint8_t* bytes, uint32_t length)
{
    const v60_space& s = *g_cpu->m_data_space;
    if (!s.io) {
        if (const uint8_t* p = s.bus->direct_ptr(address & v60_address_mask, length))
            return std::memcmp(p, bytes, length) == 0;
    }
    for (uint32_t i = 0; i < length; ++i)
        if (v60_bus_read8(s, address + i) != bytes[i])
            return false;
    return true;
}

uint32_t check_source_bytes(const native_function& f, uint32_t packed, uint32_t offset)
{
    if (current_bytes_equal(packed & v60_address_mask, f.source.data() + offset, packed >> 24))
        return 1;
    ++f.overlay->guard_mismatches;
    return 0;
}

bool compile_ram_code(native_program& program, uint32_t address)
{
    const address_range* range = range_of(program, address);
    if (!range)
        return false;
    native_function* f = find_version(program, address);
    if (f) {
        ++program.overlay->reused;
    } else {
        f = compile_version(program, *range, address);
        if (!f) {
            ++program.overlay->interpreted;
            return false;
        }
    }
    ++f->active;
    f->code(g_cpu);
    if (--f->active == 0 && f->retired)
        program.free_function(f);
    return true;
}

}  // namespace rec
