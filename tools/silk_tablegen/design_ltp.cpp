// LTP codebooks: five-tap pitch predictors in Q14. Vector 0 of each codebook is fixed; the others are
// trained on the unquantised taps of voiced speech (or, without training data, drawn from a model of
// fractional-delay filters). Training weighs each tap error by the subframe's correlation matrix, as
// the encoder's search does. The code lengths fall with the index, so vectors are ordered by falling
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

using Mat5 = std::array<std::array<double, 5>, 5>;

struct Sample {
    Vec5 taps;
    Mat5 weight;  // the subframe's correlation matrix (trace 1): the cost of a tap error
};

double werr(const Sample& s, const Vec5& c)
{
    double d[5], e = 0;
    for (int i = 0; i < 5; ++i) d[i] = s.taps[i] - c[i];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) e += d[i] * s.weight[i][j] * d[j];
    return e;
}

bool solve(Mat5 A, Vec5 b, Vec5& x)
{
    for (int col = 0; col < 5; ++col) {
        int p = col;
        for (int i = col + 1; i < 5; ++i)
            if (std::abs(A[i][col]) > std::abs(A[p][col])) p = i;
        if (std::abs(A[p][col]) < 1e-12) return false;
        std::swap(A[col], A[p]);
        std::swap(b[col], b[p]);
        for (int i = 0; i < 5; ++i) {
            if (i == col) continue;
            double f = A[i][col] / A[col][col];
            for (int j = col; j < 5; ++j) A[i][j] -= f * A[col][j];
            b[i] -= f * b[col];
        }
    }
    for (int i = 0; i < 5; ++i) x[i] = b[i] / A[i][i];
    return true;
}

// Entropy-constrained k-means under each subframe's error weight: vector 0 stays fixed; each training
// vector goes to the codeword of least weighted error plus rate_weight times its code length; the
// others move to the weighted mean of their members, (sum W)^-1 sum W b.
std::vector<Vec5> train_codebook(int k, int size, const std::vector<Sample>& data)
{
    const double rate_weight = 0.0004;
    std::vector<double> len(size);
    for (int j = 0; j < size; ++j) len[j] = given::ltp_code_length[k][j] / 64.0;
    Vec5 fixed0;
    for (int i = 0; i < 5; ++i) fixed0[i] = given::ltp_vector0[k][i] / 16384.0;
    // Start from evenly spaced members of the data sorted by gain, pulled halfway to the fixed vector's
    // smoothness.
    std::vector<size_t> idx(data.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return tap_sum(data[a].taps) < tap_sum(data[b].taps); });
    std::vector<Vec5> cb(size);
    cb[0] = fixed0;
    for (int j = 1; j < size; ++j) {
        const Vec5& t = data[idx[(idx.size() * (2 * j - 1)) / (2 * (size - 1))]].taps;
        cb[j] = model_vector(tap_sum(t), 0.6 * (static_cast<double>(j % 5) / 4.0 - 0.5), k == 2 ? 0.85 : 0.6);
    }
    std::vector<int> member(data.size(), 0);
    for (int iter = 0; iter < 30; ++iter) {
        std::vector<Mat5> wsum(size, Mat5{});
        std::vector<Vec5> bsum(size, Vec5{});
        std::vector<long> n(size, 0);
        for (size_t i = 0; i < data.size(); ++i) {
            int best = 0;
            double bc = 1e300;
            for (int j = 0; j < size; ++j) {
                double c = werr(data[i], cb[j]) + rate_weight * len[j];
                if (c < bc) bc = c, best = j;
            }
            member[i] = best;
            ++n[best];
            for (int a = 0; a < 5; ++a)
                for (int b = 0; b < 5; ++b) {
                    wsum[best][a][b] += data[i].weight[a][b];
                    bsum[best][a] += data[i].weight[a][b] * data[i].taps[b];
                }
        }
        for (int j = 1; j < size; ++j) {
            // A little ridge towards the current codeword keeps poorly excited directions in place.
            const double ridge = 0.02 * static_cast<double>(n[j]);
            for (int a = 0; a < 5; ++a) {
                wsum[j][a][a] += ridge;
                bsum[j][a] += ridge * cb[j][a];
            }
            Vec5 c;
            if (n[j] > 0 && solve(wsum[j], bsum[j], c)) {
                cb[j] = c;
            } else {
                // An empty codeword restarts next to the most used free one.
                int big = 1;
                for (int q = 1; q < size; ++q)
                    if (n[q] > n[big]) big = q;
                cb[j] = cb[big];
                for (int m = 0; m < 5; ++m) cb[j][m] += (m == 2 ? 0.02 : -0.005) * (1 + j % 3);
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
        std::vector<Sample> all;
        for (size_t n = 0; n < f.ltp_taps.size(); ++n) {
            // Fits far outside a pitch predictor's range are noise, not speech.
            int sum = 0, peak = 0;
            for (int i = 0; i < 5; ++i) sum += f.ltp_taps[n][i], peak = std::max(peak, std::abs(f.ltp_taps[n][i]));
            if (sum < -8192 || sum > 20480 || peak > 24576) continue;
            Sample s{};
            for (int i = 0; i < 5; ++i) s.taps[i] = f.ltp_taps[n][i] / 16384.0;
            for (int i = 0, m = 0; i < 5; ++i)
                for (int j = i; j < 5; ++j, ++m) s.weight[i][j] = s.weight[j][i] = f.ltp_weights[n][m] / 16384.0;
            all.push_back(s);
        }
        std::stable_sort(all.begin(), all.end(), [](const Sample& a, const Sample& b) { return tap_sum(a.taps) < tap_sum(b.taps); });
        const std::vector<int>& pc = given::periodicity_cdf;
        size_t lo = all.size() * static_cast<size_t>(pc[k]) / 65535, hi = all.size() * static_cast<size_t>(pc[k + 1]) / 65535;
        std::vector<Sample> part(all.begin() + static_cast<long>(lo), all.begin() + static_cast<long>(hi));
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
