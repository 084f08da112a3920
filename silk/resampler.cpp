// Sample-rate converter: configuration of the stage chain and the integer filters of every stage.
#include "silk/resampler.h"

#include <cstring>

#include "silk/fixed_point.h"
#include "silk/tables.h"

namespace {

// History carried between calls in fir_state: 6 int16 filtered samples for the IIR-FIR stage, or
// 12 int32 samples for the down-FIR stage.
constexpr int32_t kFirHistory = 6;  // int16 history of the IIR-FIR stage
constexpr int32_t kDownHistory = 12;  // int32 history of the down-FIR stage
// Size of the two temporary buffers resampler_convert uses between the pre, main and post stages.
constexpr int32_t kBlock = kResamplerMaxBatch + 16;

// floor(y * c / 65536) for a coefficient c in 32768..65535.
inline int32_t mul_unsigned_coef(int32_t y, int32_t c) { return add32_wrap(y, wmul(y, c - 65536)); }

// Euclid's algorithm. For example, gcd(44100, 16000) = 100.
int32_t gcd32(int32_t a, int32_t b)
{
    while (b != 0) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Input goes in at Q8. Two cascaded second-order sections use states s[0..1] and s[2..3], with
// c[0..5] as their coefficients. c[6] is the output gain, applied with +128 rounding before >> 8.
void arma4_filter(int32_t s[4], int16_t *out, const int16_t *in, const int16_t c[7], int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = shl32(in[k], 8);
        const int32_t o1 = add32_wrap(i, shl32(s[0], 2));
        const int32_t o2 = add32_wrap(o1, shl32(s[2], 2));
        s[0] = add32_wrap(add32_wrap(s[1], wmul(i, c[0])), wmul(o1, c[2]));
        s[2] = add32_wrap(add32_wrap(s[3], wmul(o1, c[1])), wmul(o2, c[4]));
        s[1] = add32_wrap(i >> 2, wmul(o1, c[3]));
        s[3] = add32_wrap(o1 >> 2, wmul(o2, c[5]));
        out[k] = sat16(add32_wrap(128, wmul(o2, c[6])) >> 8);
    }
}

// Six-tap interpolation at positions 0, step, 2*step, ... below limit; returns the output end.
int16_t *interpolate_fir144(int16_t *out, const int16_t *buf, int32_t limit, int32_t step)
{
    // p is a Q16 position. Its integer part selects a six-sample window and its fraction one of
    // 144 phases. The mirrored row 143 - r supplies the last three taps, so each row stores only
    // three. For example, p = 0x18000 starts at buf[1] with phase 72.
    for (int32_t p = 0; p < limit; p += step) {
        const int16_t *x = buf + (p >> 16);
        const int32_t r = ((p & 0xFFFF) * 144) >> 16;
        const int16_t *a = resampler_fir144[r];
        const int16_t *b = resampler_fir144[143 - r];
        int32_t sum = x[0] * a[0];
        sum = add32_wrap(sum, x[1] * a[1]);
        sum = add32_wrap(sum, x[2] * a[2]);
        sum = add32_wrap(sum, x[3] * b[2]);
        sum = add32_wrap(sum, x[4] * b[1]);
        sum = add32_wrap(sum, x[5] * b[0]);
        *out++ = sat16(rshift_round(sum, 15));
    }
    return out;
}

int16_t *down_fir_symmetric(int16_t *out, const int32_t *buf, const int16_t c[6], int32_t limit, int32_t step)
{
    // A symmetric 12-tap filter: x[k] and x[11 - k] share c[k], so only six coefficients are
    // stored. Output is rounded at >> 6.
    for (int32_t p = 0; p < limit; p += step) {
        const int32_t *x = buf + (p >> 16);
        int32_t sum = 0;
        for (int32_t k = 0; k < 6; ++k)
            sum = add32_wrap(sum, wmul(add32_wrap(x[k], x[11 - k]), c[k]));
        *out++ = sat16(rshift_round(sum, 6));
    }
    return out;
}

int16_t *down_fir_polyphase(int16_t *out, const int32_t *buf, const int16_t *rows, int32_t phases, int32_t limit,
                            int32_t step)
{
    for (int32_t p = 0; p < limit; p += step) {
        const int32_t *x = buf + (p >> 16);
        // The fraction selects one of the phases. For 48000 to 36000, the step is 87382, so
        // positions 0, 87382, 174764 and 262146 take windows 0, 1, 2 and 4 with phases 0, 1, 2 and
        // 0: three outputs per four inputs.
        const int32_t phase = ((p & 0xFFFF) * phases) >> 16;
        const int16_t *a = rows + 6 * phase;
        // The mirrored row phases - 1 - phase supplies the taps of the second half of the window.
        const int16_t *b = rows + 6 * (phases - 1 - phase);
        int32_t sum = 0;
        for (int32_t k = 0; k < 6; ++k) {
            sum = add32_wrap(sum, wmul(x[k], a[k]));
            sum = add32_wrap(sum, wmul(x[11 - k], b[k]));
        }
        *out++ = sat16(rshift_round(sum, 6));
    }
    return out;
}

void run_up2(int32_t stage, int32_t *memory, int16_t *out, const int16_t *in, int32_t count)
{
    if (stage == kStageInterpolate2Notch)
        interpolate2_allpass_notch(memory, out, in, count);
    else
        interpolate2_allpass(memory, out, in, count);
}

// Six filtered samples of history sit before each batch. Each batch is either upsampled 2x or
// passed through arma4 into buf, then interpolated at steps of inv_ratio_q16.
void resample_iir_fir(ResamplerState *s, int16_t *out, const int16_t *in, int32_t count)
{
    int16_t buf[kFirHistory + 2 * kResamplerMaxBatch];
    std::memcpy(buf, s->fir_state, sizeof(int16_t) * kFirHistory);
    int32_t filtered = 0;
    for (;;) {
        const int32_t n = count < s->batch_size ? count : s->batch_size;
        if (s->input_2x) {
            run_up2(s->up2_stage, s->iir_state, buf + kFirHistory, in, n);
        } else {
            arma4_filter(s->iir_state, buf + kFirHistory, in, s->coefficients, n);
        }
        // The number of filtered samples this batch put after the history, doubled when the input
        // is upsampled.
        filtered = n << s->input_2x;
        // The position limit is that filtered count in Q16, so interpolation never passes the
        // newest filtered sample.
        out = interpolate_fir144(out, buf, n << (16 + s->input_2x), s->inv_ratio_q16);
        in += n;
        count -= n;
        if (count <= 0)
            break;
        // The last six filtered samples of the batch become the history of the next batch.
        std::memmove(buf, buf + filtered, sizeof(int16_t) * kFirHistory);
    }
    // The history is saved for the next call, so consecutive calls filter without a seam.
    std::memcpy(s->fir_state, buf + filtered, sizeof(int16_t) * kFirHistory);
}

void resample_down_fir(ResamplerState *s, int16_t *out, const int16_t *in, int32_t count)
{
    int32_t buf[kDownHistory + kResamplerMaxBatch];
    int16_t half[kResamplerMaxBatch / 2];
    std::memcpy(buf, s->fir_state, sizeof(int32_t) * kDownHistory);
    // The first two coefficients feed ar2_filter; the FIR taps start after them.
    const int16_t *fir = s->coefficients + 2;
    int32_t n = 0;
    for (;;) {
        const int32_t take = count < s->batch_size ? count : s->batch_size;
        const int16_t *src = in;
        n = take;
        if (s->input_2x) {
            decimate2_allpass(s->down2_state, half, in, take);
            src = half;
            n = take >> 1;
        }
        // The int32 output keeps the AR2 result at higher precision for the FIR. It is stored
        // after the 12 history samples.
        ar2_filter(s->iir_state, buf + kDownHistory, src, s->coefficients, n);
        if (s->fir_phases == 1)
            out = down_fir_symmetric(out, buf, fir, n << 16, s->inv_ratio_q16);
        else
            out = down_fir_polyphase(out, buf, fir, s->fir_phases, n << 16, s->inv_ratio_q16);
        // When halving, an odd sample left at the end of a batch starts the next batch.
        in += n << s->input_2x;
        count -= n << s->input_2x;
        // The loop stops once nothing remains, or, when halving, once at most one sample remains.
        if (count <= s->input_2x)
            break;
        // The last 12 AR2 outputs become the history of the next batch.
        std::memmove(buf, buf + n, sizeof(int32_t) * kDownHistory);
    }
    std::memcpy(s->fir_state, buf + n, sizeof(int32_t) * kDownHistory);
}

void run_main(ResamplerState *s, int16_t *out, const int16_t *in, int32_t count)
{
    switch (s->main_stage) {
    case kStageExact2x:
        interpolate2_allpass_notch(s->iir_state, out, in, count);
        break;
    case kStageIirFir:
        resample_iir_fir(s, out, in, count);
        break;
    case kStageDownFir:
        resample_down_fir(s, out, in, count);
        break;
    default:
        if (count > 0)
            std::memcpy(out, in, sizeof(int16_t) * static_cast<size_t>(count));
        break;
    }
}

void run_pre(ResamplerState *s, int16_t *out, const int16_t *in, int32_t count)
{
    if (s->pre_stage == kStageDecimate4)
        decimate4_allpass(s->pre_state, out, in, count);
    else
        decimate2_allpass(s->pre_state, out, in, count);
}

void run_post(ResamplerState *s, int16_t *out, const int16_t *in, int32_t count)
{
    if (s->post_stage == kStageInterpolate4)
        interpolate4_allpass(s->post_state, out, in, count);
    else
        interpolate2_allpass(s->post_state, out, in, count);
}

// halve set means each batch is first cut to half rate by decimate2_allpass, as for the 4:1 and
// 6:1 ratios.
void choose_down_fir(ResamplerState *s, int32_t phases, const int16_t *table, int32_t halve)
{
    s->main_stage = kStageDownFir;
    s->fir_phases = phases;
    s->coefficients = table;
    s->input_2x = halve;
}

}  // namespace

// Input goes in at Q8. The feedback uses y << 2, and the int32 output feeds the down-FIR stage
// directly.
void ar2_filter(int32_t state[2], int32_t *out, const int16_t *in, const int16_t coefficients[2], int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t y = add32_wrap(state[0], shl32(in[k], 8));
        out[k] = y;
        const int32_t z = shl32(y, 2);
        state[0] = add32_wrap(state[1], wmul(z, coefficients[0]));
        state[1] = wmul(z, coefficients[1]);
    }
}

// Even and odd inputs pass through two allpass branches whose outputs are summed. The input is
// raised << 10 and the sum is rounded >> 11, which halves it. With an odd count, the last sample
// is not used.
void decimate2_allpass(int32_t s[2], int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count / 2; ++k) {
        int32_t i = shl32(in[2 * k], 10);
        int32_t y = sub32_wrap(i, s[0]);
        int32_t t = mul_unsigned_coef(y, resampler_down2_even);
        int32_t o = add32_wrap(s[0], t);
        s[0] = add32_wrap(i, t);
        i = shl32(in[2 * k + 1], 10);
        y = sub32_wrap(i, s[1]);
        t = wmul(y, resampler_down2_odd);
        o = add32_wrap(o, add32_wrap(s[1], t));
        s[1] = add32_wrap(i, t);
        out[k] = sat16(rshift_round(o, 11));
    }
}

// Each pair of inputs is summed at << 9, which equals their mean at << 10, and the two pair values
// then go through the same two branches as decimate2. Any leftover beyond a multiple of four is
// not used.
void decimate4_allpass(int32_t s[2], int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count / 4; ++k) {
        int32_t i = shl32(in[4 * k] + in[4 * k + 1], 9);
        int32_t y = sub32_wrap(i, s[0]);
        int32_t t = mul_unsigned_coef(y, resampler_down2_even);
        int32_t o = add32_wrap(s[0], t);
        s[0] = add32_wrap(i, t);
        i = shl32(in[4 * k + 2] + in[4 * k + 3], 9);
        y = sub32_wrap(i, s[1]);
        t = wmul(y, resampler_down2_odd);
        o = add32_wrap(o, add32_wrap(s[1], t));
        s[1] = add32_wrap(i, t);
        out[k] = sat16(rshift_round(o, 11));
    }
}

// Each input yields two outputs, one from each allpass branch, rounded back from << 10.
void interpolate2_allpass(int32_t s[2], int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = shl32(in[k], 10);
        int32_t y = sub32_wrap(i, s[0]);
        int32_t t = wmul(y, resampler_up2_lq_even);
        out[2 * k] = sat16(rshift_round(add32_wrap(s[0], t), 10));
        s[0] = add32_wrap(i, t);
        y = sub32_wrap(i, s[1]);
        t = mul_unsigned_coef(y, resampler_up2_lq_odd);
        out[2 * k + 1] = sat16(rshift_round(add32_wrap(s[1], t), 10));
        s[1] = add32_wrap(i, t);
    }
}

// The same two branch outputs as interpolate2_allpass, each written twice, so each input yields
// four samples.
void interpolate4_allpass(int32_t s[2], int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = shl32(in[k], 10);
        int32_t y = sub32_wrap(i, s[0]);
        int32_t t = wmul(y, resampler_up2_lq_even);
        const int16_t a = sat16(rshift_round(add32_wrap(s[0], t), 10));
        s[0] = add32_wrap(i, t);
        y = sub32_wrap(i, s[1]);
        t = mul_unsigned_coef(y, resampler_up2_lq_odd);
        const int16_t b = sat16(rshift_round(add32_wrap(s[1], t), 10));
        s[1] = add32_wrap(i, t);
        out[4 * k] = a;
        out[4 * k + 1] = a;
        out[4 * k + 2] = b;
        out[4 * k + 3] = b;
    }
}

// Each output runs two allpass sections in series. The notch states s[4] and s[5] are shared
// crosswise between the even and odd paths. Output is rounded with +256 before >> 9.
void interpolate2_allpass_notch(int32_t s[6], int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = shl32(in[k], 10);
        // Even output.
        int32_t y = sub32_wrap(i, s[0]);
        int32_t t = wmul(y, resampler_up2_hq_even[0]);
        int32_t a = add32_wrap(s[0], t);
        s[0] = add32_wrap(i, t);
        y = sub32_wrap(a, s[1]);
        t = mul_unsigned_coef(y, resampler_up2_hq_even[1]);
        int32_t b = add32_wrap(s[1], t);
        s[1] = add32_wrap(a, t);
        b = add32_wrap(b, add32_wrap(wmul(s[5], resampler_up2_hq_notch[0]), wmul(s[4], resampler_up2_hq_notch[1])));
        a = add32_wrap(b, wmul(s[4], resampler_up2_hq_notch[2]));
        s[5] = sub32_wrap(b, s[5]);
        out[2 * k] = sat16(add32_wrap(256, wmul(a, resampler_up2_hq_gain)) >> 9);
        // Odd output.
        y = sub32_wrap(i, s[2]);
        t = wmul(y, resampler_up2_hq_odd[0]);
        a = add32_wrap(s[2], t);
        s[2] = add32_wrap(i, t);
        y = sub32_wrap(a, s[3]);
        t = mul_unsigned_coef(y, resampler_up2_hq_odd[1]);
        b = add32_wrap(s[3], t);
        s[3] = add32_wrap(a, t);
        b = add32_wrap(b, add32_wrap(wmul(s[4], resampler_up2_hq_notch[0]), wmul(s[5], resampler_up2_hq_notch[1])));
        a = add32_wrap(b, wmul(s[5], resampler_up2_hq_notch[2]));
        s[4] = sub32_wrap(b, s[4]);
        out[2 * k + 1] = sat16(add32_wrap(256, wmul(a, resampler_up2_hq_gain)) >> 9);
    }
}

int32_t resampler_configure(ResamplerState *s, int32_t fin, int32_t fout)
{
    // The whole state is cleared first, and check_value is set only when configuration succeeds.
    std::memset(s, 0, sizeof(*s));
    if (fin < 8000 || fin > 192000 || fout < 8000 || fout > 192000)
        return -1;

    // Rates above 96000 are decimated by 4 first and those above 48000 by 2, and the same applies
    // to the output side. For example, 192000 input reaches the main stage at 48000.
    if (fin > 96000) {
        s->pre_stage = kStageDecimate4;
        s->pre_stage_count = 2;
    } else if (fin > 48000) {
        s->pre_stage = kStageDecimate2;
        s->pre_stage_count = 1;
    }
    if (fout > 96000) {
        s->post_stage = kStageInterpolate4;
        s->post_stage_count = 2;
    } else if (fout > 48000) {
        s->post_stage = kStageInterpolate2;
        s->post_stage_count = 1;
    }
    if (s->pre_stage != kStageNone || s->post_stage != kStageNone) {
        // The overall output-to-input ratio in Q16 is computed in Q13 so that fout << 13 stays in
        // 32 bits, then raised until ratio * fin reaches fout. For example, 96000 to 192000 gives
        // 131072, which is 2.0.
        int32_t ratio = ((fout << 13) / fin) << 3;
        while (((static_cast<int64_t>(ratio) * fin) >> 16) < fout)
            ++ratio;
        s->ratio_q16 = ratio;
        // Pre and post stages work on 10 ms of the original input at a time.
        s->pre_post_batch_size = fin / 100;
        fin >>= s->pre_stage_count;
        fout >>= s->post_stage_count;
    }

    // The main stage batches 10 ms of its own input. When that is not a whole number of samples,
    // the batch is a multiple of fin / gcd, so each batch starts at the same phase; for example,
    // 11025 to 8000 gives a cycle of 441.
    s->batch_size = fin / 100;
    if (fin % 100 != 0) {
        const int32_t cycle = fin / gcd32(fin, fout);
        const int32_t cycles = kResamplerMaxBatch / cycle;
        s->batch_size = cycles > 0 ? cycles * cycle : kResamplerMaxBatch;
    }

    int32_t up = 0;
    int32_t down = 0;
    if (fout > fin) {
        // Exact doubling uses the notch interpolator alone. Other upsampling doubles first and
        // then interpolates, using the notch variant when fin is at most 24000.
        if (fout == 2 * fin) {
            s->main_stage = kStageExact2x;
        } else {
            s->main_stage = kStageIirFir;
            s->input_2x = 1;
            up = 1;
            s->up2_stage = fin <= 24000 ? kStageInterpolate2Notch : kStageInterpolate2;
        }
    } else if (fout < fin) {
        const int64_t i = fin;
        const int64_t o = fout;
        // Downsampling ratios are matched with 64-bit products. For example, 48000 to 36000
        // satisfies 4 * 36000 = 3 * 48000 and gets the three-phase 3/4 table; 4:1 and 6:1 halve
        // first, then apply 1/2 or 1/3.
        if (4 * o == 3 * i) {
            choose_down_fir(s, 3, resampler_down_fir_3_4, 0);
        } else if (3 * o == 2 * i) {
            choose_down_fir(s, 2, resampler_down_fir_2_3, 0);
        } else if (2 * o == i) {
            choose_down_fir(s, 1, resampler_down_fir_1_2, 0);
        } else if (8 * o == 3 * i) {
            choose_down_fir(s, 3, resampler_down_fir_3_8, 0);
        } else if (3 * o == i) {
            choose_down_fir(s, 1, resampler_down_fir_1_3, 0);
        } else if (4 * o == i) {
            choose_down_fir(s, 1, resampler_down_fir_1_2, 1);
            down = 1;
        } else if (6 * o == i) {
            choose_down_fir(s, 1, resampler_down_fir_1_3, 1);
            down = 1;
        } else if (441 * o == 80 * i) {
            s->main_stage = kStageIirFir;
            s->coefficients = resampler_arma4_80_441;
        } else if (441 * o == 120 * i) {
            s->main_stage = kStageIirFir;
            s->coefficients = resampler_arma4_120_441;
        } else if (441 * o == 160 * i) {
            s->main_stage = kStageIirFir;
            s->coefficients = resampler_arma4_160_441;
        } else if (441 * o == 240 * i) {
            s->main_stage = kStageIirFir;
            s->coefficients = resampler_arma4_240_441;
        } else if (441 * o == 320 * i) {
            s->main_stage = kStageIirFir;
            s->coefficients = resampler_arma4_320_441;
        } else {
            s->main_stage = kStageIirFir;
            s->input_2x = 1;
            up = 1;
            s->up2_stage = fin <= 24000 ? kStageInterpolate2Notch : kStageInterpolate2;
        }
    } else {
        s->main_stage = kStageCopy;
    }

    // inv_ratio_q16 is the main-stage step in Q16. up doubles the numerator, counting positions in
    // the doubled signal; down doubles the denominator, counting positions in the halved signal.
    // The value is then raised until the check holds; for 48000 to 36000 it goes from 87380 to
    // 87382.
    int32_t inv = static_cast<int32_t>((static_cast<int64_t>(fin) << (14 + up - down)) / fout) << 2;
    while (((static_cast<int64_t>(inv) * (static_cast<int64_t>(fout) << down)) >> 16) <
           (static_cast<int64_t>(fin) << up))
        ++inv;
    s->inv_ratio_q16 = inv;
    s->check_value = kResamplerCheckValue;
    return 0;
}

int32_t resampler_convert(ResamplerState *s, int16_t *out, const int16_t *in, int32_t in_count)
{
    // A state never configured, or one whose configuration failed, is rejected.
    if (s->check_value != kResamplerCheckValue)
        return -1;
    if (in_count <= 0)
        return 0;
    // Without pre or post stages the main stage takes the whole input; its own loops split it into
    // batches.
    if (s->pre_stage == kStageNone && s->post_stage == kStageNone) {
        run_main(s, out, in, in_count);
        return 0;
    }
    int16_t first[kBlock];
    int16_t second[kBlock];
    while (in_count > 0) {
        // Each chunk is at most 10 ms of input. m is its output count from the Q16 ratio; for
        // example, 960 samples at 96000 to 192000 gives 1920.
        const int32_t n = in_count < s->pre_post_batch_size ? in_count : s->pre_post_batch_size;
        const int32_t m = wmul(s->ratio_q16, n);
        if (s->pre_stage != kStageNone) {
            // Intermediate data moves through first and second: n >> pre_stage_count samples into
            // the main stage, and m >> post_stage_count samples into the post stage.
            run_pre(s, first, in, n);
            if (s->post_stage != kStageNone) {
                run_main(s, second, first, n >> s->pre_stage_count);
                run_post(s, out, second, m >> s->post_stage_count);
            } else {
                run_main(s, out, first, n >> s->pre_stage_count);
            }
        } else {
            run_main(s, first, in, n);
            run_post(s, out, first, m >> s->post_stage_count);
        }
        in += n;
        // The output advances by m, the count the post stage or main stage produced for this
        // chunk.
        out += m;
        in_count -= n;
    }
    return 0;
}
