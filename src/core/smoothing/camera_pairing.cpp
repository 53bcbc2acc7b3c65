/*
 * Fills three arrays parallel to B's objects: the partner's index in A or -1, the start pose, and
 * whether that pose is valid. Pairs come from tags, are overwritten for listed objects, and
 * unpaired scenery gets a second search by model id. The next pass turns pairs into start poses
 * and drops those that moved too far. The last pass relies on these verdicts: one surviving pair
 * per tag anchors the tag's leftovers. A valid pose can therefore go with a pairing of -1.
 */
#include "core/smoothing/blend.h"
#include "core/smoothing/pair_helpers.h"

#include <glm/gtx/matrix_operation.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <map>
#include <unordered_map>

// Pairing for the camera-relative blend of games that tag their objects:
// objects pair by tag and model id, listed objects by their view and id, and
// an object without a partner starts from where the old camera would have
// seen it (scenery), from a parent's attached record, or from the motion
// of another object of its tag. All from-poses are in A's camera space.

namespace smoothing {

namespace {

using detail::scenery_tag;
constexpr float near_depth = 0.1f;
constexpr float near_tolerance = 0.001f;
constexpr float depth_tolerance = 0.01f;
constexpr float rides_share = 0.25f;
constexpr float tagged_reach = 20.0f;

using detail::place;

// The (c + 1)-th entry of `list` whose object satisfies `match`, -1 for none.
template <class F>
int32_t nth_match(const std::vector<std::size_t>& list, std::size_t c, F match)
{
    // The count drops only on a match, because && tests match first: with c = 1 the first match
    // lowers it to 0 and the second is returned.
    for (std::size_t idx : list)
        if (match(idx) && c-- == 0)
            return int32_t(idx);
    return -1;
}

}  // namespace

// Indices stay in ascending order, which pairing by position and by occurrence relies on.
std::map<uint32_t, std::vector<std::size_t>> index_by_tag(const logic_frame& frame)
{
    std::map<uint32_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < frame.objects.size(); ++i)
        if (!frame.objects[i].models.empty())
            groups[frame.objects[i].tag].push_back(i);
    return groups;
}

void camera_pairing(const blend_settings& g, const logic_frame& a, const logic_frame& b, std::vector<int32_t>& pairing,
                    std::vector<glm::mat4>& from, std::vector<uint8_t>& valid)
{
    const std::size_t n = b.objects.size();
    pairing.assign(n, -1);
    from.assign(n, glm::mat4(1.0f));
    valid.assign(n, 0);
    const auto ga = index_by_tag(a), gb = index_by_tag(b);
    const std::vector<uint32_t>& polygons = g.polygon_list();
    auto listed = [&](const frame_object& o) { return object_listed(polygons, o); };

    // By tag, then by id and occurrence inside the tag.
    for (const auto& [tag, list_b] : gb) {
        const auto found = ga.find(tag);
        if (found == ga.end())
            continue;
        const std::vector<std::size_t>& list_a = found->second;
        // Groups of equal size pair by position, so an object that swaps its model keeps its
        // partner.
        if (tag > scenery_tag && list_a.size() == list_b.size()) {
            for (std::size_t k = 0; k < list_b.size(); ++k)
                pairing[list_b[k]] = int32_t(list_a[k]);
            continue;
        }
        // With ids 7, 7, 9 in B against 7, 9 in A, the first 7 and the 9 find partners and the
        // second 7 gets -1.
        std::unordered_map<uint32_t, std::size_t> seen;
        for (std::size_t k : list_b) {
            const uint32_t id = object_id(b.objects[k]);
            const std::size_t c = seen[id]++;
            pairing[k] = nth_match(list_a, c, [&](std::size_t j) { return object_id(a.objects[j]) == id; });
        }
    }

    // Listed objects by their view and id.
    std::vector<std::size_t> listed_a;
    for (std::size_t j = 0; j < a.objects.size(); ++j)
        if (listed(a.objects[j]))
            listed_a.push_back(j);
    std::map<std::pair<bool, uint32_t>, std::size_t> listed_seen;
    // This overwrites the tag result even with -1, so no partner from another view survives.
    for (std::size_t k = 0; k < n; ++k) {
        const frame_object& o = b.objects[k];
        if (!listed(o))
            continue;
        const std::pair<bool, uint32_t> key{o.listed_view, object_id(o)};
        const std::size_t c = listed_seen[key]++;
        pairing[k] = nth_match(listed_a, c, [&](std::size_t j) {
            return a.objects[j].listed_view == key.first && object_id(a.objects[j]) == key.second;
        });
    }

    // Objects attached to scenery by the game's extra records.
    std::map<std::pair<uint32_t, uint32_t>, glm::mat4> attached;
    for (const frame_object& o : a.objects) {
        if (o.tag != scenery_tag || o.listed_view)
            continue;
        // The product lies in A's camera space. The first record for a polygon and tag wins, as
        // try_emplace leaves an existing entry alone.
        for (const game::extra_object& e : o.extras)
            if (e.tag > scenery_tag && e.has_matrix)
                attached.try_emplace({e.polygon, e.tag}, to_mat4(o.pose) * to_mat4(e.matrix));
    }

    std::unordered_map<uint32_t, int32_t> count;
    for (const logic_frame* f : {&a, &b})
        for (const frame_object& o : f->objects)
            if (!o.models.empty())
                ++count[object_id(o)];
    if (n == 0)
        return;

    const glm::mat4 va = to_mat4(a.camera), vb = to_mat4(b.camera);
    const glm::mat4 ia = glm::affineInverse(va), ib = glm::affineInverse(vb);
    for (std::size_t k = 0; k < n; ++k) {
        const frame_object& o = b.objects[k];
        // The count spans both frames and includes this object, so a hit in A is the sole
        // candidate, even under a different tag.
        if (o.tag != scenery_tag || pairing[k] >= 0 || o.models.empty() || count[object_id(o)] != 2)
            continue;
        for (std::size_t j = a.objects.size(); j-- > 0;)
            if (!a.objects[j].models.empty() && object_id(a.objects[j]) == object_id(o)) {
                pairing[k] = int32_t(j);
                break;
            }
    }

    for (std::size_t k = 0; k < n; ++k) {
        const frame_object& o = b.objects[k];
        if (o.models.empty())
            continue;
        const int32_t p = pairing[k];
        const glm::mat4 pose_b = to_mat4(o.pose);
        if (listed(o)) {
            if (p >= 0) {
                from[k] = to_mat4(a.objects[std::size_t(p)].pose);
                valid[k] = 1;
            }
            continue;
        }
        if (o.tag == scenery_tag) {
            // Where the old camera saw it, had it stood still in the world.
            from[k] = va * ib * pose_b;
            valid[k] = 1;
            if (p < 0)
                continue;
            // At depth 50 the tolerance is 0.5. If standing still would mean a shift ak of 4, an
            // object that moved 0.3 in view rides with the camera, one that moved 0.9 does so if
            // its id occurs once per frame (limit 1.0), and one that moved 1.5 keeps the
            // world-still start and loses its partner.
            const float z = o.pose[11];
            const float tol = std::fabs(z) < near_depth ? near_tolerance : depth_tolerance * std::fabs(z);
            const glm::mat4 pa = to_mat4(a.objects[std::size_t(p)].pose);
            const float ak = glm::distance(place(from[k]), place(pose_b));
            if (ak > tol) {
                const float ai = glm::distance(place(pa), place(pose_b));
                if (ai <= tol || (count[object_id(o)] == 2 && ai < rides_share * ak))
                    from[k] = pa;  // it rides with the camera
                else
                    pairing[k] = -1;
            } else {
                pairing[k] = -1;
            }
            continue;
        }
        // The pairing stays -1 here, but valid = 1 keeps the anchor pass from replacing the
        // attached pose.
        if (p < 0) {
            if (o.tag > scenery_tag && !o.tag_flag) {
                const auto found = attached.find({object_id(o), o.tag});
                if (found != attached.end()) {
                    from[k] = found->second;
                    valid[k] = 1;
                }
            }
            continue;
        }
        from[k] = to_mat4(a.objects[std::size_t(p)].pose);
        valid[k] = 1;
        // Measured in world space so that camera motion does not count. Clearing valid lets the
        // anchor pass place the object instead.
        if (o.tag > scenery_tag && glm::distance(place(ia * from[k]), place(ib * pose_b)) > tagged_reach) {
            pairing[k] = -1;
            valid[k] = 0;
        }
    }

    // Unpaired members of a tag keep their place relative to its anchor.
    for (const auto& [tag, list_b] : gb) {
        if (tag <= scenery_tag)
            continue;
        int32_t anchor = -1;
        for (std::size_t k : list_b) {
            const frame_object& o = b.objects[k];
            if (pairing[k] >= 0 && !o.listed_view &&
                (o.models.empty() || std::find(polygons.begin(), polygons.end(), object_id(o)) == polygons.end())) {
                anchor = int32_t(k);
                break;
            }
        }
        if (anchor < 0)
            continue;
        const std::size_t c = std::size_t(anchor);
        // d is the anchor's world motion from B back to A. If the anchor went from x = 10 to 12
        // without turning, d shifts by -2, and a member at 15 in B starts from 13.
        const glm::mat4 d = (ia * from[c]) * glm::affineInverse(ib * to_mat4(b.objects[c].pose));
        for (std::size_t m : list_b) {
            if (pairing[m] >= 0 || valid[m] || listed(b.objects[m]))
                continue;
            from[m] = va * d * ib * to_mat4(b.objects[m].pose);
            valid[m] = 1;
        }
    }
}

}  // namespace smoothing
