// Sample-rate converter for mono 16-bit PCM between 8000 and 192000 Hz: an optional halving or
// quartering pre-stage, one main stage chosen by the ratio, an optional doubling or quadrupling
// post-stage. All memory lives in the caller's ResamplerState, so consecutive blocks join seamlessly.
#ifndef TARVO_SILK_RESAMPLER_H
#define TARVO_SILK_RESAMPLER_H

#include <cstdint>

constexpr int32_t kResamplerCheckValue = 123456789;
constexpr int32_t kResamplerMaxBatch = 480;

// Stage operations, stored by number so a state holds no code addresses (0 = none).
enum ResamplerStage : int32_t {
    kStageNone = 0,
    kStageCopy,
    kStageExact2x,
    kStageIirFir,
    kStageDownFir,
    kStageInterpolate2,
    kStageInterpolate2Notch,
    kStageInterpolate4,
    kStageDecimate2,
    kStageDecimate4,
};

struct ResamplerState {
    int32_t iir_state[6];
    int32_t fir_state[16];
    int32_t down2_state[2];
    int32_t main_stage;
    int32_t up2_stage;
    int32_t batch_size;
    int32_t inv_ratio_q16;
    int32_t fir_phases;
    int32_t input_2x;
    const int16_t *coefficients;
    int32_t pre_state[2];
    int32_t post_state[2];
    int32_t pre_stage;
    int32_t post_stage;
    int32_t pre_post_batch_size;
    int32_t ratio_q16;
    int32_t pre_stage_count;
    int32_t post_stage_count;
    int32_t check_value;
};

// Zeroes and configures the state; 0, or -1 when a rate lies outside 8000..192000.
int32_t resampler_configure(ResamplerState *state, int32_t rate_in_hz, int32_t rate_out_hz);
// Converts in_count samples and writes the result at out; -1 (nothing written) on an unconfigured state.
int32_t resampler_convert(ResamplerState *state, int16_t *out, const int16_t *in, int32_t in_count);

// Second-order AR section (also used by the pitch analysis' decimators): out is Q8.
void ar2_filter(int32_t state[2], int32_t *out, const int16_t *in, const int16_t coefficients[2], int32_t count);

// Stage operations (memory, out, in, input count).
void decimate2_allpass(int32_t state[2], int16_t *out, const int16_t *in, int32_t count);
void decimate4_allpass(int32_t state[2], int16_t *out, const int16_t *in, int32_t count);
void interpolate2_allpass(int32_t state[2], int16_t *out, const int16_t *in, int32_t count);
void interpolate4_allpass(int32_t state[2], int16_t *out, const int16_t *in, int32_t count);
void interpolate2_allpass_notch(int32_t state[6], int16_t *out, const int16_t *in, int32_t count);

#endif
