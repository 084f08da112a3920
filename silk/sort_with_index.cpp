// Partial, stable insertion sorts keeping the best K values with their input positions.
#include "silk/sort_with_index.h"

namespace {

// Keeps the K values that come first in the order `before` (strict), sorted, with their positions.
template <typename Before>
void keep_best_with_index(float *values, int32_t *index, int32_t length, int32_t k, Before before)
{
    if (k > length)
        k = length;
    if (k <= 0)
        return;
    for (int32_t i = 0; i < k; ++i)
        index[i] = i;
    // Insert value i into the sorted prefix of `last + 1` entries, shifting the ones it precedes.
    auto insert = [&](int32_t i, int32_t last) {
        const float v = values[i];
        int32_t j = last;
        for (; j >= 0 && before(v, values[j]); --j) {
            values[j + 1] = values[j];
            index[j + 1] = index[j];
        }
        values[j + 1] = v;
        index[j + 1] = i;
    };
    for (int32_t i = 1; i < k; ++i)
        insert(i, i - 1);
    for (int32_t i = k; i < length; ++i)
        if (before(values[i], values[k - 1]))
            insert(i, k - 2);
}

}  // namespace

void sort_increasing_with_index(float *values, int32_t *index, int32_t length, int32_t k)
{
    keep_best_with_index(values, index, length, k, [](float a, float b) { return a < b; });
}

void sort_decreasing_with_index(float *values, int32_t *index, int32_t k)
{
    keep_best_with_index(values, index, kSortDecreasingLength, k, [](float a, float b) { return a > b; });
}
