// Rate reduction for the pitch search: float halving all-pass pairs and the fixed-point 12 -> 8 and
// 24 -> 8 kHz decimators (see pitch_analysis.h).
#include <cstring>

#include "silk/fixed_point.h"
#include "silk/pitch_analysis.h"
#include "silk/resampler.h"
#include "silk/tables.h"

namespace {

// Number of input samples that each fixed-point decimator filters per pass; it sets the size of
// their stack buffers, so any count is handled in pieces of at most this size.
constexpr int32_t kBatch = 480;

// Even and odd samples of 2 n inputs.
void deinterleave(const float *in, float *even, float *odd, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }
}

}  // namespace

// Each in[i] is read before out[i] is written, so in and out may be the same buffer, as the
// decimators pass them. The filter memory goes back through *state, so consecutive calls act as
// one continuous filter.
void allpass1_float(const float *in, float *out, int32_t count, float *state, float c)
{
    float s = *state;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        const float t = c * (x - s);
        out[i] = s + t;
        s = x + t;
    }
    *state = s;
}

// Splits the input into even and odd phases, runs one all-pass section on each and averages them.
// Work goes in chunks of up to 480 outputs to fit the stack arrays; the state carries across
// chunks, so 600 outputs (chunks of 480 and 120) match a single pass.
void decimate2_coarsest_float(const float *in, float *out, float state[2], int32_t out_count)
{
    float even[kPitchMaxBlockLength / 2];
    float odd[kPitchMaxBlockLength / 2];
    for (int32_t done = 0; done < out_count; done += kPitchMaxBlockLength / 2) {
        const int32_t n = out_count - done < kPitchMaxBlockLength / 2 ? out_count - done : kPitchMaxBlockLength / 2;
        deinterleave(in + 2 * done, even, odd, n);
        allpass1_float(even, even, n, &state[0], pitch_decimate_coarsest_allpass[0]);
        allpass1_float(odd, odd, n, &state[1], pitch_decimate_coarsest_allpass[1]);
        for (int32_t i = 0; i < n; ++i)
            out[done + i] = (even[i] + odd[i]) * 0.5f;
    }
}

// Same structure as the coarsest version, but each phase runs two cascaded all-pass sections:
// state[0] and state[1] belong to the even phase, state[2] and state[3] to the odd one.
void decimate2_coarse_float(const float *in, float *out, float state[4], int32_t out_count)
{
    float even[kPitchMaxBlockLength / 2];
    float odd[kPitchMaxBlockLength / 2];
    for (int32_t done = 0; done < out_count; done += kPitchMaxBlockLength / 2) {
        const int32_t n = out_count - done < kPitchMaxBlockLength / 2 ? out_count - done : kPitchMaxBlockLength / 2;
        deinterleave(in + 2 * done, even, odd, n);
        allpass1_float(even, even, n, &state[0], pitch_decimate_coarse_allpass[0]);
        allpass1_float(even, even, n, &state[1], pitch_decimate_coarse_allpass[1]);
        allpass1_float(odd, odd, n, &state[2], pitch_decimate_coarse_allpass[2]);
        allpass1_float(odd, odd, n, &state[3], pitch_decimate_coarse_allpass[3]);
        for (int32_t i = 0; i < n; ++i)
            out[done + i] = (even[i] + odd[i]) * 0.5f;
    }
}

// Every 3 AR2-filtered inputs give 2 outputs from a 4-tap FIR over a sliding window of buf.
// state[2..5] hold the 4 window values carried between calls; the leading two entries go to
// ar2_filter. For example, 480 inputs at 12 kHz give 320 outputs.
void resample_down2_3(int32_t state[kPitchDown23StateSize], int16_t *out, const int16_t *in, int32_t count)
{
    // buf: 4 values carried from the previous batch, then the batch's AR2 output (Q8).
    int32_t buf[4 + kBatch];
    std::memcpy(buf, state + 2, 4 * sizeof(int32_t));
    const int16_t *fir = pitch_down2_3_fir;
    while (count > 0) {
        const int32_t n = count < kBatch ? count : kBatch;
        // Writes n AR2 outputs after the 4 carried values, so the FIR window at b = buf starts
        // with the previous batch's tail.
        ar2_filter(state, buf + 4, in, pitch_down2_3_ar2_q14, n);
        const int32_t *b = buf;
        // The inner loop stops when fewer than 3 samples are left. kBatch is a multiple of 3, so
        // the output phase only stays aligned across batches and calls if count is too.
        for (int32_t left = n; left > 2; left -= 3, b += 3) {
            int32_t acc = wmul(b[0], fir[0]);
            acc = add32_wrap(acc, wmul(b[1], fir[1]));
            acc = add32_wrap(acc, wmul(b[2], fir[2]));
            acc = add32_wrap(acc, wmul(b[3], fir[3]));
            *out++ = sat16(rshift_round(acc, 6));
            // The second output of the group uses the taps in reverse order over the window
            // shifted by one sample. It reads b[4], which is still inside buf.
            acc = wmul(b[1], fir[3]);
            acc = add32_wrap(acc, wmul(b[2], fir[2]));
            acc = add32_wrap(acc, wmul(b[3], fir[1]));
            acc = add32_wrap(acc, wmul(b[4], fir[0]));
            *out++ = sat16(rshift_round(acc, 6));
        }
        in += n;
        count -= n;
        // Keeps the batch's last 4 AR2 outputs as the window head for the next batch.
        std::memmove(buf, buf + n, 4 * sizeof(int32_t));
    }
    // Saves the window head for the next call.
    std::memcpy(state + 2, buf, 4 * sizeof(int32_t));
}

// Decimates by 3: each group of 3 AR2-filtered inputs yields one output from a symmetric 6-tap
// FIR, with 5 window values carried in state[2..6].
void resample_down3(int32_t state[kPitchDown3StateSize], int16_t *out, const int16_t *in, int32_t count)
{
    int32_t buf[5 + kBatch];
    std::memcpy(buf, state + 2, 5 * sizeof(int32_t));
    const int16_t *fir = pitch_down3_fir;
    while (count > 0) {
        const int32_t n = count < kBatch ? count : kBatch;
        ar2_filter(state, buf + 5, in, pitch_down3_ar2_q14, n);
        const int32_t *b = buf;
        for (int32_t left = n; left > 2; left -= 3, b += 3) {
            // Symmetric taps let mirrored samples be summed first, so three multiplies cover six
            // taps.
            int32_t acc = wmul(add32_wrap(b[2], b[3]), fir[0]);
            acc = add32_wrap(acc, wmul(add32_wrap(b[1], b[4]), fir[1]));
            acc = add32_wrap(acc, wmul(add32_wrap(b[0], b[5]), fir[2]));
            *out++ = sat16(rshift_round(acc, 6));
        }
        in += n;
        count -= n;
        // Carries the last 5 AR2 outputs into the next batch's window.
        std::memmove(buf, buf + n, 5 * sizeof(int32_t));
    }
    std::memcpy(state + 2, buf, 5 * sizeof(int32_t));
}
