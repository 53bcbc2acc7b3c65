// One session frame of every board, the joint boot, the players' sound mix
// at the end of each frame, and the frame that runs early on the side
// thread while the main thread draws.

#include "host/session/cabinets/cabinet_native.h"
#include "host/session/cabinets/cabinet_session.h"
#include "host/session/cabinets/session_steps.h"

#include "core/game_api/records.h"
#include "host/system/platform/audio_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

void clear_boot_flag(corvin& board)
{
    const game::profile* profile = board.profile;
    if (profile && profile->boot_flag_offset && *profile->boot_flag_offset <= board.work_ram.size() - 4)
        std::memset(board.work_ram.data() + *profile->boot_flag_offset, 0, 4);
}

void release_inputs(corvin& board) { board.inputs = {0xFF, 0xFF, 0xFF}; }

void restart_board(cabinet_session& s, session_cabinet& c)
{
    c.board.reset();
    if (!s.interpreted)
        rebind_cabinet_native(c);
    clear_boot_flag(c.board);
}

void step_session_frame(cabinet_session& s)
{
    if (s.lan.race_set_up() && s.slots[0]) {
        // Only cabinet 0 exists on a LAN machine; its link pages go to the
        // peers just before the line where the link exchanges.
        corvin& board = s.slots[0]->board;
        for (int line = 0; line < corvin::lines_per_frame; ++line) {
            if (line == corvin::vblank_line && s.lan.step_board)
                s.lan.step_board(board);
            board.run_scanline();
        }
    } else if (s.link) {
        s.link->run_frame();
    } else if (s.slots[0]) {
        s.slots[0]->board.run_frame();
    }
    // Retired boards keep running for the race but are never heard.
    for (const auto& cabinet : s.retired)
        cabinet->board.audio.clear();
    if (s.hooks.after_session_frame)
        s.hooks.after_session_frame();
}

bool boot_cabinets_together(cabinet_session& s)
{
    s.for_each_cabinet([&](int, session_cabinet& c) {
        // The host writes monitor type, link role and coin setting into the
        // EEPROM image before the game reads it.
        c.host->after_boot();
        c.host->before_reset();
        release_inputs(c.board);
        restart_board(s, c);
        c.board.draw_frames = false;
    });

    bool all = false;
    for (int frame = 0; frame < session_boot_frame_limit && !all; ++frame) {
        step_session_frame(s);
        all = true;
        s.for_each_cabinet([&](int, session_cabinet& c) { all = all && c.host->boot_complete(c.board); });
    }

    s.for_each_cabinet([](int, session_cabinet& c) {
        c.board.draw_frames = true;
        c.board.audio.clear();
    });
    if (all)
        return true;
    s.for_each_cabinet([](int slot, session_cabinet& c) {
        const cabinet_status st = c.host->link_status(c.board);
        std::fprintf(stderr, "two cabinets: cabinet %d boot incomplete (phase=%u role=%u participants=%u)\n", slot + 1,
                     st.scene, st.link_role, st.participants);
    });
    return false;
}

bool boot_together_twice_if_asked(cabinet_session& s, const char* first_failure, const char* second_failure)
{
    if (!boot_cabinets_together(s)) {
        std::fprintf(stderr, "%s", first_failure);
        return false;
    }
    bool again = false;
    s.for_each_cabinet([&](int, session_cabinet& c) { again = c.host->after_boot() || again; });
    if (again && !boot_cabinets_together(s)) {
        std::fprintf(stderr, "%s", second_failure);
        return false;
    }
    return true;
}

void reset_for_arcade_style(cabinet_session& s)
{
    if (s.menu_state.pc_style != 0)
        return;
    s.for_each_cabinet([&](int, session_cabinet& c) {
        restart_board(s, c);
        c.board.audio.clear();
    });
}

std::vector<int16_t> mix_player_sound(const std::vector<const std::vector<int16_t>*>& sounds,
                                      const std::vector<int>& volumes)
{
    std::size_t n = 0;
    for (const std::vector<int16_t>* sound : sounds)
        n = std::max(n, sound->size());
    std::vector<int16_t> mix(n);
    const int64_t players = int64_t(sounds.size());
    for (std::size_t j = 0; j < n; ++j) {
        int64_t sum = 0;
        for (std::size_t k = 0; k < sounds.size(); ++k)
            if (j < sounds[k]->size())
                sum += int64_t((*sounds[k])[j]) * volumes[k] / 100;
        mix[j] = int16_t(std::clamp<int64_t>(sum / players, std::numeric_limits<int16_t>::min(),
                                             std::numeric_limits<int16_t>::max()));
    }
    return mix;
}

bool finish_session_frame(cabinet_session& s, bool fast, uint64_t interval_ns)
{
    if (fast)
        ++s.fast_frames;

    // A LAN start boots cabinet 0 without pictures; the game shows once it
    // has booted.
    bool booted_now = false;
    if (s.lan.boot_pending && s.slots[0]) {
        session_cabinet& first = *s.slots[0];
        if (first.host->boot_complete(first.board) || first.board.game_ready()) {
            s.lan.boot_pending = false;
            booted_now = true;
            first.board.draw_frames = true;
            s.redraw_all();
            std::fprintf(stderr, "LAN: cabinet %d boot complete; showing game (%.2fs, %llu frames)\n",
                         s.lan.own_cabinet, double(s.now_ns() - s.lan.boot_start_ns) / 1e9,
                         static_cast<unsigned long long>(s.fast_frames));
        }
    }
    if (s.slots[live_monitor_slot])
        s.slots[live_monitor_slot]->board.audio.clear();  // always muted

    if (s.measure.on) {
        s.measure.emulation_ns += interval_ns;
        s.measure.emulation_samples.push_back(interval_ns);
        if (interval_ns > session_frame_ns)
            ++s.measure.late_frames;
    }
    ++s.frames;
    if (booted_now)
        s.reset_pacer();
    else
        s.pacer.credit -= 1.0;

    const uint64_t mix_start = s.measure.on ? s.now_ns() : 0;
    std::vector<const std::vector<int16_t>*> sounds;
    std::vector<int> volumes;
    s.for_each_player([&](int, session_cabinet& c) {
        c.host->frame_step_begin();
        sounds.push_back(&c.board.audio);
        volumes.push_back(c.settings.volume);
    });
    s.mix = mix_player_sound(sounds, volumes);
    // Neither turbo frames nor the frames of a LAN boot are heard.
    if (s.audio && !s.turbo && !fast) {
        if (!s.audio->queue(s.mix.data(), s.mix.size())) {
            std::fprintf(stderr, "two cabinets: audio queue: %s\n", s.audio->error().c_str());
            return false;
        }
        s.queued_bytes += s.mix.size() * sizeof(int16_t);
    }
    s.for_each_player([](int, session_cabinet& c) { c.board.audio.clear(); });
    if (s.measure.on) {
        s.measure.mix_ns += s.now_ns() - mix_start;
        ++s.measure.mixes;
    }
    return true;
}

namespace {

// The frame itself, on the side thread. The main thread touches no board
// until it has waited for the job.
void session_frame_job(cabinet_session& s, bool from_drawing)
{
    const uint64_t start = s.now_ns();
    session_cabinet& first = *s.slots[0];
    // Nothing thrown here may leave the side thread (it would end the
    // process): the main thread reports it when it completes the frame.
    try {
        if (from_drawing) {
            // The drawing at this frame's end is left pending: the main
            // thread is still drawing the previous picture.
            first.board.draw_deferred = true;
            first.host->before_machine_frame();
        }
        step_session_frame(s);
    } catch (const std::exception& e) {
        s.early_error = e.what();
    } catch (...) {
        s.early_error = "unknown error";
    }
    first.board.draw_deferred = false;
    s.early_job_ns = s.now_ns() - start;
}

}  // namespace

void post_cabinet_frame(cabinet_session& s, bool from_drawing)
{
    if (!from_drawing)
        s.first_host().before_machine_frame();
    s.early_posted = true;
    s.early_picture_pending = from_drawing;
    s.side.start([&s, from_drawing] { session_frame_job(s, from_drawing); });
}

void wait_side_job_idle(cabinet_session& s) { s.side.wait(); }

bool complete_early_frame(cabinet_session& s)
{
    if (!s.early_posted)
        return true;
    wait_side_job_idle(s);
    s.early_posted = false;
    if (!s.early_error.empty()) {
        std::fprintf(stderr, "two cabinets: the frame on the side thread failed: %s\n", s.early_error.c_str());
        s.early_error.clear();
        s.early_picture_pending = false;
        return false;
    }

    ++s.ahead_frames;
    corvin& board = s.slots[0]->board;
    if (s.early_picture_pending) {
        board.draw_pending_frame();
        ++s.ahead_pictures;
        s.early_picture_pending = false;
    }
    const bool lan_race = s.lan.race_set_up();
    if (lan_race)
        ++s.ahead_lan_frames;
    if (!finish_session_frame(s, false, s.early_job_ns))
        return false;
    if (lan_race && s.lan.exchange && !s.lan.exchange(s.now_ms(), board)) {
        if (!s.lan.end_race || !s.lan.end_race(false))
            return false;
        s.lan_reset_done = true;
    }
    return true;
}
