// The encoder's float NLSF quantiser: perceptual weights, the multi-stage tree search with
// survivors and fluctuation reduction, and the float twin of the reconstruction.
#pragma once

#include <cstdint>

#include "silk/tables.h"

inline constexpr int32_t kNlsfMaxSurvivors = 16;

// Weights of an NLSF vector in 0..1 (order even).
void nlsf_weights(float *w, const float *nlsf, int32_t order);

// Sums the float vectors of the path and stabilises through nlsf_stabilize_float.
void nlsf_decode_float(float *nlsf, const NlsfCodebookFloat *codebook, const int32_t *indices, int32_t order);

// Multi-stage search. Writes the stage indices and replaces nlsf by its decoded, stabilised value.
// survivors is limited to 1..kNlsfMaxSurvivors.
void nlsf_vq_encode(int32_t *indices, float *nlsf, const NlsfCodebookFloat *codebook, const float *prev_nlsf_q,
                    const float *w, float mu, float fluctuation_weight, int32_t survivors, int32_t order,
                    int32_t fluctuation_reduction_off);
