/*
 * Puts each input into an in-memory file, lets one of five text readers read it by its path, and
 * tests what came out against the limits the reader should keep. fuzz_one rewrites the shared file
 * first and then picks the check for the target; an empty string means the input held, other text
 * says what broke. A refused input is a normal outcome, so most checks look hard at accepted
 * content. The script reader also needs a registered game, which is set up while the program
 * loads. The one file is shared by the whole run, so inputs have to be handled one after another.
 */
#include "reader_fuzz.h"

#include "core/game_api/registry.h"
#include "core/recompiler/code_map.h"
#include "host/media/camera_path/camera_script.h"
#include "host/input/input_replay/recording.h"
#include "host/input/live_input/command_script.h"
#include "host/user_data/settings/settings_file.h"
#include "test_host.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace reader_fuzz {

namespace {

// One in-memory file for the whole run, reached by a path like any other
// regular file; each input replaces its content.
const std::string& input_path(const uint8_t* data, std::size_t size)
{
    // Made on the first call and kept for the whole run; path is built from fd, so fd has to be
    // initialised first.
    static const int fd = ::memfd_create("reader-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Emptying the file first matters when inputs shrink: 4 bytes after 10 would otherwise leave 6
    // old bytes behind them. An empty input skips the write, and pwrite at offset 0 does not
    // depend on a file position. A failure ends the run, since the reader would be given content
    // that is not the input.
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size))) {
        std::perror("reader fuzz: the input file");
        std::abort();
    }
    return path;
}

// A game of its own for the script reader to offer its unknown words to:
// "jab N" gives N presses.
constexpr std::string_view fuzz_game = "fuzz";

bool jab(std::string_view word, std::istream& in, std::vector<game::input_frame_bytes>& frames)
{
    int n = 0;
    // The whole word is judged before a frame is added, so a refusal leaves frames as they were.
    // "jab 0" is accepted and adds nothing, "jab 1001" is refused; the cap bounds what one line
    // can add.
    if (word != "jab" || !(in >> n) || n < 0 || n > 1000)
        return false;
    for (int i = 0; i < n; ++i)
        frames.push_back({0x40, 0, 0});
    return true;
}

game::cabinet_inputs fuzz_inputs;
game::video_profile fuzz_video;
const game::profile fuzz_profile{fuzz_game, "Reader Fuzz", "fuzz", "", "", std::nullopt, std::nullopt, 0, 8.0};
// Runs during static initialisation, before main. The objects it points to stand above it in the
// same file, so they are already constructed, and they live until the program ends.
const bool registered = [] {
    game::register_game({&fuzz_profile, &fuzz_inputs, &fuzz_video, nullptr, nullptr, nullptr, &jab});
    return true;
}();

std::vector<uint8_t> bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// What the reader must never do besides crash: keep refused input, or go
// past its own bounds.
std::string check_code_map(const std::string& path)
{
    rec::hints h;
    if (!rec::read_code_map(h, path))
        return {};
    // Ranges are half-open: the end may equal 0x1000000, which makes 0xFFFFFF the last address.
    // Empty and reversed ranges count as broken, such as the seed "ram 500000 400000" if it were
    // kept.
    for (const rec::address_range& r : h.ram)
        if (r.start >= r.end || r.end > 0x1000000)
            return "a RAM range out of bounds was kept";
    return {};
}

std::string check_command_script(const std::string& path)
{
    command_script script;
    if (!read_script_file(script, path.c_str(), fuzz_game) && !script.frames.empty())
        return "a refused script left frames";
    // Applies to accepted and refused scripts alike.
    if (script.frames.size() > command_script::max_frames)
        return "more frames than the limit";
    return {};
}

std::string check_settings(const std::string& path)
{
    host_test::minimal_host host;
    app_settings s;
    // The result is not looked at: whether lines were taken or refused, the fields must end in
    // range. Both host and settings are new for each input, so no value carries over from the one
    // before.
    read_settings_file(s, path.c_str(), host.controls(), &host);
    if (s.scale < 1 || s.scale > 6 || s.picture_shape < 0 || s.picture_shape > 5 || s.volume < 0 ||
        s.volume > 100 || s.brightness < 50 || s.brightness > 150 || s.gamma < 50 || s.gamma > 200 ||
        (s.fps != 30 && s.fps != 60 && s.fps != 120) || s.lan_name.size() > 10)
        return "a setting out of its range";
    return {};
}

std::string check_input_replay(const std::string& path)
{
    input_replay::recording rec;
    // The reader answers with an empty string when it takes the file and with a reason when it
    // refuses it.
    if (!input_replay::read_file(path, "fuzz", rec).empty())
        return {};
    // An accepted recording has at least one frame, and its EEPROM is either absent or exactly
    // full size.
    if (rec.frames.empty() || rec.frames.size() > input_replay::max_frames ||
        (!rec.eeprom.empty() && rec.eeprom.size() != input_replay::eeprom_size))
        return "a recording out of bounds was taken";
    // What was taken writes back into a recording that reads the same.
    std::istringstream again(input_replay::to_text("fuzz", rec));
    input_replay::recording back;
    // Frames are compared by count, not by content; the EEPROM and the RAM hash are compared in
    // full.
    if (!input_replay::read(again, "fuzz", back).empty() || back.frames.size() != rec.frames.size() ||
        back.eeprom != rec.eeprom || back.ram_hash != rec.ram_hash)
        return "a recording taken does not read back";
    return {};
}

std::string check_camera_path(const std::string& path)
{
    camera_script script;
    // A refusal passes as long as it carries an error text.
    if (!script.read_file(path))
        return script.error.empty() ? "refused without a reason" : std::string();
    for (std::size_t i = 1; i < script.keys.size(); ++i)
        if (!(script.keys[i].time > script.keys[i - 1].time))
            return "key times do not grow";
    return {};
}

}  // namespace

const char* name(target t)
{
    switch (t) {
    case target::code_map: return "code_map";
    case target::command_script: return "command_script";
    case target::settings: return "settings";
    case target::input_replay: return "input_replay";
    case target::camera_path: return "camera_path";
    }
    // Reached just for a value outside the enumeration.
    return "?";
}

std::string fuzz_one(target t, const uint8_t* data, std::size_t size)
{
    const std::string& path = input_path(data, size);
    switch (t) {
    case target::code_map: return check_code_map(path);
    case target::command_script: return check_command_script(path);
    case target::settings: return check_settings(path);
    case target::input_replay: return check_input_replay(path);
    case target::camera_path: return check_camera_path(path);
    }
    return {};
}

std::vector<std::vector<uint8_t>> seeds(target t)
{
    // After the lines `before`, a line that starts with `head` and is
    // exactly `limit` characters long; and the same one character longer.
    auto at_limit = [](std::string_view before, std::string_view head, std::size_t limit, std::string_view fill) {
        std::string line(head);
        // The fill may be longer than one character and overshoot, so the line is cut back to the
        // limit afterwards. With head "# " and limit 4096 this gives 4094 fill characters; the
        // newline is not counted.
        while (line.size() < limit)
            line += fill;
        line.resize(limit);
        const std::string text = std::string(before) + line;
        return std::vector<std::vector<uint8_t>>{bytes(text + "\n"), bytes(text + "x\n")};
    };
    std::vector<std::vector<uint8_t>> out;
    auto add = [&](std::vector<std::vector<uint8_t>> more) { out.insert(out.end(), more.begin(), more.end()); };
    switch (t) {
    case target::code_map:
        // Beside a map with each kind of line come a reversed range, an entry of 300 digits and an
        // empty file.
        out = {bytes("# map\nentry 1000\nentry 0x2000\nsplit 1800\nedge 1000 2000\nirq 3 12345\npc 4000 17\n"
                     "ram 400000 410000\nram 500000 540000\n"),
               bytes("ram 500000 400000\n"), bytes("entry " + std::string(300, '1') + "\n"), bytes("")};
        add(at_limit("entry 1\n", "# ", 4096, "x"));
        break;
    case target::command_script:
        out = {bytes("hold 4 10\nwait 2\npress 1 20 6\nrelease 1\npokenv 1234 5\nwait 1\npoke 500010 7\nrec\n"
                     "wait 3\nstop\n# done\n"),
               bytes("wait 3\n   jab 2\nwait 0\nrelease 7\n"), bytes("   jab 3\n")};
        add(at_limit("wait 1\n", "# ", 4096, "y"));
        break;
    case target::settings:
        out = {bytes("scale = 3\npicture_shape = 2\nfps = 60\nvolume = 80\nbrightness = 140\ngamma = 90\n"
                     "lan_name = CAB-1\nauto_3d = gpu\nauto_3d_build = x\np1_key_up = 82\np2_pad_coin = 4\n"),
               bytes("scale = big\nfps = 90\nlan_name =  bad name \n# comment\nScale = 4\n")};
        add(at_limit("scale = 3\n", "# ", 16384, "z"));
        break;
    case target::input_replay: {
        // One recording is written twice: first without an EEPROM and with cheats in the last
        // frame, then with a full EEPROM and the cheats cleared.
        input_replay::recording rec;
        rec.ram_hash = 0x1234abcd;
        rec.frames.resize(3);
        rec.frames[1].buttons = {1, 2, 3};
        rec.frames[2].cheats = 7;
        out.push_back(bytes(input_replay::to_text("fuzz", rec)));
        rec.eeprom.assign(input_replay::eeprom_size, 0x5A);
        rec.frames[2].cheats = 0;
        out.push_back(bytes(input_replay::to_text("fuzz", rec)));
        // Here the padded line is a frame line filled up with blanks, so the longer twin ends in a
        // stray "x".
        add(at_limit("CVINPUT 1 fuzz 1 0\n", "0 0 0 -1 -1 -1 -1 -1 -1 -1 -1", 4096, " "));
        break;
    }
    case target::camera_path:
        out = {bytes("notoast\nat 1 on\nkey 2 pos 0 1 2 look 10 20\nkey +1 rel 5 90 2 lookat game\nat +2 pause\n"
                     "at 9 quit # end\n"),
               bytes("key 2 pos 0 0 0 look 0 0\nkey 1 pos 0 0 0 look 0 0\n")};
        add(at_limit("at 1 on\n", "at 2 off #", 4096, "c"));
        break;
    }
    return out;
}

}  // namespace reader_fuzz
