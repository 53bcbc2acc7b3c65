/*
 * Reads objects out of the game's memory into captured_object records and gathers them in the
 * state's capture store. capture_object leads: it builds a listed object from chosen models and a
 * fixed scale, or an ordinary one from its own pose, then opens or continues the capture frame and
 * appends the record. Both paths give the record a slot key, which ties it to a table entry when
 * one is found. Matrices here are nine floats by rows.
 */
#include "game/nebrix/hooks/capture.h"

#include "core/board/corvin.h"
#include "game/framework/object_pose.h"
#include "game/nebrix/hooks/extra_objects.h"
#include "game/nebrix/hooks/memory.h"

#include <algorithm>
#include <cmath>

namespace game::nbx {

namespace {

constexpr uint32_t behaviour_lattice = 0xDB88C;
constexpr uint32_t behaviour_object_list = 0xDBEDC;
constexpr uint32_t list_count_address = 0xDF2EE;
constexpr uint32_t list_entries = 0xDF2F0;

// A model whose texture and polygon words the program keeps at the given
// offsets from `address`.
game::extra_object model_at(corvin& board, uint32_t address, uint32_t texture_offset, uint32_t polygon_offset)
{
    return plain_object(peek32(board, address + texture_offset), peek32(board, address + polygon_offset));
}

using rows = std::array<float, 9>;

rows scaled_identity(float k) { return {k, 0, 0, 0, k, 0, 0, 0, k}; }

float angle_of(int32_t units) { return float(units) * game::angle_unit; }

rows rotation_z(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {c, s, 0, -s, c, 0, 0, 0, 1};
}

rows rotation_y(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {c, 0, -s, 0, 1, 0, s, 0, c};
}

rows product(const rows& a, const rows& b)
{
    rows r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    return r;
}

// Looks first for a recorded table address holding this object, then in the list at capture_base,
// whose 16-bit entries are offsets from 0x400000. Entry 3 yields 0xDF2F0 + 60 = 0xDF32C. An object
// found in neither gets its own address as key.
uint32_t slot_key_of(corvin& board, const gameplay_state& s, uint32_t address)
{
    for (const auto& [key, object] : s.slot_keys)
        if (object == address)
            return key;
    const uint32_t base = s.capture_base;
    if (base != 0 && peek32(board, base + 0x24) == behaviour_object_list) {
        const uint32_t count = std::min(peek16(board, list_count_address), peek16(board, base + 0x32));
        for (uint32_t i = 0; i < count; ++i)
            if (peek16(board, base + 0x36 + 2 * i) == address - 0x400000)
                return list_entries + 20 * i;
    }
    return address;
}

}  // namespace

void start_capture_frame(gameplay_state& s, uint32_t word)
{
    capture_store_t& c = s.capture_store;
    // The same high half with a word that has not gone back continues the frame: after 0x50010,
    // 0x50020 continues, while 0x50008 or 0x60000 starts afresh. Only the camera offset and its
    // valid flag survive a fresh start.
    if (word >> 16 == c.key && word >= c.word) {
        c.word = word;
        return;
    }
    capture_store_t fresh;
    fresh.camera_offset = c.camera_offset;
    fresh.camera_valid = c.camera_valid;
    fresh.key = word >> 16;
    fresh.word = word;
    c = std::move(fresh);
}

std::vector<game::extra_object> default_models(corvin& board, bool patches_off, uint8_t flags)
{
    std::vector<game::extra_object> models;
    const uint32_t middle = flags & 2 ? 0xDC8C8 : 0xDC8C0;
    // The two settings read different records: with the patches off, seven models, all but the
    // middle one with texture at +12 and polygon at +8; otherwise thirty, with texture at +4 and
    // polygon at +0.
    if (patches_off) {
        for (uint32_t a : {0x9A63Cu, 0x9AA7Cu, 0x9AA9Cu, 0x9B0FCu})
            models.push_back(model_at(board, a, 12, 8));
        models.push_back(model_at(board, middle, 4, 0));
        for (uint32_t a : {0x9B5DCu, 0x9ACCCu})
            models.push_back(model_at(board, a, 12, 8));
        return models;
    }
    for (uint32_t a : {0x9B584u, 0x9ACF4u, 0x9B09Cu, 0x9A65Cu, 0x9A764u, 0x9A86Cu, 0x9A974u, 0x9B374u, 0x9AABCu,
                       0x9B37Cu, 0x9ABC4u, 0x9B0A4u, 0x9B0ACu, 0x9B0CCu, 0x9B0DCu, 0x9B0D4u})
        models.push_back(model_at(board, a, 4, 0));
    models.push_back(model_at(board, middle, 4, 0));
    for (uint32_t a : {0x9B59Cu, 0x9B5B4u, 0x9B5BCu, 0x9B5D4u, 0x9B5C4u, 0x9B5CCu, 0x9AD04u, 0x9AD24u, 0x9AD0Cu,
                       0x9AD1Cu, 0x9AD3Cu, 0x9AD44u, 0x9AD2Cu})
        models.push_back(model_at(board, a, 4, 0));
    return models;
}

std::array<float, 9> turned_z(float scale, uint16_t angle)
{
    return product(scaled_identity(scale), rotation_z(-angle_of(angle)));
}

std::array<float, 9> scaled(float scale) { return scaled_identity(scale); }

captured_object posed_object(corvin& board, uint32_t address)
{
    captured_object o;
    o.position = {peek32(board, address + 12), peek32(board, address + 16), peek32(board, address + 20)};
    o.lattice_object = peek32(board, address + 36) == behaviour_lattice;
    o.models.push_back(plain_object(peek32(board, address + 6), peek32(board, peek32(board, address + 2))));
    const float scale = peek_float(board, address + 56);
    // Factor order matters: the turn about z stands first in the product, the one about y second.
    // The uniform scale could go on either side.
    const rows r = product(rotation_z(-angle_of(peek16(board, address + 66))),
                           rotation_y(-angle_of(peek16(board, address + 64))));
    o.rotation = product(scaled_identity(scale), r);
    return o;
}

captured_object ordinary_object(corvin& board, const gameplay_state& s, uint32_t address)
{
    captured_object o = posed_object(board, address);
    o.slot_key = slot_key_of(board, s, address);
    // Replaces the whole posed rotation, so the scale at +56 and the turn about y have no effect
    // on lattice objects.
    if (o.lattice_object)
        o.rotation = turned_z(2.5f, peek16(board, address + 28));
    return o;
}

void capture_object(corvin& board, gameplay_state& s, uint32_t address, bool listed)
{
    captured_object o;
    if (listed) {
        o.position = {peek32(board, address + 12), peek32(board, address + 16), peek32(board, address + 20)};
        o.slot_key = slot_key_of(board, s, address);
        o.lattice_object = peek32(board, address + 36) == behaviour_lattice;
        // The object's own list wins even when empty, which then drops the object below; the
        // shared default list counts only when it has entries, and the stock models come last.
        if (auto found = s.object_lists.find(address); found != s.object_lists.end())
            o.models = found->second;
        else if (!s.default_list.empty())
            o.models = s.default_list;
        else
            o.models = default_models(board, s.patches_off, peek8(board, address + 59));
        o.rotation = scaled_identity(2.48f);
    } else {
        o = ordinary_object(board, s, address);
    }
    if (o.models.empty())
        return;
    // Must run before anything is stored, since a fresh frame empties the addresses and objects.
    // Objects without models return above and so do not move the frame on.
    start_capture_frame(s, peek32(board, reg(board, 25) + 0x7068));
    if (!listed)
        s.capture_store.addresses.insert(address);
    s.capture_store.objects.push_back(std::move(o));
}

}  // namespace game::nbx
