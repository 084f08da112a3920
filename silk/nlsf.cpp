// NLSF reconstruction, stabilisation and conversion to and from LPC predictors (fixed point).
#include "silk/nlsf.h"

#include "silk/fixed_filters.h"
#include "silk/fixed_point.h"

#include <initializer_list>

namespace {

constexpr int32_t kMaxOrder = 16;
constexpr int32_t kStabilizePasses = 20;
constexpr int32_t kCosEntries = 128;  // the cosine table has kCosEntries + 1 entries

// Bandwidth expansion of a 32-bit predictor: a[i] *= chirp^(i+1), each product by wmul32.
void chirp_coefficients32(int32_t *a, int32_t d, int32_t chirp_q16)
{
    // c starts at chirp_q16 and is multiplied by it again after each coefficient, so a[i] is
    // scaled by chirp^(i+1).
    int32_t c = chirp_q16;
    for (int32_t i = 0; i < d; ++i) {
        a[i] = wmul32(a[i], c);
        c = wmul32(chirp_q16, c);
    }
}

// Limit x to [lo, hi]; when lo exceeds hi, a value above lo gives lo and one below hi gives hi.
int32_t limit_range(int32_t x, int32_t lo, int32_t hi)
{
    if (lo > hi)
        return x > lo ? lo : (x < hi ? hi : x);
    return x > hi ? hi : (x < lo ? lo : x);
}

// ((x >> 19) + 1) >> 1 of a 64-bit product: a rounded shift by 20.
inline int32_t mul_round20(int32_t t, int32_t v)
{
    return static_cast<int32_t>(rshift_round64(static_cast<int64_t>(t) * v, 20));
}

// One polynomial of order half from the cosines u[0..half-1] (Q20).
void nlsf_polynomial(int32_t *out, const int32_t *u, int32_t half)
{
    // 1 << 20 is 1.0 in Q20. Each pass extends the product by one factor built from u[k]. The
    // coefficients are rewritten from the top down, so each reads values of the previous product;
    // out ends with half + 1 entries.
    out[0] = 1 << 20;
    out[1] = neg32_wrap(u[0]);
    for (int32_t k = 1; k < half; ++k) {
        const int32_t t = u[k];
        out[k + 1] = sub32_wrap(shl32(out[k - 1], 1), mul_round20(t, out[k]));
        for (int32_t n = k; n > 1; --n)
            out[n] = sub32_wrap(add32_wrap(out[n], out[n - 2]), mul_round20(t, out[n - 1]));
        out[1] = sub32_wrap(out[1], t);
    }
}

// Evaluates the polynomial p of order d at x (Q12).
int32_t eval_polynomial(const int32_t *p, int32_t x, int32_t d)
{
    // Horner's rule, with x moved from Q12 to Q16 for wmul32.
    const int32_t x16 = shl32(x, 4);
    int32_t y = p[d];
    for (int32_t n = d - 1; n >= 0; --n)
        y = add32_wrap(p[n], wmul32(y, x16));
    return y;
}

// The two polynomials of lpc_to_nlsf, in powers of cos f.
void lpc_polynomials(int32_t *p, int32_t *q, const int32_t *a, int32_t d)
{
    // The first loop pairs each coefficient a[d-k-1] with a[d+k] into a difference (p) and a sum
    // (q). The second loop runs down each polynomial, subtracting for p and adding for q. The
    // third loop rewrites both in powers of cos f.
    p[d] = q[d] = 65536;
    for (int32_t k = 0; k < d; ++k) {
        p[k] = sub32_wrap(neg32_wrap(a[d - k - 1]), a[d + k]);
        q[k] = add32_wrap(neg32_wrap(a[d - k - 1]), a[d + k]);
    }
    for (int32_t k = d; k > 0; --k) {
        p[k - 1] = sub32_wrap(p[k - 1], p[k]);
        q[k - 1] = add32_wrap(q[k - 1], q[k]);
    }
    for (int32_t *poly : {p, q}) {
        for (int32_t k = 2; k <= d; ++k) {
            for (int32_t n = d; n > k; --n)
                poly[n - 2] = sub32_wrap(poly[n - 2], poly[n]);
            poly[k - 2] = sub32_wrap(poly[k - 2], shl32(poly[k], 1));
        }
    }
}

}  // namespace

void nlsf_stabilize(int32_t *nlsf, const int32_t *d, int32_t order)
{
    // d holds order + 1 spacings: d[0] below the first value, d[i] between values i - 1 and i, and
    // d[L] above the last value, up to 32768.
    const int32_t L = order;
    if (L <= 0)
        return;
    // Values a decoder or encoder produces lie within 0..32768; far-out ones are pulled in so that
    // sums of two values and the spacings never overflow (nothing a caller can produce changes).
    for (int32_t i = 0; i < L; ++i)
        nlsf[i] = nlsf[i] < -(1 << 28) ? -(1 << 28) : (nlsf[i] > (1 << 28) ? (1 << 28) : nlsf[i]);
    // Each pass repairs only the tightest violation and returns as soon as every margin is
    // non-negative.
    for (int32_t pass = 0; pass < kStabilizePasses; ++pass) {
        int32_t min_margin = nlsf[0] - d[0];
        int32_t at = 0;
        for (int32_t i = 1; i < L; ++i) {
            const int32_t m = nlsf[i] - nlsf[i - 1] - d[i];
            if (m < min_margin) {
                min_margin = m;
                at = i;
            }
        }
        const int32_t last = 32768 - nlsf[L - 1] - d[L];
        if (last < min_margin) {
            min_margin = last;
            at = L;
        }
        if (min_margin >= 0)
            return;
        if (at == 0) {
            nlsf[0] = d[0];
        } else if (at == L) {
            nlsf[L - 1] = 32768 - d[L];
        } else {
            // lowest and highest bound the centre, leaving room for all spacings below and above
            // the pair. With d[at] = 5 the lower value lands at centre - 2 and the upper at centre
            // + 3.
            int32_t lowest = 0;
            for (int32_t k = 0; k < at; ++k)
                lowest += d[k];
            lowest += d[at] >> 1;
            int32_t highest = 32768;
            for (int32_t k = L; k > at; --k)
                highest -= d[k];
            highest -= d[at] - (d[at] >> 1);
            const int32_t centre = limit_range(rshift_round(nlsf[at - 1] + nlsf[at], 1), lowest, highest);
            nlsf[at - 1] = centre - (d[at] >> 1);
            nlsf[at] = nlsf[at - 1] + d[at];
        }
    }
    // Fall-back after too many passes: sort, then push apart from both ends.
    for (int32_t i = 1; i < L; ++i) {
        const int32_t v = nlsf[i];
        int32_t j = i - 1;
        for (; j >= 0 && nlsf[j] > v; --j)
            nlsf[j + 1] = nlsf[j];
        nlsf[j + 1] = v;
    }
    if (nlsf[0] < d[0])
        nlsf[0] = d[0];
    for (int32_t i = 1; i < L; ++i) {
        if (nlsf[i] < nlsf[i - 1] + d[i])
            nlsf[i] = nlsf[i - 1] + d[i];
    }
    if (nlsf[L - 1] > 32768 - d[L])
        nlsf[L - 1] = 32768 - d[L];
    for (int32_t i = L - 2; i >= 0; --i) {
        if (nlsf[i] > nlsf[i + 1] - d[i + 1])
            nlsf[i] = nlsf[i + 1] - d[i + 1];
    }
}

void nlsf_decode(int32_t *nlsf, const NlsfCodebook *codebook, const int32_t *indices, int32_t order)
{
    for (int32_t i = 0; i < order; ++i)
        nlsf[i] = 0;
    // The NLSF is the sum of one order-length vector from each stage; it is then stabilised with
    // the codebook's minimum spacings.
    for (int32_t s = 0; s < codebook->stage_count; ++s) {
        const NlsfCodebookStage &stage = codebook->stages[s];
        int32_t v = indices[s];
        if (v < 0 || v >= stage.vector_count)
            v = 0;  // cannot come out of the range decoder; keeps a bad caller inside the table
        const int16_t *vec = stage.vectors + v * order;
        for (int32_t i = 0; i < order; ++i)
            nlsf[i] += vec[i];
    }
    nlsf_stabilize(nlsf, codebook->min_spacing_q15, order);
}

void nlsf_to_lpc(int16_t *a_q12, const int32_t *nlsf, int32_t order)
{
    if (order > kMaxOrder)
        order = kMaxOrder;
    const int32_t half = order / 2;
    if (half <= 0)
        return;
    int32_t cos_q20[kMaxOrder];
    for (int32_t k = 0; k < order; ++k) {
        int32_t f = nlsf[k];
        // Clamping to 0..32767 keeps i at 127 or below, so i + 1 stays within the 129-entry table.
        f = f < 0 ? 0 : (f > 32767 ? 32767 : f);
        const int32_t i = f >> 8;
        const int32_t frac = f & 255;
        // Q12 table values times 256 plus the slope times the low 8 bits give Q20. For f = 300, i
        // = 1 and frac = 44.
        cos_q20[k] = nlsf_cosine_q12[i] * 256 + (nlsf_cosine_q12[i + 1] - nlsf_cosine_q12[i]) * frac;
    }
    int32_t u_even[kMaxOrder / 2], u_odd[kMaxOrder / 2];
    for (int32_t k = 0; k < half; ++k) {
        // Even-indexed cosines build p and odd-indexed ones build q.
        u_even[k] = cos_q20[2 * k];
        u_odd[k] = cos_q20[2 * k + 1];
    }
    int32_t p[kMaxOrder / 2 + 1], q[kMaxOrder / 2 + 1];
    nlsf_polynomial(p, u_even, half);
    nlsf_polynomial(q, u_odd, half);

    int32_t a[kMaxOrder];
    for (int32_t k = 0; k < half; ++k) {
        // Sums of adjacent p coefficients and differences of adjacent q coefficients combine into
        // the mirrored predictor entries. A rounded shift by 9 takes the result to Q12.
        const int32_t ps = add32_wrap(p[k + 1], p[k]);
        const int32_t qd = sub32_wrap(q[k + 1], q[k]);
        a[k] = neg32_wrap(rshift_round(add32_wrap(ps, qd), 9));
        a[order - k - 1] = rshift_round(sub32_wrap(qd, ps), 9);
    }

    int32_t pass = 0;
    // Up to ten passes shrink the predictor until its largest magnitude fits int16.
    for (; pass < 10; ++pass) {
        int32_t max_abs = 0;
        int32_t at = 0;
        for (int32_t k = 0; k < order; ++k) {
            const int32_t v = abs32(a[k]);
            if (static_cast<uint32_t>(v) > static_cast<uint32_t>(max_abs)) {
                max_abs = v;
                at = k;
            }
        }
        if (static_cast<uint32_t>(max_abs) <= 32767u)
            break;
        // The magnitude is capped at 98369 so that 16367 * (m - 32767) fits in 32 bits. For 40000
        // at k = 0, the factor is 65470 - 118382511 / 10000 = 53632 (about 0.82).
        const int32_t m = static_cast<uint32_t>(max_abs) > 98369u ? 98369 : max_abs;
        const int32_t factor = 65470 - (16367 * (m - 32767)) / ((m * (at + 1)) >> 2);
        chirp_coefficients32(a, order, factor);
    }
    for (int32_t k = 0; k < order; ++k)
        a_q12[k] = pass == 10 ? sat16(a[k]) : static_cast<int16_t>(a[k]);
}

void nlsf_to_stable_lpc(int16_t *a_q12, const int32_t *nlsf, int32_t order)
{
    if (order > kMaxOrder)
        order = kMaxOrder;
    nlsf_to_lpc(a_q12, nlsf, order);
    for (int32_t i = 0; i < kStabilizePasses; ++i) {
        int32_t a_q16[kMaxOrder];
        for (int32_t k = 0; k < order; ++k)
            a_q16[k] = a_q12[k] * 16;
        int32_t inv_gain;
        if (lpc_stability_gain(order, &inv_gain, a_q16) == 0)
            return;
        // The factor 65536 - (10 + i) * i is 65536 on the first pass (no change), then 65525,
        // 65512 and so on. After 20 failed checks the predictor is zeroed.
        chirp_coefficients(a_q12, order, 65536 - (10 + i) * i);
    }
    for (int32_t k = 0; k < order; ++k)
        a_q12[k] = 0;
}

void lpc_to_nlsf(int32_t *nlsf, int32_t *a_q16, int32_t order)
{
    if (order > kMaxOrder)
        order = kMaxOrder;
    const int32_t d = order / 2;
    if (d <= 0)
        return;
    // Each failed search bandwidth-expands the caller's a_q16 in place and retries. After more
    // than 30 failures, evenly spaced values are written instead.
    int32_t failures = 0;
    for (;;) {
        int32_t p[kMaxOrder / 2 + 1], q[kMaxOrder / 2 + 1];
        lpc_polynomials(p, q, a_q16, d);
        const int32_t *polys[2] = {p, q};

        int32_t root = 0;
        int32_t which = 0;
        int32_t xlo = nlsf_cosine_q12[0];
        int32_t ylo = eval_polynomial(p, xlo, d);
        // If p is already negative at the first grid point, the first root is taken as 0 and the
        // search continues on q.
        if (ylo < 0) {
            nlsf[0] = 0;
            root = 1;
            which = 1;
            ylo = eval_polynomial(q, xlo, d);
        }
        int32_t k = 1;
        bool done = false;
        // The search walks the 129 cosine grid points, alternating between p and q after each
        // root. A sign change between neighbours brackets a root.
        while (k <= kCosEntries) {
            const int32_t *poly = polys[which];
            int32_t xhi = nlsf_cosine_q12[k];
            int32_t yhi = eval_polynomial(poly, xhi, d);
            if ((ylo <= 0 && yhi >= 0) || (ylo >= 0 && yhi <= 0)) {
                int32_t frac = -256;
                // frac starts one grid step (-256) below k. Each of the three bisections that
                // moves the lower end adds 128, 64 or 32.
                for (int32_t step = 0; step < 3; ++step) {
                    const int32_t xmid = rshift_round(add32_wrap(xlo, xhi), 1);
                    const int32_t ymid = eval_polynomial(poly, xmid, d);
                    if ((ylo <= 0 && ymid >= 0) || (ylo >= 0 && ymid <= 0)) {
                        xhi = xmid;
                        yhi = ymid;
                    } else {
                        xlo = xmid;
                        ylo = ymid;
                        frac += 128 >> step;
                    }
                }
                const int64_t lo = ylo;
                const int64_t den = lo - yhi;
                // Linear interpolation inside the last 32-unit interval, rounded. For large |ylo|
                // it divides by den / 32 instead, unrounded, and skips the step when that is zero.
                if (lo > -65536 && lo < 65536) {
                    if (den != 0)
                        frac += static_cast<int32_t>((lo * 32 + (den >> 1)) / den);
                } else {
                    const int64_t den5 = den >> 5;
                    if (den5 != 0)
                        frac += static_cast<int32_t>(lo / den5);
                }
                const int32_t value = (k << 8) + frac;
                nlsf[root] = value > 32767 ? 32767 : value;
                ++root;
                if (root >= order) {
                    done = true;
                    break;
                }
                // The search restarts one grid point back on the other polynomial. It assumes the
                // sign alternates, with root & 2 choosing +4096 or -4096 as the starting value.
                which = root & 1;
                xlo = nlsf_cosine_q12[k - 1];
                ylo = (root & 2) ? -4096 : 4096;
            } else {
                ++k;
                xlo = xhi;
                ylo = yhi;
            }
        }
        if (done)
            return;
        ++failures;
        if (failures > 30) {
            for (int32_t i = 0; i < order; ++i)
                nlsf[i] = (i + 1) * (32768 / (order + 1));
            return;
        }
        // The same expansion schedule as nlsf_to_stable_lpc, applied to the caller's array.
        chirp_coefficients32(a_q16, order, 65536 - (10 + failures) * failures);
    }
}
