// Resampler: stage chain chosen per rate pair, output counts and ratios, block splitting, refusal of
// rates out of range, and signal fidelity (a tone keeps its frequency and level).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "silk/resampler.h"
#include "silk/tables.h"

namespace {

// Marks output slots the resampler has not written. A written sample that happens to equal it near
// the end would be counted as unwritten.
constexpr int16_t kSentinel = 0x5A5A;

// Returns count samples of a sine at hz, sampled at rate and rounded to the nearest integer. At
// the default amplitude of 10000 the samples stay well inside int16. For example, rate 16000 and
// hz 1000 repeat every 16 samples.
std::vector<int16_t> tone(int32_t rate, double hz, int32_t count, double amplitude = 10000.0)
{
    std::vector<int16_t> x(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n)
        x[static_cast<size_t>(n)] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * n / rate)));
    return x;
}

// Converts in and returns the number of samples written (the output is pre-filled with a sentinel).
int32_t convert_count(ResamplerState &s, const std::vector<int16_t> &in, std::vector<int16_t> &out)
{
    // 24 times the input covers the largest ratio the range allows, 192000 / 8000, and 64 more
    // samples give slack.
    out.assign(in.size() * 24 + 64, kSentinel);
    EXPECT_EQ(resampler_convert(&s, out.data(), in.data(), static_cast<int32_t>(in.size())), 0);
    // Takes the highest index not holding the sentinel, so the count assumes output is written
    // contiguously from the start. If nothing is written, last stays -1 and the count is 0.
    int32_t last = -1;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != kSentinel)
            last = static_cast<int32_t>(i);
    }
    return last + 1;
}

// Counts sign changes between neighbours in [from, to), with zero taken as positive. A sine of f
// Hz gives about 2f changes per second.
int32_t zero_crossings(const std::vector<int16_t> &x, size_t from, size_t to)
{
    int32_t c = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if ((x[i - 1] < 0) != (x[i] < 0))
            ++c;
    }
    return c;
}

}  // namespace

// Each rate pair must configure to the listed stage choice, halving flag, FIR phase count,
// 2x-interpolation stage, pre/post stage counts, batch size and coefficient table.
TEST(SilkResampler, StageChainPerRatePair)
{
    struct Case {
        int32_t in, out;
        int32_t main_stage, input_2x, fir_phases, up2_stage, pre_count, post_count, batch;
        const int16_t *coefficients;
    };
    // A null coefficient pointer skips that check. For example, 96000 -> 16000 uses one pre-stage
    // and then the 1/3 FIR, while 96001 -> 16000 uses two pre-stages and the 2/3 FIR.
    const Case cases[] = {
        {16000, 16000, kStageCopy, 0, 0, 0, 0, 0, 160, nullptr},
        {8000, 16000, kStageExact2x, 0, 0, 0, 0, 0, 80, nullptr},
        {8000, 12000, kStageIirFir, 1, 0, kStageInterpolate2Notch, 0, 0, 80, nullptr},
        {32000, 44100, kStageIirFir, 1, 0, kStageInterpolate2, 0, 0, 320, nullptr},
        {16000, 12000, kStageDownFir, 0, 3, 0, 0, 0, 160, resampler_down_fir_3_4},
        {24000, 16000, kStageDownFir, 0, 2, 0, 0, 0, 240, resampler_down_fir_2_3},
        {24000, 12000, kStageDownFir, 0, 1, 0, 0, 0, 240, resampler_down_fir_1_2},
        {32000, 12000, kStageDownFir, 0, 3, 0, 0, 0, 320, resampler_down_fir_3_8},
        {24000, 8000, kStageDownFir, 0, 1, 0, 0, 0, 240, resampler_down_fir_1_3},
        {32000, 8000, kStageDownFir, 1, 1, 0, 0, 0, 320, resampler_down_fir_1_2},
        {48000, 8000, kStageDownFir, 1, 1, 0, 0, 0, 480, resampler_down_fir_1_3},
        {44100, 16000, kStageIirFir, 0, 0, 0, 0, 0, 441, resampler_arma4_160_441},
        {11025, 8000, kStageIirFir, 0, 0, 0, 0, 0, 441, resampler_arma4_320_441},
        {44100, 24000, kStageIirFir, 0, 0, 0, 0, 0, 441, resampler_arma4_240_441},
        {48000, 44100, kStageIirFir, 1, 0, kStageInterpolate2, 0, 0, 480, nullptr},
        {96000, 16000, kStageDownFir, 0, 1, 0, 1, 0, 480, resampler_down_fir_1_3},
        {96001, 16000, kStageDownFir, 0, 2, 0, 2, 0, 240, resampler_down_fir_2_3},
        {16000, 96000, kStageIirFir, 1, 0, kStageInterpolate2Notch, 0, 1, 160, nullptr},
        {16000, 192000, kStageIirFir, 1, 0, kStageInterpolate2Notch, 0, 2, 160, nullptr},
    };
    for (const Case &c : cases) {
        // A fresh state per case, so nothing carries over from the previous pair.
        ResamplerState s;
        ASSERT_EQ(resampler_configure(&s, c.in, c.out), 0) << c.in << "->" << c.out;
        EXPECT_EQ(s.main_stage, c.main_stage) << c.in << "->" << c.out;
        EXPECT_EQ(s.input_2x, c.input_2x) << c.in << "->" << c.out;
        EXPECT_EQ(s.fir_phases, c.fir_phases) << c.in << "->" << c.out;
        EXPECT_EQ(s.up2_stage, c.up2_stage) << c.in << "->" << c.out;
        EXPECT_EQ(s.pre_stage_count, c.pre_count) << c.in << "->" << c.out;
        EXPECT_EQ(s.post_stage_count, c.post_count) << c.in << "->" << c.out;
        if (c.batch != 0) {
            EXPECT_EQ(s.batch_size, c.batch) << c.in << "->" << c.out;
        }
        if (c.coefficients != nullptr) {
            EXPECT_EQ(s.coefficients, c.coefficients) << c.in << "->" << c.out;
        }
        // Every successful configure must leave the check value that resampler_convert accepts.
        EXPECT_EQ(s.check_value, kResamplerCheckValue);
    }
}

TEST(SilkResampler, InverseRatioIsRoundedUp)
{
    ResamplerState s;
    ASSERT_EQ(resampler_configure(&s, 16000, 12000), 0);
    // 65536 * 16000 / 12000 = 87381.33, rounded up to 87382.
    EXPECT_EQ(s.inv_ratio_q16, 87382);
    ASSERT_EQ(resampler_configure(&s, 8000, 12000), 0);
    // Positions count in samples of the doubled signal: 2 * 8000 / 12000 in Q16, rounded up.
    EXPECT_EQ(s.inv_ratio_q16, 87382);
    ASSERT_EQ(resampler_configure(&s, 96000, 16000), 0);
    EXPECT_EQ(s.ratio_q16, 10923);  // 1/6 in Q16 rounded up
    // 960 samples are 10 ms at 96 kHz.
    EXPECT_EQ(s.pre_post_batch_size, 960);
}

// Each internal rate is paired with each API rate in both directions. Every 20 ms block must yield
// exactly floor(n * out / in) samples.
TEST(SilkResampler, OutputCountsFollowTheRatioFor10msBlocks)
{
    const int32_t rates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000};
    const int32_t internal[] = {8000, 12000, 16000, 24000};
    for (int32_t in : internal) {
        for (int32_t out : rates) {
            for (int32_t pass = 0; pass < 2; ++pass) {
                // Pass 0 converts internal to API rate, pass 1 the reverse.
                const int32_t a = pass == 0 ? in : out;
                const int32_t b = pass == 0 ? out : in;
                ResamplerState s;
                ASSERT_EQ(resampler_configure(&s, a, b), 0);
                // Two 20 ms blocks at the input rate.
                for (int blk = 0; blk < 2; ++blk) {
                    // a / 50 samples are 20 ms, for example 882 at 44100 Hz, which gives 882 *
                    // 8000 / 44100 = 160 at 8 kHz.
                    const std::vector<int16_t> x = tone(a, 440.0, a / 50);
                    std::vector<int16_t> y;
                    const int32_t written = convert_count(s, x, y);
                    const int32_t expected = static_cast<int32_t>(static_cast<int64_t>(x.size()) * b / a);
                    EXPECT_EQ(written, expected) << a << "->" << b;
                }
            }
        }
    }
}

TEST(SilkResampler, WorkedCounts)
{
    struct Case {
        int32_t in, out, n, expected;
    };
    // Single calls with known results. For example, 441 samples at 11025 Hz give 441 * 8000 /
    // 11025 = 320, and 160 samples to 192 kHz give 1920.
    const Case cases[] = {
        {8000, 16000, 80, 160}, {16000, 12000, 160, 120}, {8000, 12000, 80, 120},   {44100, 16000, 441, 160},
        {48000, 8000, 480, 80}, {11025, 8000, 441, 320},  {96000, 16000, 960, 160}, {16000, 192000, 160, 1920},
    };
    for (const Case &c : cases) {
        ResamplerState s;
        ASSERT_EQ(resampler_configure(&s, c.in, c.out), 0);
        std::vector<int16_t> y;
        EXPECT_EQ(convert_count(s, tone(c.in, 300.0, c.n), y), c.expected) << c.in << "->" << c.out;
    }
}

// Equal rates must pass samples through unchanged.
TEST(SilkResampler, EqualRatesCopy)
{
    ResamplerState s;
    ASSERT_EQ(resampler_configure(&s, 16000, 16000), 0);
    const std::vector<int16_t> x = tone(16000, 1000.0, 320);
    std::vector<int16_t> y(320);
    ASSERT_EQ(resampler_convert(&s, y.data(), x.data(), 320), 0);
    EXPECT_EQ(x, y);
}

TEST(SilkResampler, RatesOutOfRangeAreRefusedAndTheStateRefusesConversion)
{
    for (auto [in, out] :
         {std::pair{7999, 16000}, std::pair{16000, 192001}, std::pair{0, 8000}, std::pair{-8000, 8000}}) {
        ResamplerState s;
        // Filling the state with 0x33 shows that a refused configure itself clears check_value,
        // rather than it being zero already.
        std::memset(&s, 0x33, sizeof(s));
        // 7999 is just below and 192001 just above the accepted range. Zero and negative rates are
        // refused too.
        EXPECT_EQ(resampler_configure(&s, in, out), -1);
        EXPECT_EQ(s.check_value, 0);
        int16_t x[160] = {};
        int16_t y[160];
        std::fill(std::begin(y), std::end(y), kSentinel);
        // The cleared state refuses conversion and writes nothing, so the first output slot keeps
        // its sentinel.
        EXPECT_EQ(resampler_convert(&s, y, x, 160), -1);
        EXPECT_EQ(y[0], kSentinel);
    }
    ResamplerState s;
    // Both extremes of the range are accepted in either direction.
    EXPECT_EQ(resampler_configure(&s, 8000, 192000), 0);
    EXPECT_EQ(resampler_configure(&s, 192000, 8000), 0);
}

TEST(SilkResampler, SplittingAtBatchBoundariesGivesTheSameOutput)
{
    const std::pair<int32_t, int32_t> pairs[] = {{8000, 12000},  {24000, 16000}, {48000, 8000}, {44100, 16000},
                                                 {16000, 96000}, {96000, 16000}, {8000, 16000}, {11025, 8000}};
    for (auto [in, out] : pairs) {
        ResamplerState whole, parts;
        ASSERT_EQ(resampler_configure(&whole, in, out), 0);
        ASSERT_EQ(resampler_configure(&parts, in, out), 0);
        // Pairs with pre or post stages split at their own batch size; the others split at the
        // main batch size.
        const int32_t step =
            (whole.pre_stage_count || whole.post_stage_count) ? whole.pre_post_batch_size : whole.batch_size;
        const int32_t n = 4 * step;
        const std::vector<int16_t> x = tone(in, 523.0, n);
        // Output expected from the whole input; the product is formed in 64 bits.
        const int32_t total = static_cast<int32_t>(static_cast<int64_t>(n) * out / in);
        std::vector<int16_t> a(static_cast<size_t>(total) + 16), b(static_cast<size_t>(total) + 16);
        ASSERT_EQ(resampler_convert(&whole, a.data(), x.data(), n), 0);
        int16_t *o = b.data();
        for (int32_t i = 0; i < n; i += step) {
            ASSERT_EQ(resampler_convert(&parts, o, x.data() + i, step), 0);
            // Advancing by the chunk's share of the output assumes every batch-sized chunk yields
            // a whole number of samples. For example, 441 samples at 44100 Hz yield 160 at 16 kHz.
            o += static_cast<int64_t>(step) * out / in;
        }
        // Only the expected output is compared; the 16 extra slots are slack.
        a.resize(static_cast<size_t>(total));
        b.resize(static_cast<size_t>(total));
        EXPECT_EQ(a, b) << in << "->" << out;
    }
}

TEST(SilkResampler, ToneKeepsFrequencyAndLevel)
{
    const std::pair<int32_t, int32_t> pairs[] = {{8000, 16000},  {8000, 12000},  {16000, 12000}, {24000, 8000},
                                                 {16000, 44100}, {48000, 16000}, {44100, 16000}, {24000, 48000}};
    for (auto [in, out] : pairs) {
        ResamplerState s;
        ASSERT_EQ(resampler_configure(&s, in, out), 0);
        // 500 ms of a 1 kHz tone.
        const int32_t n = in / 2;  // 500 ms
        const std::vector<int16_t> x = tone(in, 1000.0, n);
        std::vector<int16_t> y(static_cast<size_t>(n) * out / in + 8);
        ASSERT_EQ(resampler_convert(&s, y.data(), x.data(), n), 0);
        const size_t m = static_cast<size_t>(static_cast<int64_t>(n) * out / in);
        // Skip the filters' start-up; 400 ms of 1 kHz has 800 crossings.
        const size_t from = m / 5;
        const int32_t crossings = zero_crossings(y, from, m);
        EXPECT_NEAR(crossings, 800, 3) << in << "->" << out;
        double peak = 0;
        for (size_t i = from; i < m; ++i)
            peak = std::max(peak, std::fabs(static_cast<double>(y[i])));
        // The level must stay within 10% of the input amplitude of 10000.
        EXPECT_NEAR(peak, 10000.0, 1000.0) << in << "->" << out;
    }
}

TEST(SilkResampler, FullScaleInputSaturatesInsteadOfWrapping)
{
    const std::pair<int32_t, int32_t> pairs[] = {{8000, 12000}, {8000, 16000},  {24000, 16000},
                                                 {48000, 8000}, {44100, 16000}, {16000, 96000}};
    for (auto [in, out] : pairs) {
        for (int16_t level : {int16_t(32767), int16_t(-32768)}) {
            ResamplerState s;
            ASSERT_EQ(resampler_configure(&s, in, out), 0);
            // 100 ms of constant full-scale input.
            const int32_t n = in / 10;
            std::vector<int16_t> x(static_cast<size_t>(n), level);
            std::vector<int16_t> y(static_cast<size_t>(n) * out / in + 8);
            ASSERT_EQ(resampler_convert(&s, y.data(), x.data(), n), 0);
            const size_t m = static_cast<size_t>(static_cast<int64_t>(n) * out / in);
            // From the halfway point on, the output must keep the input's sign and stay above
            // 31000 in size. A wrapped sum would flip the sign and fail this.
            for (size_t i = m / 2; i < m; ++i)
                ASSERT_GT(level > 0 ? y[i] : -y[i], 31000) << in << "->" << out << " sample " << i;
        }
    }
}

TEST(SilkResampler, HalvingDownFirConsumesEveryInputSampleAcrossOddBatches)
{
    // 44100 -> 11025 Hz halves first and runs batches of 441 samples: each batch halves 440 of them and
    // the odd one left starts the next batch, so one call loses at most a final odd sample and gives
    // the same output as calls split at even positions.
    const int32_t n = 882;
    const std::vector<int16_t> x = tone(44100, 700.0, n);
    ResamplerState whole, parts;
    ASSERT_EQ(resampler_configure(&whole, 44100, 11025), 0);
    ASSERT_EQ(resampler_configure(&parts, 44100, 11025), 0);
    // Confirms the halving configuration that the test's reasoning depends on.
    ASSERT_EQ(whole.batch_size, 441);
    ASSERT_EQ(whole.input_2x, 1);
    std::vector<int16_t> a;
    // 882 samples: two full batches each halve 440, and the last pair of the 2 left over gives one
    // more. So 880 / 4 + 1 = 221 outputs.
    EXPECT_EQ(convert_count(whole, x, a), 221) << "440 + 440 samples in full batches, then one pair";
    std::vector<int16_t> b(a.size(), kSentinel);
    // 440 samples are even, so they give 440 / 4 = 110 outputs and leave nothing pending. The
    // second call therefore starts writing at index 110.
    ASSERT_EQ(resampler_convert(&parts, b.data(), x.data(), 440), 0);
    ASSERT_EQ(resampler_convert(&parts, b.data() + 110, x.data() + 440, n - 440), 0);
    // b is prefilled with the sentinel and has a's size, so this also checks that the split calls
    // write no more samples than the single call.
    EXPECT_EQ(a, b);
}
