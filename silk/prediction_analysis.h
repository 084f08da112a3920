// Prediction analysis: the long-term (pitch) predictor of voiced frames with its codebook search and
// scaling, and the short-term predictor estimated on the gain-normalised signal, with the choice of
// NLSF interpolation, the NLSF quantisation and the per-subframe residual energies. Float throughout.
#pragma once

#include <cstdint>

struct EncoderState;
struct EncoderFrameParams;

// The previous frame's quantised NLSFs; zeroed with every change of the internal rate.
struct LpcAnalysisState {
    float prev_nlsf_q[16];
};
