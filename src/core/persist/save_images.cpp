#include "core/board/corvin.h"
#include "core/common/file_set.h"
#include "core/common/file_util.h"
#include "core/io_board/io_board.h"
#include "core/workers/bg_saver.h"

#include <algorithm>

// The battery-backed memories between runs: raw images without a header,
// each of a fixed size, in the save folder.
//
//   "nvram.sav"         65,536  RAM at 0x400000, byte i = address 0x400000 + i
//   "nvram_extra.sav"    8,192  RAM at 0x410000; only kept while it holds data
//   "eeprom_93c46.sav"     128  the I/O board's serial EEPROM (either board)
//   "eeprom.sav"           128  without an I/O board: window bytes 256-383,
//                               where the game keeps its settings instead
//
// The game reads them together (its records in RAM and its settings in the
// EEPROM belong to each other), so they are written as one set: a crash in
// the middle of a save leaves all of them old, or all new once the next
// start has finished the set from its record "saves.commit".

namespace {

constexpr const char* nvram_name = "nvram.sav";
constexpr const char* nvram_extra_name = "nvram_extra.sav";
constexpr const char* io_board_eeprom_name = "eeprom_93c46.sav";
constexpr const char* window_eeprom_name = "eeprom.sav";

// Window bytes 256-383 are the low bytes of 0xC00200-0xC002FE.
constexpr std::size_t window_eeprom_offset = 256;

// The extra RAM powers up all ones; only a write by the game makes it worth
// keeping.
constexpr uint8_t erased = 0xFF;

// Reads a whole file of exactly `size` bytes; anything else (missing,
// shorter, longer, not a file) gives an empty vector.
std::vector<uint8_t> read_exact(const std::string& path, std::size_t size)
{
    file_contents file = read_regular_file(path, size);
    if (file.result != file_contents::outcome::read || file.bytes.size() != size)
        return {};
    return std::move(file.bytes);
}

}  // namespace

std::size_t corvin::save_image_size(save_image which)
{
    switch (which) {
    case save_image::nvram:
        return nvram_image_size;
    case save_image::nvram_extra:
        return nvram_extra_image_size;
    case save_image::eeprom:
        break;
    }
    return eeprom_image_size;
}

const char* corvin::save_image_name(save_image which) const
{
    switch (which) {
    case save_image::nvram:
        return nvram_name;
    case save_image::nvram_extra:
        return nvram_extra_name;
    case save_image::eeprom:
        break;
    }
    return (io || io2) ? io_board_eeprom_name : window_eeprom_name;
}

std::string corvin::save_image_path(const std::string& folder, save_image which) const
{
    return folder + "/" + save_image_name(which);
}

std::vector<uint8_t> corvin::save_image_bytes(save_image which) const
{
    switch (which) {
    case save_image::nvram:
        return ram_a;
    case save_image::nvram_extra:
        return ram_b;
    case save_image::eeprom:
        break;
    }
    if (io || io2) {
        const io_board_common& board = io ? static_cast<const io_board_common&>(*io) : *io2;
        const auto image = board.eeprom_image();
        return std::vector<uint8_t>(image.begin(), image.end());
    }
    const auto first = io_window.begin() + window_eeprom_offset;
    return std::vector<uint8_t>(first, first + eeprom_image_size);
}

bool corvin::load_save_image_bytes(save_image which, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() != save_image_size(which))
        return false;
    switch (which) {
    case save_image::nvram:
        std::copy(bytes.begin(), bytes.end(), ram_a.begin());
        return true;
    case save_image::nvram_extra:
        std::copy(bytes.begin(), bytes.end(), ram_b.begin());
        return true;
    case save_image::eeprom:
        break;
    }
    if (io || io2) {
        io_board_common& board = io ? static_cast<io_board_common&>(*io) : *io2;
        std::array<uint8_t, io_board_common::eeprom_image_size> image;
        std::copy(bytes.begin(), bytes.end(), image.begin());
        board.load_eeprom_image(image);
    } else {
        std::copy(bytes.begin(), bytes.end(), io_window.begin() + window_eeprom_offset);
    }
    return true;
}

bool corvin::nvram_extra_in_use() const
{
    return std::any_of(ram_b.begin(), ram_b.end(), [](uint8_t b) { return b != erased; });
}

corvin::save_images_loaded corvin::load_save_images(const std::string& folder)
{
    auto load = [&](save_image which) {
        return load_save_image_bytes(which, read_exact(save_image_path(folder, which), save_image_size(which)));
    };
    save_images_loaded taken;
    taken.nvram = load(save_image::nvram);
    taken.nvram_extra = load(save_image::nvram_extra);
    taken.eeprom = load(save_image::eeprom);
    return taken;
}

std::vector<file_change> corvin::save_image_changes(const std::string& folder) const
{
    auto change = [&](save_image which) { return file_change{save_image_path(folder, which), save_image_bytes(which)}; };
    std::vector<file_change> changes{change(save_image::nvram), change(save_image::nvram_extra),
                                     change(save_image::eeprom)};
    // An extra RAM back to all ones writes no image; an image left from an
    // earlier run would otherwise bring its old contents back at the next
    // start.
    if (!nvram_extra_in_use())
        changes[1].bytes.reset();
    return changes;
}

std::string corvin::save_set_record_path(const std::string& folder)
{
    return folder + "/saves.commit";
}

std::vector<std::string> corvin::save_set_names()
{
    return {nvram_name, nvram_extra_name, io_board_eeprom_name, window_eeprom_name};
}

bool corvin::write_save_images(const std::string& folder) const
{
    return write_file_set(save_set_record_path(folder), save_image_changes(folder));
}

void corvin::queue_save_images(bg_saver& saver, const std::string& folder) const
{
    // The whole set goes through the writer's queue, the removal of a stale
    // extra image too: it then lands after any write of the set still in
    // progress, and the frame loop never waits for the disk.
    saver.queue_set(save_set_record_path(folder), save_image_changes(folder));
}
