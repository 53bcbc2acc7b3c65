#pragma once

// The least a game host must be: its profile and its controls. Everything
// else is the base class's default.

#include "host/games/game_host/game_host.h"

namespace host_test {

class minimal_host : public game_host {
public:
    const game::profile* profile() const override;
    const control_layout& controls() const override;
};

}  // namespace host_test
