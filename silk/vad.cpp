// Voice-activity detector (see vad.h).
#include "silk/vad.h"

#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/fixed_point.h"
#include "silk/gain_quant.h"
#include "silk/tables.h"

namespace {

// While frame_counter is below this many frames, update_noise_levels raises each band's smoothing
// coefficient to at least a floor that shrinks as frames accumulate. From this count on, the floor
// is zero.
constexpr int32_t kFastTrackingFrames = 1000;
// This is the upper bound, 2^24 - 1, for each stored noise_level. The level is derived as
// INT32_MAX divided by the inverse level, and an inverse of 1 would otherwise give INT32_MAX.
constexpr int32_t kNoiseLevelMax = 16777215;

// Sum of (x >> 3)^2 over count samples; fits 32 bits for count < 128 (at most 60 here).
int32_t quarter_energy(const int16_t *x, int32_t count)
{
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The arithmetic shift rounds toward minus infinity. For example, -1 >> 3 is -1, so small
        // negative samples still add 1 to the sum.
        const int32_t v = x[i] >> 3;
        sum += v * v;
    }
    return sum;
}

}  // namespace

// Value-initialising the struct first zeroes the split memories, the last quarter energies and the
// differentiator memory. Only the per-band fields below get non-zero starts.
int32_t activity_detector_reset(ActivityDetectorState *state)
{
    *state = ActivityDetectorState{};
    for (int32_t b = 0; b < kVadBands; ++b) {
        // 25600 is 100.0 in Q8.
        state->smoothed_ratio_q8[b] = 25600;
        state->noise_level[b] = vad_noise_level_reset[b];
        state->inverse_noise_level[b] = vad_inverse_noise_level_reset[b];
        state->noise_bias[b] = vad_noise_bias[b];
    }
    // Starting at 15, the first frame gets a floor of 32767 / ((15 >> 4) + 1) = 32767. At 16 the
    // floor halves to 16383.
    state->frame_counter = 15;
    return 0;
}

// Splits the input by phase: even samples go through one first-order all-pass and odd samples
// through another. Their sum is the low band and their difference the high band. The two memory
// words carry the filters across calls. With an odd count, the last sample is ignored.
void split_bands_allpass(int32_t memory[2], const int16_t *in, int16_t *low, int16_t *high, int32_t count)
{
    int32_t s0 = memory[0];
    int32_t s1 = memory[1];
    for (int32_t k = 0; k < count / 2; ++k) {
        // Even samples through the all-pass with coefficient 41246 / 65536 (> 0.5, hence y + wmul(y, c - 65536)).
        int32_t i = shl32(in[2 * k], 10);
        int32_t y = sub32_wrap(i, s0);
        int32_t t = add32_wrap(y, wmul(y, -24290));
        const int32_t a = add32_wrap(s0, t);
        s0 = add32_wrap(i, t);
        // Odd samples through the all-pass with coefficient 10788 / 65536.
        i = shl32(in[2 * k + 1], 10);
        y = sub32_wrap(i, s1);
        t = wmul(y, 10788);
        const int32_t b = add32_wrap(s1, t);
        s1 = add32_wrap(i, t);
        // The shift of 11 removes the Q10 scaling and halves the sum or difference of the two
        // branches. sat16 then clamps the result to int16.
        low[k] = sat16(rshift_round(add32_wrap(b, a), 11));
        high[k] = sat16(rshift_round(sub32_wrap(b, a), 11));
    }
    memory[0] = s0;
    memory[1] = s1;
}

// The integer part of x_q5 (x >> 5, here 0..5) picks the table segment, and the low 5 bits step
// along its slope. For example, 40 gives positive[1] + slope[1] * 8. Negative inputs use the
// mirrored table and subtract.
int32_t sigmoid_q15(int32_t x_q5)
{
    if (x_q5 <= -192)
        return 0;
    if (x_q5 >= 192)
        return 32767;
    if (x_q5 < 0) {
        const int32_t m = -x_q5;
        return vad_sigmoid_negative_q15[m >> 5] - vad_sigmoid_slope_q10[m >> 5] * (m & 31);
    }
    return vad_sigmoid_positive_q15[x_q5 >> 5] + vad_sigmoid_slope_q10[x_q5 >> 5] * (x_q5 & 31);
}

// Noise is smoothed in the inverse domain (INT32_MAX / energy) and then inverted back. Drops in
// energy therefore pull the level down faster than rises push it up.
void update_noise_levels(const int32_t energies[kVadBands], ActivityDetectorState *state)
{
    // The floor shrinks with the frame count, for example 32767 / ((160 >> 4) + 1) = 2978 at frame
    // 160, and is 0 from kFastTrackingFrames on.
    const int32_t min_coef = state->frame_counter < kFastTrackingFrames ? 32767 / ((state->frame_counter >> 4) + 1) : 0;
    for (int32_t b = 0; b < kVadBands; ++b) {
        const int32_t noise = state->noise_level[b];
        const int32_t e = add32_sat(energies[b], state->noise_bias[b]);
        // An energy of zero or less is treated as inverse INT32_MAX.
        const int32_t inverse = e > 0 ? INT32_MAX / e : INT32_MAX;
        int32_t coef;
        // Above 8 x noise the band adapts slowly (128), and below the noise it adapts fast (1024).
        // In between, inverse * noise >> 21 is about 1024 * noise / e. For e = 2 * noise, that is
        // 2^30 >> 16 >> 5 = 512, so the three cases meet at their edges.
        if (e > 8 * noise)
            coef = 128;
        else if (e < noise)
            coef = 1024;
        else
            coef = static_cast<int32_t>((static_cast<int64_t>(inverse) * noise) >> 16) >> 5;
        if (coef < min_coef)
            coef = min_coef;
        int32_t inv_level =
            add32_wrap(state->inverse_noise_level[b], wmul(sub32_wrap(inverse, state->inverse_noise_level[b]), coef));
        if (inv_level < 1)
            inv_level = 1;  // never reached from valid states; keeps the division defined
        state->inverse_noise_level[b] = inv_level;
        // The level is recovered from the smoothed inverse and capped at kNoiseLevelMax.
        const int32_t level = INT32_MAX / inv_level;
        state->noise_level[b] = level < kNoiseLevelMax ? level : kNoiseLevelMax;
    }
    // Saturating: a wrapped counter would make the fast-start divisor zero.
    state->frame_counter = add32_sat(state->frame_counter, 1);
}

int32_t estimate_speech_activity(ActivityDetectorState *state, int32_t *activity_q8, int32_t *snr_q7,
                                 int32_t quality_q15[kVadBands], int32_t *tilt_q15, const int16_t *frame,
                                 int32_t frame_length)
{
    // n is clamped to 0..kVadMaxFrameLength so the stack buffers below cannot overrun. A negative
    // length analyses nothing.
    const int32_t n = frame_length < 0 ? 0 : (frame_length > kVadMaxFrameLength ? kVadMaxFrameLength : frame_length);

    // Bands, lowest first: 0..1/8, 1/8..1/4, 1/4..1/2 and the upper half of the spectrum.
    int16_t low1[kVadMaxFrameLength / 2];
    int16_t low2[kVadMaxFrameLength / 4];
    int16_t band3[kVadMaxFrameLength / 2];
    int16_t band2[kVadMaxFrameLength / 4];
    int16_t band1[kVadMaxFrameLength / 8];
    int16_t band0[kVadMaxFrameLength / 8];
    // Each split halves the rate. For n = 320 the bands hold 40, 40, 80 and 160 samples
    // (band0..band3). split_memory_3 feeds band0 and band1.
    split_bands_allpass(state->split_memory_1, frame, low1, band3, n);
    split_bands_allpass(state->split_memory_2, low1, low2, band2, n / 2);
    split_bands_allpass(state->split_memory_3, low2, band0, band1, n / 4);

    // First difference of the lowest band (removes its DC), on halved samples.
    const int32_t n0 = n / 8;
    // Frames shorter than 8 samples leave band0 empty, so the difference step is skipped.
    if (n0 > 0) {
        band0[n0 - 1] = static_cast<int16_t>(band0[n0 - 1] >> 1);
        const int16_t last = band0[n0 - 1];
        // The loop runs backwards so that band0[i - 1] is halved but not yet differenced when it
        // is subtracted from band0[i].
        for (int32_t i = n0 - 1; i > 0; --i) {
            band0[i - 1] = static_cast<int16_t>(band0[i - 1] >> 1);
            band0[i] = static_cast<int16_t>(band0[i] - band0[i - 1]);
        }
        band0[0] = static_cast<int16_t>(band0[0] - state->differentiator_memory);
        // The saved value is the halved, undifferenced last sample, which the next frame subtracts
        // from its first sample.
        state->differentiator_memory = last;
    }

    // Energies over four quarters; the last quarter counts half here and carries into the next frame.
    const int16_t *bands[kVadBands] = {band0, band1, band2, band3};
    int32_t energy[kVadBands];
    for (int32_t b = 0; b < kVadBands; ++b) {
        // The shift is 3, 3, 2, 1 for bands 0..3, matching their lengths n/8, n/8, n/4, n/2. With
        // n = 480, band 3's quarter is 240 / 4 = 60 samples, within quarter_energy's limit.
        const int32_t shift = 4 - b < 3 ? 4 - b : 3;
        const int32_t quarter = (n >> shift) >> 2;
        // The carried value is the previous frame's full last-quarter sum, added whole here after
        // counting half there.
        int32_t e = state->last_subframe_energy[b];
        int32_t sum = 0;
        for (int32_t q = 0; q < 4; ++q) {
            sum = quarter_energy(bands[b] + q * quarter, quarter);
            e = add32_sat(e, q < 3 ? sum : sum >> 1);
        }
        energy[b] = e;
        // After the loop, sum holds the fourth quarter only.
        state->last_subframe_energy[b] = sum;
    }

    // Noise is updated before the ratios, so this frame's energy already affects the noise it is
    // compared with.
    update_noise_levels(energy, state);

    int32_t ratio_q8[kVadBands];
    int32_t sum_squares = 0;
    int32_t tilt = 0;
    for (int32_t b = 0; b < kVadBands; ++b) {
        const int32_t speech = sub32_wrap(energy[b], state->noise_level[b]);
        if (speech > 0) {
            // Below 2^23 the shift by 8 cannot overflow. Above it, the noise is scaled down
            // instead, giving the same Q8 ratio at coarser precision.
            if (energy[b] < (1 << 23))
                ratio_q8[b] = (energy[b] << 8) / (state->noise_level[b] + 1);
            else
                ratio_q8[b] = energy[b] / ((state->noise_level[b] >> 8) + 1);
            int32_t snr = lin2log(ratio_q8[b]) - 1024;
            sum_squares = add32_wrap(sum_squares, mul32_wrap(snr, snr));
            // The speech-energy scaling applies only to the tilt. sum_squares was already updated
            // with the unscaled snr.
            if (speech < (1 << 20))
                snr = wmul(shl32(sqrt_approx(speech), 6), snr);
            tilt = add32_wrap(tilt, wmul(vad_tilt_weights[b], snr));
        } else {
            // Bands with no energy above noise get ratio 1.0 in Q8 and add nothing to sum_squares
            // or tilt.
            ratio_q8[b] = 256;
        }
    }

    // sum_squares / 4 averages over the four bands. The result is truncated to int16.
    const int32_t snr_total = static_cast<int16_t>(3 * sqrt_approx(sum_squares / 4));
    // 45000 / 65536 is about 0.687. The 128 offset is 4.0 in Q5.
    int32_t activity = sigmoid_q15(((snr_total * 45000) >> 16) - 128);
    *tilt_q15 = (sigmoid_q15(tilt) - 16384) << 1;

    // Weak signals (little energy above the noise) lower the activity.
    int32_t power = 0;
    for (int32_t b = 0; b < kVadBands; ++b)
        power = add32_wrap(power, (b + 1) * (sub32_wrap(energy[b], state->noise_level[b]) >> 4));
    // power weights each band's excess energy by b + 1. No excess halves the activity, and a small
    // excess scales it through the square-root term.
    if (power <= 0)
        activity >>= 1;
    else if (power < 32768)
        activity = wmul(32768 + sqrt_approx(power << 15), activity);

    *activity_q8 = (activity >> 7) < 255 ? activity >> 7 : 255;
    *snr_q7 = snr_total;

    // Smoothing of the per-band ratios, faster the more active the frame.
    const int32_t coef = (4096 * static_cast<int16_t>((activity * activity) >> 16)) >> 16;
    for (int32_t b = 0; b < kVadBands; ++b) {
        state->smoothed_ratio_q8[b] =
            add32_wrap(state->smoothed_ratio_q8[b], wmul(sub32_wrap(ratio_q8[b], state->smoothed_ratio_q8[b]), coef));
        const int32_t quality_snr = 3 * (lin2log(state->smoothed_ratio_q8[b]) - 1024);
        quality_q15[b] = sigmoid_q15((quality_snr - 2048) >> 4);
    }
    return 0;
}

void run_activity_detector(EncoderState *state, EncoderFrameParams *params, const int16_t *frame)
{
    int32_t activity_q8 = 0, snr_q7 = 0, tilt_q15 = 0;
    int32_t quality_q15[kVadBands];
    // The return value is ignored, since it is always 0.
    estimate_speech_activity(&state->vad, &activity_q8, &snr_q7, quality_q15, &tilt_q15, frame, state->frame_length);
    // Q8 and Q15 values are turned into fractions by dividing by 256 and 32768.
    state->speech_activity = static_cast<float>(activity_q8) / 256.0f;
    for (int32_t b = 0; b < kVadBands; ++b)
        params->input_quality_bands[b] = static_cast<float>(quality_q15[b]) / 32768.0f;
    params->input_tilt = static_cast<float>(tilt_q15) / 32768.0f;
}
