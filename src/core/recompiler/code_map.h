#pragma once

// The code map: a small text file that tells the recompiler what static
// analysis cannot find by itself (function starts, interrupt handlers, where
// indirect jumps and calls lead, forced function splits, addresses to
// explore from, RAM ranges that may hold code). Addresses only, never bytes
// of the ROM. Lines:
//   entry ADDR          a function starts here
//   irq N ADDR          an interrupt handler (N is not used)
//   edge FROM TO        an indirect jump or call at FROM may lead to TO
//   pc ADDR COUNT       explore from ADDR (the count is not used)
//   split ADDR          ADDR always starts a function of its own
//   ram START END       [START, END) may hold code at run time
// Numbers are hexadecimal with an optional 0x (the count is decimal); any
// other line is skipped. The runtime-entries file's "entry" lines are map
// lines too.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rec {

struct address_range {
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
    bool operator==(const address_range&) const = default;
};

struct hints {
    std::set<uint32_t> entries;
    std::map<uint32_t, std::set<uint32_t>> edges;
    std::set<uint32_t> pcs;
    std::vector<address_range> ram;  // file order, no exact duplicates
    std::set<uint32_t> splits;
};

struct analysis;

// Adds the file's lines to `h`. False when the file cannot be read (it must
// be a regular file: a folder is refused; a file over the size or line
// limits is refused after a message), or at the first invalid "ram" line
// (end above 0x1000000 or start not below end; after a message); what was
// read before stays. `problem`, when given, gets why, as the end of a
// sentence that begins with the path ("is no readable file").
bool read_code_map(hints& h, const std::string& path, std::string* problem = nullptr);
// Writes a map that reads back into the analysis's function starts, splits,
// RAM ranges and edges, atomically. 1 when the file was written, 0 when not.
int write_code_map(const analysis& a, const char* path);
// One "F" line per function and one "I" line per instruction (address,
// length, kind, static targets, disassembly). Results as write_code_map.
int write_listing(const analysis& a, const char* path);

}  // namespace rec
