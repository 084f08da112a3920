// LTP codebooks: five-tap pitch predictors in Q14. Vector 0 of each codebook is fixed; the others are
// trained on the unquantised taps of voiced speech (or, without training data, drawn from a model of
// fractional-delay filters). The code lengths fall with the index, so vectors are ordered by falling
// use.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "cdf.h"
#include "design.h"
#include "given.h"
#include "rng.h"

namespace tablegen {

namespace {

using Vec5 = std::array<double, 5>;

double dist2(const Vec5& a, const Vec5& b)
{
    double d = 0;
    for (int i = 0; i < 5; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

double tap_sum(const Vec5& v) { return v[0] + v[1] + v[2] + v[3] + v[4]; }

// Fractional-delay low-pass of gain g: taps h(m - 2 - frac) of a Hann-windowed sinc of bandwidth bw.
Vec5 model_vector(double g, double frac, double bw)
{
    Vec5 v{};
    double s = 0;
    for (int m = 0; m < 5; ++m) {
        double x = m - 2 - frac;
        double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(M_PI * bw * x) / (M_PI * bw * x);
        double win = 0.5 + 0.5 * std::cos(M_PI * x / 3.0);
        v[m] = sinc * win;
        s += v[m];
    }
    for (double& x : v) x *= g / s;
    return v;
}

std::vector<Vec5> model_codebook(int k, int size)
{
    const double g_lo[3] = {0.1, 0.45, 0.7}, g_hi[3] = {0.55, 1.0, 1.1}, bw[3] = {0.45, 0.6, 0.85};
    std::vector<Vec5> cb;
    Lcg rng(101 + k);
    for (int j = 1; j < size; ++j) {
        double g = g_lo[k] + (g_hi[k] - g_lo[k]) * rng.uniform();
        double frac = rng.symmetric() * 0.5;
        cb.push_back(model_vector(g, frac, bw[k]));
    }
    return cb;
}

// Entropy-constrained k-means: vector 0 stays fixed; each training vector goes to the codeword of least
// squared error plus rate_weight times its code length; the others move to the mean of their members.
std::vector<Vec5> train_codebook(int k, int size, const std::vector<Vec5>& data)
{
    const double rate_weight = 0.0004;
    std::vector<double> len(size);
    for (int j = 0; j < size; ++j) len[j] = given::ltp_code_length[k][j] / 64.0;
    Vec5 fixed0;
    for (int i = 0; i < 5; ++i) fixed0[i] = given::ltp_vector0[k][i] / 16384.0;
    // Start from evenly spaced members of the data sorted by gain.
    std::vector<Vec5> sorted = data;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Vec5& a, const Vec5& b) { return tap_sum(a) < tap_sum(b); });
    std::vector<Vec5> cb(size);
    cb[0] = fixed0;
    for (int j = 1; j < size; ++j) cb[j] = sorted[(sorted.size() * (2 * j - 1)) / (2 * (size - 1))];
    std::vector<int> member(data.size(), 0);
    for (int iter = 0; iter < 40; ++iter) {
        std::vector<Vec5> sum(size, Vec5{});
        std::vector<long> n(size, 0);
        for (size_t i = 0; i < data.size(); ++i) {
            int best = 0;
            double bc = 1e300;
            for (int j = 0; j < size; ++j) {
                double c = dist2(data[i], cb[j]) + rate_weight * len[j];
                if (c < bc) bc = c, best = j;
            }
            member[i] = best;
            ++n[best];
            for (int m = 0; m < 5; ++m) sum[best][m] += data[i][m];
        }
        for (int j = 1; j < size; ++j) {
            if (n[j] > 0) {
                for (int m = 0; m < 5; ++m) cb[j][m] = sum[j][m] / static_cast<double>(n[j]);
            } else {
                // An empty codeword restarts next to the most used free one.
                int big = 1;
                for (int q = 1; q < size; ++q)
                    if (n[q] > n[big]) big = q;
                cb[j] = cb[big];
                for (int m = 0; m < 5; ++m) cb[j][m] += (m == 2 ? 0.01 : -0.003) * (1 + j % 3);
            }
        }
    }
    // Order the free vectors by falling use, to match the falling probabilities of the index table.
    std::vector<long> n(size, 0);
    for (int m : member) ++n[m];
    std::vector<int> order(size - 1);
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return n[a] > n[b]; });
    std::vector<Vec5> out;
    for (int j : order) out.push_back(cb[j]);
    return out;
}

}  // namespace

std::vector<std::vector<int>> design_ltp_codebook(const Features& f, int k)
{
    const int size = k == 0 ? 10 : (k == 1 ? 20 : 40);
    std::vector<Vec5> free_vectors;
    if (!f.ltp_taps.empty()) {
        // The periodicity classes split the taps by their gain at the shares of the periodicity table.
        std::vector<Vec5> all;
        for (const auto& t : f.ltp_taps) {
            Vec5 v;
            for (int i = 0; i < 5; ++i) v[i] = t[i] / 16384.0;
            all.push_back(v);
        }
        std::stable_sort(all.begin(), all.end(), [](const Vec5& a, const Vec5& b) { return tap_sum(a) < tap_sum(b); });
        const std::vector<int>& pc = given::periodicity_cdf;
        size_t lo = all.size() * static_cast<size_t>(pc[k]) / 65535, hi = all.size() * static_cast<size_t>(pc[k + 1]) / 65535;
        std::vector<Vec5> part(all.begin() + static_cast<long>(lo), all.begin() + static_cast<long>(hi));
        free_vectors = train_codebook(k, size, part);
    } else {
        free_vectors = model_codebook(k, size);
    }
    std::vector<std::vector<int>> cb;
    cb.push_back(given::ltp_vector0[k]);
    for (const Vec5& v : free_vectors) {
        std::vector<int> q(5);
        for (int i = 0; i < 5; ++i) q[i] = std::clamp(static_cast<int>(std::lround(v[i] * 16384.0)), -32768, 32767);
        cb.push_back(q);
    }
    return cb;
}

}  // namespace tablegen
