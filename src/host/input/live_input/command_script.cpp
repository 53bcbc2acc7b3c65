/*
 * Parses a text script into a list of frames, each with port bits and RAM pokes, and plays the
 * list back one frame per call. While reading, a script_builder carries held bits and pending
 * pokes from line to line until a command appends frames that take them. Playback moves the
 * script's cursor on and adds nothing once the list is used up. The timed camera commands are
 * independent of that list and go by time, not by frame.
 */
#include "host/input/live_input/command_script.h"

#include "core/board/corvin.h"
#include "core/common/file_util.h"
#include "core/common/text_file.h"
#include "core/game_api/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

constexpr std::size_t port_count = 3;
constexpr std::size_t press_release_frames = 8;
constexpr uint32_t work_ram_base = 0x500000;

// The line after its first word (blanks before the word skipped), for the
// game's own scripts.
std::string rest_after_word(const std::string& line, std::size_t word_length)
{
    std::size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        ++at;
    return at + word_length <= line.size() ? line.substr(at + word_length) : std::string();
}

}  // namespace

void script_builder::add_script_frames(std::size_t count, std::array<uint8_t, 3> extra)
{
    // The min keeps the unsigned subtraction from wrapping should the script already hold more
    // than the limit.
    const std::size_t room = command_script::max_frames - std::min(m_script.frames.size(), command_script::max_frames);
    if (count > room) {
        if (!m_warned)
            std::fprintf(stderr, "script: more than %zu frames; the rest is dropped\n", command_script::max_frames);
        m_warned = true;
        // The part that fits is kept: with 999,990 frames present, a count of 20 adds 10.
        count = room;
    }
    // Returning before the pokes are moved is what leaves them pending for the next append.
    if (count == 0)
        return;
    script_frame frame;
    for (std::size_t p = 0; p < port_count; ++p)
        frame.ports[p] = uint8_t(held[p] | extra[p]);
    const std::size_t first = m_script.frames.size();
    // Every new frame copies the same bits, but only the first gets the pokes, so a long wait
    // writes them once.
    m_script.frames.resize(first + count, frame);
    m_script.frames[first].nv_pokes = std::move(nv_pokes);
    m_script.frames[first].ram_pokes = std::move(ram_pokes);
    // A moved-from vector has no guaranteed contents; clearing makes sure no poke is applied
    // twice.
    nv_pokes.clear();
    ram_pokes.clear();
}

bool read_script_file(command_script& script, const char* path, std::string_view game)
{
    const text_file file = read_text_file(path, command_script::file_limits);
    if (file.result != text_file::outcome::read) {
        if (path_is_missing(path))
            return true;
        std::fprintf(stderr, "script: %s %s\n", path, text_file_problem(file, command_script::file_limits).c_str());
        return false;
    }
    script_builder build(script);
    // Whole lines: a long comment or command stays one line.
    for (const std::string& line : file.lines) {
        char word[32] = {};
        unsigned a = 0, b = 0, c = 0;
        // A blank line makes sscanf return EOF, which is below 1, so it is skipped like a comment.
        // The numbers read here are hexadecimal and serve the pokes; commands with decimal counts
        // scan the line again.
        if (std::sscanf(line.c_str(), "%31s %x %x %u", word, &a, &b, &c) < 1 || word[0] == '#')
            continue;
        const std::string_view w = word;
        if (w == "wait") {
            unsigned n = 0;
            // A missing number leaves the count at 0, which adds no frames.
            std::sscanf(line.c_str(), "%*s %u", &n);
            build.add_script_frames(n);
        } else if (w == "hold") {
            unsigned p = 0, m = 0;
            std::sscanf(line.c_str(), "%*s %u %x", &p, &m);
            // Replaces the port's held bits, not adds to them: "hold 0 01" followed by "hold 0 02"
            // leaves only 02 held.
            build.held[p % port_count] = uint8_t(m);
        } else if (w == "release") {
            unsigned p = 0;
            std::sscanf(line.c_str(), "%*s %u", &p);
            build.held[p % port_count] = 0;
        } else if (w == "press") {
            unsigned p = 0, m = 0, n = 0;
            std::sscanf(line.c_str(), "%*s %u %x %u", &p, &m, &n);
            std::array<uint8_t, 3> extra{};
            extra[p % port_count] = uint8_t(m);
            build.add_script_frames(n, extra);
            // The gap lets two presses of the same bit in a row register as two: "press 0 01 5"
            // appends 13 frames.
            build.add_script_frames(press_release_frames);
        } else {
            std::istringstream rest(rest_after_word(line, w.size()));
            std::vector<game::input_frame_bytes> frames;
            // The game is asked before the pokes and the recording marks, so a game that accepts
            // one of those words takes it over.
            if (game::make_input_script_for(game, std::string(w), rest, frames)) {
                for (const game::input_frame_bytes& f : frames)
                    build.add_script_frames(1, f);
            } else if (w == "pokenv") {
                build.nv_pokes.push_back({a, uint8_t(b)});
            } else if (w == "poke") {
                build.ram_pokes.push_back({a, uint8_t(b)});
            } else if (w == "rec") {
                // Marks are frame indexes at this point of the script: "wait 10", "rec", "wait 5",
                // "stop" give 10 and 15.
                script.record_start = script.frames.size();
            } else if (w == "stop") {
                script.record_stop = script.frames.size();
            }
        }
    }
    std::fprintf(stderr, "script: %zu frames, recording %zu-%zu\n", script.frames.size(), script.record_start,
                 script.record_stop);
    return true;
}

void apply_script_frame(command_script& script, corvin& board, std::array<uint8_t, 3>& ports)
{
    if (script.cursor >= script.frames.size())
        return;
    const script_frame& frame = script.frames[script.cursor++];
    // ORing keeps what the live controls already pressed in this frame.
    for (std::size_t p = 0; p < port_count; ++p)
        ports[p] |= frame.ports[p];
    for (const script_poke& poke : frame.nv_pokes)
        board.ram_a[poke.address & 0xFFFF] = poke.value;
    // The modulo keeps every address inside work RAM; 0x500000 is its byte 0.
    for (const script_poke& poke : frame.ram_pokes)
        board.work_ram[(poke.address - work_ram_base) % corvin::work_ram_size] = poke.value;
}

void run_timed_actions(double t, std::vector<camera_script_command>& commands, corvin& board, bool& paused,
                       bool& running)
{
    for (camera_script_command& command : commands) {
        if (command.done || command.time > t)
            continue;
        // Marked before the command is looked at, so an unknown one is passed over once and not
        // tried again.
        command.done = true;
        if (command.command == "on")
            board.set_free_camera(true);
        else if (command.command == "off")
            board.set_free_camera(false);
        else if (command.command == "quit")
            running = false;
        else if (command.command == "pause")
            paused = true;
        else if (command.command == "unpause")
            paused = false;
    }
}
