// Fixed-point arithmetic of the SILK codec: leading-zero counts, square root, reciprocal and
// division with a chosen fixed-point format.
#include "silk/fixed_point.h"

int32_t count_leading_zeros16(int32_t x)
{
    uint32_t v = static_cast<uint32_t>(x) & 0xFFFFu;
    if (v == 0)
        return 16;
    int32_t n = 0;
    while ((v & 0x8000u) == 0) {
        v <<= 1;
        ++n;
    }
    return n;
}

int32_t clz32(int32_t x)
{
    const uint32_t v = static_cast<uint32_t>(x);
    if (v & 0xFFFF0000u)
        return count_leading_zeros16(static_cast<int32_t>(v >> 16));
    return 16 + count_leading_zeros16(static_cast<int32_t>(v));
}

int32_t sqrt_approx(int32_t x)
{
    if (x <= 0)
        return 0;
    const int32_t lz = clz32(x);
    const int32_t frac = static_cast<int32_t>(rotate_right32(static_cast<uint32_t>(x), 24 - lz) & 0x7Fu);
    int32_t y = (lz & 1) ? 32768 : 46214;
    y >>= (lz >> 1);
    return y + wmul(y, 213 * frac);
}

namespace {

// Final scaling of the two variable-Q routines: s <= 0 shifts left with saturation, 0 < s < 32
// shifts right, s >= 32 gives 0.
int32_t scale_result(int32_t r, int32_t s)
{
    if (s <= 0) {
        const int n = -s > 31 ? 31 : -s;
        return shl32_sat(r, n);
    }
    if (s < 32)
        return r >> s;
    return 0;
}

// Leading zeros of |v| minus one, never negative (|INT32_MIN| has no spare bit).
int32_t norm_shift(int32_t v)
{
    const int32_t h = clz32(abs32(v)) - 1;
    return h < 0 ? 0 : h;
}

}  // namespace

int32_t inverse32_varq(int32_t b, int q)
{
    if (b == 0)
        return INT32_MAX;
    const int32_t h = norm_shift(b);
    const int32_t n = shl32(b, h);
    const int32_t i = 0x1FFFFFFF / (n >> 16);
    int32_t r = shl32(i, 16);
    const int32_t err = shl32(neg32_wrap(wmul(n, i)), 3);
    r = add32_wrap(r, wmul32(err, i));
    return scale_result(r, 61 - h - q);
}

int32_t div32_varq(int32_t a, int32_t b, int q)
{
    if (b == 0)
        return INT32_MAX;
    const int32_t ha = norm_shift(a);
    int32_t an = shl32(a, ha);
    const int32_t hb = norm_shift(b);
    const int32_t bn = shl32(b, hb);
    const int32_t i = 0x1FFFFFFF / (bn >> 16);
    int32_t r = wmul(an, i);
    an = sub32_wrap(an, shl32(mul_high(bn, r), 3));
    r = add32_wrap(r, wmul(an, i));
    return scale_result(r, 29 + ha - hb - q);
}
