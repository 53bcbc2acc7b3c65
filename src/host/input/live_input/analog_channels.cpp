/*
 * Works out the byte stored for each named analog channel. A level on a 0..255 scale starts at the
 * channel's rest value, gives way to the bound pad axis, passes through the game host's button
 * steering, and is scaled into the game's own range last. Rest, axis and store conversions are
 * separate functions because each rounds differently, but all meet on that common scale.
 */
#include "host/input/live_input/analog_channels.h"

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "host/games/game_host/game_host.h"

#include <algorithm>

namespace analog {

int rest_level(uint8_t rest, const game::analog_range& range)
{
    const int lo = range.low, hi = range.high, span = hi - lo;
    if (span <= 0)
        return 0;
    // Mirroring an inverted range here cancels the mirroring in range_byte. With range 64..192
    // inverted, rest 64 becomes 192 and level 255, and storing that level gives 64 again.
    int r = std::clamp(int(rest), lo, hi);
    if (range.invert)
        r = hi + lo - r;
    // Half the span is added to round to nearest: rest 128 in 64..192 gives (64 * 255 + 64) / 128
    // = 128.
    return ((r - lo) * 255 + span / 2) / span;
}

int axis_level(int rest, int16_t axis, bool one_sided, uint8_t axis_code)
{
    if (axis_code >= platform::pad_axis::count)
        return one_sided ? rest : 128;
    // A negative axis counts as 0, so the level never drops below rest. From rest 0, axis 16384
    // gives 128.
    if (one_sided)
        return rest + ((255 - rest) * std::max(int(axis), 0) + 16383) / 32767;
    // The offset keeps the dividend non-negative over the whole axis, so the division always
    // rounds down and 0 lands on 128.
    return (int(axis) * 255 + 8388607) / 65535;
}

uint8_t range_byte(int level, const game::analog_range& range)
{
    const int lo = range.low, hi = range.high, span = hi - lo;
    int v = (level * span + 127) / 255 + lo;
    if (range.invert)
        v = hi + lo - v;
    return uint8_t(v);
}

namespace {

// Whether an action that drives a channel is held: its key, or for the
// four directions with `dpad`, the pad's matching D-pad button.
bool action_down(int action, bool dpad, const player_bindings& b, const live_input_sources& sources,
                 const platform::gamepad* pad)
{
    // Also keeps the index into the key bindings within bounds.
    if (action < 0 || action >= action_count)
        return false;
    if (b.keys[action] != 0 && sources.keyboard.key_down(b.keys[action]))
        return true;
    // Relies on the pad's D-pad codes following the order of actions 0 to 3: up, down, left,
    // right.
    return dpad && action <= 3 && pad && pad->button(platform::pad_button::dpad_up + action);
}

}  // namespace

void read_analog_channels(corvin& board, const live_input_sources& sources,
                          const std::array<player_bindings, 2>& bindings, const control_layout& layout,
                          game_host& host)
{
    if (!board.io && !board.io2)
        return;
    const game::cabinet_inputs& inputs = *game::cabinet_inputs_of(board.profile->name);
    const bool free_camera = board.free_camera.on;
    for (int c = 0; c < game::analog_channel_count; ++c) {
        if (inputs.analog_names[c].empty())
            continue;
        const game::analog_range& range = inputs.analog_range[c];
        int v = rest_level(inputs.analog_rest[c], range);
        if (free_camera) {
            board.set_analog_input(uint32_t(c), range_byte(v, range));
            continue;
        }
        const int player = inputs.analog_player[c] == 0 ? 0 : 1;
        const player_bindings& b = bindings[player];
        const platform::gamepad* pad = sources.pads[player];
        const uint8_t axis_code = b.analog_axes[c];
        // Without a pad or a bound axis the level stays at rest, and the buttons below work from
        // there.
        if (axis_code != axis_none && pad) {
            const int16_t a = axis_code < platform::pad_axis::count ? pad->axis(axis_code) : int16_t(0);
            v = axis_level(v, a, inputs.one_sided[c] != 0, axis_code);
        }
        // Several entries may drive one channel; each starts from the level the one before it
        // left.
        for (const button_axis& drive : layout.button_axes) {
            if (drive.channel != c)
                continue;
            const bool plus = action_down(drive.plus_action, drive.dpad, b, sources, pad);
            const bool minus = action_down(drive.minus_action, drive.dpad, b, sources, pad);
            // The base host's rule: the plus side alone 255, the minus side
            // alone 0, both or neither keep the level; a game may steer its
            // own way (the racing game's steering curve).
            v = host.analog_from_buttons(board, c, minus, plus, uint8_t(v), b.steering_standard);
        }
        const int forced = host.analog_override(board, c);
        // An override of 0 or more is stored as it is, without scaling into the range; a negative
        // one means there is none.
        board.set_analog_input(uint32_t(c), forced >= 0 ? uint8_t(forced) : range_byte(v, range));
    }
}

}  // namespace analog
