#include "host/shell/program_host.h"

#include "host/game_host/game_host.h"
#include "host/kartova_host/racing_host.h"

#include <memory>

game_host& game_host_instance()
{
    // Destroyed by the exit handler the static's construction registers.
    static const std::unique_ptr<game_host> host = game::kv::make_host();
    return *host;
}
