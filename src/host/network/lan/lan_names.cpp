// Names, status words and address classes.

#include "host/network/lan/lan.h"

#include <cstring>

const char* const lan_word_no_network = "NO NETWORK";
const char* const lan_word_no_answer = "NO ANSWER";
const char* const lan_word_host_gone = "HOST GONE";
const char* const lan_word_room_full = "ROOM FULL";
const char* const lan_word_room_playing = "ROOM PLAYING";
const char* const lan_word_left_out = "LEFT OUT";
const char* const lan_word_out_of_step = "OUT OF STEP";

// out must hold lan_name_size bytes. The rest is filled with zeros, so the name is always ended,
// and a null input gives an empty one: "bob_1" becomes "BOB 1".
void lan_clean_name(const char* in, size_t in_size, char* out)
{
    size_t n = 0;
    for (; in && n < in_size && n < lan_name_size - 1 && in[n]; ++n) {
        char c = in[n];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        out[n] = kept ? c : ' ';
    }
    std::memset(out + n, 0, lan_name_size - n);
}

bool is_private_ipv4(uint32_t ipv4)
{
    // Shifting by 20 keeps the first byte and the upper half of the second, so second bytes 16 to
    // 31 give 0xAC1.
    return (ipv4 >> 24) == 10 || (ipv4 >> 20) == 0xAC1 || (ipv4 >> 16) == 0xC0A8;
}

bool is_lan_ipv4(uint32_t ipv4) { return is_private_ipv4(ipv4) || (ipv4 >> 24) == 127; }

bool lan_subnet_range(uint32_t ipv4, uint32_t mask, uint32_t* first, uint32_t* last)
{
    if (!is_private_ipv4(ipv4)) return false;
    // A wider mask is narrowed, so the range spans at most 254 addresses, without the network and
    // broadcast ones. A 31-bit mask leaves none and returns false.
    if (mask < 0xFFFFFF00u) mask = 0xFFFFFF00u;
    uint32_t lo = (ipv4 & mask) + 1;
    uint32_t hi = (ipv4 | ~mask) - 1;
    if (first) *first = lo;
    if (last) *last = hi;
    return hi >= lo;
}
