// Float analysis building blocks: correlations and predictor recursions (see lpc_analysis.h).
#include "silk/lpc_analysis.h"

// Sums four interleaved products per block into separate double accumulators, adds them pairwise,
// then handles the last one to three samples. For length 6, the block loop covers 0..3 and the
// tail covers 4 and 5. A length of zero or less returns 0.
double dot_product_float(const float *a, const float *b, int32_t length)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t i = 0;
    for (; i + 3 < length; i += 4) {
        s0 += static_cast<double>(a[i]) * b[i];
        s1 += static_cast<double>(a[i + 1]) * b[i + 1];
        s2 += static_cast<double>(a[i + 2]) * b[i + 2];
        s3 += static_cast<double>(a[i + 3]) * b[i + 3];
    }
    double s = (s0 + s1) + (s2 + s3);
    for (; i < length; ++i)
        s += static_cast<double>(a[i]) * b[i];
    return s;
}

double sum_squares_float(const float *x, int32_t length) { return dot_product_float(x, x, length); }

void autocorrelation_float(float *out, const float *x, int32_t length, int32_t count)
{
    // Lags at or beyond length are not written, so length - i stays at least 1 for every lag
    // computed.
    const int32_t n = count < length ? count : length;
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(dot_product_float(x, x + i, length - i));
}

void warped_autocorrelation_float(float *out, const float *x, float warping, int32_t length, int32_t order)
{
    // The order is capped at 16 and then rounded down to even (15 becomes 14), because the inner
    // loop advances two all-pass stages per pass and state/corr hold at most order + 1 entries.
    if (order > kMaxLpcOrder)
        order = kMaxLpcOrder;
    order &= ~1;
    double state[kMaxLpcOrder + 1] = {};
    double corr[kMaxLpcOrder + 1] = {};
    const double w = warping;
    for (int32_t n = 0; n < length; ++n) {
        double t1 = x[n];
        for (int32_t i = 0; i < order; i += 2) {
            const double t2 = state[i] + w * (state[i + 1] - t1);
            state[i] = t1;
            // state[0] was just set to x[n] at i == 0, so corr[i] accumulates the undelayed input
            // times the output of stage i.
            corr[i] += state[0] * t1;
            t1 = state[i + 1] + w * (state[i + 2] - t2);
            state[i + 1] = t2;
            corr[i + 1] += state[0] * t2;
        }
        // The last stage's output fills slot order, giving order + 1 correlations in all.
        state[order] = t1;
        corr[order] += state[0] * t1;
    }
    for (int32_t i = 0; i <= order; ++i)
        out[i] = static_cast<float>(corr[i]);
}

// The two columns of c both start as the correlation. Column 0 is eliminated forward and column 1
// backward, and c[0][1] ends as the energy left after all stages. For order 0 this is r[0] and no
// reflection is written.
float schur_float(float *reflection, const float *r, int32_t order)
{
    if (order > kMaxLpcOrder)
        order = kMaxLpcOrder;
    float c[kMaxLpcOrder + 1][2];
    for (int32_t k = 0; k <= order; ++k)
        c[k][0] = c[k][1] = r[k];
    for (int32_t k = 0; k < order; ++k) {
        // The denominator is floored at 1e-9 so that silent input gives zero reflections instead
        // of dividing by zero.
        const float den = c[0][1] > 1e-9f ? c[0][1] : 1e-9f;
        const float rc = -c[k + 1][0] / den;
        reflection[k] = rc;
        for (int32_t n = 0; n < order - k; ++n) {
            const float t1 = c[n + k + 1][0];
            const float t2 = c[n][1];
            c[n + k + 1][0] = t1 + t2 * rc;
            c[n][1] = t2 + t1 * rc;
        }
    }
    return c[0][1];
}

// The predictor is grown in place one order at a time, so a needs no initial contents. t keeps the
// old first k coefficients because each update reads them in reverse order.
void reflection_to_prediction_float(float *a, const float *reflection, int32_t order)
{
    if (order > kMaxLpcOrder)
        order = kMaxLpcOrder;
    float t[kMaxLpcOrder];
    for (int32_t k = 0; k < order; ++k) {
        for (int32_t n = 0; n < k; ++n)
            t[n] = a[n];
        for (int32_t n = 0; n < k; ++n)
            a[n] += t[k - n - 1] * reflection[k];
        a[k] = -reflection[k];
    }
}

float levinson_durbin_float(float *a, const float *r, int32_t order)
{
    if (order > kMaxLpcOrder)
        order = kMaxLpcOrder;
    // For order zero or less, a is left untouched and the input energy is returned.
    if (order <= 0)
        return r[0];
    // The error energy is floored relative to r[0] plus an absolute term, so k = t / e stays
    // finite on near-silent or ill-conditioned input.
    const float floor = 1e-12f * r[0] + 1e-9f;
    float e = r[0] > floor ? r[0] : floor;
    a[0] = r[1] / e;
    e -= a[0] * r[1];
    e = e > floor ? e : floor;
    for (int32_t m = 1; m < order; ++m) {
        float t = r[m + 1];
        for (int32_t i = 0; i < m; ++i)
            t -= a[i] * r[m - i];
        const float k = t / e;
        e -= k * t;
        e = e > floor ? e : floor;
        // Updates mirrored pairs in place. For odd m the middle coefficient has no partner: m = 3
        // updates the pair (0, 2) and then a[1] alone.
        for (int32_t i = 0; i < m / 2; ++i) {
            const float x = a[i];
            const float y = a[m - i - 1];
            a[m - i - 1] = y - k * x;
            a[i] = x - k * y;
        }
        if (m & 1)
            a[m / 2] -= k * a[m / 2];
        a[m] = k;
    }
    return e;
}

// d is clamped to 0..16. first and last gather the lag 1..d correlations summed over subframes.
// caf and cab hold the forward and backward correlation terms, which each stage updates with its
// reflection rc. With d = 0 the result is c0 + 1e-9.
float burg_modified_float(float *a, const float *x, int32_t subfr_length, int32_t nb_subfr, int32_t d)
{
    if (d > kMaxLpcOrder)
        d = kMaxLpcOrder;
    if (d < 0)
        d = 0;
    const double noise = static_cast<double>(2.5e-5f);
    const double c0 = sum_squares_float(x, nb_subfr * subfr_length);

    double first[kMaxLpcOrder] = {};
    double last[kMaxLpcOrder];
    for (int32_t s = 0; s < nb_subfr; ++s) {
        const float *xs = x + s * subfr_length;
        for (int32_t n = 1; n <= d; ++n)
            first[n - 1] += dot_product_float(xs, xs + n, subfr_length - n);
    }
    for (int32_t k = 0; k < d; ++k)
        last[k] = first[k];

    double caf[kMaxLpcOrder + 1] = {};
    double cab[kMaxLpcOrder + 1] = {};
    double af[kMaxLpcOrder] = {};
    // The zero-lag term is raised by a small fraction of the energy (noise) plus 1e-9, which keeps
    // ef + eb above zero on silent input.
    caf[0] = cab[0] = c0 + noise * c0 + static_cast<double>(1e-9f);

    for (int32_t n = 0; n < d; ++n) {
        for (int32_t s = 0; s < nb_subfr; ++s) {
            const float *xs = x + s * subfr_length;
            double t1 = xs[n];
            double t2 = xs[subfr_length - n - 1];
            for (int32_t k = 0; k < n; ++k) {
                // Removes the products with the samples that become history as the order grows, at
                // the start of each subframe (first) and at its end (last).
                first[k] -= static_cast<double>(xs[n]) * xs[n - k - 1];
                last[k] -= static_cast<double>(xs[subfr_length - n - 1]) * xs[subfr_length - n + k];
                t1 += xs[n - k - 1] * af[k];
                t2 += xs[subfr_length - n + k] * af[k];
            }
            for (int32_t k = 0; k <= n; ++k) {
                caf[k] -= t1 * xs[n - k];
                cab[k] -= t2 * xs[subfr_length - n + k - 1];
            }
        }
        double t1 = first[n];
        double t2 = last[n];
        for (int32_t k = 0; k < n; ++k) {
            t1 += last[n - k - 1] * af[k];
            t2 += first[n - k - 1] * af[k];
        }
        caf[n + 1] = t1;
        cab[n + 1] = t2;

        double num = cab[n + 1];
        double eb = cab[0];
        double ef = caf[0];
        for (int32_t k = 0; k < n; ++k) {
            num += cab[n - k] * af[k];
            eb += cab[k + 1] * af[k];
            ef += caf[k + 1] * af[k];
        }
        // The reflection is minus twice the cross term over the summed forward and backward
        // errors.
        const double rc = -2.0 * num / (ef + eb);

        for (int32_t k = 0; k < (n + 1) / 2; ++k) {
            const double p = af[k];
            const double q = af[n - k - 1];
            af[k] = p + rc * q;
            af[n - k - 1] = q + rc * p;
        }
        af[n] = rc;

        for (int32_t k = 0; k <= n + 1; ++k) {
            const double p = caf[k];
            caf[k] += rc * cab[n - k + 1];
            cab[n - k + 1] += rc * p;
        }
    }

    double ef = caf[0];
    double g = 1.0;
    for (int32_t k = 0; k < d; ++k) {
        ef += caf[k + 1] * af[k];
        g += af[k] * af[k];
        a[k] = static_cast<float>(-af[k]);
    }
    // Removes the part of the error caused by the added noise, scaled by g = 1 + sum af^2. The
    // outputs are negated so that prediction is the sum A[j] x[n-1-j].
    return static_cast<float>(ef - noise * c0 * g);
}

int32_t inverse_prediction_gain_float(float *inv_gain, const float *a, int32_t order)
{
    if (order > kMaxLpcOrder)
        order = kMaxLpcOrder;
    const float limit = 0.9999f;
    // Two rows ping-pong: each step-down stage reads work[cur] and writes the lower-order
    // predictor into the other row.
    float work[2][kMaxLpcOrder];
    for (int32_t i = 0; i < order; ++i)
        work[0][i] = a[i];
    int cur = 0;
    float g = 1.0f;
    for (int32_t k = order - 1; k > 0; --k) {
        const float *p = work[cur];
        float *q = work[cur ^ 1];
        const float rc = -p[k];
        // The function stops on the first reflection beyond 0.9999 in magnitude. *inv_gain then
        // holds the product of (1 - rc^2) over the stages already passed.
        if (rc > limit || rc < -limit) {
            *inv_gain = g;
            return 1;
        }
        const float m1 = 1.0f - rc * rc;
        const float m2 = 1.0f / m1;
        g *= m1;
        for (int32_t n = 0; n < k; ++n)
            q[n] = (p[n] - p[k - n - 1] * rc) * m2;
        cur ^= 1;
    }
    // The last order-1 stage is checked without the division. Order 0 gives a gain of 1 and
    // returns 0.
    if (order > 0) {
        const float rc = -work[cur][0];
        if (rc > limit || rc < -limit) {
            *inv_gain = g;
            return 1;
        }
        g *= 1.0f - rc * rc;
    }
    *inv_gain = g;
    return 0;
}

void chirp_coefficients_float(float *a, int32_t order, float chirp)
{
    // c tracks chirp^(i+1). With chirp 0.9 and order 2, a[0] is scaled by 0.9 and a[1] by 0.81.
    float c = chirp;
    for (int32_t i = 0; i < order; ++i) {
        a[i] *= c;
        c *= chirp;
    }
}
