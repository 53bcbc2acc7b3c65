#include "host/games/kartova_host/link_images.h"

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
    out[link_sender_mode] = mode_slave;
    out[link_record_ready] = 1;
    return out;
}

link_image merge_master_link_area(const link_image& own, const link_image& peer)
{
    link_image out = clear_link_race_area(own);
    if (peer[link_sender_mode] == mode_master) {
        std::copy(peer.begin() + link_race_block, peer.begin() + link_race_block_end, out.begin() + link_race_block);
        out[link_race_block_taken] = 0;
    }
    // The page keeps the seat's own role: a retired slave that took over
    // the master's race block must not claim to be the master, or the link
    // would see two masters; a master's seat stays the master's.
    const uint8_t own_mode = own[link_sender_mode];
    out[link_sender_mode] = own_mode == mode_master || own_mode == mode_slave ? own_mode : mode_slave;
    std::copy(peer.begin() + link_master_bytes, peer.begin() + link_master_bytes_end,
              out.begin() + link_master_bytes);
    return out;
}

}  // namespace game::kv
