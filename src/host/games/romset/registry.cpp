#include "host/games/romset/romset.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Created on first use, so that registrations from any static initialiser
// find it; its storage goes with the program's exit.
std::vector<const romset*>& romset_registry()
{
    static std::vector<const romset*> sets;
    return sets;
}

}  // namespace

void register_romset(const romset& set)
{
    if (find_romset(set.name)) {
        std::fprintf(stderr, "romset \"%.*s\" registered twice\n", int(set.name.size()), set.name.data());
        std::abort();
    }
    romset_registry().push_back(&set);
}

const romset* find_romset(std::string_view name)
{
    for (const romset* set : romset_registry())
        if (set->name == name)
            return set;
    return nullptr;
}

std::vector<const romset*> all_romsets() { return romset_registry(); }

const char* bios_zip_name(const romset& set) { return set.needs_io_bios2 ? "corvinio2.zip" : "corvinio.zip"; }
