#include "game/framework/object_pose.h"

#include <cmath>

namespace game {

namespace {

void turn_pair(glm::vec3& p, glm::vec3& q, int16_t angle)
{
    const float a = radians(angle);
    const float c = std::cos(a), s = std::sin(a);
    const glm::vec3 np = p * c - q * s;
    const glm::vec3 nq = p * s + q * c;
    p = np;
    q = nq;
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

std::array<float, 12> pose::matrix() const
{
    return {ex.x, ex.y, ex.z, ey.x, ey.y, ey.z, ez.x, ez.y, ez.z, t.x, t.y, t.z};
}

bool pose::finite() const { return game::finite(ex) && game::finite(ey) && game::finite(ez) && game::finite(t); }

void turn_y(pose& p, int16_t angle) { turn_pair(p.ez, p.ex, angle); }
void turn_x(pose& p, int16_t angle) { turn_pair(p.ey, p.ez, angle); }
void turn_z(pose& p, int16_t angle) { turn_pair(p.ex, p.ey, angle); }

glm::vec3 rotate(const pose& p, glm::vec3 offset) { return p.ex * offset.x + p.ey * offset.y + p.ez * offset.z; }

void move(pose& p, glm::vec3 offset) { p.t = p.t + rotate(p, offset); }

void scale_axes(pose& p, float factor)
{
    p.ex = p.ex * factor;
    p.ey = p.ey * factor;
    p.ez = p.ez * factor;
}

}  // namespace game
