// Constant tables of the SILK codec: cumulative frequency tables of every bitstream symbol, codebooks,
// quantiser and filter coefficients, and the encoder's rate tables.
//
// The definitions live in silk/tables_*.cpp, which tools/silk_tablegen writes (see its README.md); do not edit those by
// hand. A cumulative frequency table (cdf) starts at 0, never decreases and ends at 65535; symbol s
// occupies [cdf[s], cdf[s + 1]). Each cdf comes with the symbol at which the decoder's linear search
// starts (the *_start constants).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Frame symbols (payload format)
// ---------------------------------------------------------------------------------------------------

// Internal rate index 0..3 = 8, 12, 16, 24 kHz; first frame of a payload only.
extern const uint16_t rate_index_cdf[5];
constexpr int32_t rate_index_cdf_start = 2;

// Type/offset symbol = 2 * signal type + offset type. The first frame of a payload uses the first table,
// later frames the row of the previous frame's symbol.
extern const uint16_t type_offset_first_cdf[5];
extern const uint16_t type_offset_cdf[4][5];
constexpr int32_t type_offset_cdf_start = 2;

// Gain indices: absolute (first subframe of the first frame of a payload; row by signal type,
// 0 voiced, 1 unvoiced) and delta (every other subframe; step = index - 4).
extern const uint16_t gain_absolute_cdf[2][65];
constexpr int32_t gain_absolute_cdf_start = 32;
extern const uint16_t gain_delta_cdf[46];
constexpr int32_t gain_delta_cdf_start = 5;

// NLSF interpolation factor 0..4 (Q2).
extern const uint16_t nlsf_interp_cdf[6];
constexpr int32_t nlsf_interp_cdf_start = 4;

// Pitch lag index per internal rate: 0..128, 0..192, 0..256, 0..384 at 8, 12, 16, 24 kHz.
extern const uint16_t pitch_lag_cdf_8khz[130];
extern const uint16_t pitch_lag_cdf_12khz[194];
extern const uint16_t pitch_lag_cdf_16khz[258];
extern const uint16_t pitch_lag_cdf_24khz[386];
constexpr int32_t pitch_lag_cdf_8khz_start = 43;
constexpr int32_t pitch_lag_cdf_12khz_start = 64;
constexpr int32_t pitch_lag_cdf_16khz_start = 86;
constexpr int32_t pitch_lag_cdf_24khz_start = 128;

// Pitch contour index: 0..10 at 8 kHz, 0..33 at 12, 16 and 24 kHz.
extern const uint16_t pitch_contour_cdf_8khz[12];
constexpr int32_t pitch_contour_cdf_8khz_start = 5;
extern const uint16_t pitch_contour_cdf[35];
constexpr int32_t pitch_contour_cdf_start = 17;

// Lag contour codebooks (row = subframe, column = contour index): lag of subframe k = base lag +
// codebook[k][contour index].
extern const int16_t pitch_contour_8khz[4][11];
extern const int16_t pitch_contour[4][34];

// Periodicity index 0..2: selects the LTP codebook.
extern const uint16_t periodicity_cdf[4];
constexpr int32_t periodicity_cdf_start = 1;

// LTP index per subframe, one table per periodicity (10, 20, 40 vectors).
extern const uint16_t ltp_index_cdf_0[11];
extern const uint16_t ltp_index_cdf_1[21];
extern const uint16_t ltp_index_cdf_2[41];
extern const uint16_t *const ltp_index_cdfs[3];
extern const int32_t ltp_index_cdf_starts[3];  // 1, 3, 10

// LTP codebooks: five taps in Q14 per vector, indexed by the LTP index.
extern const int16_t ltp_codebook_0[10][5];
extern const int16_t ltp_codebook_1[20][5];
extern const int16_t ltp_codebook_2[40][5];
extern const int16_t *const ltp_codebooks[3];  // each: vector count x 5 taps
extern const int32_t ltp_codebook_sizes[3];  // 10, 20, 40

// LTP code lengths (encoder): bits in Q6 per codebook vector.
extern const int16_t ltp_code_length_0[10];
extern const int16_t ltp_code_length_1[20];
extern const int16_t ltp_code_length_2[40];
extern const int16_t *const ltp_code_lengths[3];

// LTP scale index 0..2 and its Q14 values.
extern const uint16_t ltp_scale_cdf[4];
constexpr int32_t ltp_scale_cdf_start = 2;
extern const int16_t ltp_scale_q14[3];  // 15565, 11469, 8192

// Excitation seed 0..3.
extern const uint16_t seed_cdf[5];
constexpr int32_t seed_cdf_start = 2;

// Voice-activity flag.
extern const uint16_t vad_flag_cdf[3];
constexpr int32_t vad_flag_cdf_start = 1;

// Frame termination: 0 last frame, 1 another frame follows, 2 / 3 redundant payload of one / two
// packets back follows.
extern const uint16_t termination_cdf[5];
constexpr int32_t termination_cdf_start = 2;

// ---------------------------------------------------------------------------------------------------
// Excitation pulses
// ---------------------------------------------------------------------------------------------------

// Rate level 0..8, row by signal type (0 voiced, 1 unvoiced).
extern const uint16_t pulse_rate_level_cdf[2][10];
constexpr int32_t pulse_rate_level_cdf_start = 4;

// Pulse count of a 16-sample block (0..18, 19 = escape); rows 0..8 by rate level, row 9 after an escape.
extern const uint16_t pulse_count_cdf[10][21];
constexpr int32_t pulse_count_cdf_start = 6;
constexpr int32_t pulse_count_escape_row = 9;

// Shell split tables by node size (2, 4, 8, 16 samples): the table of count p (symbols 0..p = count of
// the left half, p + 2 entries) starts at shell_split_offset[p]; start index p >> 1.
extern const uint16_t shell_split_cdf_2[33];
extern const uint16_t shell_split_cdf_4[52];
extern const uint16_t shell_split_cdf_8[102];
extern const uint16_t shell_split_cdf_16[207];
extern const int16_t shell_split_offset[19];
constexpr int32_t shell_limit_2 = 6;
constexpr int32_t shell_limit_4 = 8;
constexpr int32_t shell_limit_8 = 12;
constexpr int32_t shell_limit_16 = 18;

// Low-order bits of escaped blocks.
extern const uint16_t pulse_lsb_cdf[3];
constexpr int32_t pulse_lsb_cdf_start = 1;

// Sign table {0, t, 65535} with t = pulse_sign_threshold[rate level + 9 * (2 * signal type + offset type)].
extern const uint16_t pulse_sign_threshold[36];
constexpr int32_t pulse_sign_cdf_start = 1;

// Encoder costs in Q6 bits: rate level by signal type; block count by rate level (count 0..18, 19 for
// a block with escapes).
extern const int16_t pulse_rate_level_cost_q6[2][9];
extern const int16_t pulse_count_cost_q6[9][20];

// ---------------------------------------------------------------------------------------------------
// NLSF codebooks
// ---------------------------------------------------------------------------------------------------

struct NlsfCodebookStage {
    int32_t vector_count;
    const int16_t *vectors;  // vector_count x order, Q15
    const int16_t *rates_q5;  // vector_count, bits in Q5
};

struct NlsfCodebook {
    int32_t stage_count;
    const NlsfCodebookStage *stages;
    const int32_t *min_spacing_q15;  // order + 1
    const uint16_t *cdf;  // all stages' tables, concatenated (vector_count + 1 entries each)
    const int32_t *cdf_offset;  // per stage: start of its table in cdf
    const int32_t *cdf_start;  // per stage: start index for decoding
};

// Float twin for the encoder: vectors and spacing / 32768, rates / 32 (bits), same cdfs.
struct NlsfCodebookStageFloat {
    int32_t vector_count;
    const float *vectors;
    const float *rates;
};

struct NlsfCodebookFloat {
    int32_t stage_count;
    const NlsfCodebookStageFloat *stages;
    const float *min_spacing;
    const uint16_t *cdf;
    const int32_t *cdf_offset;
    const int32_t *cdf_start;
};

constexpr int32_t nlsf_max_stages = 10;

extern const NlsfCodebook nlsf_codebook_10_voiced;  // 6 stages: 64, 16, 8, 8, 8, 16
extern const NlsfCodebook nlsf_codebook_10_unvoiced;  // 6 stages: 32, 8, 8, 8, 8, 8
extern const NlsfCodebook nlsf_codebook_16_voiced;  // 10 stages: 128, 16, 8, 8, 8, 8, 8, 8, 8, 16
extern const NlsfCodebook nlsf_codebook_16_unvoiced;  // 10 stages: 32, 8 x 9
extern const NlsfCodebookFloat nlsf_codebook_10_voiced_float;
extern const NlsfCodebookFloat nlsf_codebook_10_unvoiced_float;
extern const NlsfCodebookFloat nlsf_codebook_16_voiced_float;
extern const NlsfCodebookFloat nlsf_codebook_16_unvoiced_float;

// Cosine table for NLSF <-> LPC conversion: entry k = 8192 * cos(pi k / 128) in Q12 (2 cos).
extern const int32_t nlsf_cosine_q12[129];

// ---------------------------------------------------------------------------------------------------
// Decoder and concealment constants
// ---------------------------------------------------------------------------------------------------

// Quantisation offsets (Q10) by [signal type][offset type].
extern const int16_t quant_offset_q10[2][2];

// Output high-pass per internal rate (index 0..3 = 8, 12, 16, 24 kHz): A (Q13) and the common B.
extern const int16_t decoder_highpass_a_q13[4][2];
extern const int16_t decoder_highpass_b_q13[3];

// Concealment attenuation per lost frame, indexed by min(loss count, 1), Q15.
extern const int16_t plc_harmonic_gain_q15[2];
extern const int16_t plc_noise_gain_voiced_q15[2];
extern const int16_t plc_noise_gain_unvoiced_q15[2];

// ---------------------------------------------------------------------------------------------------
// Resampler
// ---------------------------------------------------------------------------------------------------

// Down-FIR tables: two AR2 coefficients (Q14), then phases x 6 FIR coefficients.
extern const int16_t resampler_down_fir_3_4[2 + 3 * 6];
extern const int16_t resampler_down_fir_2_3[2 + 2 * 6];
extern const int16_t resampler_down_fir_1_2[2 + 1 * 6];
extern const int16_t resampler_down_fir_3_8[2 + 3 * 6];
extern const int16_t resampler_down_fir_1_3[2 + 1 * 6];

// ARMA4 tables C0..C6 (C0..C5 Q14, C6 output gain Q16), by ratio out:in.
extern const int16_t resampler_arma4_320_441[7];
extern const int16_t resampler_arma4_240_441[7];
extern const int16_t resampler_arma4_160_441[7];
extern const int16_t resampler_arma4_120_441[7];
extern const int16_t resampler_arma4_80_441[7];

// 144-phase interpolation table: row r holds taps 0..2 (Q15) for fractional position r / 144; taps 3..5
// are row 143 - r read backwards.
extern const int16_t resampler_fir144[144][3];

// All-pass and notch constants (Q16); values 32768..65535 mean y + wmul(y, c - 65536).
constexpr int32_t resampler_down2_even = 39809;
constexpr int32_t resampler_down2_odd = 9872;
constexpr int32_t resampler_up2_lq_even = 8102;
constexpr int32_t resampler_up2_lq_odd = 36783;
extern const int32_t resampler_up2_hq_even[2];  // 4280, 33727
extern const int32_t resampler_up2_hq_odd[2];  // 16295, 54015
extern const int32_t resampler_up2_hq_notch[3];  // 13107, -3604, 7864
constexpr int32_t resampler_up2_hq_gain = 28508;

// ---------------------------------------------------------------------------------------------------
// Encoder tables
// ---------------------------------------------------------------------------------------------------

// Pitch analysis: fixed-point decimators to 8 kHz and the float halving all-pass coefficients.
extern const int16_t pitch_down2_3_ar2_q14[2];  // 12 -> 8 kHz
extern const int16_t pitch_down2_3_fir[4];
extern const int16_t pitch_down3_ar2_q14[2];  // 24 -> 8 kHz
extern const int16_t pitch_down3_fir[3];
extern const float pitch_decimate_coarsest_allpass[2];  // even, odd
extern const float pitch_decimate_coarse_allpass[4];  // even 1, even 2, odd 1, odd 2

// Stage-3 pitch search by complexity: contour subset size and first contour; per subframe the first
// and last lag offset searched.
extern const int32_t pitch_stage3_contour_count[3];  // 16, 24, 34
extern const int32_t pitch_stage3_first_contour[3];  // 9, 5, 0
extern const int32_t pitch_stage3_lag_range[3][4][2];

// Complexity presets, indexed by complexity 0..2. Values marked "x kHz" are multiplied by the internal
// rate in kHz when applied.
struct ComplexityPreset {
    int32_t complexity;
    int32_t pitch_complexity;
    int32_t pitch_threshold_q16;
    int32_t pitch_lpc_order;
    int32_t shaping_order;
    int32_t shaping_lookahead_per_khz;  // x kHz
    int32_t decision_states;
    int32_t ltp_low_complexity;
    int32_t nlsf_survivors;
    int32_t warping_q16_per_khz;  // x kHz
    int32_t interpolate_nlsfs;
};
extern const ComplexityPreset complexity_presets[3];

// Bitrate to SNR: breakpoints per internal rate (index 0..3 = 8, 12, 16, 24 kHz), SNR in half dB.
extern const int32_t snr_breakpoints_bps[4][8];
extern const int32_t snr_half_db[8];

// Per-rate constants (index 0..3 = 8, 12, 16, 24 kHz).
struct RateConstants {
    int32_t rate_khz;
    int32_t lpc_order;
    int32_t switch_up_bps;
    int32_t switch_down_bps;
    float ltp_rate_weight;
    int32_t fec_threshold_bps;
};
extern const RateConstants rate_constants[4];

// Rate threshold of the redundant frame's quantisation, per internal rate.
extern const int32_t redundant_rate_threshold_bps[4];  // 13500, 15500, 17500, 19500

// Low-pass transition filter: five rows (widest band first), B0..B2 and A1, A2 in Q28.
extern const int32_t transition_filter_b_q28[5][3];
extern const int32_t transition_filter_a_q28[5][2];

// Input-bandwidth detector high-pass: three second-order sections in Q13.
extern const int16_t bandwidth_detector_b_q13[3][3];
extern const int16_t bandwidth_detector_a_q13[3][2];

// Voice-activity detector: tilt weights per band; sigmoid segments (Q5 input, 32 steps each).
extern const int32_t vad_tilt_weights[4];
extern const int32_t vad_sigmoid_slope_q10[6];
extern const int32_t vad_sigmoid_positive_q15[6];
extern const int32_t vad_sigmoid_negative_q15[6];
extern const int32_t vad_noise_level_reset[4];  // 5000, 2500, 1600, 1200
extern const int32_t vad_inverse_noise_level_reset[4];  // 2147483647 / noise level
extern const int32_t vad_noise_bias[4];  // 50, 25, 16, 12

// Harmonic shaping filter shape.
extern const float harmonic_shaping_taps[3];  // 0.25, 32767 / 65536, 0.25

// LTP scale thresholds by expected loss and packet length.
extern const float ltp_scale_thresholds[11];
