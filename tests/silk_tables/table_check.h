// Helpers for comparing a table (or a slice of one) with expected values.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Compares expected.size() entries starting at table[offset], widened to long so that signed and
// unsigned tables compare alike; the first mismatch is reported with its index in the whole table.
// The caller must keep offset plus size within the table.
template <typename T>
::testing::AssertionResult SliceEquals(const T *table, size_t offset, const std::vector<long> &expected)
{
    for (size_t i = 0; i < expected.size(); ++i)
        if (static_cast<long>(table[offset + i]) != expected[i])
            return ::testing::AssertionFailure()
                   << "entry " << offset + i << " is " << static_cast<long>(table[offset + i]) << ", expected "
                   << expected[i];
    return ::testing::AssertionSuccess();
}

// Widths of a cumulative table of n entries.
inline std::vector<int> Widths(const uint16_t *cdf, size_t entries)
{
    // Returns entries - 1 widths, e.g. {0, 16000, 32000} gives {16000, 16000}.
    std::vector<int> w;
    for (size_t i = 1; i < entries; ++i)
        w.push_back(static_cast<int>(cdf[i]) - static_cast<int>(cdf[i - 1]));
    return w;
}

// A well-formed cumulative table: 0 first, never decreasing, 65535 last.
inline ::testing::AssertionResult IsCdf(const uint16_t *cdf, size_t entries)
{
    // Fewer than two entries cannot describe even one symbol.
    if (entries < 2)
        return ::testing::AssertionFailure() << "too short";
    if (cdf[0] != 0)
        return ::testing::AssertionFailure() << "first entry " << cdf[0];
    if (cdf[entries - 1] != 65535)
        return ::testing::AssertionFailure() << "last entry " << cdf[entries - 1];
    for (size_t i = 1; i < entries; ++i)
        if (cdf[i] < cdf[i - 1])
            return ::testing::AssertionFailure() << "decreases at entry " << i;
    return ::testing::AssertionSuccess();
}

// Requires strict increase between neighbours but, unlike IsCdf, checks neither end; a failure
// names symbol i - 1, whose width is entry i minus entry i - 1.
inline ::testing::AssertionResult AllWidthsPositive(const uint16_t *cdf, size_t entries)
{
    for (size_t i = 1; i < entries; ++i)
        if (cdf[i] <= cdf[i - 1])
            return ::testing::AssertionFailure() << "symbol " << i - 1 << " has no width";
    return ::testing::AssertionSuccess();
}
