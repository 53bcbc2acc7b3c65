#include "host/media/camera_path/camera_script.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace camera_path {

bool sample(const std::vector<camera_key>& keys, double t, camera_pose& pose)
{
    if (keys.empty() || t < keys.front().time)
        return false;
    // The last key at or before t: a key exactly at t starts its segment.
    const auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                        [](double time, const camera_key& k) { return time < k.time; });
    const std::size_t i = std::size_t(after - keys.begin()) - 1;
    const camera_key& k0 = keys[i];
    if (i + 1 == keys.size()) {
        pose = {k0.x, k0.y, k0.z, k0.yaw, k0.pitch};
        return true;
    }
    const camera_key& k1 = keys[i + 1];
    const double a = k0.time, b = k1.time;
    const float u = float((t - a) / (b - a));
    const float u2 = u * u, u3 = u2 * u;
    const float h00 = 2 * u3 - 3 * u2 + 1;
    const float h10 = u3 - 2 * u2 + u;
    const float h01 = 3 * u2 - 2 * u3;
    const float h11 = u3 - u2;

    // Catmull-Rom style tangents scaled to this segment's length, so that
    // uneven key spacing does not overshoot; the ends of the path rest.
    const bool has_before = i > 0, has_after = i + 2 < keys.size();
    const float s0 = has_before ? float((b - a) / (b - keys[i - 1].time)) : 0.0f;
    const float s1 = has_after ? float((b - a) / (keys[i + 2].time - a)) : 0.0f;
    const camera_key& kp = has_before ? keys[i - 1] : k0;
    const camera_key& kn = has_after ? keys[i + 2] : k1;
    auto axis = [&](float camera_key::*c) {
        const float t0 = s0 * (k1.*c - kp.*c);
        const float t1 = s1 * (kn.*c - k0.*c);
        return k0.*c * h00 + t0 * h10 + k1.*c * h01 + t1 * h11;
    };
    const float s = ((6 * u - 15) * u + 10) * u3;
    const float turn = float(std::remainder(double(k1.yaw) - double(k0.yaw), 2 * std::numbers::pi));
    pose = {axis(&camera_key::x), axis(&camera_key::y), axis(&camera_key::z), k0.yaw + turn * s,
            k0.pitch + (k1.pitch - k0.pitch) * s};
    return true;
}

}  // namespace camera_path
