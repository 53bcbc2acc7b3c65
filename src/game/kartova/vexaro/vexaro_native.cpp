/*
 * Runs one routine of the game's program as native code and adds driver effects to it.
 * vexaro_enable_native_ai compares the program with known digests and records the outcome for one
 * board in level2; the hook consults that state on each call, fills a vexaro_native_call and hands
 * it to routine->run. Helpers that take this call work on its flags, pending count and effect
 * context, and charge writes the flags back to the CPU. Services and routine must be set before
 * enabling has an effect.
 */
#include "game/kartova/vexaro/vexaro_native.h"

#include "core/board/corvin.h"
#include "core/common/byte_order.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace game::kv {

namespace {

constexpr uint32_t fnv_basis = 0x811C9DC5;
constexpr uint32_t fnv_prime = 0x01000193;

// Code-check ranges, first and last byte.
constexpr uint32_t range1_last = 0xFEC7A6;
// The gap after range 1, 0xFEC7A7 to 0xFEC7AF, is nine bytes long, the size of a patch; the range
// digests leave it out because those bytes may differ.
constexpr uint32_t range2_first = 0xFEC7B0;
constexpr uint32_t range2_last = 0xFECDD0;
constexpr uint32_t range3_first = 0xFECDD1;
constexpr std::size_t patch_size = 9;
constexpr std::size_t patch_address = 2;  // the patch's jump target, bytes 2 to 5
constexpr uint32_t extension_lowest = 0xFC0000;
constexpr std::size_t extension_size = 41;
constexpr std::size_t extension_block_field = 22;
constexpr uint32_t block_lowest = 0x500000;
constexpr uint32_t block_limit = 0x540000;
constexpr std::size_t block_size = 55;
constexpr std::size_t block_link_a = 13;  // both hold the extension's address + 26
constexpr std::size_t block_link_b = 51;
constexpr std::size_t block_factor = 29;
constexpr uint32_t block_link_offset = 26;

// The extension's switches in work RAM.
constexpr uint32_t extension_on_address = 0x502296;      // must be 1
constexpr uint32_t extension_enable_address = 0x520000;  // must not be 0

// Effects.
constexpr float late_brake_strength = 0.6f;
constexpr float defend_limit = 6.0f;
constexpr float room_shift = 4.0f;
constexpr float room_ahead = 25.0f;
constexpr int32_t wide_choice_frames = 60;  // a rival decides once a second

// Result of the last code check. An extension of 0 means the program has none, and block is then
// not used; bound is the one board the hook serves.
struct level2_state {
    corvin* bound = nullptr;
    bool check_ok = false;
    uint32_t extension = 0;
    uint32_t block = 0;
};

level2_state level2;
const native_code_services* services = nullptr;
const vexaro_native_routine* routine = nullptr;
vexaro_driver_effects driver_effects;
vexaro_native_ai_stats stats;

uint32_t range_digest(const uint8_t* image, uint32_t first, uint32_t last)
{
    return vexaro_code_digest(image + first, std::size_t(last - first) + 1);
}

bool decline()
{
    ++stats.declined;
    return false;
}

// The flags go back to the CPU before the cycles are charged, so the service finds them current. A
// count of 4 charges 5, then counting restarts at 0.
void charge(vexaro_native_call& call)
{
    call.cpu.m_z = call.z;
    call.cpu.m_s = call.s;
    call.cpu.m_ov = call.ov;
    call.cpu.m_cy = call.cy;
    if (services && services->charge_cycles)
        services->charge_cycles(call.count + 1);
    call.count = 0;
}

// The rival and the player for the effects, when any effect is on and the
// race has them both.
vexaro_effect_context effect_context(corvin& board, uint32_t car_record)
{
    vexaro_effect_context c;
    const vexaro_driver_effects& e = driver_effects;
    if (!(e.mistakes || e.defend || e.attack || e.give_room))
        return c;
    if (scene_of(board) != scene_race || board.read8(link_setting_address) != 0)
        return c;
    const uint32_t player = player_record(board);
    if (!is_car_record(car_record) || !is_car_record(player) || car_record == player)
        return c;
    const int slot = slot_of_record(car_record);
    if (slot >= race_car_count(board))
        return c;
    const int player_slot = slot_of_record(player);
    // Positions are measured in the player's frame: along and across say where the rival is as
    // seen from the player, not the reverse.
    const car_frame frame = frame_of_car(board, player);
    const float cx = read_float(board, car_record + car::x);
    const float cz = read_float(board, car_record + car::z);
    c.slot = slot;
    c.driver = driver_of_slot(slot, player_slot);
    c.race_opinion = e.race_opinion[std::size_t(c.driver)];
    c.stored_opinion = e.stored_opinion[std::size_t(c.driver)];
    c.sin = frame.sin;
    c.cos = frame.cos;
    c.player_x = frame.x;
    c.player_z = frame.z;
    c.along = frame.along(cx, cz);
    c.across = frame.across(cx, cz);
    c.near = vexaro_near(c.along, c.across);
    return c;
}

// The extension's speed factor, or nothing when the call must be declined.
bool extension_factor(corvin& board, v60& cpu, float& factor)
{
    // Zero is also the factor when there is no extension or its switches are off;
    // vexaro_extension_speed tests both again before it uses the factor.
    factor = 0.0f;
    if (level2.extension == 0)
        return true;
    if (cpu.m_data_space->io)
        return false;
    const uint8_t* on = board.direct_ptr(extension_on_address, 1);
    const uint8_t* enable = board.direct_ptr(extension_enable_address, 1);
    if (!on || !enable)
        return false;
    if (*on != 1 || *enable == 0)
        return true;
    const uint8_t* block = board.direct_ptr(level2.block, block_size);
    if (!block)
        return false;
    const uint32_t link = level2.extension + block_link_offset;
    if (le32(block + block_link_a) != link || le32(block + block_link_b) != link)
        return false;
    uint8_t copy[block_size];
    std::memcpy(copy, block, block_size);
    // The links vary with the extension's address and the factor may take other values, so these
    // twelve bytes are zeroed in the copy and the digest covers the other 43.
    for (std::size_t field : {block_link_a, block_factor, block_link_b})
        std::memset(copy + field, 0, 4);
    if (!routine || vexaro_code_digest(copy, block_size) != routine->digests[6])
        return false;
    std::memcpy(&factor, block + block_factor, sizeof factor);
    return true;
}

}  // namespace

void set_native_code_services(const native_code_services* s) { services = s; }
const native_code_services* native_code_services_in_use() { return services; }
void vexaro_set_native_routine(const vexaro_native_routine* r) { routine = r; }
void vexaro_set_driver_effects(const vexaro_driver_effects& effects) { driver_effects = effects; }
vexaro_native_ai_stats vexaro_native_ai_counters() { return stats; }
void vexaro_native_ai_reset_counters() { stats = {}; }

uint32_t fnv1a32(const uint8_t* bytes, std::size_t count)
{
    uint32_t h = fnv_basis;
    for (std::size_t i = 0; i < count; ++i)
        h = (h ^ bytes[i]) * fnv_prime;
    return h;
}

// FNV-1a without the multiply after the last byte: a single byte 0x01 gives 0x811C9DC5 ^ 1 =
// 0x811C9DC4. The digests in routine are compared with this form, so fnv1a32 cannot replace it.
uint32_t vexaro_code_digest(const uint8_t* bytes, std::size_t count)
{
    if (count == 0)
        return fnv_basis;
    return fnv1a32(bytes, count - 1) ^ bytes[count - 1];
}

// Answers 0 for a program that does not match, vexaro_patch_site for one without an extension,
// else the extension's address. Only in that last case is *block written, and block may be null.
// The seventh digest is not used here: it belongs to the block in RAM, which extension_factor
// checks.
uint32_t vexaro_native_ai_code_check(const uint8_t* begin, const uint8_t* end, uint32_t* block)
{
    if (!routine || !begin || end < begin)
        return 0;
    const std::array<uint32_t, 7>& d = routine->digests;
    const std::size_t length = std::size_t(end - begin);
    // Each length test stands before the digest that reads that far, so a short image is refused
    // without reading past its end.
    if (length <= range1_last || length <= range2_last || range_digest(begin, vexaro_routine_start, range1_last) != d[0])
        return 0;
    if (length <= vexaro_routine_end || range_digest(begin, range2_first, range2_last) != d[1])
        return 0;
    if (range_digest(begin, range3_first, vexaro_routine_end) != d[2])
        return 0;
    const uint8_t* site = begin + vexaro_patch_site;
    if (vexaro_code_digest(site, patch_size) == d[3])
        return vexaro_patch_site;

    // An extension: the nine bytes jump to its routine.
    uint8_t patch[patch_size];
    // The jump target can differ between programs, so it is blanked for the digest and then
    // checked by range on its own.
    std::memcpy(patch, site, patch_size);
    std::memset(patch + patch_address, 0, 4);
    if (vexaro_code_digest(patch, patch_size) != d[4])
        return 0;
    const uint32_t target = le32(site + patch_address);
    if (target < extension_lowest || uint64_t(target) + extension_size > length)
        return 0;
    uint8_t ext[extension_size];
    std::memcpy(ext, begin + target, extension_size);
    const uint32_t b = le32(ext + extension_block_field);
    std::memset(ext + extension_block_field, 0, 4);
    if (vexaro_code_digest(ext, extension_size) != d[5])
        return 0;
    if (b < block_lowest || uint64_t(b) + block_size > block_limit)
        return 0;
    if (block)
        *block = b;
    return target;
}

bool vexaro_native_ai_code_ok(const std::vector<uint8_t>& image)
{
    return vexaro_native_ai_code_check(image.data(), image.data() + image.size(), nullptr) != 0;
}

void vexaro_enable_native_ai(corvin& board, bool on)
{
    if (!services || !services->add_hook || !routine)
        return;
    if (!on) {
        if (level2.bound == &board) {
            level2.bound = nullptr;
            services->add_hook(vexaro_routine_start, nullptr);
        }
        return;
    }
    const std::vector<uint8_t>& image = board.roms.maincpu;
    uint32_t block = 0;
    const uint32_t result = vexaro_native_ai_code_check(image.data(), image.data() + image.size(), &block);
    if (result != 0) {
        level2 = {&board, true, result == vexaro_patch_site ? 0 : result, block};
    } else {
        // Logs only a change: further failures on the same board stay quiet until a check has
        // succeeded or another board was bound.
        if (level2.check_ok || level2.bound != &board) {
            const std::size_t routine_bytes = vexaro_routine_end - vexaro_routine_start + 1;
            const uint32_t hash =
                image.size() > vexaro_routine_end ? fnv1a32(image.data() + vexaro_routine_start, routine_bytes) : 0;
            std::fprintf(stderr,
                         "VEXARO level 2: the program has other bytes in FEC69D to FECEC4 (hash %08x, %zu bytes), "
                         "so the arcade code runs\n",
                         hash, image.size());
        }
        level2 = {&board, false, 0, 0};
    }
    // The hook is installed after a failed check too; with check_ok false it declines each call.
    services->add_hook(vexaro_routine_start, &vexaro_native_ai_hook);
}

bool vexaro_native_ai_bound_to(const corvin& board) { return level2.bound == &board; }

// Depends on check_ok, so the list must be filled after vexaro_enable_native_ai has run its check.
void vexaro_set_atomic_part(std::vector<v60::atomic_part>& parts, bool on)
{
    parts.clear();
    if (on && level2.check_ok)
        parts.push_back({vexaro_routine_start, 0xFFFFFFFF, vexaro_routine_end});
}

bool vexaro_native_ai_hook(v60& cpu)
{
    corvin* board = level2.bound;
    if (!board || &board->cpu != &cpu || !level2.check_ok || !routine || !routine->run)
        return decline();
    float factor = 0.0f;
    if (!extension_factor(*board, cpu, factor))
        return decline();
    ++stats.handled;
    vexaro_native_call call{cpu, *board};
    call.z = cpu.m_z;
    call.s = cpu.m_s;
    call.ov = cpu.m_ov;
    call.cy = cpu.m_cy;
    call.effects = effect_context(*board, cpu.m_regs[25]);
    call.extension = level2.extension;
    call.block = level2.block;
    call.extension_factor = factor;
    routine->run(call);
    return true;
}

// A read that leaves m_io_retry set does not count: the flag is cleared, the pending cycles are
// charged and the port is read again, with no limit on the tries.
uint32_t vexaro_read_geometry(vexaro_native_call& call, uint32_t port)
{
    while (true) {
        const uint32_t value = call.cpu.read32(port);
        if (!call.cpu.m_io_retry)
            return value;
        call.cpu.m_io_retry = 0;
        charge(call);
    }
}

// Rounds as the low three bits of TKCW select and sets s, z and ov to match. For -2.5, modes 0 and
// 1 give -3, mode 2 and the others -2.
int32_t vexaro_float_to_int(vexaro_native_call& call, float value)
{
    constexpr float whole_from = 8388608.0f;  // 2^23: no fraction left
    float r = value;
    if (std::fabs(value) < whole_from) {
        switch (call.cpu.m_regs[v60_reg::TKCW] & 7) {
        case 0: r = std::round(value); break;
        case 1: r = std::floor(value); break;
        case 2: r = std::ceil(value); break;
        default: r = std::trunc(value); break;
        }
    }
    // Out-of-range values keep the low 32 bits of the clamped 64-bit integer.
    const double limited = std::isnan(r) ? 0.0 : std::clamp(double(r), -9.2e18, 9.2e18);
    const int32_t i = int32_t(uint32_t(uint64_t(int64_t(limited))));
    call.s = i < 0;
    call.z = i == 0;
    // Overflow shows as a sign that contradicts the input: 3000000000 wraps to -1294967296 and
    // sets ov. The limit is -1 because -0.4 may properly become 0.
    call.ov = (i < 0 && value >= 0.0f) || (i >= 0 && value <= -1.0f);
    return i;
}

// Does what a return instruction does: pops the address at the stack pointer and continues there.
// The charge at the end also hands the flags back.
void vexaro_return(vexaro_native_call& call, uint32_t pc)
{
    vexaro_at(call, pc);
    const uint32_t back = call.cpu.read32(call.cpu.SP());
    call.cpu.SP() += 4;
    call.cpu.PC() = back;
    charge(call);
}

float vexaro_late_brake_factor(int32_t opinion, float along, float across)
{
    if (opinion >= vexaro_cold_below || !vexaro_near(along, across))
        return 0.0f;
    return late_brake_strength * vexaro_strength(opinion);
}

float vexaro_late_brake(vexaro_native_call& call, float speed, float target)
{
    const vexaro_effect_context& c = call.effects;
    if (!driver_effects.mistakes || c.slot < 0 || !(speed > target))
        return target;
    const float f = vexaro_late_brake_factor(c.stored_opinion, c.along, c.across);
    if (!(f > 0.0f))
        return target;
    ++stats.late_brakes;
    // Raises the target by the share f of the excess speed: speed 100, target 80 and f 0.3 give
    // 86.
    return target + (speed - target) * f;
}

// The mark lives in this call's effects, which the hook builds anew each time, so it must be set
// before vexaro_widen_steering runs in the same call.
void vexaro_mark_corner(vexaro_native_call& call) { call.effects.corner = true; }

// Keeps the stored value over a lower fresh one, but only for a near rival with a cold opinion
// whose along is 0 or less.
float vexaro_no_lift(vexaro_native_call& call, float stored, float fresh)
{
    const vexaro_effect_context& c = call.effects;
    if (!driver_effects.attack || !c.near || c.race_opinion >= vexaro_cold_below || c.along > 0.0f || !(stored > fresh))
        return fresh;
    ++stats.no_lift;
    return stored;
}

void vexaro_shift_target(vexaro_native_call& call, float& x, float& z)
{
    const vexaro_effect_context& c = call.effects;
    if (!c.near)
        return;
    const float s = vexaro_strength(c.race_opinion);
    if (driver_effects.defend && c.race_opinion < vexaro_cold_below && c.along > 0.0f) {
        // Towards the player's line by the fraction s of the distance across.
        const float off_line = c.cos * (x - c.player_x) - c.sin * (z - c.player_z);
        // off_line is the target's distance across the player's frame, and adding v along that
        // axis changes it by v. From 10, an s of 0.5 brings it to 5; an s of 0.8 meets the limit
        // of 6 and brings it to 4.
        const float v = std::clamp(-s * off_line, -defend_limit, defend_limit);
        if (v != 0.0f) {
            x += c.cos * v;
            z -= c.sin * v;
            ++stats.defends;
        }
        return;
    }
    if (driver_effects.give_room && c.race_opinion > vexaro_friendly_above && c.along > 0.0f && c.along < room_ahead) {
        // Pushes the target further to the side the rival is already on: across -3 with s 0.5
        // gives v = -2. An across of 0 counts as the positive side.
        const float v = s * (c.across < 0.0f ? -room_shift : room_shift);
        x += c.cos * v;
        z -= c.sin * v;
        ++stats.room;
    }
}

uint32_t vexaro_widen_steering(vexaro_native_call& call, uint32_t r21)
{
    const vexaro_effect_context& c = call.effects;
    if (!driver_effects.mistakes || !c.corner || !c.near || c.stored_opinion >= vexaro_cold_below)
        return r21;
    // The roll: once a second per rival, about one second in four.
    const int32_t second = driver_effects.race_frames / wide_choice_frames;
    // Hashing the second with the slot gives one answer for the whole second without storing
    // anything between calls: frames 60 to 119 all count as second 1.
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(uint32_t(second) >> (8 * i));
        bytes[4 + i] = uint8_t(uint32_t(c.slot) >> (8 * i));
    }
    if ((fnv1a32(bytes, sizeof bytes) & 3) != 0)
        return r21;
    ++stats.wide;
    // Doubles the low half only and drops the bit that leaves it: 0x00120005 becomes 0x0012000A,
    // and a low half of 0xFFF0 (-16) becomes 0xFFE0 (-32).
    return (r21 & 0xFFFF0000u) | ((r21 * 2) & 0xFFFFu);
}

float vexaro_extension_speed(vexaro_native_call& call, float target)
{
    // The factor was loaded when the hook began, but the switches, scene and car are tested at the
    // moment of use. The player's own car keeps its target.
    corvin& board = call.board;
    if (call.extension == 0 || board.read8(extension_on_address) != 1 || board.read8(extension_enable_address) == 0 ||
        scene_of(board) != scene_race || call.cpu.m_regs[25] == player_record(board))
        return target;
    ++stats.extension_scalings;
    return target * call.extension_factor;
}

void vexaro_note_pass(vexaro_native_call&, uint32_t pc)
{
    if (pc == vexaro_pass_a)
        ++stats.passes_a;
    else if (pc == vexaro_pass_b)
        ++stats.passes_b;
}

}  // namespace game::kv
