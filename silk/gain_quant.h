// Subframe gain quantisation on a 64-level logarithmic scale, with the Q7 log2 helpers.
#pragma once

#include <cstdint>

inline constexpr int32_t kGainLevels = 64;  // absolute index 0..63
inline constexpr int32_t kGainDeltaMin = -4;  // delta index 0..44 = step -4..+40
inline constexpr int32_t kGainDeltaMax = 40;
inline constexpr int32_t kGainLastIndexReset = 1;  // running index after a rate set-up

// Q7 base-2 logarithm of x (x > 0).
int32_t lin2log(int32_t x);

// 2^(y / 128): 0 for y < 0, 0x7FFFFFFF for y >= 3968.
int32_t log2lin(int32_t y);

// Quantises four Q16 gains: fills indices (absolute first index when conditional is 0, else delta
// indices), replaces gains by the values the decoder will reconstruct, updates *last_index.
void quantize_gains(int32_t indices[4], int32_t gains_q16[4], int32_t *last_index, int32_t conditional);

// Reconstructs four Q16 gains from indices; updates *last_index (not clamped; wraps as 32 bits).
void dequantize_gains(int32_t gains_q16[4], const int32_t indices[4], int32_t *last_index, int32_t conditional);
