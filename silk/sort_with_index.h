// Partial insertion sorts that keep the best K of L values together with their positions.
#pragma once

#include <cstdint>

inline constexpr int32_t kSortDecreasingLength = 65;

// The K smallest of values[0..L-1] into values[0..K-1], increasing, positions in index[0..K-1].
// Stable: equal values keep their order. K <= L.
void sort_increasing_with_index(float *values, int32_t *index, int32_t length, int32_t k);

// The K largest of values[0..64] into values[0..K-1], decreasing, positions in index[0..K-1].
void sort_decreasing_with_index(float *values, int32_t *index, int32_t k);
