#include "host/session/cabinets/cabinet_native.h"

#include "host/session/cabinets/cabinet_session.h"
#include "host/session/cabinets/session_cabinet.h"
#include "host/games/native_code/native_code.h"

#include "core/recompiler/code_map.h"
#include "host/games/native_code/own_code_map.h"
#include "core/recompiler/native_code.h"
#include "core/recompiler/runtime.h"

#include <cstdio>

namespace {

// One cabinet's recompiler context. Its build embeds the addresses of the
// CPU bound when it was made, so it is made right after a bind, with this
// context current.
class recompiled_cabinet final : public cabinet_native {
public:
    explicit recompiled_cabinet(std::shared_ptr<const rec::hints> code_map) : m_code_map(std::move(code_map)) {}

    bool bind(corvin& board, std::string_view game_key) override { return m_runtime.bind(board.cpu, game_key); }

    bool build(corvin& board, native_build_stats& stats) override
    {
        m_runtime.make_current();
        static const rec::hints no_map;
        rec::native_stats built;
        // The board's own image: padded to what the memory map reaches, it
        // holds every address code can lie at, and a patch the game module
        // makes to it is what the next build sees.
        if (!rec::build_native(board.roms.maincpu, m_code_map ? *m_code_map : no_map, &built))
            return false;
        stats.functions = built.functions;
        stats.code_bytes = built.code_bytes;
        return true;
    }

    void run(int cycles) override { m_runtime.run(cycles); }
    void restart() override { m_runtime.restart(); }

private:
    rec::runtime m_runtime;
    std::shared_ptr<const rec::hints> m_code_map;
};

}  // namespace

std::unique_ptr<cabinet_native> make_cabinet_native(std::shared_ptr<const rec::hints> code_map)
{
    return std::make_unique<recompiled_cabinet>(std::move(code_map));
}

bool build_cabinet_native(session_cabinet& cabinet, native_build_stats& stats, std::string& error)
{
    if (!cabinet.native) {
        error = "no recompiler runtime";
        return false;
    }
    corvin& board = cabinet.board;
    // The builder follows code wherever the map can reach it; an image that
    // ends sooner would be read past its end.
    if (board.roms.maincpu.size() < corvin::program_reach) {
        error = "the program image is shorter than the memory map reaches";
        return false;
    }
    if (!cabinet.native->build(board, stats)) {
        error = "the native code build failed";
        return false;
    }
    cabinet_native* native = cabinet.native.get();
    board.run_hook = [native](int cycles) { native->run(cycles); };
    cabinet.context->after_state_restore = [native] { native->restart(); };
    return true;
}

void drop_cabinet_native(session_cabinet& cabinet)
{
    cabinet.board.run_hook = nullptr;
    if (cabinet.context)
        cabinet.context->after_state_restore = nullptr;
    // The runtime gives the CPU its own cycle counter back as it goes.
    cabinet.native.reset();
}

bool compile_cabinet(session_cabinet& cabinet, int slot, bool again)
{
    if (!cabinet.native)
        return false;
    corvin& board = cabinet.board;
    native_build_stats stats;
    std::string error;
    bool built = false;
    if (!cabinet.native->bind(board, board.roms.key))
        error = "no memory for the CPU's coroutine";
    else
        built = build_cabinet_native(cabinet, stats, error);
    if (built) {
        std::fprintf(stderr, "two cabinets: cabinet %d compiled %zu functions (%zu KB)\n", slot + 1, stats.functions,
                     stats.code_bytes / 1024);
        return true;
    }
    std::fprintf(stderr, "two cabinets: cabinet %d: %s\n", slot + 1, error.c_str());
    if (again)
        std::fprintf(stderr, "two cabinets: could not recompile cabinet %d after code changes\n", slot + 1);
    else
        std::fprintf(stderr, "two cabinets: could not compile cabinet %d\n", slot + 1);
    std::fprintf(stderr, "two cabinets: cabinet %d runs on the slower interpreter instead\n", slot + 1);
    drop_cabinet_native(cabinet);
    return false;
}

void rebind_cabinet_native(session_cabinet& cabinet)
{
    if (!cabinet.native)
        return;
    corvin& board = cabinet.board;
    if (cabinet.native->bind(board, board.roms.key))
        return;
    std::fprintf(stderr, "two cabinets: no memory for a CPU coroutine; the cabinet runs on the slower interpreter\n");
    drop_cabinet_native(cabinet);
}

void read_session_code_map(cabinet_session& s, const std::string& game_map, const std::string& set_map)
{
    auto map = std::make_shared<rec::hints>();
    std::string reason;
    {
        const std::string path = native_code::own_code_map(s.assets_folder, game_map, s.data_folder);
        if (!native_code::read_maps({{}, {path}}, *map, reason)) {
            std::fprintf(stderr, "two cabinets: could not read recompiler map %s: %s\n", path.c_str(), reason.c_str());
            std::fprintf(stderr, "two cabinets: the cabinets run on the slower interpreter instead\n");
            s.interpreted = true;
            return;
        }
    }
    if (!set_map.empty()) {
        const std::string path = s.assets_folder + "/" + set_map;
        rec::hints with_set = *map;
        if (native_code::read_maps({{}, {path}}, with_set, reason))
            *map = std::move(with_set);
        else
            std::fprintf(stderr, "two cabinets: could not read the set's own recompiler map %s\n", path.c_str());
    }
    s.code_map = std::move(map);
}
