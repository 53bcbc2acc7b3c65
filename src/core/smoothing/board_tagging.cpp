/*
 * Annotates each display-list word with the object tag found from the CPU state at the moment of
 * the write. note_list_write does the work for one word and keeps its results per bank in
 * list_notes: tags and flags by word position, plus camera, tracked objects and reference record
 * for the whole bank. What it gathers depends on whether smoothing is on and on which optional
 * game callbacks are set.
 */
#include "core/board/corvin.h"
#include "core/smoothing/tagging.h"

#include <cstring>

// The tagging of display-list writes: every write the main CPU stores into
// a list bank learns which game object it belongs to from the code doing
// the write, and asks the game for the extra objects, the camera and the
// tracked objects of the bank. Runs inside the CPU's write, so it reads
// memory only by peeking: nothing here may touch I/O or change the board.

namespace {

constexpr uint32_t ram_a_base = 0x400000;
constexpr uint32_t ram_b_base = 0x410000;
constexpr uint32_t work_ram_base = 0x500000;
constexpr uint32_t camera_bytes = 48;
constexpr uint32_t first_real_tag = 2;

uint32_t little_endian32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

const uint8_t* in_memory(const std::vector<uint8_t>& memory, uint32_t base, uint32_t address, uint32_t length)
{
    // Comparing the length with the bytes left avoids adding it to the address, which could
    // overflow. In 0x10000 bytes, offset 0xFFFD leaves 3, so a 4-byte read gives null.
    if (address < base || address - base > memory.size() || memory.size() - (address - base) < length)
        return nullptr;
    return memory.data() + (address - base);
}

}  // namespace

uint32_t corvin::peek32(uint32_t address) const
{
    // All four bytes must lie in one region; a read across an edge or outside gives 0, which
    // callers can't tell from a stored zero.
    for (auto [memory, base] : {std::pair{&ram_a, ram_a_base}, std::pair{&ram_b, ram_b_base},
                                std::pair{&work_ram, work_ram_base}})
        if (const uint8_t* p = in_memory(*memory, base, address, 4))
            return little_endian32(p);
    return 0;
}

void corvin::clear_list_notes()
{
    for (list_notes_t& n : list_notes) {
        // Empty tags make the next tagged write allocate them again, zeroed.
        n.tags.clear();
        n.tracked.clear();
        n.tracked_frame = -1;
        n.reference_record = -1;
        n.camera_valid = false;
    }
}

void corvin::note_list_write(int bank, uint32_t word_index)
{
    list_notes_t& notes = list_notes[std::size_t(bank & 1)];
    const uint32_t position = word_index & render3d::list_index_mask;
    // A write to word 0 reopens the choice of the reference record.
    if (position == 0)
        notes.reference_record = -1;
    if (gameplay.extra_objects) {
        // The written word loses its old objects before the game is asked. The callback may change
        // index, so the key is masked again, and an empty answer also clears the entry at the new
        // place.
        notes.extra_objects.erase(position);
        // The game may move the objects to another word of the list.
        uint32_t index = word_index;
        std::vector<game::extra_object> objects = gameplay.extra_objects(index);
        const uint32_t key = index & render3d::list_index_mask;
        if (!objects.empty())
            notes.extra_objects[key] = std::move(objects);
        else if (key != position)
            notes.extra_objects.erase(key);
    }

    const game::video_profile* v = video_profile;
    const bool tagging = v && v->capture_tags;
    if (smooth_state.on) {
        if (!tagging)
            return;
        // Asked on each write, before the tag search, so even an untagged write refreshes the
        // camera; no answer marks it invalid but leaves the old numbers.
        if (gameplay.bank_camera) {
            const std::optional<std::array<float, 12>> camera = gameplay.bank_camera(bank & 1);
            notes.camera_valid = camera.has_value();
            if (camera)
                notes.camera = *camera;
        }
    } else if (!(gameplay.object_effects_for || gameplay.marks_reference_record) || !tagging) {
        return;
    }

    if (notes.tags.empty())
        notes.tags.assign(list_bank_words, 0);
    if (notes.tag_flags.size() != list_bank_words)
        notes.tag_flags.assign(list_bank_words, 0);

    smoothing::writer_state writer;
    writer.pc = cpu.PC();
    writer.stack_word = peek32(cpu.SP());
    writer.registers = cpu.m_regs;
    writer.peek32 = [this](uint32_t a) { return peek32(a); };
    const std::optional<smoothing::writer_tag> found = smoothing::find_writer_tag(v->object_tag_rules, v->object_tag_window, writer);
    // The word has been rewritten, so a tag left by an earlier writer must not survive.
    if (!found) {
        notes.tags[position] = 0;
        notes.tag_flags[position] = 0;
        return;
    }

    if (smooth_state.on) {
        if (!gameplay.bank_camera) {
            if (const uint8_t* p = in_memory(work_ram, work_ram_base, v->camera_block, camera_bytes)) {
                // The 48 bytes are twelve floats copied as they lie in work RAM, which needs a
                // host with the same byte order.
                std::memcpy(notes.camera.data(), p, camera_bytes);
                notes.camera_valid = true;
            }
        }
        // The first tagged write of a new frame drops the old list; later writes ask again only
        // while it is still empty.
        if (notes.tracked_frame != int64_t(frame_count)) {
            notes.tracked.clear();
            notes.tracked_frame = int64_t(frame_count);
        }
        if (gameplay.tracked_objects && notes.tracked.empty())
            notes.tracked = gameplay.tracked_objects(found->tag);
    }

    notes.tags[position] = found->tag;
    notes.tag_flags[position] = found->flag;
    // The first accepted tag wins until the record is reset; tags 0 and 1 are not even offered to
    // the callback.
    if (found->tag >= first_real_tag && notes.reference_record < 0 && gameplay.marks_reference_record &&
        gameplay.marks_reference_record(found->tag))
        notes.reference_record = int32_t(position);
}
