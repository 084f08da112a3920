// NLSF codebooks: multi-stage vector quantisers of normalised line spectral frequencies (Q15). Stage 0
// holds whole NLSF vectors (kept sorted and spaced by the codebook's minimum spacing), later stages
// residual corrections. Trained stage by stage with weighted k-means (grown by splitting) on
// unquantised NLSF vectors of speech, then refined jointly, each stage against the others' choices; the
// stage tables follow from how often the training vectors use each vector under an eight-survivor
// search. Fixed vectors and table beginnings are kept. Stage 0 is ordered by falling use; later stages put their most used
// vectors next to the decoder's start index, which keeps its linear search short.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "cdf.h"
#include "design.h"
#include "given.h"
#include "rng.h"

namespace tablegen {

namespace {

using Vec = std::vector<double>;

// Weights of the quantisation error: large where neighbouring NLSFs are close (sharp resonances).
Vec nlsf_weights(const Vec &x)
{
    const size_t L = x.size();
    Vec w(L);
    auto inv = [](double d) { return 1.0 / std::max(d, 0.0001); };
    double prev = inv(x[0]);
    for (size_t k = 0; k < L; ++k) {
        double next = inv((k + 1 < L ? x[k + 1] : 1.0) - x[k]);
        w[k] = prev + next;
        prev = next;
    }
    return w;
}

double wdist(const Vec &x, const Vec &c, const Vec &w)
{
    double d = 0;
    for (size_t i = 0; i < x.size(); ++i)
        d += w[i] * (x[i] - c[i]) * (x[i] - c[i]);
    return d;
}

// The decoder's stabiliser on Q15 integers (smallest margin first, then a sort-and-clamp fallback).
void stabilize(std::vector<int> &x, const std::vector<int> &d)
{
    const int L = static_cast<int>(x.size());
    for (int pass = 0; pass < 20; ++pass) {
        int idx = 0, m = x[0] - d[0];
        for (int i = 1; i < L; ++i) {
            int mi = x[i] - x[i - 1] - d[i];
            if (mi < m)
                m = mi, idx = i;
        }
        int ml = 32768 - x[L - 1] - d[L];
        if (ml < m)
            m = ml, idx = L;
        if (m >= 0)
            return;
        if (idx == 0) {
            x[0] = d[0];
        } else if (idx == L) {
            x[L - 1] = 32768 - d[L];
        } else {
            int lo = d[idx] >> 1, hi = 32768 - (d[idx] - (d[idx] >> 1));
            for (int k = 0; k < idx; ++k)
                lo += d[k];
            for (int k = L; k > idx; --k)
                hi -= d[k];
            int c = (x[idx - 1] + x[idx] + 1) >> 1;
            if (lo > hi)
                c = c > lo ? lo : (c < hi ? hi : c);
            else
                c = std::clamp(c, lo, hi);
            x[idx - 1] = c - (d[idx] >> 1);
            x[idx] = x[idx - 1] + d[idx];
        }
    }
    std::sort(x.begin(), x.end());
    x[0] = std::max(x[0], d[0]);
    for (int i = 1; i < L; ++i)
        x[i] = std::max(x[i], x[i - 1] + d[i]);
    x[L - 1] = std::min(x[L - 1], 32768 - d[L]);
    for (int i = L - 2; i >= 0; --i)
        x[i] = std::min(x[i], x[i + 1] - d[i + 1]);
}

// Synthetic NLSF vectors for a first design without speech data: evenly spread frequencies moved by
// a few random resonances, sorted.
std::vector<Vec> synthetic_data(int order, bool voiced, int count)
{
    Lcg rng(order * 10 + (voiced ? 1 : 2));
    std::vector<Vec> data;
    for (int n = 0; n < count; ++n) {
        Vec x(order);
        double tilt = (voiced ? -0.15 : 0.1) * rng.uniform();
        for (int i = 0; i < order; ++i) {
            double u = (i + 1.0) / (order + 1.0);
            x[i] = u + tilt * u * (1 - u);
        }
        for (int f = 0; f < 3; ++f) {
            double centre = rng.uniform(), width = 0.03 + 0.05 * rng.uniform(), pull = 0.6 * rng.uniform();
            for (int i = 0; i < order; ++i)
                x[i] += pull * (centre - x[i]) * std::exp(-std::pow((x[i] - centre) / width, 2));
        }
        for (int i = 0; i < order; ++i)
            x[i] += 0.004 * rng.symmetric();
        std::sort(x.begin(), x.end());
        data.push_back(x);
    }
    return data;
}

int nearest(const Vec &x, const Vec &w, const std::vector<Vec> &c)
{
    int b = 0;
    double bd = 1e300;
    for (size_t j = 0; j < c.size(); ++j) {
        double d = wdist(x, c[j], w);
        if (d < bd)
            bd = d, b = static_cast<int>(j);
    }
    return b;
}

// Weighted k-means iterations: members move each free codeword (index >= fixed) to their weighted
// mean. An emptied codeword restarts at the member farthest from its codeword in the biggest cell.
void refine(const std::vector<Vec> &data, const std::vector<Vec> &wts, std::vector<Vec> &c, size_t fixed,
            int iterations, std::vector<int> &member)
{
    const size_t dim = data[0].size(), k = c.size();
    member.assign(data.size(), 0);
    for (int it = 0; it < iterations; ++it) {
        std::vector<Vec> num(k, Vec(dim, 0.0)), den(k, Vec(dim, 0.0));
        std::vector<long> cnt(k, 0);
        for (size_t n = 0; n < data.size(); ++n) {
            int b = nearest(data[n], wts[n], c);
            member[n] = b;
            ++cnt[b];
            for (size_t i = 0; i < dim; ++i) {
                num[b][i] += wts[n][i] * data[n][i];
                den[b][i] += wts[n][i];
            }
        }
        for (size_t j = fixed; j < k; ++j) {
            if (cnt[j] > 0) {
                for (size_t i = 0; i < dim; ++i)
                    c[j][i] = num[j][i] / den[j][i];
                continue;
            }
            size_t big = 0;
            for (size_t q = 1; q < k; ++q)
                if (cnt[q] > cnt[big])
                    big = q;
            size_t far = 0;
            double fd = -1;
            for (size_t n = 0; n < data.size(); ++n)
                if (member[n] == static_cast<int>(big)) {
                    double d = wdist(data[n], c[big], wts[n]);
                    if (d > fd)
                        fd = d, far = n;
                }
            c[j] = data[far];
        }
    }
}

// Codebook of k words by splitting (each word into two slightly moved copies, then refining), with the
// words listed in fixed kept.
std::vector<Vec> train_stage(const std::vector<Vec> &data, const std::vector<Vec> &wts, int k,
                             const std::vector<Vec> &fixed)
{
    const size_t dim = data[0].size();
    Vec mean(dim, 0.0), spread(dim, 0.0);
    for (const Vec &x : data)
        for (size_t i = 0; i < dim; ++i)
            mean[i] += x[i] / static_cast<double>(data.size());
    for (const Vec &x : data)
        for (size_t i = 0; i < dim; ++i)
            spread[i] += std::abs(x[i] - mean[i]) / static_cast<double>(data.size());
    std::vector<Vec> c(1, mean);
    std::vector<int> member;
    while (static_cast<int>(c.size()) < k) {
        std::vector<Vec> next;
        for (const Vec &w : c) {
            Vec a = w, b = w;
            for (size_t i = 0; i < dim; ++i) {
                double e = 0.05 * spread[i] * ((i % 2) ? 1.0 : -1.0);
                a[i] += e;
                b[i] -= e;
            }
            next.push_back(a);
            if (static_cast<int>(next.size()) < k)
                next.push_back(b);
        }
        c = next;
        refine(data, wts, c, 0, 8, member);
    }
    // Put the fixed words first, each replacing the trained word nearest to it.
    for (size_t f = 0; f < fixed.size(); ++f) {
        size_t best = f;
        double bd = 1e300;
        for (size_t j = f; j < c.size(); ++j) {
            double d = 0;
            for (size_t i = 0; i < dim; ++i)
                d += (c[j][i] - fixed[f][i]) * (c[j][i] - fixed[f][i]);
            if (d < bd)
                bd = d, best = j;
        }
        std::swap(c[f], c[best]);
        c[f] = fixed[f];
    }
    refine(data, wts, c, fixed.size(), 12, member);
    return c;
}

// Multi-stage search with eight survivors, as the encoder searches (weighted error only); the stage
// indices of the best path.
std::array<int, 10> beam_encode(const Vec &x, const Vec &w, const std::vector<std::vector<Vec>> &cbs)
{
    struct Path {
        std::array<double, 16> res;
        std::array<int, 10> idx;
    };
    struct Candidate {
        double cost;
        int path, vector;
    };
    const size_t L = x.size();
    std::vector<Path> paths(1, Path{{}, {}}), next;
    std::vector<Candidate> cand;
    for (size_t i = 0; i < L; ++i)
        paths[0].res[i] = x[i];
    for (size_t s = 0; s < cbs.size(); ++s) {
        cand.clear();
        for (size_t p = 0; p < paths.size(); ++p)
            for (size_t j = 0; j < cbs[s].size(); ++j) {
                double cost = 0;
                for (size_t i = 0; i < L; ++i) {
                    const double r = paths[p].res[i] - cbs[s][j][i];
                    cost += w[i] * r * r;
                }
                cand.push_back({cost, static_cast<int>(p), static_cast<int>(j)});
            }
        std::stable_sort(cand.begin(), cand.end(),
                         [](const Candidate &a, const Candidate &b) { return a.cost < b.cost; });
        next.clear();
        for (size_t c = 0; c < cand.size() && c < 8; ++c) {
            Path q = paths[cand[c].path];
            for (size_t i = 0; i < L; ++i)
                q.res[i] -= cbs[s][cand[c].vector][i];
            q.idx[s] = cand[c].vector;
            next.push_back(q);
        }
        paths.swap(next);
    }
    return paths[0].idx;
}

}  // namespace

NlsfDesign design_nlsf_codebook(const Features &f, int which)
{
    const given::NlsfShape &shape = given::nlsf_shapes[which];
    const int L = shape.order;
    const int stages = static_cast<int>(shape.counts.size());
    std::vector<Vec> data;
    if (!f.nlsf[which].empty()) {
        for (const auto &v : f.nlsf[which]) {
            Vec x(L);
            for (int i = 0; i < L; ++i)
                x[i] = v[i] / 32768.0;
            data.push_back(x);
        }
    } else {
        data = synthetic_data(L, shape.voiced, 4000);
    }
    std::vector<Vec> wts;
    for (const Vec &x : data)
        wts.push_back(nlsf_weights(x));

    const std::vector<int> *fixed0 = nullptr;
    if (which == 0)
        fixed0 = &given::nlsf_10_voiced_vector0;
    if (which == 2)
        fixed0 = &given::nlsf_16_voiced_vector0;

    // Sequential design: each stage on the residuals of the stages before it.
    std::vector<std::vector<Vec>> cbs(stages);
    std::vector<std::vector<int>> choice(stages, std::vector<int>(data.size(), 0));
    std::vector<Vec> residual = data;
    Vec fixed_vec;
    if (fixed0) {
        fixed_vec.resize(L);
        for (int i = 0; i < L; ++i)
            fixed_vec[i] = (*fixed0)[i] / 32768.0;
    }
    for (int s = 0; s < stages; ++s) {
        std::vector<Vec> fixed;
        if (s == 0 && fixed0)
            fixed.push_back(fixed_vec);
        cbs[s] = train_stage(residual, wts, shape.counts[s], fixed);
        for (size_t n = 0; n < residual.size(); ++n) {
            choice[s][n] = nearest(residual[n], wts[n], cbs[s]);
            for (int i = 0; i < L; ++i)
                residual[n][i] -= cbs[s][choice[s][n]][i];
        }
    }
    // Joint refinement: each stage again, against the data less every other stage's choice.
    for (int pass = 0; pass < 3; ++pass)
        for (int s = 0; s < stages; ++s) {
            std::vector<Vec> target = data;
            for (size_t n = 0; n < data.size(); ++n)
                for (int t = 0; t < stages; ++t)
                    if (t != s)
                        for (int i = 0; i < L; ++i)
                            target[n][i] -= cbs[t][choice[t][n]][i];
            std::vector<int> member;
            refine(target, wts, cbs[s], (s == 0 && fixed0) ? 1 : 0, 4, member);
            choice[s] = member;
        }
    // Joint refinement under the survivor search: encode everything as the encoder would, then move
    // each stage's vectors to the weighted mean of what their users need from them.
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<std::array<int, 10>> path(data.size());
        for (size_t n = 0; n < data.size(); ++n)
            path[n] = beam_encode(data[n], wts[n], cbs);
        for (int s = 0; s < stages; ++s) {
            const size_t k = cbs[s].size();
            std::vector<Vec> num(k, Vec(L, 0.0)), den(k, Vec(L, 0.0));
            for (size_t n = 0; n < data.size(); ++n) {
                const int j = path[n][s];
                for (int i = 0; i < L; ++i) {
                    double need = data[n][i];
                    for (int t = 0; t < stages; ++t)
                        if (t != s)
                            need -= cbs[t][path[n][t]][i];
                    num[j][i] += wts[n][i] * need;
                    den[j][i] += wts[n][i];
                }
            }
            for (size_t j = (s == 0 && fixed0) ? 1 : 0; j < k; ++j)
                if (den[j][0] > 0)
                    for (int i = 0; i < L; ++i)
                        cbs[s][j][i] = num[j][i] / den[j][i];
        }
    }
    // To Q15; stage-0 vectors are whole NLSF vectors and must satisfy the minimum spacing.
    std::vector<std::vector<std::vector<int>>> q(stages);
    for (int s = 0; s < stages; ++s)
        for (Vec &v : cbs[s]) {
            std::vector<int> iv(L);
            for (int i = 0; i < L; ++i)
                iv[i] = std::clamp(static_cast<int>(std::lround(v[i] * 32768.0)), -32768, 32767);
            if (s == 0)
                stabilize(iv, shape.min_spacing);
            for (int i = 0; i < L; ++i)
                v[i] = iv[i] / 32768.0;
            q[s].push_back(iv);
        }
    // Use of every vector by a search with eight survivors, as the encoder searches.
    std::vector<std::vector<long>> cnt(stages);
    for (int s = 0; s < stages; ++s)
        cnt[s].assign(cbs[s].size(), 0);
    for (size_t n = 0; n < data.size(); ++n) {
        const std::array<int, 10> idx = beam_encode(data[n], wts[n], cbs);
        for (int s = 0; s < stages; ++s)
            ++cnt[s][idx[s]];
    }
    NlsfDesign out;
    for (int s = 0; s < stages; ++s) {
        const int k = shape.counts[s];
        // Order: stage 0 by falling use (a fixed vector 0 stays first), later stages organ-pipe around
        // the start index.
        std::vector<int> rank(k);
        std::iota(rank.begin(), rank.end(), 0);
        int first_free = (s == 0 && fixed0) ? 1 : 0;
        std::stable_sort(rank.begin() + first_free, rank.end(), [&](int a, int b) { return cnt[s][a] > cnt[s][b]; });
        std::vector<int> position(k);  // position[slot] = codeword
        if (s == 0) {
            position = rank;
        } else {
            const int start = shape.starts[s];
            std::vector<int> slots;
            slots.push_back(start);
            for (int d = 1; static_cast<int>(slots.size()) < k; ++d) {
                if (start + d < k)
                    slots.push_back(start + d);
                if (start - d >= 0 && static_cast<int>(slots.size()) < k)
                    slots.push_back(start - d);
            }
            for (int r = 0; r < k; ++r)
                position[slots[r]] = rank[r];
        }
        std::vector<std::vector<int>> vectors;
        std::vector<double> weights;
        for (int slot = 0; slot < k; ++slot) {
            vectors.push_back(q[s][position[slot]]);
            // A floor keeps every vector codable.
            weights.push_back(static_cast<double>(cnt[s][position[slot]]) + 0.5 +
                              0.002 * static_cast<double>(data.size()) / k);
        }
        std::vector<int> cdf;
        if (which == 0 && s == 0)
            cdf = cdf_with_fixed_ends(weights, given::nlsf_10_voiced_cdf_begin, {});
        else
            cdf = cdf_from_widths(split_mass(weights, kCdfTotal));
        out.vectors.push_back(vectors);
        out.cdf.push_back(cdf);
        out.rates_q5.push_back(costs_of_cdf(cdf, 5));
    }
    return out;
}

}  // namespace tablegen
