/*
 * Builds a board's regions from a list of zips: load_rom_set opens them, settles on the set or its
 * variant, and sends each listed file through check_romset_members, which finds, extracts and
 * places it. The steps share one romset_load_state, whose scratch buffer holds just the file in
 * hand. A missing file is only noted, so that one message can cover them all, while a wrong size
 * or a failed extraction ends the load at once. Optional extras, the set's own check and the BIOS
 * files follow only when nothing is missing.
 */
#include "host/games/romset/loader.h"

#include <cstring>

namespace {

// Both pointers look into the vector of zips that was searched and own nothing, so they hold only
// while that vector stays unchanged.
struct found_entry {
    const zip_archive* zip = nullptr;
    const zip_entry* entry = nullptr;
    explicit operator bool() const { return entry != nullptr; }
};

// The first entry, zip by zip and then in directory order, that `match`
// accepts; with `last` the last one instead.
template <typename Match>
found_entry find_entry(const std::vector<zip_archive>& zips, Match match, bool last = false)
{
    // With `last` each match overwrites the one before. No match leaves both pointers null, which
    // tests as false.
    found_entry found;
    for (const zip_archive& zip : zips) {
        for (const zip_entry& e : zip.entries) {
            if (match(e)) {
                found = {&zip, &e};
                if (!last)
                    return found;
            }
        }
    }
    return found;
}

bool named(const zip_entry& e, const char* name) { return name && e.name == name; }

bool has_name(const zip_entry& e, const rom_file& file) { return named(e, file.name) || named(e, file.alt_name); }

// A file that must be found by CRC-32, preferably under its own name.
found_entry find_by_crc(const std::vector<zip_archive>& zips, uint32_t crc, const char* name, const char* alt_name)
{
    // Two passes: CRC and name together first, then the CRC alone, so a renamed file is still
    // found by its contents.
    if (found_entry f = find_entry(zips, [&](const zip_entry& e) {
            return e.crc == crc && (named(e, name) || named(e, alt_name));
        }))
        return f;
    return find_entry(zips, [&](const zip_entry& e) { return e.crc == crc; });
}

bool any_entry_has_crc(const std::vector<zip_archive>& zips, uint32_t crc)
{
    // Zero stands for no identifying CRC and is ruled out first, because an empty file in a zip
    // has CRC 0 and would match.
    return crc != 0 && find_entry(zips, [&](const zip_entry& e) { return e.crc == crc; });
}

std::string damaged(const char* name) { return std::string("The zip's copy of ") + name + " is damaged."; }

// Where the working regions go; the checked-only regions go nowhere.
constexpr std::array<std::vector<uint8_t> corvin::regions::*, region_kind::count> region_slots = {
    &corvin::regions::maincpu,
    &corvin::regions::copro_tables,
    &corvin::regions::copro_data,
    nullptr,
    nullptr,
    &corvin::regions::sndcpu,
    &corvin::regions::pcm1,
    &corvin::regions::pcm2,
    &corvin::regions::polygons,
    &corvin::regions::gxu_program,
    &corvin::regions::mpegcpu,
    &corvin::regions::mpeg,
};

// Extracts a BIOS (or a whole geometry program) found by CRC-32 into a slot.
bool take_whole(romset_load_state& state, uint32_t crc, const char* name, std::vector<uint8_t>& slot)
{
    // Not found and not extracted both give false, which is why the BIOS messages say "Missing or
    // damaged".
    const found_entry f = find_by_crc(state.zips, crc, name, nullptr);
    return f && f.zip->extract(*f.entry, slot);
}

}  // namespace

void place_rom_bytes(std::vector<uint8_t>& region, uint64_t offset, uint32_t layout, const std::vector<uint8_t>& bytes)
{
    const uint64_t region_size = region.size();
    const uint64_t file_size = bytes.size();
    uint8_t* r = region.data();
    const uint8_t* f = bytes.data();
    // One byte at a time, `step` apart.
    auto spread = [&](uint64_t step) {
        for (uint64_t n = 0, p = offset; n < file_size && p < region_size; ++n, p += step)
            r[p] = f[n];
    };
    // Two bytes at a time, to p - 1 and p, p starting at offset + 1.
    auto pairs = [&](uint64_t step, bool swap) {
        // With offset 2, step 4 and no swap, f[0] and f[1] go to 2 and 3, f[2] and f[3] to 6 and
        // 7. With offset 0, step 2 and swap, f[1] goes to 0 and f[0] to 1. Both tests ask for a
        // whole pair, so an odd last byte is dropped.
        for (uint64_t k = 0, p = offset + 1; 2 * k + 1 < file_size && p < region_size; ++k, p += step) {
            r[p - 1] = f[2 * k + (swap ? 1 : 0)];
            r[p] = f[2 * k + (swap ? 0 : 1)];
        }
    };
    switch (layout) {
    case rom_layout::contiguous:
        // The offset is tested first because region_size - offset is unsigned and would wrap to a
        // huge length for an offset past the end.
        if (offset < region_size && file_size)
            std::memcpy(r + offset, f, std::size_t(std::min(file_size, region_size - offset)));
        break;
    case rom_layout::byte_interleave_2:
        spread(2);
        break;
    case rom_layout::word_interleave_4:
        pairs(4, false);
        break;
    case rom_layout::word_swap:
        pairs(2, true);
        break;
    case rom_layout::byte_interleave_4:
        spread(4);
        break;
    default:
        break;
    }
}

std::string missing_files_message(const romset& set, const std::vector<std::string>& missing)
{
    constexpr std::size_t listed = 4;
    std::string text = std::string("This isn't a complete ") + set.title + " set (arcade set \"" +
                       set.catalogue_name + "\"). Missing: ";
    for (std::size_t i = 0; i < missing.size() && i < listed; ++i) {
        if (i)
            text += ", ";
        text += missing[i];
    }
    if (missing.size() > listed)
        text += " and " + std::to_string(missing.size() - listed) + " more";
    return text + ".";
}

bool check_romset_members(romset_load_state& state, const rom_file& file)
{
    found_entry found;
    // A file with a known size is looked up by name alone and its CRC isn't compared with the
    // definition, so rebuilt contents pass. The first entry of that name decides; later zips
    // aren't tried if its size differs.
    if (file.size_known) {
        if (file.size == 0) {
            state.error = std::string(file.name) + " has no expected size in the ROM definition.";
            return false;
        }
        found = find_entry(state.zips, [&](const zip_entry& e) { return has_name(e, file); });
    } else {
        found = find_by_crc(state.zips, file.crc, file.name, file.alt_name);
    }

    if (!found) {
        // Only a file sought by CRC can get the suffix, when its name is there with other
        // contents. Returning true lets the caller go on and gather the rest.
        const bool other_version = bool(find_entry(state.zips, [&](const zip_entry& e) { return named(e, file.name); }));
        state.missing.push_back(std::string(file.name) + (other_version ? " (a different version)" : ""));
        return true;
    }
    if (file.size_known && found.entry->size != file.size) {
        state.error = std::string(file.name) + " has an incorrect size.";
        return false;
    }
    if (!found.zip->extract(*found.entry, state.scratch)) {
        state.error = damaged(file.name);
        return false;
    }
    // A file with a region out of range, such as -1, has still been extracted by now, so a damaged
    // copy is reported though nothing is placed.
    if (file.region >= 0 && file.region < region_kind::count)
        place_rom_bytes(state.regions[std::size_t(file.region)], file.offset, file.layout, state.scratch);
    return true;
}

romset_load_result load_rom_set(const romset& set, const std::vector<std::string>& zip_paths)
{
    romset_load_result result;
    romset_load_state state;
    auto fail = [&](std::string error) {
        result.error = std::move(error);
        return std::move(result);
    };

    state.zips.resize(zip_paths.size());
    for (std::size_t i = 0; i < zip_paths.size(); ++i)
        if (!state.zips[i].read(zip_paths[i]))
            return fail("Couldn't read " + zip_paths[i] + " as a zip file.");

    // One entry is enough to switch: kv_arcade_set gives way to kv_extended_set when some zip
    // entry has the CRC of the extended set's files[2].
    const romset& used = set.variant && any_entry_has_crc(state.zips, set.variant->identifying_crc) ? *set.variant : set;
    state.used = &used;
    // Regions get their full size now because place_rom_bytes never grows one; bytes that no file
    // covers keep the fill value.
    for (std::size_t k = 0; k < state.regions.size(); ++k)
        state.regions[k].assign(used.regions[k].size, used.regions[k].fill);

    for (const rom_file& file : common_board_files)
        if (!check_romset_members(state, file))
            return fail(std::move(state.error));
    for (std::size_t i = 0; i < used.file_count; ++i)
        if (!check_romset_members(state, used.files[i]))
            return fail(std::move(state.error));
    if (!state.missing.empty())
        return fail(missing_files_message(set, state.missing));

    // Extra files are optional: a later copy of one wins over an earlier.
    for (std::size_t i = 0; i < used.extra_count; ++i) {
        const extra_rom_file& extra = used.extra_files[i];
        const found_entry found = find_entry(state.zips, [&](const zip_entry& e) { return named(e, extra.name); }, true);
        if (!found)
            continue;
        if (!found.zip->extract(*found.entry, state.scratch))
            return fail(damaged(extra.name));
        // The limit is an end position in the region, not a length: kvx-program.bin at 0x300000
        // with limit 0x400000 may hold up to 0x100000 bytes.
        if (extra.offset + state.scratch.size() > extra.limit)
            return fail(std::string(extra.name) + " is too large.");
        if (extra.region < 0 || extra.region >= region_kind::count)
            continue;
        std::vector<uint8_t>& region = state.regions[std::size_t(extra.region)];
        // Growing to the limit instead of the file's end makes the region's size independent of
        // the extra's length.
        if (region.size() < extra.limit)
            region.resize(std::size_t(extra.limit), 0xFF);
        place_rom_bytes(region, extra.offset, rom_layout::contiguous, state.scratch);
    }

    corvin::regions& out = result.regions;
    // region_slots is indexed by the same numbers as state.regions, so its order must follow
    // region_kind. A region with a null slot is dropped with the state.
    for (std::size_t k = 0; k < region_slots.size(); ++k)
        if (region_slots[k])
            out.*region_slots[k] = std::move(state.regions[k]);
    out.key = set.name;
    out.variant = used.variant_key ? used.variant_key : "";

    // The check sees the placed files and extras, but runs before the separate geometry program
    // and the I/O BIOS below are taken, so it can't rely on those.
    if (used.post_load && !used.post_load(&out, &state.error))
        return fail(std::move(state.error));
    if (const gxu_program_file* program = used.gxu_program_file) {
        if (!take_whole(state, program->crc, program->name, out.gxu_program))
            return fail(program->message);
    }
    if (used.needs_io_bios && !take_whole(state, io_bios_file.crc, io_bios_file.name, out.ioboard))
        return fail(std::string("Missing or damaged Corvin I/O BIOS ") + io_bios_file.name + " (corvinio.zip).");
    if (used.needs_io_bios2 && !take_whole(state, io_bios2_file.crc, io_bios2_file.name, out.ioboard2))
        return fail(std::string("Missing or damaged Advanced Corvin I/O BIOS ") + io_bios2_file.name +
                    " (corvinio2.zip).");
    result.ok = true;
    return result;
}
