// Subframe gain quantisation: Q7 log2 scale, 64 absolute levels, delta steps of -4..+40.
#include "silk/gain_quant.h"

#include "silk/fixed_point.h"

namespace {

constexpr int32_t kOffsetQ7 = 2176;  // log2 of the smallest gain, Q7
constexpr int32_t kScaleQ16 = 2420;  // levels per Q7 unit
constexpr int32_t kCapQ7 = 3967;  // largest log value used

// Q16 gain of running index last (read as a signed 16-bit value).
int32_t gain_of_index(int32_t last)
{
    const int32_t p = static_cast<int16_t>(last);
    // Maps the index to a Q7 log value about 27.08 units per step above the offset; index 10 gives
    // 270 + 2176 = 2446. The cap keeps y below log2lin's saturation point.
    int32_t y = 27 * p + ((5201 * p) >> 16) + kOffsetQ7;
    if (y > kCapQ7)
        y = kCapQ7;
    return log2lin(y);
}

}  // namespace

// The integer part 31 - lz in Q7 is combined with the seven bits below the leading one and a curve
// correction; 65536 gives 16 * 128 = 2048.
int32_t lin2log(int32_t x)
{
    const int32_t lz = clz32(x);
    const int32_t frac = static_cast<int32_t>(rotate_right32(static_cast<uint32_t>(x), 24 - lz) & 0x7Fu);
    return shl32(31 - lz, 7) + frac + wmul(frac * (128 - frac), 179);
}

int32_t log2lin(int32_t y)
{
    if (y < 0)
        return 0;
    if (y >= 3968)
        return 0x7FFFFFFF;
    int32_t out = 1 << (y >> 7);
    const int32_t frac = y & 0x7F;
    const int32_t t = frac + wmul(frac * (128 - frac), -174);
    // Below 2048, out is under 2^16, so out * t fits before the shift; above that, out is shifted
    // first so the product cannot overflow.
    if (y < 2048)
        out += (out * t) >> 7;
    else
        out += (out >> 7) * t;
    return out;
}

void quantize_gains(int32_t indices[4], int32_t gains_q16[4], int32_t *last_index, int32_t conditional)
{
    int32_t last = *last_index;
    for (int k = 0; k < 4; ++k) {
        // A gain of 1.0 (65536) has log 2048, so d = -128 and i = (2420 * -128) >> 16 = -5 before
        // hysteresis; the absolute branch then clamps that value up to 0.
        const int32_t d = static_cast<int16_t>(lin2log(gains_q16[k]) - kOffsetQ7);
        int32_t i = (kScaleQ16 * d) >> 16;
        if (i < last)
            ++i;  // hysteresis towards the previous level
        if (k == 0 && conditional == 0) {
            i = i < 0 ? 0 : (i > kGainLevels - 1 ? kGainLevels - 1 : i);
            const int32_t floor_index = sub32_wrap(last, 4);
            if (i < floor_index)
                i = floor_index;
            last = i;
            indices[k] = i;
        } else {
            // The delta step is clamped and stored as an offset from kGainDeltaMin, so the index
            // is never negative.
            int32_t step = sub32_wrap(i, last);
            step = step < kGainDeltaMin ? kGainDeltaMin : (step > kGainDeltaMax ? kGainDeltaMax : step);
            last = add32_wrap(last, step);
            indices[k] = step - kGainDeltaMin;
        }
        // The gain is replaced by the reconstructed value, which is the same value
        // dequantize_gains derives from these indices when it starts from the same last index.
        gains_q16[k] = gain_of_index(last);
    }
    *last_index = last;
}

void dequantize_gains(int32_t gains_q16[4], const int32_t indices[4], int32_t *last_index, int32_t conditional)
{
    int32_t last = *last_index;
    for (int k = 0; k < 4; ++k) {
        // Mirrors quantize_gains: subframe 0 is absolute only when the call is not conditional.
        if (k == 0 && conditional == 0)
            last = indices[0];
        else
            last = add32_wrap(last, sub32_wrap(indices[k], -kGainDeltaMin));
        gains_q16[k] = gain_of_index(last);
    }
    *last_index = last;
}
