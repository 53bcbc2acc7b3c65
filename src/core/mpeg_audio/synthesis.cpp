#include "core/mpeg_audio/synthesis.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace mpeg_layer2 {
namespace {

// The synthesis window is a symmetric low-pass prototype p[n] = p[512 - n]
// whose values are whole multiples of 2^-16; these are p[0..256] in those
// units.
constexpr int prototype_half[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,     -4,     -4,     -5,
    -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,    -16,    -17,    -19,    -21,    -24,    -26,
    -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,
    -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,
    -213,   -218,   -222,   -225,   -227,   -228,   -228,   -227,   -224,   -221,   -215,   -208,   -200,   -189,   -177,   -163,
    -146,   -127,   -106,   -83,    -57,    -29,    2,      36,     72,     111,    153,    197,    244,    294,    347,    401,
    459,    519,    581,    645,    711,    779,    848,    919,    991,    1064,   1137,   1210,   1283,   1356,   1428,   1498,
    1567,   1634,   1698,   1759,   1817,   1870,   1919,   1962,   2001,   2032,   2057,   2075,   2085,   2087,   2080,   2063,
    2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,    185,
    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,  -3705,  -4063,  -4425,  -4788,
    -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,  -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,
    -9727,  -9838,  -9916,  -9959,  -9966,  -9935,  -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,
    -6574,  -5959,  -5288,  -4561,  -3776,  -2935,  -2037,  -1082,  -70,    998,    2122,   3300,   4533,   5818,   7154,   8540,
    9975,   11455,  12980,  14548,  16155,  17799,  19478,  21189,  22929,  24694,  26482,  28289,  30112,  31947,  33791,  35640,
    37489,  39336,  41176,  43006,  44821,  46617,  48390,  50137,  51853,  53534,  55178,  56778,  58333,  59838,  61289,  62684,
    64019,  65290,  66494,  67629,  68692,  69679,  70590,  71420,  72169,  72835,  73415,  73908,  74313,  74630,  74856,  74992,
    75038,
};

// The standard's D[i] is the prototype with the sign of every other block of
// 64 turned over: its history layout (two halves of every second 64-value
// block) leaves out the cosine's sign change between blocks, and the window
// puts it back.
constexpr std::array<double, 512> build_window()
{
    std::array<double, 512> d{};
    for (int i = 0; i < 512; ++i) {
        const int p = prototype_half[i <= 256 ? i : 512 - i];
        const double v = p / 65536.0;
        d[i] = ((i / 64) & 1) ? -v : v;
    }
    return d;
}

alignas(64) constexpr std::array<double, 512> window_d = build_window();

// The window's sums run on vectors of doubles, each lane keeping the order of
// additions of a plain loop, so that SSE2 and AVX give the same bits.
typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));

// acc += a × b, lane by lane (product rounded, then the sum: no fused step).
template <typename V>
[[gnu::always_inline]] inline void add_product(V& acc, const double* a, const double* b)
{
    V x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    acc += x * y;
}

// Windowing: from each pair of 64-value blocks of the history the first 32
// values of the newer and the last 32 of the older, times the window, summed
// over the eight pairs. Sixteen outputs at a time, so that their sums stay in
// registers.
template <typename V>
[[gnu::always_inline]] inline void window_sums(const double* v, const double* d, double* pcm)
{
    constexpr int lanes = sizeof(V) / sizeof(double);
    constexpr int block = 16;
    constexpr int regs = block / lanes;
    for (int jb = 0; jb < 32; jb += block) {
        V acc[regs] = {};
        for (int m = 0; m < 8; ++m) {
            const double* newer = v + 128 * m + jb;
            const double* older = v + 128 * m + 96 + jb;
            const double* dn = d + 64 * m + jb;
            const double* dd = d + 64 * m + 32 + jb;
#pragma GCC unroll 8
            for (int t = 0; t < regs; ++t)
                add_product(acc[t], newer + lanes * t, dn + lanes * t);
#pragma GCC unroll 8
            for (int t = 0; t < regs; ++t)
                add_product(acc[t], older + lanes * t, dd + lanes * t);
        }
#pragma GCC unroll 8
        for (int t = 0; t < regs; ++t)
            std::memcpy(pcm + jb + lanes * t, &acc[t], sizeof(V));
    }
}

void window_sse2(const double* v, const double* d, double* pcm) { window_sums<v2d>(v, d, pcm); }

[[gnu::target("avx")]] void window_avx(const double* v, const double* d, double* pcm) { window_sums<v4d>(v, d, pcm); }

bool cpu_has_avx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

const bool has_avx = cpu_has_avx();

// 1 / (2 cos((2k + 1) π / (2N))): the odd-half factors of the fast cosine
// transform at each size N, all sizes in one array (N/2 entries from N/2).
double odd_factor_table[32];

bool build_odd_factors()
{
    for (int n = 2; n <= 32; n *= 2)
        for (int k = 0; k < n / 2; ++k)
            odd_factor_table[n / 2 + k] = 1.0 / (2.0 * std::cos((2 * k + 1) * std::numbers::pi / (2 * n)));
    return true;
}

const bool odd_factors_ready = build_odd_factors();

// X[m] = Σ x[k] cos(π m (2k + 1) / (2N)), by splitting into even and odd
// outputs each of half the size (Lee's factorisation).
template <int N>
[[gnu::always_inline]] inline void dct2(const double* x, double* out)
{
    if constexpr (N == 1) {
        out[0] = x[0];
    } else {
        constexpr int H = N / 2;
        const double* f = odd_factor_table + H;
        double a[H], b[H], ea[H], ob[H];
#pragma GCC unroll 16
        for (int k = 0; k < H; ++k) {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * f[k];
        }
        dct2<H>(a, ea);
        dct2<H>(b, ob);
#pragma GCC unroll 16
        for (int m = 0; m < H - 1; ++m) {
            out[2 * m] = ea[m];
            out[2 * m + 1] = ob[m] + ob[m + 1];
        }
        out[N - 2] = ea[H - 1];
        out[N - 1] = ob[H - 1];
    }
}

}  // namespace

synthesis::synthesis(vectors width) : m_window(width == vectors::best && has_avx ? window_avx : window_sse2)
{
    reset();
}

void synthesis::reset()
{
    m_v.fill(0.0);
    m_offset = 0;
}

void synthesis::run(const double* subband, double* pcm)
{
    // Matrixing: V[i] = Σ_k cos((16 + i)(2k + 1) π / 64) S[k] for i = 0..63.
    // With X the 32-point cosine transform of S, the cosine's symmetries give
    // V[i] = X[i + 16] for i < 16, 0 at i = 16, -X[48 - i] up to 47 and
    // -X[i - 48] from 48 on.
    double x[32];
    dct2<32>(subband, x);

    m_offset = (m_offset - 64) & 1023;
    double* v = &m_v[m_offset];
    double* mirror = &m_v[m_offset + 1024];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        v[i] = x[i + 16];
    v[16] = 0.0;
#pragma GCC unroll 32
    for (int i = 17; i < 48; ++i)
        v[i] = -x[48 - i];
#pragma GCC unroll 16
    for (int i = 48; i < 64; ++i)
        v[i] = -x[i - 48];
    std::memcpy(mirror, v, 64 * sizeof(double));

    m_window(v, window_d.data(), pcm);
}

}  // namespace mpeg_layer2
