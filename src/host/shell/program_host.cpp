#include "host/shell/program_host.h"

#include "game/framework/registry.h"
#include "host/controls/player_bindings.h"
#include "host/game_host/game_host.h"

#include <memory>
#include <string_view>

namespace {

// The game this program runs.
constexpr std::string_view program_game = "kv";

// The racing game's own host (its settings keys, pages, machine settings,
// course packs and controls) is not built yet. Until it is, the program
// runs Kartova through this host: the registry's profile and a control
// layout with no bound actions; every other answer is the interface's
// default, so nothing offers local multiplayer and a plain start stays on
// one cabinet.
class plain_game_host final : public game_host {
public:
    explicit plain_game_host(std::string_view key) : m_profile(game::find_game_or_exit(key).profile)
    {
        m_layout.game_key = m_profile->name;
    }
    const game::profile* profile() const override { return m_profile; }
    const control_layout& controls() const override { return m_layout; }

private:
    const game::profile* m_profile;
    control_layout m_layout;
};

}  // namespace

game_host& game_host_instance()
{
    // Destroyed by the exit handler the static's construction registers.
    static const std::unique_ptr<game_host> host = std::make_unique<plain_game_host>(program_game);
    return *host;
}
