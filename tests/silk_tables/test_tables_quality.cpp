// The trained codebooks on held-out speech (material the generator never saw): NLSF quantisation with
// the encoder's search keeps the spectral distortion low, and the LTP codebooks fit the held-out
// pitch predictors far better than their fixed first vectors alone.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "silk/encoder_frame.h"
#include "silk/nlsf_encode.h"
#include "silk/tables.h"

namespace {

// Held-out material: "test" (synthetic voices the generator never saw) and "test_recorded" (a recorded
// prompt), both written by the extraction step next to the training statistics.
std::vector<std::vector<double>> ReadRows(const std::string &set, const std::string &name, size_t width)
{
    // Opens <set>/<name> under the build's data directory. A file that is missing or unreadable
    // ends the loop at once and gives an empty vector, so callers spot missing material through
    // their row-count assertions.
    std::vector<std::vector<double>> rows;
    std::ifstream in(std::string(TARVO_TABLES_DATA_DIR) + "/" + set + "/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::vector<double> r;
        double v;
        while (ls >> v)
            r.push_back(v);
        // Only lines with exactly `width` numbers are kept. For example, a 9-value line read for
        // an order-10 codebook is dropped silently, as are '#' comment lines and blank lines.
        if (r.size() == width)
            rows.push_back(r);
    }
    return rows;
}

// Log spectral distance (dB) between two all-pole models of the same order.
double SpectralDistortion(const float *a, const float *b, int order)
{
    // Evaluates each inverse filter A(e^jw) = 1 - sum a[j] e^{-jw(j+1)} at 256 frequencies. The dB
    // ratio |B|^2/|A|^2 equals the ratio of the two model spectra 1/|A|^2 and 1/|B|^2, and
    // squaring makes its sign irrelevant. The result is the RMS of those dB differences.
    double sum = 0;
    const int points = 256;
    for (int k = 0; k < points; ++k) {
        // Midpoints (k + 0.5) pi / 256 span (0, pi) without touching DC or Nyquist exactly.
        double w = M_PI * (k + 0.5) / points;
        double ra = 1, ia = 0, rb = 1, ib = 0;
        for (int j = 0; j < order; ++j) {
            ra -= a[j] * std::cos(w * (j + 1));
            ia += a[j] * std::sin(w * (j + 1));
            rb -= b[j] * std::cos(w * (j + 1));
            ib += b[j] * std::sin(w * (j + 1));
        }
        double d = 10 * std::log10((rb * rb + ib * ib) / (ra * ra + ia * ia));
        sum += d * d;
    }
    return std::sqrt(sum / points);
}

// Pairs a held-out file with its float codebook, its order and the mu passed to nlsf_vq_encode;
// voiced sets use half the unvoiced mu.
struct Set {
    const char *file;
    const NlsfCodebookFloat *cb;
    int order;
    float mu;
};

}  // namespace

TEST(SilkTablesQuality, NlsfCodebooksQuantiseHeldOutSpeechWithLowDistortion)
{
    const Set sets[4] = {{"nlsf_10_voiced.txt", &nlsf_codebook_10_voiced_float, 10, 0.0015f},
                         {"nlsf_10_unvoiced.txt", &nlsf_codebook_10_unvoiced_float, 10, 0.003f},
                         {"nlsf_16_voiced.txt", &nlsf_codebook_16_voiced_float, 16, 0.0015f},
                         {"nlsf_16_unvoiced.txt", &nlsf_codebook_16_unvoiced_float, 16, 0.003f}};
    // Bounds per material: mean spectral distortion (dB) and share of frames above 4 dB.
    const struct {
        const char *set;
        double mean_db, outlier_share;
    } materials[2] = {{"test", 2.5, 0.15}, {"test_recorded", 2.1, 0.02}};
    for (const auto &m : materials)
        for (const Set &s : sets) {
            // Each row is one frame's NLSF vector, so the expected width is the codebook order.
            std::vector<std::vector<double>> rows = ReadRows(m.set, s.file, static_cast<size_t>(s.order));
            // ASSERT aborts the whole test at the first missing file instead of averaging over
            // zero rows.
            ASSERT_GT(rows.size(), 100u) << m.set << "/" << s.file << ": held-out material missing";
            double total = 0;
            int outliers = 0;
            for (const auto &r : rows) {
                // Arrays are sized for the largest order, 16; order-10 sets use only the first 10
                // entries.
                float x[16], q[16], w[16], zero[16] = {}, a[16], b[16];
                int32_t idx[nlsf_max_stages];
                for (int i = 0; i < s.order; ++i)
                    x[i] = q[i] = static_cast<float>(r[i] / 32768.0);
                nlsf_weights(w, x, s.order);
                // On return q holds the quantised NLSFs; the indices in idx are not examined.
                nlsf_vq_encode(idx, q, s.cb, zero, w, s.mu, 0.0f, 16, s.order, 1);
                // The reference is the input as the codebook's spacing allows it.
                nlsf_stabilize_float(x, s.cb->min_spacing, s.order);
                // Both vectors become LPC filters so the comparison happens between spectra, not
                // between NLSF values.
                nlsf_to_stable_lpc_float(a, x, s.order);
                nlsf_to_stable_lpc_float(b, q, s.order);
                double sd = SpectralDistortion(a, b, s.order);
                total += sd;
                if (sd > 4.0)
                    ++outliers;
            }
            // Mean and outlier share are taken over all rows of this material and codebook, then
            // checked against the bounds for that material.
            const double mean = total / static_cast<double>(rows.size());
            const double share = outliers / static_cast<double>(rows.size());
            std::printf("%s/%s: mean spectral distortion %.3f dB, %.2f %% above 4 dB\n", m.set, s.file, mean,
                        100.0 * share);
            EXPECT_LT(mean, m.mean_db) << m.set << "/" << s.file;
            EXPECT_LT(share, m.outlier_share) << m.set << "/" << s.file;
        }
}

TEST(SilkTablesQuality, LtpCodebooksFitHeldOutPredictors)
{
    // Pools both held-out materials. Each 20-value row holds 5 target taps, then the 15
    // upper-triangle entries of a symmetric 5x5 weighting matrix, all in Q14.
    std::vector<std::vector<double>> rows = ReadRows("test", "ltp_taps.txt", 20);
    for (const auto &r : ReadRows("test_recorded", "ltp_taps.txt", 20))
        rows.push_back(r);
    ASSERT_GT(rows.size(), 200u) << "held-out material missing";
    double with_codebooks = 0, with_first_vectors = 0;
    for (const auto &r : rows) {
        double W[5][5];
        // m walks the pairs (0,0),(0,1)..(0,4),(1,1).. in row order, so it runs 0..14 over
        // r[5..19]; both mirrored cells receive each value.
        for (int i = 0, m = 0; i < 5; ++i)
            for (int j = i; j < 5; ++j, ++m)
                W[i][j] = W[j][i] = r[5 + m] / 16384.0;
        // Weighted quadratic error d^T W d, where d is the target taps minus the candidate vector,
        // both converted from Q14.
        auto err = [&](const int16_t *v) {
            double d[5], e = 0;
            for (int i = 0; i < 5; ++i)
                d[i] = r[i] / 16384.0 - v[i] / 16384.0;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j)
                    e += d[i] * W[i][j] * d[j];
            return e;
        };
        // best searches every vector of all three codebooks; best_first sees only entry 0 of each
        // codebook, three candidates in all.
        double best = 1e300, best_first = 1e300;
        for (int k = 0; k < 3; ++k) {
            best_first = std::min(best_first, err(ltp_codebooks[k]));
            for (int i = 0; i < ltp_codebook_sizes[k]; ++i)
                best = std::min(best, err(ltp_codebooks[k] + 5 * i));
        }
        with_codebooks += best;
        with_first_vectors += best_first;
    }
    std::printf("LTP weighted error: %.5f with the codebooks, %.5f with their first vectors\n",
                with_codebooks / rows.size(), with_first_vectors / rows.size());
    // Compares the summed errors directly, since both totals run over the same rows. The full
    // codebooks must at least halve the error of the first vectors.
    EXPECT_LT(with_codebooks, 0.5 * with_first_vectors);
}
