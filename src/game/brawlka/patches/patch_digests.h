#pragma once

// ====================================================================
//  PLACEHOLDER VALUES: CRC-32 of Brawlka's program bytes
// ====================================================================
//
// The CRC-checked patch set changes two ranges of the program image only
// when their bytes are those of the supported ROM set, recognised by the
// CRC-32 (zlib, initial value 0) of each range before any change. The real
// values are not available here: the two below are made up, so on a real
// ROM set neither range is patched until they are replaced with the CRC-32
// of those bytes in your set. They sit beside the other placeholder CRC-32
// values of the program (host/games/romset/romset_table.h), apart only because the
// game module may not include the host's files.

#include <cstdint>

namespace game::bk {

// The 40 bytes at 0x13C01C2.
inline constexpr uint32_t table_range_digest = 0x424B0001;
// The 9 bytes at 0xFD080F.
inline constexpr uint32_t text_range_digest = 0x424B0002;

}  // namespace game::bk
