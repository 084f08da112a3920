// Structure of the designed and derived tables: well-formed cumulative tables with a width for every
// symbol the encoder can emit, costs and rates that follow from the widths, the cosine rule, stable
// NLSF codebooks, the shell coder's impossible counts, and the interpolation table's sums and range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "silk/tables.h"
#include "table_check.h"

namespace {

// Rounded cost in Q`q` of a symbol whose width is taken as a share of 65535. For example, width
// 32768 at q = 6 gives -64 * log2(0.500008) ≈ 63.998, which rounds to 64, i.e. one bit.
int Cost(int width, int q) { return static_cast<int>(std::lround(-std::ldexp(1.0, q) * std::log2(width / 65535.0))); }

// entries counts CDF values, one more than the number of symbols. start is the index of the start
// value the test bounds below the symbol count.
struct Table {
    std::string name;
    const uint16_t *cdf;
    size_t entries;
    int start;
};

std::vector<Table> CodedTables()
{
    // Fixed tables. Each entry count is the symbol count plus one; for example, the rate index
    // table has 5 values for 4 symbols.
    std::vector<Table> t = {
        {"rate index", rate_index_cdf, 5, rate_index_cdf_start},
        {"type/offset first", type_offset_first_cdf, 5, type_offset_cdf_start},
        {"gain delta", gain_delta_cdf, 46, gain_delta_cdf_start},
        {"nlsf interp", nlsf_interp_cdf, 6, nlsf_interp_cdf_start},
        {"lag 8", pitch_lag_cdf_8khz, 130, pitch_lag_cdf_8khz_start},
        {"lag 12", pitch_lag_cdf_12khz, 194, pitch_lag_cdf_12khz_start},
        {"lag 16", pitch_lag_cdf_16khz, 258, pitch_lag_cdf_16khz_start},
        {"lag 24", pitch_lag_cdf_24khz, 386, pitch_lag_cdf_24khz_start},
        {"contour 8", pitch_contour_cdf_8khz, 12, pitch_contour_cdf_8khz_start},
        {"contour", pitch_contour_cdf, 35, pitch_contour_cdf_start},
        {"periodicity", periodicity_cdf, 4, periodicity_cdf_start},
        {"ltp 0", ltp_index_cdf_0, 11, ltp_index_cdf_starts[0]},
        {"ltp 1", ltp_index_cdf_1, 21, ltp_index_cdf_starts[1]},
        {"ltp 2", ltp_index_cdf_2, 41, ltp_index_cdf_starts[2]},
        {"ltp scale", ltp_scale_cdf, 4, ltp_scale_cdf_start},
        {"seed", seed_cdf, 5, seed_cdf_start},
        {"vad", vad_flag_cdf, 3, vad_flag_cdf_start},
        {"termination", termination_cdf, 5, termination_cdf_start},
        {"lsb", pulse_lsb_cdf, 3, pulse_lsb_cdf_start},
    };
    for (int r = 0; r < 4; ++r)
        t.push_back({"type/offset row " + std::to_string(r), type_offset_cdf[r], 5, type_offset_cdf_start});
    for (int r = 0; r < 2; ++r)
        t.push_back({"gain absolute " + std::to_string(r), gain_absolute_cdf[r], 65, gain_absolute_cdf_start});
    for (int r = 0; r < 2; ++r)
        t.push_back({"rate level " + std::to_string(r), pulse_rate_level_cdf[r], 10, pulse_rate_level_cdf_start});
    for (int r = 0; r < 10; ++r)
        t.push_back({"block count " + std::to_string(r), pulse_count_cdf[r], 21, pulse_count_cdf_start});
    const NlsfCodebook *cbs[4] = {&nlsf_codebook_10_voiced, &nlsf_codebook_10_unvoiced, &nlsf_codebook_16_voiced,
                                  &nlsf_codebook_16_unvoiced};
    // All stages of an NLSF codebook share one cdf array. Stage s begins at cdf_offset[s] and
    // spans vector_count + 1 values.
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < cbs[c]->stage_count; ++s)
            t.push_back({"nlsf " + std::to_string(c) + " stage " + std::to_string(s),
                         cbs[c]->cdf + cbs[c]->cdf_offset[s], static_cast<size_t>(cbs[c]->stages[s].vector_count) + 1,
                         cbs[c]->cdf_start[s]});
    return t;
}

}  // namespace

TEST(SilkTablesStructure, EveryCodedTableIsWellFormedAndEverySymbolCodable)
{
    for (const Table &t : CodedTables()) {
        EXPECT_TRUE(IsCdf(t.cdf, t.entries)) << t.name;
        EXPECT_TRUE(AllWidthsPositive(t.cdf, t.entries)) << t.name;
        EXPECT_GE(t.start, 0) << t.name;
        // start must name a real symbol: 0 <= start < entries - 1.
        EXPECT_LT(t.start, static_cast<int>(t.entries) - 1) << t.name;
    }
}

TEST(SilkTablesStructure, PitchLagTablesCoverTwoToEighteenMilliseconds)
{
    // sizeof works on the arrays themselves. 130 values give 129 lags: at 8 kHz, 2 to 18 ms is
    // lags 16..144. Likewise 24..216 at 12 kHz is 193 lags, 32..288 at 16 kHz is 257, and 48..432
    // at 24 kHz is 385.
    EXPECT_EQ(sizeof(pitch_lag_cdf_8khz) / sizeof(uint16_t), 130u);
    EXPECT_EQ(sizeof(pitch_lag_cdf_12khz) / sizeof(uint16_t), 194u);
    EXPECT_EQ(sizeof(pitch_lag_cdf_16khz) / sizeof(uint16_t), 258u);
    EXPECT_EQ(sizeof(pitch_lag_cdf_24khz) / sizeof(uint16_t), 386u);
}

TEST(SilkTablesStructure, CostsFollowFromWidths)
{
    for (int t = 0; t < 2; ++t) {
        // 10 values give 9 symbols, each of whose Q6 costs must equal Cost of its width.
        std::vector<int> w = Widths(pulse_rate_level_cdf[t], 10);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(pulse_rate_level_cost_q6[t][k], Cost(w[k], 6)) << t << " " << k;
    }
    for (int k = 0; k < 9; ++k) {
        // Only rows 0..8 of the pulse count tables have cost rows checked here. Each row's 21
        // values give 20 counts.
        std::vector<int> w = Widths(pulse_count_cdf[k], 21);
        for (int c = 0; c < 20; ++c)
            EXPECT_EQ(pulse_count_cost_q6[k][c], Cost(w[c], 6)) << "row " << k << " count " << c;
    }
    for (int k = 0; k < 3; ++k) {
        std::vector<int> w = Widths(ltp_index_cdfs[k], static_cast<size_t>(ltp_codebook_sizes[k]) + 1);
        for (int i = 0; i < ltp_codebook_sizes[k]; ++i) {
            EXPECT_EQ(ltp_code_lengths[k][i], Cost(w[i], 6)) << k << " " << i;
            if (i > 0) {
                // Code lengths never decrease with the index, so each LTP codebook is ordered from
                // its cheapest vector to its dearest.
                EXPECT_GE(ltp_code_lengths[k][i], ltp_code_lengths[k][i - 1]);
            }
        }
    }
    const NlsfCodebook *cbs[4] = {&nlsf_codebook_10_voiced, &nlsf_codebook_10_unvoiced, &nlsf_codebook_16_voiced,
                                  &nlsf_codebook_16_unvoiced};
    for (const NlsfCodebook *cb : cbs)
        for (int s = 0; s < cb->stage_count; ++s) {
            std::vector<int> w =
                Widths(cb->cdf + cb->cdf_offset[s], static_cast<size_t>(cb->stages[s].vector_count) + 1);
            for (int i = 0; i < cb->stages[s].vector_count; ++i)
                EXPECT_EQ(cb->stages[s].rates_q5[i], Cost(w[i], 5));
        }
}

TEST(SilkTablesStructure, CosineTableFollowsItsRule)
{
    for (int k = 0; k <= 128; ++k) {
        // Even values in Q13: k = 0 gives 2 * 4096 = 8192, and k = 64 gives 0. Because lround
        // rounds halves away from zero symmetrically, the table is exactly antisymmetric about k =
        // 64 and strictly decreasing.
        EXPECT_EQ(nlsf_cosine_q12[k], 2 * std::lround(4096.0 * std::cos(M_PI * k / 128.0))) << k;
        EXPECT_EQ(nlsf_cosine_q12[128 - k], -nlsf_cosine_q12[k]) << k;
        if (k > 0) {
            EXPECT_LT(nlsf_cosine_q12[k], nlsf_cosine_q12[k - 1]);
        }
    }
}

TEST(SilkTablesStructure, ShellSplitTablesHaveZeroWidthExactlyForImpossibleCounts)
{
    // For a node whose pulse total can reach limit, the table holds one CDF per total p over the
    // left child's share l = 0..p. child_limit is the largest total either child can hold.
    struct Node {
        const uint16_t *table;
        size_t entries;
        int limit, child_limit;
    };
    // The 2-sample node's child_limit 1 << 20 puts no cap on its children, so every split of its
    // totals stays possible.
    const Node nodes[4] = {{shell_split_cdf_2, 33, 6, 1 << 20},
                           {shell_split_cdf_4, 52, 8, 6},
                           {shell_split_cdf_8, 102, 12, 8},
                           {shell_split_cdf_16, 207, 18, 12}};
    for (const Node &n : nodes) {
        // The CDF for total p has p + 2 values, packed from p = 1. For limit 6 the offset is
        // 3+4+5+6+7 = 25, so 25 + 6 + 2 = 33 entries. Likewise the offsets are 42 for limit 8, 88
        // for limit 12 and 187 for limit 18.
        EXPECT_EQ(static_cast<size_t>(shell_split_offset[n.limit] + n.limit + 2), n.entries);
        for (int p = 1; p <= n.limit; ++p) {
            const uint16_t *cdf = n.table + shell_split_offset[p];
            ASSERT_TRUE(IsCdf(cdf, static_cast<size_t>(p) + 2)) << "node limit " << n.limit << " p " << p;
            for (int l = 0; l <= p; ++l) {
                // A split is possible only when both halves fit their child. For example, the
                // 4-sample node with p = 8 and l = 1 puts 7 > 6 on the right, so its width must be
                // zero.
                bool possible = l <= n.child_limit && p - l <= n.child_limit;
                int width = cdf[l + 1] - cdf[l];
                EXPECT_EQ(width > 0, possible)
                    << "node limit " << n.limit << " p " << p << " l " << l << " width " << width;
            }
        }
    }
}

TEST(SilkTablesStructure, NlsfCodebooksAreConsistentAndStable)
{
    struct Pair {
        const NlsfCodebook *fixed;
        const NlsfCodebookFloat *twin;
        int order;
    };
    const Pair pairs[4] = {{&nlsf_codebook_10_voiced, &nlsf_codebook_10_voiced_float, 10},
                           {&nlsf_codebook_10_unvoiced, &nlsf_codebook_10_unvoiced_float, 10},
                           {&nlsf_codebook_16_voiced, &nlsf_codebook_16_voiced_float, 16},
                           {&nlsf_codebook_16_unvoiced, &nlsf_codebook_16_unvoiced_float, 16}};
    for (const Pair &p : pairs) {
        // The float twin must equal the fixed codebook exactly under its scalings: vectors and
        // spacings /32768, rates /32. Both also share the same cdf pointer.
        const NlsfCodebook &cb = *p.fixed;
        const NlsfCodebookFloat &tw = *p.twin;
        const int L = p.order;
        ASSERT_LE(cb.stage_count, nlsf_max_stages);
        ASSERT_EQ(tw.stage_count, cb.stage_count);
        EXPECT_EQ(tw.cdf, cb.cdf);
        // cdf_offset must be the running sum of each stage's vector_count + 1, matching how
        // CodedTables slices the shared cdf.
        int offset = 0;
        for (int s = 0; s < cb.stage_count; ++s) {
            EXPECT_EQ(cb.cdf_offset[s], offset);
            offset += cb.stages[s].vector_count + 1;
            ASSERT_EQ(tw.stages[s].vector_count, cb.stages[s].vector_count);
            for (int i = 0; i < cb.stages[s].vector_count * L; ++i)
                EXPECT_EQ(tw.stages[s].vectors[i], static_cast<float>(cb.stages[s].vectors[i] / 32768.0));
            for (int i = 0; i < cb.stages[s].vector_count; ++i)
                EXPECT_EQ(tw.stages[s].rates[i], static_cast<float>(cb.stages[s].rates_q5[i] / 32.0));
        }
        // min_spacing has L + 1 entries: before the first NLSF, between each pair and after the
        // last one (checked against 32768 below).
        for (int i = 0; i <= L; ++i)
            EXPECT_EQ(tw.min_spacing[i], static_cast<float>(cb.min_spacing_q15[i] / 32768.0));
        // Stage 0 holds whole NLSF vectors: increasing and spaced at least as the codebook requires.
        const int16_t *v = cb.stages[0].vectors;
        for (int j = 0; j < cb.stages[0].vector_count; ++j, v += L) {
            EXPECT_GE(v[0], cb.min_spacing_q15[0]) << "vector " << j;
            for (int i = 1; i < L; ++i)
                EXPECT_GE(v[i] - v[i - 1], cb.min_spacing_q15[i]) << "vector " << j << " entry " << i;
            EXPECT_LE(v[L - 1], 32768 - cb.min_spacing_q15[L]) << "vector " << j;
        }
        // Later stages are corrections: small next to the spread of the vectors.
        for (int s = 1; s < cb.stage_count; ++s)
            for (int i = 0; i < cb.stages[s].vector_count * L; ++i)
                EXPECT_LT(std::abs(cb.stages[s].vectors[i]), 8192) << "stage " << s;
    }
}

TEST(SilkTablesStructure, LtpCodebooksArePlausiblePredictors)
{
    // Every vector's gain (sum of taps) lies where a pitch predictor's does; the low-periodicity
    // codebook's vectors are weaker on average than the high-periodicity one's.
    double mean[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < ltp_codebook_sizes[k]; ++i) {
            int sum = 0;
            for (int t = 0; t < 5; ++t)
                sum += ltp_codebooks[k][5 * i + t];
            EXPECT_GT(sum, -3277) << k << " " << i;
            EXPECT_LT(sum, 21299) << k << " " << i;  // 1.3 in Q14
            // Each vector adds its share to the codebook's mean tap sum.
            mean[k] += sum / static_cast<double>(ltp_codebook_sizes[k]);
        }
    }
    // Codebook 0 must be weaker on average than codebook 2.
    EXPECT_LT(mean[0], mean[2]);
}

TEST(SilkTablesStructure, InterpolationTableSumsAndRange)
{
    int lo = 1 << 30, hi = -(1 << 30);
    // The table has 144 phases of 3 taps each. Phase r is paired with its mirror 143 - r, and
    // their six taps must sum just below 32768 (one in Q15).
    for (int r = 0; r < 144; ++r) {
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
            sum += resampler_fir144[r][k] + resampler_fir144[143 - r][k];
            lo = std::min(lo, static_cast<int>(resampler_fir144[r][k]));
            hi = std::max(hi, static_cast<int>(resampler_fir144[r][k]));
        }
        EXPECT_GE(sum, 32744) << "position " << r;
        EXPECT_LE(sum, 32751) << "position " << r;
    }
    // The exact extremes pin the table's whole range, so any regeneration that shifts a single
    // peak fails.
    EXPECT_EQ(lo, -3288);
    EXPECT_EQ(hi, 30078);
    // Each tap column is a smooth curve over the phases.
    for (int k = 0; k < 3; ++k)
        for (int r = 1; r < 143; ++r)
            EXPECT_LE(std::abs(resampler_fir144[r + 1][k] - 2 * resampler_fir144[r][k] + resampler_fir144[r - 1][k]),
                      12)
                << "row " << r << " tap " << k;
}
