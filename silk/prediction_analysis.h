// Prediction analysis: the long-term (pitch) predictor of voiced frames with its codebook search and
// scaling, and the short-term predictor estimated on the gain-normalised signal, with the choice of
// NLSF interpolation, the NLSF quantisation and the per-subframe residual energies. Float throughout.
#pragma once

#include <cstdint>

struct EncoderState;
struct EncoderFrameParams;

inline constexpr int32_t kLtpOrder = 5;
inline constexpr int32_t kLtpMatrixSize = kLtpOrder * kLtpOrder;

// The previous frame's quantised NLSFs; zeroed with every change of the internal rate.
struct LpcAnalysisState {
    float prev_nlsf_q[16];
};

// The whole stage for one frame: LTP taps, indices and scale (voiced frames), the short-term
// predictors with their NLSF indices and interpolation, and the residual energies. pitch_residual
// holds one frame of history followed by the frame (as estimate_pitch leaves it).
void analyze_prediction(EncoderState *state, EncoderFrameParams *params, const float *pitch_residual);

// Unquantised five-tap predictors per subframe and their weighting matrices. residual holds one frame
// of history (offset samples) then the frame; residual_half is the same advanced by half a frame
// and serves subframes 2 and 3. coding_gain (dB) may be null.
void find_ltp_coefficients(float taps[4 * kLtpOrder], float weights_matrices[4][kLtpMatrixSize], float *coding_gain,
                           const float *residual, const float *residual_half, const int32_t lags[4],
                           const float weights[4], int32_t subframe_length, int32_t offset);

// W[i][j] = sum_n x[4 - i + n] x[4 - j + n] over n < length; x holds length + 4 samples.
void ltp_correlation_matrix(const float *x, int32_t length, float matrix[kLtpMatrixSize]);

// Solves matrix b = rhs through an LDL' factorisation, raising the diagonal when it is too small.
void solve_ldl(float matrix[kLtpMatrixSize], const float rhs[kLtpOrder], float solution[kLtpOrder]);

// e - 2 c'b + b'Wb, raising W's diagonal until it is positive (1.0 after 10 tries).
float ltp_residual_energy(const float taps[kLtpOrder], float matrix[kLtpMatrixSize], const float corr[kLtpOrder],
                          float energy);

void scale_vector_float(float matrix[kLtpMatrixSize], float factor);

// Chooses the LTP codebook and a vector per subframe; replaces taps by the quantised vectors.
void quantize_ltp_gains(float taps[4 * kLtpOrder], int32_t indices[4], int32_t *periodicity_index,
                        const float weights_matrices[4][kLtpMatrixSize], float rate_weight, int32_t low_complexity);

// Best vector of one codebook for weighted error plus rate_weight times the code length (bits).
void ltp_vq_weighted(int32_t *index, float *cost, const float taps[kLtpOrder], const float matrix[kLtpMatrixSize],
                     const int16_t *codebook, const int16_t *code_lengths_q6, float rate_weight, int32_t size);

// LTP scale index and value from the coding gain, the expected loss and the packet position.
void ltp_scale_control(EncoderState *state, EncoderFrameParams *params);

// Long-term residual of each subframe with its LPC history, scaled by the inverse gains: four
// blocks of subframe_length + order samples. x points order samples before the frame.
void ltp_analysis_filter(float *out, const float *x, const float taps[4 * kLtpOrder], const int32_t lags[4],
                         const float inverse_gains[4], int32_t subframe_length, int32_t order);

void scale_copy_float(float *out, const float *in, float factor, int32_t length);

// Unquantised NLSFs of the frame and the interpolation index (4: none) of its first half.
void find_lpc_interpolated(float *nlsf, int32_t *interp_q2, const float *prev_nlsf_q, int32_t interpolation_allowed,
                           int32_t order, const float *lpc_input, int32_t block_length);

// Quantises the NLSFs (replaced by their quantised values) and sets the two predictors.
void process_nlsfs(EncoderState *state, EncoderFrameParams *params, float *nlsf);

// Energy of each subframe's short-term residual, times its gain squared.
void compute_residual_energies(float energies[4], const float *lpc_input, const float predictors[2][16],
                               const float gains[4], int32_t subframe_length, int32_t order);
