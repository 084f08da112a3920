// Frame synthesis, concealment and comfort noise: the excitation of an empty unvoiced frame, the
// pitch-gain window of the concealment, fading over consecutive losses, the fade-in after a loss and
// comfort noise that only acts during losses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "silk/codec_api.h"
#include "silk/decoder.h"
#include "silk/decoder_state.h"
#include "silk/fixed_point.h"
#include "silk/plc.h"
#include "silk/tables.h"

namespace {

// Holds a DecoderState that codec_decoder_init has reset, so each test starts from the post-reset
// state and can then set fields directly.
struct Decoder {
    DecoderState st;
    Decoder() { codec_decoder_init(&st); }
};

// Builds a voiced frame (signal_type 0) with the same lag in all four subframes. Only the centre
// entry (index 2) of each five-tap row is set, so each subframe's tap sum is just that one tap.
// The memset leaves every other field, including the remaining taps, at zero.
DecoderFrameParams voiced_params(int32_t lag, int32_t tap_sum_last_subframe)
{
    DecoderFrameParams p;
    std::memset(&p, 0, sizeof(p));
    p.signal_type = 0;
    for (int k = 0; k < 4; ++k) {
        p.pitch_lags[k] = lag;
        p.gains[k] = 65536 * 8;
    }
    // Earlier subframes get smaller sums so that the last one wins.
    for (int k = 0; k < 4; ++k)
        p.ltp_taps[5 * k + 2] = static_cast<int16_t>(k == 3 ? tap_sum_last_subframe : tap_sum_last_subframe / 4);
    p.ltp_scale = 15565;
    return p;
}

}  // namespace

// With all-zero pulses, every excitation sample must be plus or minus the offset: 100 for
// offset_type 0 and 256 for offset_type 1. The sign comes from the random sequence that the test
// replays.
TEST(SilkSynthesis, EmptyUnvoicedFrameExcitationIsThePlusMinusOffsetNoise)
{
    for (int offset_type : {0, 1}) {
        Decoder d;
        set_internal_rate(&d.st, 16);
        DecoderFrameParams p;
        std::memset(&p, 0, sizeof(p));
        p.signal_type = 1;
        p.offset_type = offset_type;
        p.nlsf_interp_q2 = 4;
        for (int k = 0; k < 4; ++k)
            p.gains[k] = 65536;
        std::vector<int32_t> pulses(320, 0);
        std::vector<int16_t> out(320);
        synthesize_frame(&d.st, &p, pulses.data(), out.data());
        const int32_t offset = offset_type ? 256 : 100;
        // The expected sign of each sample comes from random_next, started from zero and stepped
        // once before each comparison. p.seed is also zero because of the memset.
        int32_t seed = 0;
        int positives = 0;
        for (int n = 0; n < 320; ++n) {
            seed = random_next(seed);
            ASSERT_EQ(d.st.excitation[n], seed < 0 ? -offset : offset) << n;
            positives += d.st.excitation[n] > 0;
        }
        // Requires between 101 and 219 of the 320 samples to be positive, so a sign sequence stuck
        // on one value fails.
        EXPECT_GT(positives, 100);
        EXPECT_LT(positives, 220);
    }
}

// The gains stay zero from the memset. The test expects the stored inverse gain to be capped at
// 32767 and the output to be all zeros.
TEST(SilkSynthesis, ZeroGainIsTreatedAsOneAndTheInverseIsCapped)
{
    Decoder d;
    set_internal_rate(&d.st, 8);
    DecoderFrameParams p;
    std::memset(&p, 0, sizeof(p));
    p.signal_type = 1;
    p.nlsf_interp_q2 = 4;
    // All pulses are 1, so the silence has to come from the zero gain and not from empty input.
    std::vector<int32_t> pulses(160, 1);
    std::vector<int16_t> out(160);
    synthesize_frame(&d.st, &p, pulses.data(), out.data());
    EXPECT_EQ(d.st.prev_inv_gain_q16, 32767);
    for (int16_t v : out)
        EXPECT_EQ(v, 0) << "a zero gain gives silence";
}

// Decodes a loss straight after init with api_rate_hz 24000, which gives 24000 / 50 = 480 samples.
// The 0x1234 fill shows that every sample is overwritten, and each one must come out as 1.
TEST(SilkConcealment, LossRightAfterResetGivesTheHighPassOfSilence)
{
    Decoder d;
    EXPECT_EQ(d.st.plc.pitch_lag_q8, 240);
    DecoderControl ctl{24000, 0, 0, 0, 0};
    std::vector<int16_t> out(480, 0x1234);
    int16_t n = 0;
    EXPECT_EQ(codec_decode(&d.st, &ctl, 1, nullptr, 0, out.data(), &n), 0);
    ASSERT_EQ(n, 480);
    for (int16_t v : out)
        EXPECT_EQ(v, 1);
    EXPECT_EQ(d.st.loss_count, 1);
    EXPECT_EQ(d.st.prev_lag, 1) << "240 in Q8 rounds to a lag of one sample";
}

// Cases of tap sum against the stored tap. A sum of 12000 passes through unchanged, 20000 is
// pulled down to 15563, 5000 is raised to 11464, and 300 gives -7732. Only the centre tap may be
// non-zero, and the lag is stored shifted left by 8.
TEST(SilkConcealment, PitchGainWindowOfTheLastVoicedFrame)
{
    struct Case {
        int32_t sum;
        int16_t tap;
    };
    const Case cases[] = {{20000, 15563}, {5000, 11464}, {300, -7732}, {12000, 12000}};
    for (const Case &c : cases) {
        Decoder d;
        set_internal_rate(&d.st, 16);
        const DecoderFrameParams p = voiced_params(100, c.sum);
        plc_update(&d.st, &p);
        EXPECT_EQ(d.st.plc.ltp_taps_q14[2], c.tap) << c.sum;
        EXPECT_EQ(d.st.plc.ltp_taps_q14[0], 0);
        EXPECT_EQ(d.st.plc.ltp_taps_q14[4], 0);
        EXPECT_EQ(d.st.plc.pitch_lag_q8, 100 << 8);
    }
}

// At 12 kHz the expected lag is (18 * 12) << 8, which is 216 samples shifted by 8.
TEST(SilkConcealment, UnvoicedFrameSetsThe18msLagAndNoTaps)
{
    Decoder d;
    set_internal_rate(&d.st, 12);
    DecoderFrameParams p;
    std::memset(&p, 0, sizeof(p));
    p.signal_type = 1;
    plc_update(&d.st, &p);
    EXPECT_EQ(d.st.plc.pitch_lag_q8, (18 * 12) << 8);
    for (int16_t t : d.st.plc.ltp_taps_q14)
        EXPECT_EQ(t, 0);
}

// Replays, subframe by subframe, the attenuation that plc_conceal must apply over ten consecutive
// losses. The first loss uses the factor pair 32440 and 31130, and every later loss uses 31130 and
// 26214.
TEST(SilkConcealment, TenLossesAfterAVoicedFrameFadeHarmonicAndNoiseParts)
{
    Decoder d;
    set_internal_rate(&d.st, 16);
    d.st.plc.rate_khz = 16;
    DecoderFrameParams p = voiced_params(120, 12000);
    p.ltp_scale = 16384;
    std::mt19937 rng(1);
    for (int n = 0; n < 320; ++n)
        d.st.excitation[n] = static_cast<int32_t>(rng() % 4000) - 2000;
    plc_update(&d.st, &p);
    // Marks the previous frame as voiced (signal type 0) after plc_update has stored the taps.
    d.st.prev_signal_type = 0;

    int32_t tap = d.st.plc.ltp_taps_q14[2];
    // Because ltp_scale is 16384, multiplying by 16384 and shifting right by 14 leaves 16384 - tap
    // unchanged.
    int32_t scale = (16384 - tap) * 16384 >> 14;
    std::vector<int16_t> out(320);
    for (int loss = 0; loss < 10; ++loss) {
        DecoderFrameParams q;
        std::memset(&q, 0, sizeof(q));
        plc_conceal(&d.st, &q, out.data());
        const int row = loss == 0 ? 0 : 1;
        const int32_t harm = row == 0 ? 32440 : 31130;
        const int32_t rand = row == 0 ? 31130 : 26214;
        for (int k = 0; k < 4; ++k) {
            // Four multiplications per loss, one per subframe. Each factor is below 32768, so the
            // shift by 15 shrinks the tap and the noise scale every time.
            tap = (harm * tap) >> 15;
            scale = (scale * rand) >> 15;
        }
        EXPECT_EQ(d.st.plc.ltp_taps_q14[2], tap) << "loss " << loss;
        EXPECT_EQ(d.st.plc.rand_scale_q14, scale) << "loss " << loss;
        // plc_conceal is called directly rather than through codec_decode, so the test advances
        // the loss counter itself.
        ++d.st.loss_count;
    }
    // The pitch lag drifted up by 1 % per subframe and never past 18 ms.
    EXPECT_GT(d.st.plc.pitch_lag_q8, 120 << 8);
    // The bound 4608 * 16 equals (18 * 16) << 8, which is 18 ms at 16 kHz in the same shifted
    // units as the lag.
    EXPECT_LE(d.st.plc.pitch_lag_q8, 4608 * 16);
}

// A concealed frame at level 1000 is followed by a good frame. A quieter good frame (500) must
// stay unchanged, while a louder one (8000) must rise monotonically from below 2000 to above 7000.
TEST(SilkConcealment, GoodFrameAfterLossIsFadedInOnlyWhenLouder)
{
    for (bool louder : {false, true}) {
        Decoder d;
        std::vector<int16_t> conc(320, 1000);
        d.st.loss_count = 1;
        // With loss_count set to 1, the call records the frame as lost. The next call reads that
        // flag when it sees a good frame.
        plc_glue_frames(&d.st, conc.data(), 320);
        EXPECT_EQ(d.st.plc.last_frame_lost, 1);
        d.st.loss_count = 0;
        std::vector<int16_t> good(320, louder ? 8000 : 500);
        const std::vector<int16_t> before = good;
        plc_glue_frames(&d.st, good.data(), 320);
        EXPECT_EQ(d.st.plc.last_frame_lost, 0);
        if (!louder) {
            EXPECT_EQ(good, before);
        } else {
            EXPECT_LT(good[0], 2000) << "starts near the concealed level";
            EXPECT_GT(good[319], 7000) << "ends near the decoded level";
            for (int n = 1; n < 320; ++n)
                ASSERT_GE(good[n], good[n - 1]);
        }
    }
}

// During 20 good frames, comfort noise must not touch the signal and must clear its filter state.
// The smoothed gain must still become positive. On the first lost frame, more than 200 of the 320
// samples must change.
TEST(SilkComfortNoise, LeavesGoodFramesUntouchedAndAddsShapedNoiseDuringLoss)
{
    Decoder d;
    set_internal_rate(&d.st, 16);
    std::mt19937 rng(2);
    for (int n = 0; n < 320; ++n)
        d.st.excitation[n] = static_cast<int32_t>(rng() % 20000) - 10000;
    for (int i = 0; i < 16; ++i)
        d.st.prev_nlsf_q15[i] = (i + 1) * 1900;
    DecoderFrameParams p;
    std::memset(&p, 0, sizeof(p));
    for (int k = 0; k < 4; ++k)
        p.gains[k] = 65536 * 4;
    d.st.vad_flag = 0;
    d.st.loss_count = 0;
    // A non-zero marker in the noise filter state, used to check that good frames reset it.
    d.st.cng.synth_state[3] = 12345;

    std::vector<int16_t> x(320, 77);
    for (int frame = 0; frame < 20; ++frame) {
        cng_add_noise(&d.st, &p, x.data(), 320);
        for (int16_t v : x)
            ASSERT_EQ(v, 77) << "no noise on a frame decoded without loss";
    }
    EXPECT_EQ(d.st.cng.synth_state[3], 0) << "the filter state is cleared on good frames";
    EXPECT_GT(d.st.cng.smth_gain_q16, 0);

    d.st.loss_count = 1;
    cng_add_noise(&d.st, &p, x.data(), 320);
    int changed = 0;
    for (int16_t v : x)
        changed += v != 77;
    EXPECT_GT(changed, 200);
}

// At 8 kHz there are 10 NLSFs at multiples of 32767 / 11 = 2978, from 2978 up to 29780. The seed
// and a zero gain are fixed as well.
TEST(SilkComfortNoise, ResetSpreadsTheNlsfsEvenly)
{
    Decoder d;
    set_internal_rate(&d.st, 8);
    cng_reset(&d.st);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d.st.cng.smth_nlsf_q15[i], (i + 1) * (32767 / 11));
    EXPECT_EQ(d.st.cng.rand_seed, 3176576);
    EXPECT_EQ(d.st.cng.smth_gain_q16, 0);
}

// With every predictor coefficient zero, the output must equal the input, including both int16
// extremes.
TEST(SilkComfortNoise, SynthesisFilterWithZeroPredictorPassesTheInput)
{
    int16_t a[16] = {};
    int32_t state[16] = {};
    int16_t in[8] = {0, 1, -1, 1000, -32768, 32767, 5, -5};
    int16_t out[8];
    lpc_synthesis_q12(in, a, state, out, 8, 16);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], in[i]);
    // The last state slot holds the last input scaled by 1024 * 16 = 16384, here -5 * 16384 =
    // -81920.
    EXPECT_EQ(state[15], -5 * 1024 * 16);
}
