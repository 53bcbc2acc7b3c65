/*
 * Gives the bare test host its two required answers: a profile with just a name and title, built
 * once, and the racing layout.
 */
#include "test_host.h"

#include "core/game_api/records.h"
#include "layout_fixture.h"

namespace host_test {

const game::profile* minimal_host::profile() const
{
    static const game::profile p = [] {
        game::profile made;
        made.name = "hosttest";
        made.title = "Host Test";
        return made;
    }();
    return &p;
}

const control_layout& minimal_host::controls() const { return controls_test::racing_layout(); }

}  // namespace host_test
