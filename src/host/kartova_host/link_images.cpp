/*
 * Builds link images out of a cabinet's own image and its peer's, returning new ones and leaving
 * the inputs unchanged.
 */
#include "host/kartova_host/link_images.h"

#include <algorithm>

namespace game::kv {

namespace {

constexpr uint8_t mode_master = 1;
constexpr uint8_t mode_slave = 2;

}  // namespace

link_image clear_link_race_area(const link_image& image)
{
    link_image out = image;
    std::fill(out.begin() + link_race_area, out.end(), uint8_t(0));
    // Set after the fill, which would otherwise wipe any of these bytes inside the cleared range.
    out[link_sender_mode] = mode_slave;
    out[link_record_ready] = 1;
    return out;
}

link_image merge_master_link_area(const link_image& own, const link_image& peer)
{
    link_image out = clear_link_race_area(own);
    // With a peer in another mode the block stays as the clearing left it.
    if (peer[link_sender_mode] == mode_master) {
        std::copy(peer.begin() + link_race_block, peer.begin() + link_race_block_end, out.begin() + link_race_block);
        out[link_race_block_taken] = 0;
    }
    out[link_sender_mode] = peer[link_sender_mode];
    std::copy(peer.begin() + link_master_bytes, peer.begin() + link_master_bytes_end,
              out.begin() + link_master_bytes);
    return out;
}

}  // namespace game::kv
