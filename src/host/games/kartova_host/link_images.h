#pragma once

// Kartova's link page as other machines may stand in for a cabinet: LAN
// play hands on only a page with its race area cleared, and a cabinet that
// left a local race keeps answering with its last page merged with what the
// master sends. Offsets are within the 4,096-byte link window.

#include <array>
#include <cstddef>
#include <cstdint>

namespace game::kv {

using link_image = std::array<uint8_t, 4096>;

inline constexpr std::size_t link_sender_mode = 1;  // 1 master, 2 slave
inline constexpr std::size_t link_record_ready = 4;
inline constexpr std::size_t link_master_bytes = 6;        // 6-13, then the word at 14
inline constexpr std::size_t link_master_bytes_end = 16;
inline constexpr std::size_t link_race_area = 199;         // to the end of the page
inline constexpr std::size_t link_race_block = 200;        // the master's race block, 268 bytes
inline constexpr std::size_t link_race_block_end = 468;
inline constexpr std::size_t link_race_block_taken = 286;  // cleared once a race block is taken over

// A copy with bytes 199 to 4095 cleared, the sender a slave (byte 1 = 2)
// and its record marked present (byte 4 = 1).
link_image clear_link_race_area(const link_image& image);

// `own` cleared as above, then the master's race block when `peer` is the
// master (byte 286 cleared after it) and the peer's bytes 6-15. The sender's
// mode stays the seat's own (master or slave; anything else reads as slave),
// so a retired slave's page never claims the master's seat.
link_image merge_master_link_area(const link_image& own, const link_image& peer);

}  // namespace game::kv
