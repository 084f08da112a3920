// Designed entropy tables: absolute gains, pitch lags, pulse counts and shell splits, and the cosine
// table of the NLSF conversion.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "cdf.h"
#include "design.h"
#include "given.h"

namespace tablegen {

std::vector<int> design_nlsf_cosine()
{
    // 2 cos(pi k / 128) in Q12, rounded in Q11 and doubled: reproduces every fixed entry and the odd
    // symmetry about entry 64.
    std::vector<int> c(129);
    for (int k = 0; k <= 128; ++k)
        c[k] = 2 * static_cast<int>(std::lround(4096.0 * std::cos(M_PI * k / 128.0)));
    return c;
}

std::vector<int> design_gain_absolute_cdf(const Features &f, int signal_type)
{
    std::vector<double> w(64);
    const std::vector<long> &h = f.gain_hist[signal_type];
    if (h.size() == 64) {
        // Histogram smoothed over three levels, with a floor so every level stays codable.
        long total = 0;
        for (long x : h)
            total += x;
        for (int i = 0; i < 64; ++i) {
            double s = 0, n = 0;
            for (int d = -1; d <= 1; ++d)
                if (i + d >= 0 && i + d < 64) {
                    s += (d == 0 ? 2.0 : 1.0) * static_cast<double>(h[i + d]);
                    n += (d == 0 ? 2.0 : 1.0);
                }
            w[i] = s / n + 0.002 * static_cast<double>(total) / 64.0 + 1e-9;
        }
    } else {
        // Model: a bell over the levels, lower for unvoiced frames.
        const double mu = signal_type == 0 ? 30.0 : 20.0, sigma = signal_type == 0 ? 10.0 : 12.0;
        for (int i = 0; i < 64; ++i)
            w[i] = std::exp(-0.5 * std::pow((i - mu) / sigma, 2)) + 0.004;
    }
    return cdf_with_fixed_ends(w, given::gain_absolute_begin[signal_type], given::gain_absolute_end[signal_type]);
}

std::vector<int> design_pitch_lag_cdf(const Features &f, int khz)
{
    const int symbols = 16 * khz + 1;  // lags 2 ms .. 18 ms
    std::vector<double> w(symbols, 0.0);
    const std::vector<long> &h = f.lag_hist_24khz;
    if (h.size() == 433) {
        // Lag histogram at 24 kHz resolution, smoothed by a 1 ms triangle, taken at this rate's lags.
        long total = 0;
        for (long x : h)
            total += x;
        for (int i = 0; i < symbols; ++i) {
            double centre = (i + 2.0 * khz) * 24.0 / khz;
            double s = 0, n = 0;
            for (int d = -12; d <= 12; ++d) {
                int l = static_cast<int>(std::lround(centre)) + d;
                if (l < 48 || l > 432)
                    continue;
                double t = 13.0 - std::abs(d);
                s += t * static_cast<double>(h[l]);
                n += t;
            }
            w[i] = s / n + 0.05 * static_cast<double>(total) / 385.0 + 1e-9;
        }
    } else {
        // Model: pitch frequencies log-normal around 120 Hz and 210 Hz, plus a flat floor.
        for (int i = 0; i < symbols; ++i) {
            double ms = (i + 2.0 * khz) / khz;
            double f0 = 1000.0 / ms;
            double a = std::exp(-0.5 * std::pow(std::log2(f0 / 120.0) / 0.3, 2));
            double b = std::exp(-0.5 * std::pow(std::log2(f0 / 210.0) / 0.3, 2));
            w[i] = (0.6 * a + 0.4 * b) / ms + 0.02;
        }
    }
    std::vector<int> begin;
    if (khz == 8)
        begin = given::pitch_lag_8khz_begin;
    if (khz == 24)
        begin = given::pitch_lag_24khz_begin;
    return cdf_with_fixed_ends(w, begin, {});
}

namespace {

// Widths of the fixed first row of the block-count table: symbols 0..2 from its fixed beginning, the
// others from the fixed costs (each cost leaves few candidate widths; the candidates are searched for
// the combination that fills the table exactly, largest widths first).
std::vector<int> pulse_count_row0()
{
    const std::vector<int> &begin = given::pulse_count_row0_begin;
    const std::vector<int> &cost = given::pulse_count_cost_row0;
    std::vector<int> widths = widths_of(begin);
    std::vector<std::vector<int>> cand;
    for (size_t s = widths.size(); s < cost.size(); ++s) {
        std::vector<int> c;
        for (int w = 65535; w >= 1; --w)
            if (cost_of_width(w, 6) == cost[s])
                c.push_back(w);
        if (c.empty())
            throw std::runtime_error("no width for a fixed count cost");
        cand.push_back(c);
    }
    int mass = kCdfTotal - begin.back();
    // Depth-first search over the candidates (the lists are short).
    std::vector<size_t> pick(cand.size(), 0);
    std::vector<int> best;
    auto sum = [&]() {
        int s = 0;
        for (size_t i = 0; i < cand.size(); ++i)
            s += cand[i][pick[i]];
        return s;
    };
    for (;;) {
        if (sum() == mass) {
            for (size_t i = 0; i < cand.size(); ++i)
                best.push_back(cand[i][pick[i]]);
            break;
        }
        size_t i = cand.size();
        while (i > 0) {
            --i;
            if (++pick[i] < cand[i].size())
                break;
            pick[i] = 0;
            if (i == 0)
                throw std::runtime_error("no width combination fills the first block-count row");
        }
    }
    widths.insert(widths.end(), best.begin(), best.end());
    return widths;
}

}  // namespace

std::vector<std::vector<int>> design_pulse_count_cdf(const Features &f)
{
    std::vector<std::vector<int>> rows;
    rows.push_back(cdf_from_widths(pulse_count_row0()));
    // First rows 1..8: block counts of a denser excitation at each higher rate level; a negative
    // binomial count (shape 2) whose mean grows by half per level from that of row 0, and an escape
    // share of the tail beyond 18 plus a small constant.
    const std::vector<int> w0 = widths_of(rows[0]);
    double mean0 = 0;
    for (int c = 0; c <= 18; ++c)
        mean0 += c * w0[c] / 65535.0;
    for (int k = 1; k <= 8; ++k) {
        double mean = mean0 * std::pow(1.55, k) + 0.35 * k;
        const double r = 2.0;
        double p = r / (r + mean);
        std::vector<double> w(20);
        double pmf = std::pow(p, r), tail = 1.0;
        for (int c = 0; c <= 18; ++c) {
            w[c] = pmf;
            tail -= pmf;
            pmf *= (c + r) / (c + 1.0) * (1.0 - p);
        }
        w[19] = std::max(tail, 0.0) + 0.0005 * k;
        rows.push_back(cdf_from_widths(split_mass(w, kCdfTotal)));
    }
    rows.push_back(given::pulse_count_row9);
    if (f.pulse_frames.empty())
        return rows;
    // Training: every frame picks its rate level as the pulse writer does (least rate-level cost plus
    // block-count costs, the lower level on a tie); rows 1..8 then take the block counts of their frames.
    // Row 0 stays fixed. Repeated until the choice settles.
    for (int iter = 0; iter < 16; ++iter) {
        std::vector<std::vector<int>> cost;
        for (int k = 0; k < 9; ++k)
            cost.push_back(costs_of_cdf(rows[k], 6));
        std::vector<std::vector<double>> hist(9, std::vector<double>(20, 0.0));
        std::vector<long> frames(9, 0);
        for (const std::vector<int> &fr : f.pulse_frames) {
            const int type = fr[0] == 0 ? 0 : 1;
            int best = 0;
            long best_cost = 0;
            for (int k = 0; k < 9; ++k) {
                long c = given::pulse_rate_level_cost[type][k];
                for (size_t b = 1; b < fr.size() && fr[b] >= 0; ++b)
                    c += cost[k][fr[b]];
                if (k == 0 || c < best_cost)
                    best_cost = c, best = k;
            }
            ++frames[best];
            for (size_t b = 1; b < fr.size() && fr[b] >= 0; ++b)
                hist[best][fr[b]] += 1.0;
        }
        for (int k = 1; k <= 8; ++k) {
            if (frames[k] < 20)
                continue;  // too few frames to learn from: keep the row
            double total = 0;
            for (double h : hist[k])
                total += h;
            std::vector<double> w(20);
            for (int c = 0; c < 20; ++c)
                w[c] = hist[k][c] + 0.5 + 1e-4 * total;
            rows[k] = cdf_from_widths(split_mass(w, kCdfTotal));
        }
    }
    return rows;
}

std::vector<std::vector<int>> design_shell_split_cdf(const Features &f)
{
    // For a node of n samples holding p pulses, the count of its left half: the split counts of the
    // simulated excitation with a binomial prior of two observations (pulses fall on either half alike),
    // zero where a child's limit makes the split impossible.
    const int sizes[4] = {2, 4, 8, 16};
    const int child_limit[4] = {1 << 20, 6, 8, 12};  // limit of each half: none for one sample
    const int node_limit[4] = {6, 8, 12, 18};
    const bool trained = f.shell_hist.size() == 4 * 19 * 19;
    std::vector<std::vector<int>> tables;
    for (int t = 0; t < 4; ++t) {
        std::vector<int> table;
        for (int p = 1; p <= node_limit[t]; ++p) {
            std::vector<int> cdf;
            if (p == 1) {
                cdf = given::shell_p1[t];
            } else if (p == 2 && sizes[t] == 16) {
                cdf = given::shell_16_p2;
            } else {
                std::vector<double> w(p + 1, 0.0);
                for (int l = 0; l <= p; ++l) {
                    if (l > child_limit[t] || p - l > child_limit[t])
                        continue;
                    double binomial = std::exp(std::lgamma(p + 1.0) - std::lgamma(l + 1.0) - std::lgamma(p - l + 1.0) -
                                               p * std::log(2.0));
                    w[l] = 2.0 * binomial + (trained ? static_cast<double>(f.shell_hist[(t * 19 + p) * 19 + l]) : 0.0);
                }
                cdf = cdf_from_widths(split_mass(w, kCdfTotal));
            }
            if (static_cast<int>(table.size()) != given::shell_split_offset[p])
                throw std::runtime_error("shell table offset mismatch");
            table.insert(table.end(), cdf.begin(), cdf.end());
        }
        tables.push_back(table);
    }
    return tables;
}

}  // namespace tablegen
