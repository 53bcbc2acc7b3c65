// VEXARO level 2's framework with a synthetic routine: the code check, the
// switch, the hook and the effect points. The game's own routine cannot be
// run here, so a small stand-in exercises every effect point the way the
// translation calls them.

#include "game/kartova/vexaro/vexaro_native.h"

#include "race_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>

namespace kv = game::kv;

namespace {

// ---- a native-code runtime of our own: a hook list and a cycle count ----
std::map<uint32_t, kv::native_code_services::hook> hooks;
// Sum of what charge_cycles was given since SetUp cleared it. The tests compare it with the counts
// the routine ran up.
int64_t charged = 0;
void add_hook(uint32_t address, kv::native_code_services::hook handler)
{
    // Erasing first lets an empty handler remove the hook, so hooks.empty() shows that switching
    // off took the hook away.
    hooks.erase(address);
    if (handler)
        hooks[address] = handler;
}
void charge_cycles(int32_t instructions) { charged += instructions; }
const kv::native_code_services runtime{&add_hook, &charge_cycles};

// ---- a synthetic program: the routine's bytes, an extension and its block ----
constexpr uint32_t extension_at = 0xFD0000;
// Lies in work RAM, which the code check takes as 0x500000 to 0x53FFFF. A block outside that range
// is refused.
constexpr uint32_t block_at = 0x520100;
constexpr float extension_factor = 1.25f;

// Neighbouring bytes differ by 31, so a digest taken one byte off its range sees other data. The
// byte at 0xFEC69D is 157 * 31 + 7 = 4874, cut to 0x0A.
uint8_t routine_byte(uint32_t address) { return uint8_t(address * 31 + 7); }

// The end address is included, so the image needs at least vexaro_routine_end + 1 bytes; the
// indexing does not check this. It also puts the patch site back to its plain bytes, which undoes
// an earlier put_extension.
void put_routine(std::vector<uint8_t>& image)
{
    for (uint32_t a = kv::vexaro_routine_start; a <= kv::vexaro_routine_end; ++a)
        image[a] = routine_byte(a);
}

// Byte order is fixed to little-endian by the shifts, whatever the host uses.
void put_le32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// The patch that jumps to the extension, and the extension naming its block.
void put_extension(std::vector<uint8_t>& image, uint32_t target, uint32_t block)
{
    // Bytes 2 to 5 are a gap for the extension's address, written two lines below. The other five
    // are fixed and belong to the digest.
    const uint8_t patch[9] = {0x8A, 0x3F, 0, 0, 0, 0, 0x11, 0x22, 0x33};
    std::memcpy(image.data() + kv::vexaro_patch_site, patch, 9);
    put_le32(image.data() + kv::vexaro_patch_site + 2, target);
    // The 41 bytes run from 0xA0 to 0xC8. Bytes 22 to 25 are then replaced by the block's address,
    // so this loop has to come first.
    for (uint32_t i = 0; i < 41; ++i)
        image[target + i] = uint8_t(0xA0 + i);
    put_le32(image.data() + target + 22, block);
}

// The block as it lies in RAM. The words at 13 and 51 link back to target + 26, the byte just
// after the extension's own address field (22 + 4), and the word at 29 holds the speed factor. The
// remaining bytes are a plain count up from 0x40.
std::array<uint8_t, 55> block_bytes(uint32_t target)
{
    std::array<uint8_t, 55> b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(0x40 + i);
    put_le32(b.data() + 13, target + 26);
    put_le32(b.data() + 51, target + 26);
    put_le32(b.data() + 29, std::bit_cast<uint32_t>(extension_factor));
    return b;
}

// Wraps the code's own digest, so the expected values come from the same function the check uses.
// The digest itself is held to known vectors in a test of its own.
uint32_t digest_of(const uint8_t* bytes, std::size_t n) { return kv::vexaro_code_digest(bytes, n); }

// The seven digests of the synthetic program and its extension.
std::array<uint32_t, 7> synthetic_digests()
{
    // Exactly long enough: the last index, 0xFECEC4, is the routine's last byte.
    std::vector<uint8_t> own(0xFECEC5);
    put_routine(own);
    std::vector<uint8_t> ext = own;
    put_extension(ext, extension_at, 0);  // address fields zeroed
    std::array<uint8_t, 55> block = block_bytes(0);
    // The digests are taken with the variable words zeroed, so that one digest fits whatever
    // address or factor they hold. Passing 0 to block_bytes is not enough, since the link words
    // would still hold 26.
    for (std::size_t field : {13u, 29u, 51u})
        std::memset(block.data() + field, 0, 4);
    // Copied out before zeroing, so that ext keeps the patch with its target in place.
    std::vector<uint8_t> patch(ext.begin() + kv::vexaro_patch_site, ext.begin() + kv::vexaro_patch_site + 9);
    std::memset(patch.data() + 2, 0, 4);
    // The order is part of the contract with the check: the routine before the patch site, the two
    // parts after it, the nine plain bytes of the site, the same nine when patched, the extension,
    // and the block. The first four ranges together cover 0xFEC69D to 0xFECEC4 without a gap.
    return {digest_of(own.data() + 0xFEC69D, 0xFEC7A6 - 0xFEC69D + 1),
            digest_of(own.data() + 0xFEC7B0, 0xFECDD0 - 0xFEC7B0 + 1),
            digest_of(own.data() + 0xFECDD1, 0xFECEC4 - 0xFECDD1 + 1),
            digest_of(own.data() + 0xFEC7A7, 9),
            digest_of(patch.data(), 9),
            digest_of(ext.data() + extension_at, 41),
            digest_of(block.data(), block.size())};
}

// ---- the stand-in for the translated routine ----
// Reads the car's speed and the target speed R0 (late brake), marks the turn
// when R2 bit 0 is set, reads a new target speed from the geometry port in R23
// and stores it at +72 (no-lift), moves the target point R10/R11, widens the
// steering in R21, scales R0 by the extension, passes 0xFEC927 and returns.
void synthetic_routine(kv::vexaro_native_call& call)
{
    v60& cpu = call.cpu;
    const uint32_t car = cpu.m_regs[25];
    kv::vexaro_at(call, 0xFEC79B);
    // The speed is read before any effect is applied, because the late brake weighs it against the
    // target in R0.
    const float speed = std::bit_cast<float>(cpu.read32(car + kv::car::speed));
    call.count += 5;
    // Kept in a local until the extension has scaled it further down. R0 itself is written once,
    // near the end.
    float target = kv::vexaro_late_brake(call, speed, std::bit_cast<float>(cpu.m_regs[0]));
    if (cpu.m_regs[2] & 1)
        kv::vexaro_mark_corner(call);
    kv::vexaro_at(call, 0xFECC61);
    // The old target has to be read before the write below replaces it. The no-lift effect chooses
    // between this value and the fresh one from the port.
    const float stored = std::bit_cast<float>(cpu.read32(car + kv::car::target_speed));
    kv::vexaro_at(call, 0xFECC69);
    const float fresh = std::bit_cast<float>(kv::vexaro_read_geometry(call, cpu.m_regs[23]));
    kv::vexaro_at(call, 0xFECC70);
    cpu.write32(car + kv::car::target_speed, std::bit_cast<uint32_t>(kv::vexaro_no_lift(call, stored, fresh)));
    float x = std::bit_cast<float>(cpu.m_regs[10]);
    float z = std::bit_cast<float>(cpu.m_regs[11]);
    // Takes x and z by reference and changes them in place, so both are written back to their
    // registers afterwards.
    kv::vexaro_shift_target(call, x, z);
    cpu.m_regs[10] = std::bit_cast<uint32_t>(x);
    cpu.m_regs[11] = std::bit_cast<uint32_t>(z);
    cpu.m_regs[21] = kv::vexaro_widen_steering(call, cpu.m_regs[21]);
    target = kv::vexaro_extension_speed(call, target);
    cpu.m_regs[0] = std::bit_cast<uint32_t>(target);
    kv::vexaro_note_pass(call, kv::vexaro_pass_a);
    call.count += 20;
    // Gives the tests a flag to look for: carry is cleared on the CPU beforehand and must read 1
    // after the return.
    call.cy = 1;
    kv::vexaro_return(call, kv::vexaro_routine_end);
}

// Its digests accept the synthetic bytes, so a board passes the code check once put_routine has
// filled its image.
const kv::vexaro_native_routine synthetic{synthetic_digests(), &synthetic_routine};

constexpr uint32_t stack_at = 0x530000;
constexpr uint32_t return_to = 0xFF1234;
constexpr uint32_t geometry_port = 0x500400;  // a work-RAM word stands in for the port

// A race of three cars: the player in slot 1 at the origin heading +z, the
// rival driver 1 in slot 0, and the routine about to run for the rival.
struct level2 : testing::Test {
    kv_test::race_board rb;
    kv::vexaro_driver_effects effects;

    void SetUp() override
    {
        // The hook list, the cycle sum, the counters, the routine, the services and the effects
        // are all global, so each test starts by resetting them.
        hooks.clear();
        charged = 0;
        kv::vexaro_native_ai_reset_counters();
        kv::vexaro_set_native_routine(&synthetic);
        kv::set_native_code_services(&runtime);
        kv::vexaro_set_driver_effects({});
        // Must come before a test switches the level on, since that is when the image is checked.
        put_routine(rb.board().roms.maincpu);
        rb.race(3, 1);
        rb.position(1, 0, 0);
        rb.position(0, 0, 10);
        call_for(0);
    }
    void TearDown() override
    {
        // Switched off first, while the services can still remove the hook and the board is still
        // alive. The fixture's members are destroyed after TearDown.
        kv::vexaro_enable_native_ai(rb.board(), false);
        kv::set_native_code_services(nullptr);
        kv::vexaro_set_native_routine(nullptr);
        kv::vexaro_set_driver_effects({});
    }

    corvin& board() { return rb.board(); }
    v60& cpu() { return rb.board().cpu; }

    // The registers the game's caller leaves: the car, the target speed and point.
    void call_for(int slot, float target_speed = 60.0f, float x = 0.0f, float z = 20.0f)
    {
        cpu().m_regs[25] = rb.record(slot);
        cpu().m_regs[0] = std::bit_cast<uint32_t>(target_speed);
        cpu().m_regs[10] = std::bit_cast<uint32_t>(x);
        cpu().m_regs[11] = std::bit_cast<uint32_t>(z);
        // The steering value is the low half, 0x0010. The high half is a marker that has to come
        // through unchanged.
        cpu().m_regs[21] = 0x12340010;
        cpu().m_regs[23] = geometry_port;
        cpu().m_regs[2] = 0;
        cpu().SP() = stack_at;
        // Stands for the address a call pushes. The closing return pops it into PC and leaves SP
        // at stack_at + 4.
        board().write32(stack_at, return_to);
    }
    // Changes add up within a test, because the member keeps what earlier calls set. A later call
    // can alter one field and leave the opinions as they were.
    void set_effects(std::function<void(kv::vexaro_driver_effects&)> change)
    {
        change(effects);
        kv::vexaro_set_driver_effects(effects);
    }
    float reg_float(int r) { return std::bit_cast<float>(cpu().m_regs[r]); }
    // True means the native routine did the whole call, return included. False means the hook
    // declined and the game's own code is to run. Without an installed hook, at() throws.
    bool run() { return hooks.at(kv::vexaro_routine_start)(cpu()); }
};

TEST(vexaro_native, digest_leaves_the_last_byte_unmultiplied)
{
    const auto bytes = [](const char* s) { return reinterpret_cast<const uint8_t*>(s); };
    EXPECT_EQ(kv::fnv1a32(bytes("a"), 1), 0xE40C292Cu);  // published FNV-1a test vectors
    EXPECT_EQ(kv::fnv1a32(bytes("foobar"), 6), 0xBF9CF968u);
    // For one byte the digest is the offset basis XOR the byte, with no multiplication by the FNV
    // prime.
    EXPECT_EQ(kv::vexaro_code_digest(bytes("a"), 1), 0x811C9DC5u ^ 'a');
    // Multiplying by the FNV prime once supplies the step left out and gives the full FNV-1a
    // value.
    EXPECT_EQ(kv::vexaro_code_digest(bytes("foobar"), 6) * 0x01000193u, 0xBF9CF968u);
}

TEST(vexaro_native, code_check)
{
    kv::vexaro_set_native_routine(&synthetic);
    // Reaches 0x100 bytes past the routine, so the check has to stop at the right place and not at
    // the end of the image.
    std::vector<uint8_t> image(0xFECEC5 + 0x100, 0xFF);
    put_routine(image);
    // The result is the address of the accepted code at the patch site: 0xFEC7A7 for the plain
    // routine, the extension's address for a patched one, 0 for a refusal.
    const auto check = [&](uint32_t* block = nullptr) {
        return kv::vexaro_native_ai_code_check(image.data(), image.data() + image.size(), block);
    };
    EXPECT_EQ(check(), 0xFEC7A7u);

    // A change anywhere in the checked ranges, or an image that stops short.
    for (uint32_t at : {0xFEC69Du, 0xFEC7A6u, 0xFEC7A7u, 0xFEC7B0u, 0xFECDD0u, 0xFECDD1u, 0xFECEC4u}) {
        // The addresses are edges of the digested ranges, where a range one byte short would miss
        // the change. The second XOR restores the byte for the next round.
        image[at] ^= 0x40;
        EXPECT_EQ(check(), 0u) << std::hex << at;
        image[at] ^= 0x40;
    }
    // The end pointer is exclusive, so this image lacks just the byte at 0xFECEC4.
    EXPECT_EQ(kv::vexaro_native_ai_code_check(image.data(), image.data() + 0xFECEC4, nullptr), 0u);
    EXPECT_EQ(check(), 0xFEC7A7u);
    EXPECT_FALSE(kv::vexaro_native_ai_code_ok(std::vector<uint8_t>(0x1000)));

    const struct {
        const char* why;
        uint32_t target, block;
        // Equal to target where the extension is accepted, 0 where it is refused.
        uint32_t result;
    } extensions[] = {
        {"accepted", extension_at, block_at, extension_at},
        {"lowest block", extension_at, 0x500000, extension_at},
        {"block ends at the top of work RAM", extension_at, 0x540000 - 55, extension_at},
        {"block past work RAM", extension_at, 0x540000 - 54, 0},
        {"block below work RAM", extension_at, 0x4FFFFF, 0},
        {"extension below FC0000", 0xFBFF00, block_at, 0},
        {"extension past the image", uint32_t(image.size() - 40), block_at, 0},
    };
    // The block takes 55 bytes. Starting at 0x540000 - 55 its last byte is 0x53FFFF, the top of
    // work RAM; starting one byte later it would end at 0x540000.
    for (const auto& e : extensions) {
        SCOPED_TRACE(e.why);
        // Clears the patch of the round before, so each case starts from the plain routine.
        put_routine(image);
        put_extension(image, e.target, e.block);
        uint32_t block = 0;
        EXPECT_EQ(check(&block), e.result);
        // The address is handed out on acceptance. After a refusal the caller's variable still
        // reads 0.
        EXPECT_EQ(block, e.result ? e.block : 0u);
    }
    put_routine(image);
    put_extension(image, extension_at, block_at);
    // Byte 3 lies outside the address field at 22 to 25, so it counts in the digest.
    image[extension_at + 3] ^= 1;  // the extension's code differs
    EXPECT_EQ(check(), 0u);
    image[extension_at + 3] ^= 1;
    // Byte 7 lies outside the target field at 2 to 5. The extension was restored just above, so
    // this refusal comes from the patch alone.
    image[kv::vexaro_patch_site + 7] ^= 1;  // so does the patch
    EXPECT_EQ(check(), 0u);

    kv::vexaro_set_native_routine(nullptr);
    // The image is made good again, which leaves the absent routine as the one reason for the 0.
    put_routine(image);
    EXPECT_EQ(check(), 0u);  // nothing to check against
}

TEST_F(level2, nothing_happens_without_a_native_runtime)
{
    // The two halves take away one requirement at a time: first the services with the routine
    // present, then the routine with the services present.
    kv::set_native_code_services(nullptr);
    kv::vexaro_enable_native_ai(board(), true);
    EXPECT_FALSE(kv::vexaro_native_ai_bound_to(board()));
    kv::set_native_code_services(&runtime);
    kv::vexaro_set_native_routine(nullptr);
    kv::vexaro_enable_native_ai(board(), true);
    EXPECT_FALSE(kv::vexaro_native_ai_bound_to(board()));
    EXPECT_TRUE(hooks.empty());
}

TEST_F(level2, switching_on_and_off)
{
    testing::internal::CaptureStderr();
    kv::vexaro_enable_native_ai(board(), true);
    // Accepting the program is silent; a message is printed when it is refused.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(kv::vexaro_native_ai_bound_to(board()));
    ASSERT_EQ(hooks.count(kv::vexaro_routine_start), 1u);
    EXPECT_EQ(hooks.at(kv::vexaro_routine_start), &kv::vexaro_native_ai_hook);

    std::vector<v60::atomic_part> parts;
    // With the level bound to a board, true adds the routine's range to the list, and false below
    // takes it out again.
    kv::vexaro_set_atomic_part(parts, true);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].start, 0xFEC69Du);
    EXPECT_EQ(parts[0].end, 0xFFFFFFFFu);
    EXPECT_EQ(parts[0].alt_end, 0xFECEC4u);
    kv::vexaro_set_atomic_part(parts, false);
    EXPECT_TRUE(parts.empty());

    kv_test::race_board other;
    kv::vexaro_enable_native_ai(other.board(), false);  // not the bound board: nothing
    EXPECT_TRUE(kv::vexaro_native_ai_bound_to(board()));
    // The hook hangs on an address and not on a board, so it has to compare the CPU itself. A
    // foreign CPU is declined and counted.
    EXPECT_FALSE(hooks.at(kv::vexaro_routine_start)(other.board().cpu));  // another board's CPU
    EXPECT_EQ(kv::vexaro_native_ai_counters().declined, 1u);

    kv::vexaro_enable_native_ai(board(), false);
    EXPECT_FALSE(kv::vexaro_native_ai_bound_to(board()));
    EXPECT_TRUE(hooks.empty());
}

TEST_F(level2, a_foreign_program_keeps_the_arcade_code)
{
    std::vector<uint8_t>& image = board().roms.maincpu;
    // Inside the second digested range, 0xFEC7B0 to 0xFECDD0, and away from the patch site.
    image[0xFEC800] ^= 0xFF;
    // The message carries the full FNV-1a hash over the whole routine, not one of the seven
    // digests. 0xFEC69D to 0xFECEC4 is 2088 bytes.
    const uint32_t hash = kv::fnv1a32(image.data() + 0xFEC69D, 2088);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "VEXARO level 2: the program has other bytes in FEC69D to FECEC4 (hash %08x, %zu bytes), so the "
                  "arcade code runs\n",
                  hash, image.size());
    testing::internal::CaptureStderr();
    kv::vexaro_enable_native_ai(board(), true);
    kv::vexaro_enable_native_ai(board(), true);  // again: no second message
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    // The hook is installed even for a refused program, and it declines call after call.
    ASSERT_EQ(hooks.count(kv::vexaro_routine_start), 1u);

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(run());
    EXPECT_EQ(kv::vexaro_native_ai_counters().declined, 3u);
    EXPECT_EQ(kv::vexaro_native_ai_counters().handled, 0u);
    EXPECT_EQ(cpu().m_regs[0], std::bit_cast<uint32_t>(60.0f));  // the game's code will run
    // Starts with an entry already in the list: asking for the part with a refused program also
    // has to remove what was there.
    std::vector<v60::atomic_part> parts{{1, 2, 3}};
    kv::vexaro_set_atomic_part(parts, true);
    EXPECT_TRUE(parts.empty());
}

TEST_F(level2, with_the_effects_off_the_routine_runs_unchanged)
{
    kv::vexaro_enable_native_ai(board(), true);
    rb.put_float(rb.record(0) + kv::car::speed, 100.0f);
    rb.put_float(rb.record(0) + kv::car::target_speed, 90.0f);
    rb.put_float(geometry_port, 70.0f);
    // Marks a turn, so the wide-running effect has its chance and must still do nothing.
    cpu().m_regs[2] = 1;
    cpu().m_cy = 0;
    ASSERT_TRUE(run());
    EXPECT_EQ(reg_float(0), 60.0f);
    // The fresh value from the port replaces the stored 90, as it does in the game without the
    // no-lift effect.
    EXPECT_EQ(rb.get_float(rb.record(0) + kv::car::target_speed), 70.0f);
    EXPECT_EQ(reg_float(10), 0.0f);
    EXPECT_EQ(reg_float(11), 20.0f);
    EXPECT_EQ(cpu().m_regs[21], 0x12340010u);
    // The closing return.
    EXPECT_EQ(cpu().PC(), return_to);
    EXPECT_EQ(cpu().SP(), stack_at + 4);
    EXPECT_EQ(cpu().m_cy, 1);
    EXPECT_EQ(charged, 26);
    const kv::vexaro_native_ai_stats s = kv::vexaro_native_ai_counters();
    EXPECT_EQ(s.handled, 1u);
    EXPECT_EQ(s.passes_a, 1u);
    EXPECT_EQ(s.late_brakes + s.wide + s.defends + s.no_lift + s.room + s.extension_scalings, 0u);
}

TEST_F(level2, target_point_moves_by_opinion)
{
    kv::vexaro_enable_native_ai(board(), true);
    const struct {
        const char* why;
        bool defend, give_room;
        int32_t opinion;
        float rival_x, rival_z, target_x, moved_x;
    } cases[] = {
        {"cold rival in front moves into the player's line", true, false, -20, 0, 10, 5, 2.5f},
        {"hostile rival: the move stops at 6 units", true, false, -100, 0, 10, 9, 3.0f},
        {"cold rival behind stays", true, false, -100, 0, -10, 9, 9.0f},
        {"defend switched off", false, true, -100, 0, 10, 9, 9.0f},
        {"friendly rival in front gives room on its side", false, true, 20, -3, 10, -5, -7.0f},
        {"ally beyond 25 units keeps its line", false, true, 100, 3, 30, 5, 5.0f},
        {"too far to the side", true, true, -100, 13, 10, 9, 9.0f},
    };
    // Slot 0 is driver 1, so its opinion is entry 1. The cold case halves the distance to the
    // player's line at x = 0, from 5 to 2.5. The hostile one is cut off at 6 units, from 9 to 3.
    // Giving room adds 2 units away from the player, from -5 to -7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        set_effects([&](kv::vexaro_driver_effects& e) {
            e.defend = c.defend;
            e.give_room = c.give_room;
            e.race_opinion[1] = c.opinion;
        });
        rb.position(0, c.rival_x, c.rival_z);
        // Run again for each case, since the routine before it has overwritten R10 and R11 and
        // popped the stack.
        call_for(0, 60.0f, c.target_x, 40.0f);
        ASSERT_TRUE(run());
        EXPECT_FLOAT_EQ(reg_float(10), c.moved_x);
        EXPECT_FLOAT_EQ(reg_float(11), 40.0f);  // heading +z: only x moves
    }
    // The counters rise when a point is really moved: twice for defending, once for giving room,
    // and not for the cases that stay put.
    EXPECT_EQ(kv::vexaro_native_ai_counters().defends, 2u);
    EXPECT_EQ(kv::vexaro_native_ai_counters().room, 1u);
}

TEST_F(level2, late_brakes_and_not_lifting)
{
    kv::vexaro_enable_native_ai(board(), true);
    rb.put_float(rb.record(0) + kv::car::speed, 100.0f);
    rb.put_float(rb.record(0) + kv::car::target_speed, 90.0f);
    rb.put_float(geometry_port, 70.0f);
    set_effects([](kv::vexaro_driver_effects& e) {
        e.mistakes = 1;
        e.attack = 1;
        e.stored_opinion[1] = -40;
        e.race_opinion[1] = -20;
    });
    ASSERT_TRUE(run());
    // The gap between the speed of 100 and the target of 60 is 40, and a hostile driver keeps 0.6
    // of it, which gives 84.
    EXPECT_FLOAT_EQ(reg_float(0), 60.0f + 40.0f * 0.6f);  // brakes late
    EXPECT_EQ(rb.get_float(rb.record(0) + kv::car::target_speed), 70.0f);  // in front: lifts

    rb.position(0, 0, -10);  // behind the player now: it does not lift
    call_for(0);
    // The first run stored 70 here, so the 90 has to be put back before the no-lift effect can be
    // seen keeping it.
    rb.put_float(rb.record(0) + kv::car::target_speed, 90.0f);
    ASSERT_TRUE(run());
    EXPECT_EQ(rb.get_float(rb.record(0) + kv::car::target_speed), 90.0f);

    // Effects need the race: another scene, the player's own car, a slot
    // beyond the race's cars.
    const std::function<void()> no_race[] = {
        [&] { rb.scene(25); },
        [&] { call_for(1); },
        [&] { call_for(2); rb.cars(2); },
    };
    for (const auto& spoil : no_race) {
        // The case before may have left another scene or a shorter field behind, so the race is
        // laid out afresh before it is spoiled again.
        rb.race(3, 1);
        call_for(0);
        spoil();
        ASSERT_TRUE(run());
        EXPECT_EQ(reg_float(0), 60.0f);
    }
    EXPECT_EQ(kv::vexaro_native_ai_counters().late_brakes, 2u);  // in front and behind
    EXPECT_EQ(kv::vexaro_native_ai_counters().no_lift, 1u);

    // The arguments are opinion, distance along and distance across. A hostile driver gets 0.6 and
    // a cold one 0.3. The limits show as 39 along and 12 across still counting, while 40, -60 and
    // 12.5 do not; -11 is already neutral.
    EXPECT_FLOAT_EQ(kv::vexaro_late_brake_factor(-100, 0, 0), 0.6f);
    EXPECT_FLOAT_EQ(kv::vexaro_late_brake_factor(-20, 39, -12), 0.3f);
    EXPECT_EQ(kv::vexaro_late_brake_factor(-11, 0, 0), 0.0f);
    EXPECT_EQ(kv::vexaro_late_brake_factor(-100, 40, 0), 0.0f);
    EXPECT_EQ(kv::vexaro_late_brake_factor(-100, -60, 0), 0.0f);
    EXPECT_EQ(kv::vexaro_late_brake_factor(-100, 0, 12.5f), 0.0f);
}

TEST_F(level2, a_rival_goes_wide_in_one_turn_second_in_four)
{
    kv::vexaro_enable_native_ai(board(), true);
    // The roll of second n for slot 0, as the hash of the two words.
    const auto rolls_wide = [](int32_t second) {
        // The second fills the first four bytes, low byte first. The last four stay zero, which is
        // slot 0.
        uint8_t bytes[8] = {};
        for (int i = 0; i < 4; ++i)
            bytes[i] = uint8_t(uint32_t(second) >> (8 * i));
        // Two zero bits out of the hash make the chance one in four.
        return (kv::fnv1a32(bytes, 8) & 3) == 0;
    };
    int wide_second = -1, straight_second = -1;
    // Each variable holds the latest second of its kind, and the search ends once both kinds have
    // turned up. The checks below catch 64 seconds without one of them.
    for (int32_t n = 0; n < 64 && (wide_second < 0 || straight_second < 0); ++n)
        (rolls_wide(n) ? wide_second : straight_second) = n;
    ASSERT_GE(wide_second, 0);
    ASSERT_GE(straight_second, 0);

    const struct {
        int32_t frames;
        bool turn;
        int32_t opinion;
        uint32_t r21;
    } cases[] = {
        {wide_second * 60 + 59, true, -40, 0x12340020},
        {wide_second * 60, false, -40, 0x12340010},   // not in a turn
        {wide_second * 60, true, -11, 0x12340010},    // not cold
        {straight_second * 60, true, -40, 0x12340010},
    };
    // Frames are divided by 60 to get the second, so wide_second * 60 + 59 still has the same roll
    // as its first frame. Going wide doubles the low half of R21, 0x0010 to 0x0020.
    for (const auto& c : cases) {
        set_effects([&](kv::vexaro_driver_effects& e) {
            e.mistakes = 1;
            e.stored_opinion[1] = c.opinion;
            e.race_frames = c.frames;
        });
        call_for(0);
        // Set after call_for, which clears R2.
        cpu().m_regs[2] = c.turn;
        ASSERT_TRUE(run());
        EXPECT_EQ(cpu().m_regs[21], c.r21) << c.frames << " " << c.turn << " " << c.opinion;
    }
    EXPECT_EQ(kv::vexaro_native_ai_counters().wide, 1u);
    call_for(0);
    cpu().m_regs[2] = 1;
    // Doubling 0x8001 gives 0x10002. The carry must be dropped and not run into the high half,
    // which leaves 0x0002.
    cpu().m_regs[21] = 0xFFFF8001;
    // The mistakes setting and the opinion of -40 are kept from the loop's last case; just the
    // second changes back to one that rolls wide.
    set_effects([&](kv::vexaro_driver_effects& e) { e.race_frames = wide_second * 60; });
    ASSERT_TRUE(run());
    EXPECT_EQ(cpu().m_regs[21], 0xFFFF0002u);  // the high half is kept
}

TEST_F(level2, an_extension_scales_the_rivals_target_speed)
{
    std::vector<uint8_t>& image = board().roms.maincpu;
    put_extension(image, extension_at, block_at);
    const std::array<uint8_t, 55> block = block_bytes(extension_at);
    // The block is data in RAM, so it goes into the board's memory and not into the program image.
    std::memcpy(board().direct_ptr(block_at, 55), block.data(), 55);
    kv::vexaro_enable_native_ai(board(), true);
    ASSERT_TRUE(kv::vexaro_native_ai_bound_to(board()));

    // This byte is the extension's switch: set back to 0 further down, the routine runs on without
    // scaling.
    board().write8(0x502296, 1);
    board().write8(0x520000, 1);
    ASSERT_TRUE(run());
    // 60 * 1.25 = 75.
    EXPECT_FLOAT_EQ(reg_float(0), 60.0f * extension_factor);
    call_for(1);  // the player's car is never scaled
    ASSERT_TRUE(run());
    EXPECT_EQ(reg_float(0), 60.0f);
    EXPECT_EQ(kv::vexaro_native_ai_counters().extension_scalings, 1u);

    board().write8(0x502296, 0);  // switched off: runs, unscaled
    call_for(0);
    ASSERT_TRUE(run());
    EXPECT_EQ(reg_float(0), 60.0f);

    board().write8(0x502296, 1);
    // Byte 14 is the second byte of the link word at 13, so 0xFD001A turns into 0xFD771A. The
    // block is compared on each call, as the game can change it after the level was switched on.
    board().write8(block_at + 14, 0x77);  // a link word that no longer points at the extension
    EXPECT_FALSE(run());
    board().write8(block_at + 14, block[14]);
    // Byte 40 belongs to neither a link word nor the factor, so it has to match the digest.
    board().write8(block_at + 40, 0x77);  // the block's other bytes differ
    EXPECT_FALSE(run());
    board().write8(block_at + 40, block[40]);
    // Declined because the routine's data reads would go to another address space than the one the
    // native code expects.
    cpu().m_data_space = cpu().m_io_space;  // data accesses in I/O space
    EXPECT_FALSE(run());
    cpu().m_data_space = &cpu().m_program;
    EXPECT_TRUE(run());
    EXPECT_EQ(kv::vexaro_native_ai_counters().declined, 3u);
}

// A bus whose reads of the port ask for the read to be repeated a few times.
struct waiting_port : v60_bus {
    v60* cpu = nullptr;
    int waits = 0;
    uint8_t read8(uint32_t) override { return 0; }
    void write8(uint32_t, uint8_t) override {}
    uint32_t read32(uint32_t) override
    {
        if (waits > 0) {
            --waits;
            // The flag tells the reader that the 0 returned here is no data and the read has to be
            // made again.
            cpu->m_io_retry = 1;
            return 0;
        }
        return 0xCAFE;
    }
};

TEST_F(level2, geometry_reads_repeat_while_the_board_waits)
{
    waiting_port port;
    v60 cpu(port);
    // The CPU needs the bus when it is built, so the port gets its pointer back afterwards and
    // before the first read.
    port.cpu = &cpu;
    // Two waits make three reads: two answered with the retry flag, the third with 0xCAFE.
    port.waits = 2;
    kv::vexaro_native_call call(cpu, board());
    call.count = 9;
    call.s = 1;
    EXPECT_EQ(kv::vexaro_read_geometry(call, 0x900000), 0xCAFEu);
    EXPECT_EQ(charged, 10 + 1);  // the count so far and the read, then the repeated read
    EXPECT_EQ(call.count, 0);
    // A flag left set would make the CPU repeat an access that is already done.
    EXPECT_EQ(cpu.m_io_retry, 0u);
    EXPECT_EQ(cpu.m_s, 1);  // the routine's flags handed over while the host runs
}

TEST_F(level2, float_to_integer_by_the_rounding_mode)
{
    const struct {
        uint32_t mode;
        float value;
        int32_t result;
        uint8_t s, z, ov;
    } cases[] = {
        {0, 2.5f, 3, 0, 0, 0},    {0, -2.5f, -3, 1, 0, 0}, {0, 0.4f, 0, 0, 1, 0},
        {1, 2.5f, 2, 0, 0, 0},    {1, -2.5f, -3, 1, 0, 0}, {2, 2.5f, 3, 0, 0, 0},
        {2, -2.5f, -2, 1, 0, 0},  {2, -0.5f, 0, 0, 1, 0},  {3, -2.7f, -2, 1, 0, 0},
        {7, 2.7f, 2, 0, 0, 0},    {0, 16777217.0f, 16777216, 0, 0, 0},
        {0, 3e9f, int32_t(uint32_t(3000000000u)), 1, 0, 1},
    };
    // Mode 0 rounds to nearest with halves away from zero, 1 rounds down, 2 up, and 3 and 7 cut
    // towards zero. 16777217 has no float of its own and is 16777216 before the conversion starts.
    // 3e9 does not fit, so it wraps to a negative number with sign and overflow set.
    for (const auto& c : cases) {
        kv::vexaro_native_call call(cpu(), board());
        // The low three bits pick the mode. The other bits of the byte are filled with ones to
        // show that they have no influence on it.
        cpu().m_regs[v60_reg::TKCW] = 0xF8 | c.mode;
        EXPECT_EQ(kv::vexaro_float_to_int(call, c.value), c.result) << c.mode << " " << c.value;
        EXPECT_EQ(call.s, c.s);
        EXPECT_EQ(call.z, c.z);
        EXPECT_EQ(call.ov, c.ov) << c.mode << " " << c.value;
    }
}

}  // namespace
