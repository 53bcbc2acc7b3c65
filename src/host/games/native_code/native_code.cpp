#include "host/games/native_code/native_code.h"

#include "core/recompiler/native_code.h"
#include "core/recompiler/runtime.h"
#include "game/kartova/vexaro/vexaro_native.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

namespace native_code {

namespace {

// The image the build reads: the program as the board has it, padded with
// zeros so that every 24-bit address lies inside.
constexpr std::size_t padded_image = 0x2000000;

// The racing game's rival-driver routine takes its hooks as bool(v60&); the
// recompiler's hook list holds bool(v60*). One trampoline finds the game's
// handler by the address being dispatched, which is PC whenever a hook runs.
std::unordered_map<uint32_t, game::kv::native_code_services::hook>& kv_hooks()
{
    static std::unordered_map<uint32_t, game::kv::native_code_services::hook> hooks;
    return hooks;
}

bool kv_trampoline(v60* cpu)
{
    const auto h = kv_hooks().find(cpu->PC());
    return h != kv_hooks().end() && h->second(*cpu);
}

void kv_add_hook(uint32_t address, game::kv::native_code_services::hook handler)
{
    if (handler)
        kv_hooks()[address] = handler;
    else
        kv_hooks().erase(address);
    rec::add_hook(address, handler ? &kv_trampoline : nullptr);
}

void kv_charge_cycles(int32_t instructions) { rec::charge_cycles(int(instructions)); }

const game::kv::native_code_services kv_services{&kv_add_hook, &kv_charge_cycles};

}  // namespace

bool read_maps(const maps& m, rec::hints& out, std::string& reason)
{
    for (const std::string& path : m.required) {
        std::string problem;
        if (!rec::read_code_map(out, path, &problem)) {
            reason = "the code map " + path + " " + problem;
            return false;
        }
    }
    for (const std::string& path : m.optional) {
        std::string problem;
        // An optional map that is not there is no error; one that is there
        // (a folder included) must be readable.
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && !rec::read_code_map(out, path, &problem)) {
            reason = "the code map " + path + " " + problem;
            return false;
        }
    }
    return true;
}

bool build(corvin& board, const maps& m, std::string& reason)
{
    rec::hints h;
    if (!read_maps(m, h, reason))
        return false;
    std::vector<uint8_t> image(std::max(padded_image, board.roms.maincpu.size()), 0);
    std::copy(board.roms.maincpu.begin(), board.roms.maincpu.end(), image.begin());
    rec::native_stats stats;
    std::string why;
    if (!rec::build_native(image, h, &stats, &why)) {
        reason = why;
        return false;
    }
    std::fprintf(stderr, "recompiled %zu functions (%zu instructions) to %zu KB of native code in %.0f ms\n",
                 stats.functions, stats.instructions, stats.code_bytes / 1024, stats.milliseconds);
    return true;
}

bool start(corvin& board, std::string_view game_key, const maps& m, std::string& reason)
{
    if (!rec::bind_cpu(board.cpu, game_key)) {
        reason = "no memory for the CPU coroutine";
        return false;
    }
    if (!build(board, m, reason)) {
        stop(board);
        return false;
    }
    board.run_hook = [](int cycles) { rec::run_cpu(cycles); };
    board.reset_hook = [] { rec::restart_cpu(); };
    game::kv::set_native_code_services(&kv_services);
    return true;
}

void bind(corvin& board, std::string_view game_key) { rec::bind_cpu(board.cpu, game_key); }

void stop(corvin& board)
{
    if (game::kv::native_code_services_in_use() == &kv_services) {
        game::kv::vexaro_enable_native_ai(board, false);
        game::kv::set_native_code_services(nullptr);
    }
    rec::unbind_cpu(board.cpu);
    board.run_hook = nullptr;
    board.reset_hook = nullptr;
}

}  // namespace native_code
