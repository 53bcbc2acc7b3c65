#include "host/games/controls/pad_assignment.h"

#include <cstdio>
#include <vector>

namespace {

uint32_t id_in(const pad_slot& slot) { return slot ? slot->id() : 0; }

// An assignment in progress: the listed gamepads, which are taken, and the
// handles of the old slots that a new slot may take over.
class assignment {
public:
    assignment(platform::gamepad_system& system, std::span<pad_slot> old, std::vector<uint32_t> ids)
        : m_system(system), m_old(old), m_ids(std::move(ids)), m_taken(m_ids.size(), false)
    {
    }

    std::size_t count() const { return m_ids.size(); }
    uint32_t id(std::size_t i) const { return m_ids[i]; }
    bool taken(std::size_t i) const { return m_taken[i]; }

    // Marks listed gamepad i taken and hands back its handle: the old slot's
    // when one holds it, else a newly opened one (null after a failed open).
    pad_slot take(std::size_t i)
    {
        m_taken[i] = true;
        for (pad_slot& slot : m_old)
            if (slot && slot->id() == m_ids[i])
                return std::move(slot);
        std::string error;
        pad_slot pad = m_system.open(m_ids[i], error);
        if (!pad)
            std::fprintf(stderr, "Couldn't open gamepad %u: %s (will retry)\n", m_ids[i], error.c_str());
        return pad;
    }

    void release(std::size_t i) { m_taken[i] = false; }

private:
    platform::gamepad_system& m_system;
    std::span<pad_slot> m_old;
    std::vector<uint32_t> m_ids;
    std::vector<bool> m_taken;
};

// Whether a slot with this choice looks for a gamepad in pass 0 (its own
// controller only), 1 (any free one, "auto" players) or 2 (any free one).
bool takes_part(const std::string& choice, int pass)
{
    if (choice == "none")
        return false;
    if (choice == "auto")
        return pass != 0;
    return pass != 1;
}

}  // namespace

std::string gamepad_guid_string(platform::gamepad_system& system, uint32_t id)
{
    // The GUID text has at most 63 characters.
    std::string text = system.guid_string(id);
    if (text.size() > 63)
        text.resize(63);
    return text;
}

bool assign_pads(platform::gamepad_system& system, std::span<pad_slot> slots,
                 std::span<const player_bindings> bindings, bool swap, std::span<const uint32_t> preferred)
{
    std::vector<uint32_t> ids;
    std::string error;
    if (!system.list(ids, error)) {
        std::fprintf(stderr, "Couldn't enumerate gamepads: %s\n", error.c_str());
        return false;
    }

    std::vector<uint32_t> old_ids(slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s)
        old_ids[s] = id_in(slots[s]);
    std::vector<pad_slot> fresh(slots.size());
    assignment pads(system, slots, std::move(ids));

    for (std::size_t s = 0; s < slots.size(); ++s) {
        const uint32_t want = s < preferred.size() ? preferred[s] : 0;
        if (want == 0)
            continue;
        for (std::size_t i = 0; i < pads.count(); ++i) {
            if (pads.taken(i) || pads.id(i) != want)
                continue;
            fresh[s] = pads.take(i);
            if (!fresh[s])
                pads.release(i);  // a preferred pad that failed may still serve another slot
            break;
        }
    }

    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (fresh[s] || !takes_part(bindings[s].pad, pass))
                continue;
            for (std::size_t i = 0; i < pads.count() && !fresh[s]; ++i) {
                if (pads.taken(i))
                    continue;
                if (pass == 0 && gamepad_guid_string(system, pads.id(i)) != bindings[s].pad)
                    continue;
                // A gamepad that fails to open stays taken for this call.
                fresh[s] = pads.take(i);
            }
        }
    }

    if (swap && slots.size() >= 2 && fresh[0] && fresh[1])
        std::swap(fresh[0], fresh[1]);

    bool changed = false;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        changed = changed || id_in(fresh[s]) != old_ids[s];
        slots[s] = std::move(fresh[s]);  // closes an old handle no slot took over
    }
    return changed;
}

bool assign_player_pads(platform::gamepad_system& system, player_pads& pads,
                        const std::array<player_bindings, 2>& bindings, bool swap,
                        const std::array<uint32_t, 2>& preferred)
{
    return assign_pads(system, pads, bindings, swap, preferred);
}

bool assign_cabinet_pads(platform::gamepad_system& system, std::array<pad_slot, 4>& pads,
                         const std::array<player_bindings, 4>& bindings, bool swap,
                         const std::array<uint32_t, 4>& preferred)
{
    return assign_pads(system, pads, bindings, swap, preferred);
}
