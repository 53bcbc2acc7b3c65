/*
 * Builds and tears down the state a multi-cabinet session shares, and derives the folders its
 * cabinets save in. `slots` is the source for slot lookup and for the menu's places, which are
 * copies: `sync_menu_places` has to run again after a slot or `players` changes. The redraw,
 * timer, sound and measuring steps do nothing when their hook or device is absent.
 */
#include "host/session/cabinets/cabinet_session.h"

#include "host/session/cabinets/cabinet_native.h"
#include "host/courses/course_builds/course_builds.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/audio_output.h"
#include "host/system/platform/clock.h"

session_cabinet::session_cabinet(const corvin::regions& session_regions) : board(corvin::regions(session_regions)) {}

session_cabinet::~session_cabinet() = default;

// Slot 0 uses the data folder itself; the other player folders count from one, so slot 1 gives
// "/two-cabinets/2".
std::string cabinet_folder_for(const std::string& data_folder, int slot)
{
    if (slot == 0)
        return data_folder;
    if (slot == live_monitor_slot)
        return data_folder + "/live-monitor";
    return data_folder + "/two-cabinets/" + std::to_string(slot + 1);
}

std::string cabinet_save_folder_for(const std::string& cabinet_folder, const std::string& variant)
{
    return variant.empty() ? cabinet_folder : cabinet_folder + "/" + variant;
}

// The lambda reads `code_map` when it is called, so a map set after construction still reaches
// cabinets made later.
cabinet_session::cabinet_session() : make_native([this] { return make_cabinet_native(code_map); })
{
    controls.cabinets = &menu_state;
    menu_state.play_style = nullptr;
}

cabinet_session::~cabinet_session()
{
    // A posted frame still touches the boards; the link goes before the
    // boards it steps, the retired boards before the players'.
    side.wait();
    // Stopped while the boards and the rest of the session still exist.
    if (courses)
        courses->stop();
    link.reset();
    for (auto& cabinet : retired)
        destroy_cabinet(*this, cabinet);
    retired.clear();
    for (auto& cabinet : slots)
        if (cabinet)
            destroy_cabinet(*this, cabinet);
}

// The null check matters: an empty slot holds null too and would otherwise match a null `cabinet`.
int cabinet_session::slot_of(const session_cabinet* cabinet) const
{
    for (int i = 0; i < session_slot_count; ++i)
        if (cabinet && slots[size_t(i)].get() == cabinet)
            return i;
    return -1;
}

uint64_t cabinet_session::now_ns() const { return clock ? clock->now_ns() : platform::now_ns(); }

// Places hold raw pointers into the cabinets, so a place left unsynced after its cabinet is
// destroyed would dangle. Empty slots get nulls and an empty folder.
void cabinet_session::sync_menu_places()
{
    for (int i = 0; i < session_slot_count; ++i) {
        cabinet_menu_state::place& p = menu_state.places[size_t(i)];
        session_cabinet* c = slots[size_t(i)].get();
        p.settings = c ? &c->settings : nullptr;
        p.host = c ? c->host.get() : nullptr;
        p.data_folder = c ? c->cabinet_folder : std::string();
    }
    menu_state.players = players;
    menu_state.live_monitor_on = slots[live_monitor_slot] != nullptr;
}

void cabinet_session::redraw_all() const
{
    if (hooks.redraw_all)
        hooks.redraw_all();
}

void cabinet_session::clear_audio() const
{
    if (audio)
        audio->clear();
}

void cabinet_session::restart_timer() const
{
    if (hooks.restart_timer)
        hooks.restart_timer();
}

void cabinet_session::new_perf_window() const
{
    if (measure.on && hooks.new_perf_window)
        hooks.new_perf_window();
}
