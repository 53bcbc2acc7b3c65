// A correctly rounded IEEE single square root done on the operand's bits,
// one result bit a step, so that it gives the CPU's root whatever the
// device's own square root rounds to.
float exact_sqrt(float a)
{
    uint u = floatBitsToUint(a);
    if ((u & 0x7FFFFFFFu) == 0u)
        return a;  // +0 and -0
    if ((u & 0x80000000u) != 0u)
        return uintBitsToFloat(0x7FC00000u);
    uint e = (u >> 23) & 0xFFu, m = u & 0x7FFFFFu;
    if (e == 255u)
        return a;  // infinity or not a number
    int E;  // a = m x 2^E
    if (e == 0u) {
        int shift = 23 - findMSB(m);
        m <<= uint(shift);
        E = -149 - shift;
    } else {
        m |= 0x800000u;
        E = int(e) - 150;
    }
    // An even exponent, m in [2^24, 2^26): the root of m x 2^24 then has
    // 25 bits, 24 for the result and one to round with.
    if ((E & 1) != 0) {
        m <<= 1u;
        E -= 1;
    } else {
        m <<= 2u;
        E -= 2;
    }
    uint root = 0u, rem = 0u;
    for (int i = 0; i < 25; ++i) {
        uint pair = i < 13 ? (m >> uint(24 - 2 * i)) & 3u : 0u;
        rem = (rem << 2u) | pair;
        uint trial = (root << 2u) | 1u;
        root <<= 1u;
        if (rem >= trial) {
            rem -= trial;
            root |= 1u;
        }
    }
    uint mant = root >> 1u;
    if ((root & 1u) != 0u && (rem != 0u || (mant & 1u) != 0u))
        mant += 1u;
    int biased = 150 + (E - 22) / 2;
    if (mant == 0x1000000u) {
        mant >>= 1u;
        biased += 1;
    }
    return uintBitsToFloat((uint(biased) << 23u) | (mant & 0x7FFFFFu));
}
