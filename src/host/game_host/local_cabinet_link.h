#pragma once

// The game-made object that steps the linked boards of one process together
// and carries their link data. The two-cabinet mode owns it; its operations
// come with that mode. A game host makes it (game_host::make_local_link).
class local_cabinet_link {
public:
    virtual ~local_cabinet_link() = default;
};
