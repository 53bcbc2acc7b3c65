// A correctly rounded IEEE single division (round to nearest, ties to
// even) done on the operands' bits, so that it gives the CPU's quotient
// whatever precision the device's own division has.
float exact_div(float a, float b)
{
    uint ua = floatBitsToUint(a), ub = floatBitsToUint(b);
    uint sign = (ua ^ ub) & 0x80000000u;
    uint ea = (ua >> 23) & 0xFFu, eb = (ub >> 23) & 0xFFu;
    uint ma = ua & 0x7FFFFFu, mb = ub & 0x7FFFFFu;
    const uint nan_bits = 0x7FC00000u;
    if (ea == 255u) {
        if (ma != 0u || eb == 255u)
            return uintBitsToFloat(ma != 0u ? ua | 0x400000u : nan_bits);
        return uintBitsToFloat(sign | 0x7F800000u);
    }
    if (eb == 255u)
        return uintBitsToFloat(mb != 0u ? ub | 0x400000u : sign);
    bool a_zero = ea == 0u && ma == 0u, b_zero = eb == 0u && mb == 0u;
    if (b_zero)
        return uintBitsToFloat(a_zero ? nan_bits : sign | 0x7F800000u);
    if (a_zero)
        return uintBitsToFloat(sign);
    int xa, xb;
    if (ea == 0u) {
        int shift = 23 - findMSB(ma);
        ma <<= uint(shift);
        xa = 1 - shift;
    } else {
        ma |= 0x800000u;
        xa = int(ea);
    }
    if (eb == 0u) {
        int shift = 23 - findMSB(mb);
        mb <<= uint(shift);
        xb = 1 - shift;
    } else {
        mb |= 0x800000u;
        xb = int(eb);
    }
    int er = xa - xb + 127;
    if (ma < mb) {
        ma <<= 1u;
        er -= 1;
    }
    // 26 quotient bits (leading one at bit 25) and whether a remainder is left.
    uint q = 0u, rem = ma;
    for (int i = 0; i < 26; ++i) {
        q <<= 1u;
        if (rem >= mb) {
            rem -= mb;
            q |= 1u;
        }
        rem <<= 1u;
    }
    bool sticky = rem != 0u;
    if (er >= 1) {
        uint m = q >> 2u;
        bool round_bit = ((q >> 1u) & 1u) != 0u;
        bool rest = (q & 1u) != 0u || sticky;
        if (round_bit && (rest || (m & 1u) != 0u))
            m += 1u;
        if (m == 0x1000000u) {
            m >>= 1u;
            er += 1;
        }
        if (er >= 255)
            return uintBitsToFloat(sign | 0x7F800000u);
        return uintBitsToFloat(sign | (uint(er) << 23u) | (m & 0x7FFFFFu));
    }
    // A subnormal quotient: 3 - er bits go.
    uint s = uint(min(3 - er, 27));
    uint m = q >> s;
    bool round_bit = ((q >> (s - 1u)) & 1u) != 0u;
    bool rest = (q & ((1u << (s - 1u)) - 1u)) != 0u || sticky;
    if (round_bit && (rest || (m & 1u) != 0u))
        m += 1u;
    return uintBitsToFloat(sign | m);
}
