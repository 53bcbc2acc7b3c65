/*
 * Converts recordings between memory and their text form, and computes the RAM hash that ties a
 * recording to its result. Reading checks the header first, lets its version decide which optional
 * fields to expect, and builds a local recording that replaces the caller's only once the whole
 * text has been accepted. Writing goes the other way, picking the lowest version that can hold the
 * data. Reader and writer must keep the same field order.
 */
#include "host/input/input_replay/recording.h"

#include "core/board/corvin.h"
#include "core/common/file_util.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <sstream>

namespace input_replay {

namespace {

// to_text spells this word out in its header, so the two have to change together.
constexpr std::string_view magic = "CVINPUT";
// A digit's position is its value, for reading and writing alike. Upper-case digits are not found
// and so are refused.
constexpr std::string_view hex_digits = "0123456789abcdef";
// Frames reserved up front at most: an announced count is only a claim
// until the frames are there.
constexpr std::size_t reserve_limit = 4096;

std::string at_frame(const char* what, std::size_t frame) { return what + std::to_string(frame); }

bool read_eeprom(std::istream& in, int version, std::vector<uint8_t>& eeprom, std::string& error)
{
    std::string word;
    if (!(in >> word)) {
        error = "missing input replay EEPROM";
        return false;
    }
    // Cheats force version 3 even without an image, so the word needs a placeholder there. In
    // version 2 a "-" fails the length test below.
    if (version == 3 && word == "-")
        return true;
    // Both length and digits are checked before converting, so no lookup below can come back as
    // npos.
    if (word.size() != eeprom_size * 2 || word.find_first_not_of(hex_digits) != std::string::npos) {
        error = "invalid input replay EEPROM";
        return false;
    }
    eeprom.resize(eeprom_size);
    // The high digit comes first: "a5" gives 10 << 4 | 5, which is 165.
    for (std::size_t i = 0; i < eeprom_size; ++i)
        eeprom[i] = uint8_t(hex_digits.find(word[2 * i]) << 4 | hex_digits.find(word[2 * i + 1]));
    return true;
}

// Extraction skips any white space, so the fields' order counts but the line breaks are not
// enforced.
bool read_frame(std::istream& in, int version, std::size_t number, game::input_frame& frame, std::string& error)
{
    // A frame holds the input ports' bytes; the frame's fourth byte stays 0.
    for (std::size_t i = 0; i < game::input_port_count; ++i) {
        // Read as an int because extracting into a uint8_t would take a single character, not a
        // number.
        int v = 0;
        if (!(in >> v) || v < 0 || v > 255) {
            error = at_frame("invalid replay buttons at frame ", number);
            return false;
        }
        frame.buttons[i] = uint8_t(v);
    }
    for (int32_t& a : frame.analog) {
        int v = 0;
        // -1 is let through: it stands for a channel the recording board did not have.
        if (!(in >> v) || v < -1 || v > 255) {
            error = at_frame("invalid replay analog input at frame ", number);
            return false;
        }
        a = v;
    }
    if (version == 3) {
        // Digits only: the stream's own extraction would wrap a minus sign
        // into a large value.
        std::string token;
        // The bound is tested after each digit, so v cannot overflow its 64 bits however long the
        // token is: 4294967295 passes, 4294967296 fails at its last digit.
        uint64_t v = 0;
        bool ok = bool(in >> token) && token.find_first_not_of("0123456789") == std::string::npos;
        for (std::size_t i = 0; ok && i < token.size(); ++i) {
            v = v * 10 + uint64_t(token[i] - '0');
            ok = v <= 0xFFFFFFFFull;
        }
        if (!ok) {
            error = at_frame("invalid replay cheats at frame ", number);
            return false;
        }
        frame.cheats = uint32_t(v);
    }
    return true;
}

}  // namespace

std::string read(std::istream& in, std::string_view game, recording& out)
{
    std::string word, name;
    int version = 0;
    uint64_t count = 0;
    // The hash is written in hex without a prefix. The stream has to return to decimal afterwards,
    // or a frame value of "10" would be read as 16.
    uint64_t hash = 0;
    in >> word >> version >> name >> count >> std::hex >> hash >> std::dec;
    // A failed extraction anywhere in the header shows up in the stream's state. A count of "-1"
    // wraps to a huge unsigned value and is caught by the upper limit.
    if (!in || word != magic || version < 1 || version > 3 || name != game || count < 1 || count > max_frames)
        return "invalid input replay header, game or frame count";

    recording rec;
    rec.ram_hash = hash;
    std::string error;
    // Version 1 has no such word; its image stays empty, and playback then leaves the board's
    // EEPROM as it is.
    if (version >= 2 && !read_eeprom(in, version, rec.eeprom, error))
        return error;

    rec.frames.reserve(std::min<std::size_t>(count, reserve_limit));
    // Counted from 1 so that error texts use the same frame numbers as playback.
    for (std::size_t i = 1; i <= count; ++i) {
        game::input_frame frame;
        if (!read_frame(in, version, i, frame, error))
            return error;
        rec.frames.push_back(frame);
    }
    in >> std::ws;
    // After trailing white space only the end of the text may follow. A read error also makes peek
    // report the end, so it is tested separately.
    if (in.bad() || in.peek() != std::istream::traits_type::eof())
        return "unexpected data after input replay";
    out = std::move(rec);
    return {};
}

std::string read_file(const std::string& path, std::string_view game, recording& out)
{
    const text_file file = read_text_file(path, file_limits, text_form::whole);
    if (file.result == text_file::outcome::read) {
        std::istringstream in(file.text);
        return read(in, game, out);
    }
    // Looked at only after the read has failed, to choose the message.
    if (path_is_missing(path))
        return "cannot open input replay: " + path;
    return path + " " + text_file_problem(file, file_limits);
}

std::string to_text(std::string_view game, const recording& rec)
{
    const bool cheats = std::any_of(rec.frames.begin(), rec.frames.end(),
                                    [](const game::input_frame& f) { return f.cheats != 0; });
    // Cheats decide first because only version 3 can store them. An image without cheats gives 2,
    // cheats without an image give 3 with "-", and neither gives 1.
    const int version = cheats ? 3 : !rec.eeprom.empty() ? 2 : 1;
    char buffer[64];
    std::string text = "CVINPUT " + std::to_string(version) + " " + std::string(game) + " " +
                       std::to_string(rec.frames.size()) + " ";
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(rec.ram_hash));
    text += buffer;
    if (!rec.eeprom.empty()) {
        text += ' ';
        for (uint8_t b : rec.eeprom) {
            text += hex_digits[b >> 4];
            text += hex_digits[b & 15];
        }
    } else if (version == 3) {
        text += " -";
    }
    text += '\n';
    for (const game::input_frame& f : rec.frames) {
        for (std::size_t i = 0; i < game::input_port_count; ++i)
            text += std::to_string(f.buttons[i]) + ' ';
        for (int32_t a : f.analog)
            text += std::to_string(a) + ' ';
        // Once one frame has cheats, every frame gets the word, zero included, because the reader
        // expects it on each.
        if (version == 3)
            text += std::to_string(f.cheats) + ' ';
        text += '\n';
    }
    return text;
}

std::string write(const std::string& path, std::string_view game, const recording& rec)
{
    // Checked before anything is written, so a bad image costs no old file.
    if (!rec.eeprom.empty() && rec.eeprom.size() != eeprom_size)
        return "invalid input recording EEPROM";
    const std::string text = to_text(game, rec);
    switch (write_file_atomically_as(path, text.data(), text.size())) {
    case atomic_write::written:
        return {};
    case atomic_write::not_created:
        return "cannot create input replay: " + path;
    case atomic_write::not_written:
        break;
    }
    return "cannot write input replay: " + path;
}

// One running hash goes through both memories, so their order matters: swapping them would no
// longer match existing recordings. The multiplication wraps modulo 2^64, as the hash requires.
uint64_t ram_hash(std::span<const uint8_t> ram, std::span<const uint8_t> work_ram)
{
    uint64_t h = ram_hash_basis;
    for (std::span<const uint8_t> memory : {ram, work_ram})
        for (uint8_t b : memory) {
            h ^= b;
            h *= ram_hash_prime;
        }
    return h;
}

uint64_t ram_hash(const corvin& board) { return ram_hash(board.ram_a, board.work_ram); }

}  // namespace input_replay
