#pragma once

// The ray tracer's vector arithmetic with its order of operations written
// out: a dot product adds x, then y, then z; a cross product is the usual
// (a.y b.z - a.z b.y, ...) with each product rounded before the subtraction.
// With contraction off the compiler keeps every rounding, so a GPU kernel
// written the same way gives the same bits.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cmath>

namespace corvin_raytrace {

inline glm::vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }
inline std::array<float, 3> array_of(const glm::vec3& v) { return {v.x, v.y, v.z}; }

inline float dot3(const glm::vec3& a, const glm::vec3& b)
{
    const float x = a.x * b.x, y = a.y * b.y, z = a.z * b.z;
    return (x + y) + z;
}
inline glm::vec3 cross3(const glm::vec3& a, const glm::vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length3(const glm::vec3& a) { return std::sqrt(dot3(a, a)); }
inline bool finite3(const glm::vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

}  // namespace corvin_raytrace
