#pragma once

// VEXARO level 2: the game's rival-driver routine (V60 0xFEC69D to the
// closing return at 0xFECEC4, called for each computer-driven car with the
// car's record in R25) carried out natively, so that five of a rival's
// decisions bend to its opinion: late brakes, going wide, defending, not
// lifting and giving room. With every effect off the native routine gives the
// game exactly what its own code would.
//
// Level 2 attaches to the hook list of the native-code runtime, which only
// that runtime's dispatcher consults: under the interpreter the game's own
// code always runs and level 2 changes nothing. Before it attaches it checks
// the program image against seven digests, so that the translation only ever
// stands in for the bytes it was made from; when the check fails the hook
// stays attached but declines every call.
//
// Two things come from outside this file: the runtime's services (hook list
// and cycle charging) and the translated routine with the digests of the
// bytes it was made from. Until both are installed, switching level 2 on does
// nothing. Everything runs on the thread that steps the board; the state is
// process-wide and one board at a time can have level 2.

#include "core/v60/v60.h"
#include "game/kartova/vexaro/vexaro_temper.h"

#include <array>
#include <cstdint>
#include <vector>

class corvin;

namespace game::kv {

// The routine and the ranges the code check covers.
inline constexpr uint32_t vexaro_routine_start = 0xFEC69D;
inline constexpr uint32_t vexaro_routine_end = 0xFECEC4;  // the closing return
inline constexpr uint32_t vexaro_patch_site = 0xFEC7A7;   // nine bytes an extension may replace
inline constexpr uint32_t vexaro_pass_a = 0xFEC927;
inline constexpr uint32_t vexaro_pass_b = 0xFEC92E;

// The native-code runtime's services. `add_hook` removes every hook of the
// address, then appends the handler when it is not null; a hook that returns
// true has carried out the code itself. `charge_cycles` charges 8 cycles an
// instruction and lets the host run when the budget is spent or an
// interrupt is pending.
struct native_code_services {
    using hook = bool (*)(v60& cpu);
    void (*add_hook)(uint32_t address, hook handler) = nullptr;
    void (*charge_cycles)(int32_t instructions) = nullptr;
};
// Installed by the native-code runtime; null while there is none.
void set_native_code_services(const native_code_services* services);
const native_code_services* native_code_services_in_use();

struct vexaro_native_call;

// A translation of the game's routine and the digests of the bytes it was
// made from: digests 1 to 3 of the ranges 0xFEC69D..0xFEC7A6, 0xFEC7B0..
// 0xFECDD0 and 0xFECDD1..0xFECEC4, digest 4 of the nine bytes at 0xFEC7A7,
// digests 5 and 6 of an extension's patch and routine with their address
// fields zeroed, digest 7 of the extension's work-RAM block with its address
// and factor words zeroed.
struct vexaro_native_routine {
    std::array<uint32_t, 7> digests{};
    void (*run)(vexaro_native_call& call) = nullptr;
};
// Installs the routine (null removes it); kept by pointer.
void vexaro_set_native_routine(const vexaro_native_routine* routine);

// The host's switches and opinions, copied each frame of a race.
struct vexaro_driver_effects {
    uint8_t mistakes = 0;   // late brakes and going wide
    uint8_t defend = 0;     // a rival in front moves into the player's lane
    uint8_t attack = 0;     // a rival behind does not lift
    uint8_t give_room = 0;  // a friendly rival in front moves to its side
    vexaro_opinions race_opinion{};    // drives defend, attack and give_room
    vexaro_opinions stored_opinion{};  // drives the mistakes
    int32_t race_frames = 0;           // picks the turns in which a rival goes wide
};
void vexaro_set_driver_effects(const vexaro_driver_effects& effects);

// Process-wide counters, only ever counted up.
struct vexaro_native_ai_stats {
    uint64_t handled = 0;
    uint64_t declined = 0;
    uint64_t extension_scalings = 0;
    uint64_t late_brakes = 0;
    uint64_t wide = 0;
    uint64_t defends = 0;
    uint64_t no_lift = 0;
    uint64_t room = 0;
    uint64_t passes_a = 0;  // through 0xFEC927
    uint64_t passes_b = 0;  // through 0xFEC92E
};
vexaro_native_ai_stats vexaro_native_ai_counters();
void vexaro_native_ai_reset_counters();

// FNV-1a 32; the code check's digest leaves the last byte unmultiplied.
uint32_t fnv1a32(const uint8_t* bytes, std::size_t count);
uint32_t vexaro_code_digest(const uint8_t* bytes, std::size_t count);

// 0xFEC7A7 for the game's own routine, the extension routine's address for
// an accepted extension (its work-RAM block through `block`), else 0.
uint32_t vexaro_native_ai_code_check(const uint8_t* begin, const uint8_t* end, uint32_t* block);
bool vexaro_native_ai_code_ok(const std::vector<uint8_t>& image);

void vexaro_enable_native_ai(corvin& board, bool on);
bool vexaro_native_ai_bound_to(const corvin& board);
// With the check passed, the routine as one part the interpreter runs
// without taking interrupts; else no parts.
void vexaro_set_atomic_part(std::vector<v60::atomic_part>& parts, bool on);

// The handler given to the runtime's hook list for 0xFEC69D.
bool vexaro_native_ai_hook(v60& cpu);

// ---------------------------------------------------------------------------
// What the translated routine works with.

// The rival and the player as the effects see them.
struct vexaro_effect_context {
    int32_t slot = -1;  // the rival's car slot; -1: no effects this call
    int32_t driver = 0;
    int32_t race_opinion = 0;
    int32_t stored_opinion = 0;
    float sin = 0.0f, cos = 1.0f;  // of the player's heading
    float player_x = 0.0f, player_z = 0.0f;
    float along = 0.0f, across = 0.0f;
    bool near = false;
    bool corner = false;  // the routine took its turn branch
};

struct vexaro_native_call {
    vexaro_native_call(v60& c, corvin& b) : cpu(c), board(b) {}

    v60& cpu;
    corvin& board;
    int32_t count = 0;                 // instructions since the last charge
    uint8_t z = 0, s = 0, ov = 0, cy = 0;  // the routine's flags
    vexaro_effect_context effects;
    uint32_t extension = 0;  // the extension routine's address, 0 without
    uint32_t block = 0;      // its work-RAM block
    float extension_factor = 0.0f;
};

// The PC trace: the address of the instruction about to touch the bus.
inline void vexaro_at(vexaro_native_call& call, uint32_t pc) { call.cpu.PC() = pc; }
// A 32-bit read of the geometry output port, repeated while the board asks
// for it: the cycles so far are charged in between, so the host can run.
uint32_t vexaro_read_geometry(vexaro_native_call& call, uint32_t port);
// Float to integer by the rounding mode in TKCW's low three bits, setting
// the routine's S, Z and OV flags.
int32_t vexaro_float_to_int(vexaro_native_call& call, float value);
// The closing return at `pc`: pops the return address, hands the flags back
// and charges the instructions.
void vexaro_return(vexaro_native_call& call, uint32_t pc);

// The effect points, each acting only when its switch and condition hold.
float vexaro_late_brake_factor(int32_t opinion, float along, float across);
// After the compare of the car's speed with the target speed R0.
float vexaro_late_brake(vexaro_native_call& call, float speed, float target);
// At the routine's turn branch.
void vexaro_mark_corner(vexaro_native_call& call);
// After the new target speed `fresh` is read, before it is stored; `stored`
// is the target speed the record held.
float vexaro_no_lift(vexaro_native_call& call, float stored, float fresh);
// Between the middle part and 0xFECDD1: defend, else give room, moving the
// target point (R10, R11).
void vexaro_shift_target(vexaro_native_call& call, float& x, float& z);
// Before 0xFECE1B: the steering divisor (low half of R21) doubled in the
// turns in which the rival goes wide.
uint32_t vexaro_widen_steering(vexaro_native_call& call, uint32_t r21);
// The extension's speed factor on the target speed R0.
float vexaro_extension_speed(vexaro_native_call& call, float target);
// The routine passed 0xFEC927 or 0xFEC92E.
void vexaro_note_pass(vexaro_native_call& call, uint32_t pc);

}  // namespace game::kv
