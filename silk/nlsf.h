// Normalised line spectral frequencies (Q15, 0..32767 for 0..pi): reconstruction from the stage
// indices, stabilisation, and conversion to and from LPC predictors.
#pragma once

#include <cstdint>

#include "silk/tables.h"

// Sums the indexed vector of every stage and stabilises with the codebook's minimum spacing.
void nlsf_decode(int32_t *nlsf_q15, const NlsfCodebook *codebook, const int32_t *indices, int32_t order);

// Enforces the minimum spacing d[0..order] (d[0]: lowest first value; d[order]: distance of the
// last value from 32768).
void nlsf_stabilize(int32_t *nlsf_q15, const int32_t *min_spacing_q15, int32_t order);

// NLSF (Q15) to predictor (Q12, int16); order even, at most 16.
void nlsf_to_lpc(int16_t *a_q12, const int32_t *nlsf_q15, int32_t order);

// As nlsf_to_lpc, then widened until the stability test passes (all zero if it never does).
void nlsf_to_stable_lpc(int16_t *a_q12, const int32_t *nlsf_q15, int32_t order);

// Predictor (Q16; widened in place when roots cannot be found) to NLSF (Q15).
void lpc_to_nlsf(int32_t *nlsf_q15, int32_t *a_q16, int32_t order);
