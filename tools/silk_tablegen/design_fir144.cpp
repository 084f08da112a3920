// The 144-phase interpolation table of the resampler. Row r, tap k (k = 0..2) is h(2 - k + (r + 0.5) / 144)
// of an even low-pass prototype h of half-width 3; taps 3..5 come from row 143 - r read backwards.
// h is a Kaiser-windowed sinc fitted to the fixed rows, plus a smooth correction per tap column (cubic
// Hermite pieces through the fit's error at the fixed rows); the fixed rows are then kept exactly, every
// position's six taps are brought to a sum between the fixed sums, and the table's extremes are the
// fixed ones.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "design.h"
#include "given.h"

namespace tablegen {

namespace {

double bessel_i0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Unit-gain prototype: windowed sinc of cut-off fc (cycles per sample), Kaiser beta, half-width 3.
double prototype(double u, double fc, double beta)
{
    double x = 2.0 * fc * u;
    double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    double r = u / 3.0;
    double win = std::abs(r) >= 1 ? 0.0 : bessel_i0(beta * std::sqrt(1 - r * r)) / bessel_i0(beta);
    return 2.0 * fc * sinc * win;
}

struct Sample {
    double u;
    double value;
};

std::vector<Sample> fixed_samples()
{
    std::vector<Sample> s;
    for (const auto &row : given::fir144_rows)
        for (int k = 0; k < 3; ++k)
            s.push_back({2 - k + (row.row + 0.5) / 144.0, static_cast<double>(row.taps[k])});
    return s;
}

}  // namespace

std::vector<std::array<int, 3>> design_fir144()
{
    const std::vector<Sample> fixed = fixed_samples();
    // Fit cut-off and beta on a grid, the gain by least squares.
    double best_err = 1e300, best_fc = 0, best_beta = 0, best_gain = 0;
    for (int i = 0; i <= 200; ++i) {
        double fc = 0.40 + 0.0005 * i;
        for (int j = 0; j <= 120; ++j) {
            double beta = 3.0 + 0.05 * j;
            double num = 0, den = 0;
            for (const Sample &s : fixed) {
                double p = prototype(s.u, fc, beta);
                num += p * s.value;
                den += p * p;
            }
            double g = num / den, err = 0;
            for (const Sample &s : fixed)
                err += std::pow(g * prototype(s.u, fc, beta) - s.value, 2);
            if (err < best_err)
                best_err = err, best_fc = fc, best_beta = beta, best_gain = g;
        }
    }
    auto model = [&](double u) { return best_gain * prototype(u, best_fc, best_beta); };
    // Correction per tap column: the fixed taps are not samples of one smooth curve across columns (a
    // column's window differs from its neighbour's where they meet), so each column gets its own. At
    // the fixed rows near positions 0, 0.5 and 1 a straight line fitted to the model's error gives a
    // value and a slope; cubic Hermite pieces join them.
    std::vector<std::array<int, 3>> t(144);
    for (int k = 0; k < 3; ++k) {
        std::vector<double> kx, ky, kd;
        for (int c = 0; c <= 2; ++c) {
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            int n = 0;
            for (const auto &row : given::fir144_rows) {
                double x = (row.row + 0.5) / 144.0;
                if (std::abs(x - 0.5 * c) > 0.1)
                    continue;
                double err = row.taps[k] - model(2 - k + x);
                sx += x, sy += err, sxx += x * x, sxy += x * err;
                ++n;
            }
            if (n < 2)
                throw std::runtime_error("fir144: cluster without two fixed rows");
            double mx = sx / n, my = sy / n, vx = sxx / n - mx * mx;
            kx.push_back(mx);
            ky.push_back(my);
            kd.push_back((sxy / n - mx * my) / vx);
        }
        for (int r = 0; r < 144; ++r) {
            double x = (r + 0.5) / 144.0;
            size_t i = x > kx[1] ? 1 : 0;
            double h = kx[i + 1] - kx[i], q = (x - kx[i]) / h;
            double h00 = 2 * q * q * q - 3 * q * q + 1, h10 = q * q * q - 2 * q * q + q,
                   h01 = -2 * q * q * q + 3 * q * q, h11 = q * q * q - q * q;
            double corr = h00 * ky[i] + h10 * h * kd[i] + h01 * ky[i + 1] + h11 * h * kd[i + 1];
            t[r][k] = static_cast<int>(std::lround(model(2 - k + x) + corr));
        }
    }
    std::vector<bool> is_fixed(144, false);
    for (const auto &row : given::fir144_rows) {
        is_fixed[row.row] = true;
        for (int k = 0; k < 3; ++k)
            t[row.row][k] = row.taps[k];
    }
    // Extremes: nothing below the fixed minimum, and the minimum reached where the designed curve is
    // lowest.
    int lo_r = -1, lo_k = 0;
    for (int r = 0; r < 144; ++r)
        for (int k = 0; k < 3; ++k) {
            if (is_fixed[r])
                continue;
            t[r][k] = std::clamp(t[r][k], given::fir144_min, given::fir144_max);
            if (lo_r < 0 || t[r][k] < t[lo_r][lo_k])
                lo_r = r, lo_k = k;
        }
    t[lo_r][lo_k] = given::fir144_min;
    // Sums: position r uses row r and row 143 - r; target rises from the edge sum to the centre sum.
    for (int r = 0; r < 72; ++r) {
        int partner = 143 - r;
        int sum = 0;
        for (int k = 0; k < 3; ++k)
            sum += t[r][k] + t[partner][k];
        double x = r / 71.0;
        int target = given::fir144_sum_low +
                     static_cast<int>(std::lround((given::fir144_sum_high - given::fir144_sum_low) * x * x));
        int diff = target - sum;
        if (diff == 0)
            continue;
        if (is_fixed[r] && is_fixed[partner])
            continue;
        if (is_fixed[r])
            t[partner][2] += diff;
        else if (is_fixed[partner])
            t[r][2] += diff;
        else {
            t[r][2] += diff / 2;
            t[partner][2] += diff - diff / 2;
        }
    }
    return t;
}

}  // namespace tablegen
