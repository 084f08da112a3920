// Partial, stable insertion sorts keeping the best K values with their input positions.
#include "silk/sort_with_index.h"

void sort_increasing_with_index(float* values, int32_t* index, int32_t length, int32_t k)
{
    if (k > length)
        k = length;
    if (k <= 0)
        return;
    for (int32_t i = 0; i < k; ++i)
        index[i] = i;
    for (int32_t i = 1; i < k; ++i) {
        const float v = values[i];
        int32_t j = i - 1;
        for (; j >= 0 && v < values[j]; --j) {
            values[j + 1] = values[j];
            index[j + 1] = index[j];
        }
        values[j + 1] = v;
        index[j + 1] = i;
    }
    for (int32_t i = k; i < length; ++i) {
        const float v = values[i];
        if (!(v < values[k - 1]))
            continue;
        int32_t j = k - 2;
        for (; j >= 0 && v < values[j]; --j) {
            values[j + 1] = values[j];
            index[j + 1] = index[j];
        }
        values[j + 1] = v;
        index[j + 1] = i;
    }
}

void sort_decreasing_with_index(float* values, int32_t* index, int32_t k)
{
    const int32_t length = kSortDecreasingLength;
    if (k > length)
        k = length;
    if (k <= 0)
        return;
    for (int32_t i = 0; i < k; ++i)
        index[i] = i;
    for (int32_t i = 1; i < k; ++i) {
        const float v = values[i];
        int32_t j = i - 1;
        for (; j >= 0 && v > values[j]; --j) {
            values[j + 1] = values[j];
            index[j + 1] = index[j];
        }
        values[j + 1] = v;
        index[j + 1] = i;
    }
    for (int32_t i = k; i < length; ++i) {
        const float v = values[i];
        if (!(v > values[k - 1]))
            continue;
        int32_t j = k - 2;
        for (; j >= 0 && v > values[j]; --j) {
            values[j + 1] = values[j];
            index[j + 1] = index[j];
        }
        values[j + 1] = v;
        index[j + 1] = i;
    }
}
