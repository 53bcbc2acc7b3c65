#pragma once

// The Beginner course's road as the qualifying driver sees it, read from the
// geometry processor's data ROM: 1,093 road rows (quads of four points, the
// first edge ahead of the second), the rows side by side joined into groups
// (one cross-section of the road), and each group linked to the group that
// follows it. A group's heading points from its second edge to its first.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace game::kv {

struct road_group {
    float first_x = 0.0f, first_z = 0.0f;    // first-edge midpoint
    float second_x = 0.0f, second_z = 0.0f;  // second-edge midpoint
    int32_t count = 0;                       // rows in the group
    int32_t next = -1;                       // the group ahead; -1 none
};

struct road_model {
    static constexpr int rows = 1093;

    // Union-find links: a row's group is the root it leads to; groups are
    // kept at their root row's index.
    std::array<int32_t, rows> link{};
    std::array<road_group, rows> group{};

    int32_t group_of(int32_t row);
    // The heading of a group: the angle atan2(dx, dz) from its second-edge
    // midpoint to its first-edge midpoint.
    float heading(int32_t g) const;
    float length(int32_t g) const;
};

// Builds the model from the data ROM's bytes. On bad data the result holds
// why ("track data outside coprocessor ROM", "invalid road coordinates",
// "zero-length road row") and the model is not to be used.
std::string build_road_model(road_model& model, const std::vector<uint8_t>& rom);

}  // namespace game::kv
