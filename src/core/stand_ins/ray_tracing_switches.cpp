#include "core/board/corvin.h"
#include "game/framework/records.h"

#include <cstdlib>
#include <cstring>

// The switches that say whether the 3D is ray traced. Ray tracing itself
// takes this file over when it lands; until then the switches are kept and
// answered, and nothing draws with them.

namespace {

bool switch_is_one(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

bool allowed(const game::video_profile* profile) { return profile && profile->ray_tracing_allowed != 0; }

}  // namespace

bool corvin::rt_shadows_on() const
{
    static const bool environment = switch_is_one("CV_RT_SHADOWS");
    return rt_host_shadows.value_or(environment) && allowed(video_profile);
}

bool corvin::rt_reflections_on() const
{
    static const bool environment = switch_is_one("CV_RT_REFLECTIONS");
    return rt_host_reflections.value_or(environment) && allowed(video_profile);
}
