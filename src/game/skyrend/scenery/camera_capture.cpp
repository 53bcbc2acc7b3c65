/*
 * Picks up the scenery camera as the game writes it to a display list and stores it for that
 * list's bank. capture_camera acts at one program counter, reads the matrix back from the list,
 * checks its rotation and shifts it by the scenery record's origin in ROM. The bank's camera is
 * marked invalid first and valid last, so a rejected matrix can't leave an older one in use.
 */
#include "core/board/corvin.h"
#include "game/framework/bus.h"
#include "game/framework/data_fault.h"
#include "game/skyrend/scenery/interpolation.h"
#include "game/skyrend/scenery/rom_guard.h"

#include <cmath>

namespace game::skyrend {

namespace {

constexpr uint32_t camera_write_pc = 0x2FFAE;
// 2 * 23 equals matrix_back, so the matrix can't start before the cursor's 64 KB page.
constexpr uint32_t min_list_word = 23;
constexpr uint32_t matrix_back = 46;  // bytes from the written word back to the matrix

}  // namespace

void capture_camera(corvin& board, gameplay_state& s, uint32_t list_word)
{
    if (board.cpu.PC() != camera_write_pc || !(list_word & 1))
        return;
    const uint32_t cursor = board.cpu.m_regs[14];
    if (!in_lists(cursor) || list_word < min_list_word)
        game::fail("Skyrend interpolation: invalid camera matrix cursor %08x/%04x", cursor, list_word);
    const uint32_t record = game::read_u32(board, board.cpu.m_regs[21] - 6);
    check_scenery_rom_range(record, 12);

    camera_matrix m;
    const uint32_t first = (cursor & 0xFF0000) + 2 * list_word - matrix_back;
    for (uint32_t i = 0; i < 12; ++i)
        m[i] = game::read_float(board, first + 4 * i);
    bank_camera_record& camera = s.bank_cameras[std::size_t(bank_of(cursor))];
    camera.frame = board.frame_count;
    camera.valid = false;

    bool all_zero = true;
    for (int i = 0; i < 9; ++i)
        all_zero &= m[std::size_t(i)] == 0.0f;
    // An all-zero rotation counts as no camera, not as a fault.
    if (all_zero)
        return;
    // Columns c0 = m[0..2], c1 = m[3..5], c2 = m[6..8].
    const float det = m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
                      m[6] * (m[1] * m[5] - m[4] * m[2]);
    // A rotation has determinant 1; this also rejects mirrored matrices, which give -1.
    if (!std::isfinite(det) || std::fabs(det - 1.0f) > 0.01f)
        game::fail("Skyrend interpolation: invalid scenery camera rotation for record %08x", record);

    // The game draws the scenery relative to the record's origin: move the
    // camera there so that the bank's camera is the scene's.
    float p[3];
    for (uint32_t k = 0; k < 3; ++k)
        p[k] = scenery_rom_float(board, record + 4 * k);
    // Computes t - R p. With no rotation, t = (0, 0, -50) and p = (10, 0, 0) give (-10, 0, -50).
    for (std::size_t j = 0; j < 3; ++j)
        m[9 + j] -= m[j] * p[0] + m[3 + j] * p[1] + m[6 + j] * p[2];
    for (float v : m)
        if (!std::isfinite(v))
            game::fail("Skyrend interpolation: non-finite camera for record %08x", record);
    camera.matrix = m;
    camera.valid = true;
}

}  // namespace game::skyrend
