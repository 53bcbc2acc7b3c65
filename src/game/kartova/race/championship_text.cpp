// The championship's two text forms, as the racing host stores them in
// settings.ini: the running cup as one line of fields separated by '|', and
// a saved cup as that line, ';', the VEXARO opinions text, ';', the car.

#include "game/kartova/race/championship.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace game::kv {

namespace {

// Below 2147483647, so an accepted item fits an int.
constexpr long long list_item_limit = 2000000000;

// Splits at every separator; a separator at the very end adds one empty
// field when `keep_trailing` is set, none otherwise.
std::vector<std::string_view> split(std::string_view text, char separator, bool keep_trailing)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // Without keep_trailing an empty text yields no field at all, so an empty list of
            // places reads as a list with no items. An empty field between two separators is kept
            // in both modes.
            if (start < text.size() || keep_trailing)
                fields.push_back(text.substr(start));
            break;
        }
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return fields;
}

// A decimal number as strtol reads it: leading white space and a sign, then
// digits up to the item's end.
bool read_item(std::string_view item, long long& value)
{
    // from_chars takes neither white space nor a plus sign, so both are passed over by hand. The
    // uint8_t cast keeps negative char values away from isspace, which is not defined for them.
    std::size_t i = 0;
    while (i < item.size() && std::isspace(uint8_t(item[i])))
        ++i;
    bool negative = false;
    if (i < item.size() && (item[i] == '+' || item[i] == '-'))
        negative = item[i++] == '-';
    const char* first = item.data() + i;
    const char* end = item.data() + item.size();
    if (first == end || !std::isdigit(uint8_t(*first)))
        return false;
    unsigned long long magnitude = 0;
    const auto [stop, error] = std::from_chars(first, end, magnitude);
    // Refuses overflow, numbers past the limit and trailing characters, as in 12x. The magnitude
    // is checked before the sign goes on, so the conversion to long long cannot overflow.
    if (error != std::errc() || stop != end || magnitude > uint64_t(list_item_limit))
        return false;
    value = negative ? -(long long)magnitude : (long long)magnitude;
    return true;
}

std::string join(const int32_t* values, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

// A good list cannot look like this, because parse_int_list refuses negative items.
bool failed(const std::vector<int>& list) { return list.size() == 1 && list[0] == -1; }

}  // namespace

std::vector<int> parse_int_list(std::string_view text)
{
    std::vector<int> list;
    for (std::string_view item : split(text, ',', false)) {
        long long value = 0;
        if (!read_item(item, value) || value < 0 || value > list_item_limit)
            return {-1};
        list.push_back(int(value));
    }
    return list;
}

std::string cup::to_text() const
{
    if (name.empty())
        return {};
    const std::size_t n = std::size_t(std::clamp(drivers, 0, int32_t(cup_max_drivers)));
    // Nothing is escaped, so the name must hold no '|'. A cup with no races ends in '|' because
    // its last list is empty.
    std::string text = name + '|' + std::to_string(races) + '|' + join(points.data(), n) + '|' +
                       join(last_place.data(), n) + '|' + join(places.data(), places.size());
    // A seed of 0 is left out, and from_text takes a missing sixth field as 0.
    if (weather_seed != 0)
        text += '|' + std::to_string(weather_seed);
    return text;
}

cup cup::from_text(std::string_view text)
{
    // Trailing fields are kept so that the empty fifth field of a cup with no races is counted. A
    // failed check returns an empty cup, whose empty name means no cup.
    const std::vector<std::string_view> fields = split(text, '|', true);
    if (fields.size() < 5 || fields.size() > 6 || fields[0].empty())
        return {};
    const std::vector<int> races = parse_int_list(fields[1]);
    const std::vector<int> points = parse_int_list(fields[2]);
    const std::vector<int> last = parse_int_list(fields[3]);
    const std::vector<int> places = parse_int_list(fields[4]);
    if (failed(races) || failed(points) || failed(last) || failed(places))
        return {};
    if (races.size() != 1 || races[0] < 0)
        return {};
    const int count = int(points.size());
    // The points list sets the number of drivers. The limit of 40 also keeps the copies below
    // inside the cup's fixed arrays.
    if (count < cup_min_drivers || count > cup_max_drivers || last.size() != points.size())
        return {};
    if (std::any_of(last.begin(), last.end(), [count](int v) { return v >= count; }))
        return {};
    // There must be one place per race. They count from 1, with 0 for a race not finished, so
    // count itself is allowed here but not among the latest places, which start at 0.
    if (places.size() != std::size_t(races[0]) ||
        std::any_of(places.begin(), places.end(), [count](int v) { return v > count; }))
        return {};
    uint32_t seed = 0;
    if (fields.size() == 6) {
        const std::vector<int> seed_list = parse_int_list(fields[5]);
        if (seed_list.size() != 1 || seed_list[0] <= 0)
            return {};
        seed = uint32_t(seed_list[0]);
    }

    cup c;
    c.name = std::string(fields[0]);
    c.drivers = count;
    c.races = races[0];
    std::copy(points.begin(), points.end(), c.points.begin());
    std::copy(last.begin(), last.end(), c.last_place.begin());
    c.places.assign(places.begin(), places.end());
    c.weather_seed = seed;
    return c;
}

std::string cup::to_saved_text() const
{
    if (name.empty())
        return {};
    return to_text() + ';' + opinions + ';' + car;
}

cup cup::from_saved_text(std::string_view text)
{
    // With exactly two separators required, a ';' in the name or the car makes the whole text
    // refused.
    if (std::count(text.begin(), text.end(), ';') != 2)
        return {};
    const std::size_t first = text.find(';');
    const std::size_t second = text.find(';', first + 1);
    cup c = from_text(text.substr(0, first));
    if (c.name.empty())
        return {};
    const std::string_view opinions = text.substr(first + 1, second - first - 1);
    // The characters are checked, not the numbers they form, and an empty opinions text passes.
    // The car is taken as it stands.
    if (opinions.find_first_not_of("-0123456789,") != std::string_view::npos)
        return {};
    c.opinions = std::string(opinions);
    c.car = std::string(text.substr(second + 1));
    return c;
}

}  // namespace game::kv
