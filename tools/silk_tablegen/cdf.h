// Building cumulative frequency tables from weights, with fixed beginnings and ends, and the encoder's
// bit costs that follow from a table's widths.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tablegen {

constexpr int kCdfTotal = 65535;

// Splits mass over the symbols in proportion to their weights. Every symbol with a positive weight
// gets at least min_width; symbols of weight 0 get 0. Rounding by largest remainder, ties to the
// lower index, so the result is deterministic.
inline std::vector<int> split_mass(const std::vector<double> &weights, int mass, int min_width = 1)
{
    const size_t n = weights.size();
    std::vector<int> w(n, 0);
    int live = 0;
    for (double x : weights)
        if (x > 0)
            ++live;
    if (live == 0) {
        if (mass != 0)
            throw std::runtime_error("split_mass: mass without symbols");
        return w;
    }
    int free_mass = mass - live * min_width;
    if (free_mass < 0)
        throw std::runtime_error("split_mass: mass too small for the minimum widths");
    double sum = 0;
    for (double x : weights)
        if (x > 0)
            sum += x;
    std::vector<double> rem(n, -1.0);
    int used = 0;
    for (size_t i = 0; i < n; ++i) {
        if (weights[i] <= 0)
            continue;
        double share = free_mass * (weights[i] / sum);
        int whole = static_cast<int>(std::floor(share));
        w[i] = min_width + whole;
        rem[i] = share - whole;
        used += whole;
    }
    // The remainders sum to fewer units than there are live symbols: one pass hands them out.
    int left = free_mass - used;
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i)
        if (weights[i] > 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rem[a] > rem[b]; });
    for (size_t k = 0; k < order.size() && left > 0; ++k, --left)
        w[order[k]] += 1;
    return w;
}

inline std::vector<int> cdf_from_widths(const std::vector<int> &widths)
{
    std::vector<int> cdf(1, 0);
    for (int w : widths)
        cdf.push_back(cdf.back() + w);
    if (cdf.back() != kCdfTotal)
        throw std::runtime_error("cdf does not end at 65535: " + std::to_string(cdf.back()));
    return cdf;
}

inline std::vector<int> widths_of(const std::vector<int> &cdf)
{
    std::vector<int> w;
    for (size_t i = 1; i < cdf.size(); ++i)
        w.push_back(cdf[i] - cdf[i - 1]);
    return w;
}

// A table of weights.size() symbols whose first begin.size() entries and last end.size() entries are
// fixed; the symbols in between share the remaining mass by weight.
inline std::vector<int> cdf_with_fixed_ends(const std::vector<double> &weights, const std::vector<int> &begin,
                                            const std::vector<int> &end, int min_width = 1)
{
    const size_t entries = weights.size() + 1;
    std::vector<int> cdf(entries, 0);
    size_t b = begin.empty() ? 1 : begin.size();
    size_t e = end.empty() ? 1 : end.size();
    for (size_t i = 0; i < begin.size(); ++i)
        cdf[i] = begin[i];
    for (size_t i = 0; i < end.size(); ++i)
        cdf[entries - end.size() + i] = end[i];
    if (end.empty())
        cdf[entries - 1] = kCdfTotal;
    // Symbols b-1 .. entries-e-1 lie between the fixed entries cdf[b-1] and cdf[entries-e].
    size_t first = b - 1, last = entries - e;  // free symbols: first .. last-1
    std::vector<double> mid(weights.begin() + first, weights.begin() + last);
    std::vector<int> w = split_mass(mid, cdf[last] - cdf[first], min_width);
    for (size_t i = first; i + 1 < last; ++i)
        cdf[i + 1] = cdf[i] + w[i - first];
    return cdf;
}

// Bits of a symbol of width w in Q(bits_q): round(-2^q * log2(w / 65535)).
inline int cost_of_width(int w, int q)
{
    if (w <= 0)
        throw std::runtime_error("cost of a zero-width symbol");
    return static_cast<int>(std::lround(-std::ldexp(1.0, q) * std::log2(w / 65535.0)));
}

inline std::vector<int> costs_of_cdf(const std::vector<int> &cdf, int q)
{
    std::vector<int> c;
    for (int w : widths_of(cdf))
        c.push_back(cost_of_width(w, q));
    return c;
}

}  // namespace tablegen
