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

double tap_sum(const Vec5 &v) { return v[0] + v[1] + v[2] + v[3] + v[4]; }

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
    for (double &x : v)
        x *= g / s;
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

double werr(const Sample &s, const Vec5 &c)
{
    double d[5], e = 0;
    for (int i = 0; i < 5; ++i)
        d[i] = s.taps[i] - c[i];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            e += d[i] * s.weight[i][j] * d[j];
    return e;
}

bool solve(Mat5 A, Vec5 b, Vec5 &x)
{
    for (int col = 0; col < 5; ++col) {
        int p = col;
        for (int i = col + 1; i < 5; ++i)
            if (std::abs(A[i][col]) > std::abs(A[p][col]))
                p = i;
        if (std::abs(A[p][col]) < 1e-12)
            return false;
        std::swap(A[col], A[p]);
        std::swap(b[col], b[p]);
        for (int i = 0; i < 5; ++i) {
            if (i == col)
                continue;
            double f = A[i][col] / A[col][col];
            for (int j = col; j < 5; ++j)
                A[i][j] -= f * A[col][j];
            b[i] -= f * b[col];
        }
    }
    for (int i = 0; i < 5; ++i)
        x[i] = b[i] / A[i][i];
    return true;
}

// Rate weight per bit of code length against the trace-normalised error. The encoder weighs bits by its
// rate weight (0.016..0.03 by rate) against an error normalised by the LTP residual energy; against the
// trace (five times the lagged energy) that is the rate weight over five times the prediction gain,
// about 0.02 / (5 * 4).
constexpr double kRateWeight = 0.001;

double code_length_bits(int k, int j) { return given::ltp_code_length[k][j] / 64.0; }

// Best vector of codebook k for one subframe: least weighted error plus rate; its cost.
int best_vector(const Sample &s, int k, const std::vector<Vec5> &cb, double &cost)
{
    int best = 0;
    cost = 1e300;
    for (size_t j = 0; j < cb.size(); ++j) {
        double c = werr(s, cb[j]) + kRateWeight * code_length_bits(k, static_cast<int>(j));
        if (c < cost)
            cost = c, best = static_cast<int>(j);
    }
    return best;
}

// Entropy-constrained k-means of codebook k under each subframe's error weight: vector 0 stays fixed;
// each subframe goes to the codeword of least weighted error plus rate; the others move to the
// weighted mean of their members, (sum W)^-1 sum W b, with a little ridge towards where they were.
void refine_codebook(int k, std::vector<Vec5> &cb, const std::vector<const Sample *> &data, int iterations)
{
    const int size = static_cast<int>(cb.size());
    for (int iter = 0; iter < iterations; ++iter) {
        std::vector<Mat5> wsum(size, Mat5{});
        std::vector<Vec5> bsum(size, Vec5{});
        std::vector<long> n(size, 0);
        for (const Sample *s : data) {
            double cost;
            int best = best_vector(*s, k, cb, cost);
            ++n[best];
            for (int a = 0; a < 5; ++a)
                for (int b = 0; b < 5; ++b) {
                    wsum[best][a][b] += s->weight[a][b];
                    bsum[best][a] += s->weight[a][b] * s->taps[b];
                }
        }
        for (int j = 1; j < size; ++j) {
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
                    if (n[q] > n[big])
                        big = q;
                cb[j] = cb[big];
                for (int m = 0; m < 5; ++m)
                    cb[j][m] += (m == 2 ? 0.02 : -0.005) * (1 + j % 3);
            }
        }
    }
}

// The three codebooks, trained as the encoder uses them: each frame (four subframes) takes the codebook
// whose four best vectors cost least in total; each codebook learns from its frames; repeated. Starts
// from a split of the frames by gain at the shares of the periodicity table.
std::vector<std::vector<Vec5>> train_codebooks(const std::vector<std::array<Sample, 4>> &frames)
{
    const int sizes[3] = {10, 20, 40};
    std::vector<std::vector<Vec5>> cbs(3);
    std::vector<int> choice(frames.size(), 0);
    {
        std::vector<size_t> idx(frames.size());
        std::iota(idx.begin(), idx.end(), 0);
        auto gain = [&](size_t f) {
            double g = 0;
            for (const Sample &s : frames[f])
                g += tap_sum(s.taps);
            return g;
        };
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return gain(a) < gain(b); });
        const std::vector<int> &pc = given::periodicity_cdf;
        for (size_t r = 0; r < idx.size(); ++r) {
            size_t share = r * 65535 / idx.size();
            choice[idx[r]] = share < static_cast<size_t>(pc[1]) ? 0 : (share < static_cast<size_t>(pc[2]) ? 1 : 2);
        }
        for (int k = 0; k < 3; ++k) {
            std::vector<const Sample *> part;
            for (size_t f = 0; f < frames.size(); ++f)
                if (choice[f] == k)
                    for (const Sample &s : frames[f])
                        part.push_back(&s);
            std::stable_sort(part.begin(), part.end(),
                             [](const Sample *a, const Sample *b) { return tap_sum(a->taps) < tap_sum(b->taps); });
            cbs[k].resize(sizes[k]);
            for (int i = 0; i < 5; ++i)
                cbs[k][0][i] = given::ltp_vector0[k][i] / 16384.0;
            for (int j = 1; j < sizes[k]; ++j) {
                const Vec5 &t = part[(part.size() * (2 * j - 1)) / (2 * (sizes[k] - 1))]->taps;
                cbs[k][j] =
                    model_vector(tap_sum(t), 0.6 * (static_cast<double>(j % 5) / 4.0 - 0.5), k == 2 ? 0.85 : 0.6);
            }
            refine_codebook(k, cbs[k], part, 20);
        }
    }
    for (int outer = 0; outer < 8; ++outer) {
        std::vector<std::vector<const Sample *>> parts(3);
        for (size_t f = 0; f < frames.size(); ++f) {
            double best = 1e300;
            for (int k = 0; k < 3; ++k) {
                double total = 0, c;
                for (const Sample &s : frames[f])
                    best_vector(s, k, cbs[k], c), total += c;
                if (total < best)
                    best = total, choice[f] = k;
            }
            for (const Sample &s : frames[f])
                parts[choice[f]].push_back(&s);
        }
        for (int k = 0; k < 3; ++k)
            if (parts[k].size() >= 40)
                refine_codebook(k, cbs[k], parts[k], 4);
    }
    // Order the free vectors of each codebook by falling use, to match the falling code lengths.
    for (int k = 0; k < 3; ++k) {
        std::vector<long> n(sizes[k], 0);
        for (size_t f = 0; f < frames.size(); ++f)
            if (choice[f] == k)
                for (const Sample &s : frames[f]) {
                    double c;
                    ++n[best_vector(s, k, cbs[k], c)];
                }
        std::vector<int> order(sizes[k] - 1);
        std::iota(order.begin(), order.end(), 1);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return n[a] > n[b]; });
        std::vector<Vec5> sorted(1, cbs[k][0]);
        for (int j : order)
            sorted.push_back(cbs[k][j]);
        cbs[k] = sorted;
    }
    return cbs;
}

}  // namespace

std::vector<std::vector<std::vector<int>>> design_ltp_codebooks(const Features &f)
{
    const int sizes[3] = {10, 20, 40};
    std::vector<std::vector<Vec5>> vectors(3);
    if (f.ltp_taps.size() >= 4 * 100 && f.ltp_taps.size() % 4 == 0) {
        // Frames of four subframes; fits far outside a pitch predictor's range are noise, not speech,
        // and drop their frame.
        std::vector<std::array<Sample, 4>> frames;
        for (size_t n0 = 0; n0 < f.ltp_taps.size(); n0 += 4) {
            std::array<Sample, 4> fr{};
            bool ok = true;
            for (size_t q = 0; q < 4; ++q) {
                const size_t n = n0 + q;
                int sum = 0, peak = 0;
                for (int i = 0; i < 5; ++i)
                    sum += f.ltp_taps[n][i], peak = std::max(peak, std::abs(f.ltp_taps[n][i]));
                if (sum < -8192 || sum > 20480 || peak > 24576)
                    ok = false;
                for (int i = 0; i < 5; ++i)
                    fr[q].taps[i] = f.ltp_taps[n][i] / 16384.0;
                for (int i = 0, m = 0; i < 5; ++i)
                    for (int j = i; j < 5; ++j, ++m)
                        fr[q].weight[i][j] = fr[q].weight[j][i] = f.ltp_weights[n][m] / 16384.0;
            }
            if (ok)
                frames.push_back(fr);
        }
        vectors = train_codebooks(frames);
    } else {
        for (int k = 0; k < 3; ++k) {
            vectors[k] = model_codebook(k, sizes[k]);
            Vec5 v0;
            for (int i = 0; i < 5; ++i)
                v0[i] = given::ltp_vector0[k][i] / 16384.0;
            vectors[k].insert(vectors[k].begin(), v0);
        }
    }
    std::vector<std::vector<std::vector<int>>> out(3);
    for (int k = 0; k < 3; ++k) {
        out[k].push_back(given::ltp_vector0[k]);
        for (size_t j = 1; j < vectors[k].size(); ++j) {
            std::vector<int> q(5);
            for (int i = 0; i < 5; ++i)
                q[i] = std::clamp(static_cast<int>(std::lround(vectors[k][j][i] * 16384.0)), -32768, 32767);
            out[k].push_back(q);
        }
    }
    return out;
}

}  // namespace tablegen
