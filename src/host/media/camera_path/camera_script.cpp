/*
 * Turns the text of a path script into camera keys and timed commands. read_file loads the text
 * and hands it to parse, which cuts comments, splits each line into words and passes them to a
 * line_reader. The reader appends straight to the script it refers to and carries the last
 * accepted time from line to line, which relative times and the order checks rest on. The first
 * line it refuses ends the parse. Angles become radians on the way in, so stored keys need no
 * conversion.
 */
#include "host/media/camera_path/camera_script.h"

#include "core/common/file_util.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace {

// Degrees to radians, as a float.
constexpr float degrees = 0.017453292f;

std::optional<double> whole_number(const std::string& word)
{
    if (word.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // The number must use up the whole word: "12x" stops at the x and is refused, while "1.5" and
    // "1e3" pass. Infinity, NaN and values too big for a double are refused too.
    if (end != word.c_str() + word.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A value that must fit a float.
std::optional<float> float_value(const std::string& word)
{
    const std::optional<double> v = whole_number(word);
    // The range is checked before narrowing, because converting a double outside float's range is
    // undefined.
    if (!v || std::fabs(*v) > double(FLT_MAX))
        return std::nullopt;
    return float(*v);
}

bool finite_float(float v) { return std::isfinite(v); }

bool is_command(const std::string& w)
{
    return w == "on" || w == "off" || w == "pause" || w == "unpause" || w == "quit";
}

class line_reader {
public:
    explicit line_reader(camera_script& script) : m_script(script) {}

    bool statement(const std::vector<std::string>& w)
    {
        if (w.empty())
            return true;
        if (w[0] == "notoast")
            return w.size() == 1;
        if (w[0] == "at") {
            if (w.size() != 3 || !is_command(w[2]))
                return false;
            const std::optional<double> t = time_of(w[1]);
            if (!t)
                return false;
            m_script.commands.push_back({*t, w[2], false});
            // Commands move the time on as well as keys: after "at 100 pause", a key at "+20"
            // lands on 120.
            m_last_time = *t;
            return true;
        }
        if (w[0] == "key")
            return key(w);
        return false;
    }

private:
    std::optional<double> time_of(const std::string& word) const
    {
        std::optional<double> t = whole_number(word);
        if (!t)
            return std::nullopt;
        // strtod has already read past the sign, so with a last time of 100 the word "+5" holds 5
        // here and becomes 105.
        if (word[0] == '+')
            *t += m_last_time;
        // The addition can overflow to infinity, hence the second finite check. A time equal to
        // the last one passes here; only keys ask for more.
        if (!std::isfinite(*t) || *t < m_last_time || *t < 0.0)
            return std::nullopt;
        return t;
    }

    bool key(const std::vector<std::string>& w)
    {
        if (w.size() < 7)
            return false;
        const std::optional<double> t = time_of(w[1]);
        // Two keys at one time would make camera_path::sample divide by a zero segment length.
        if (!t || (!m_script.keys.empty() && *t <= m_script.keys.back().time))
            return false;
        const std::optional<float> a = float_value(w[3]), b = float_value(w[4]), c = float_value(w[5]);
        if (!a || !b || !c)
            return false;
        camera_key k;
        k.time = *t;
        if (w[2] == "pos") {
            k.x = *a;
            k.y = *b;
            k.z = *c;
        } else if (w[2] == "rel") {
            if (*a < 0.0f)
                return false;
            // Angle 0 at distance 10 gives x 0 and z -10; 90 degrees gives x 10 and z about 0.
            const float angle = *b * degrees;
            k.x = *a * std::sin(angle);
            k.y = *c;
            k.z = -*a * std::cos(angle);
        } else {
            return false;
        }
        if (w[6] == "look" && w.size() == 9) {
            const std::optional<float> yaw = float_value(w[7]), pitch = float_value(w[8]);
            if (!yaw || !pitch)
                return false;
            k.yaw = *yaw * degrees;
            k.pitch = *pitch * degrees;
        } else if (w[6] == "lookat" && w.size() == 8 && w[7] == "game") {
            // Yaw 0 looks along +z: from (0, 10, -10) the yaw is 0 and the pitch atan2(-10, 10), a
            // downward eighth of a turn.
            k.yaw = std::atan2(-k.x, -k.z);
            k.pitch = std::atan2(-k.y, std::hypot(k.x, k.z));
        } else {
            return false;
        }
        if (!finite_float(k.x) || !finite_float(k.y) || !finite_float(k.z) || !finite_float(k.yaw) ||
            !finite_float(k.pitch))
            return false;
        m_script.keys.push_back(k);
        m_last_time = *t;
        return true;
    }

    camera_script& m_script;
    double m_last_time = 0.0;  // the previous accepted statement's time
};

}  // namespace

bool camera_script::parse(std::istream& in)
{
    keys.clear();
    commands.clear();
    error.clear();
    line_reader reader(*this);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (!reader.statement(w)) {
            error = "line " + std::to_string(number) + ": not understood";
            return false;
        }
    }
    // getline ends the loop alike at the end of the text and on a read error; only bad() tells
    // them apart.
    if (in.bad()) {
        error = "couldn't read path";
        return false;
    }
    if (keys.empty() && commands.empty()) {
        error = "path is empty";
        return false;
    }
    return true;
}

bool camera_script::read_file(const std::string& path)
{
    const text_file file = read_text_file(path, file_limits, text_form::whole);
    if (file.result != text_file::outcome::read) {
        // parse doesn't run on this path, so an earlier script's contents have to be cleared here.
        keys.clear();
        commands.clear();
        error = path_is_missing(path) ? std::string("can't open path file") : path + " " + text_file_problem(file, file_limits);
        return false;
    }
    std::istringstream in(file.text);
    return parse(in);
}
