// The four analysis stages in the frame encoder's order over speech, noise and clipped full-scale
// input at every rate and complexity: every result stays finite and within what the quantiser and
// the bitstream accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analysis_setup.h"
#include "silk/encoder_frame.h"
#include "silk/frame_params.h"
#include "silk/lpc_analysis.h"
#include "silk/noise_shaping_analysis.h"
#include "silk/pitch_analysis.h"
#include "silk/prediction_analysis.h"
#include "silk/vad.h"
#include "speech_fixture.h"

namespace {

// A failed ASSERT returns from this helper only, so checking stops at the first non-finite value
// of this array while the caller goes on.
void expect_finite(const float *v, int n, const char *what)
{
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(v[i])) << what << "[" << i << "]";
}

// Runs the chain over x (at rate_khz) and checks every frame's record; returns the voiced count.
int run_chain(const std::vector<int16_t> &x, int rate_khz, int complexity, const std::string &what)
{
    EncoderState st;
    silk_test::configure_analysis(&st, rate_khz, complexity);
    activity_detector_reset(&st.vad);
    // la is 5 ms of lookahead in samples, e.g. 80 at 16 kHz.
    const int frame = st.frame_length, la = 5 * rate_khz;
    float *buf = encoder_analysis_buffer(&st);
    std::vector<float> residual(2 * frame + st.pitch_lookahead);
    std::vector<float> weighted(frame);
    int voiced = 0;
    // Only whole frames are analysed; a trailing partial frame is dropped, e.g. 1000 samples in
    // frames of 320 give frames at 0, 320 and 640.
    for (size_t pos = 0; pos + frame <= x.size(); pos += frame) {
        EncoderFrameParams p{};
        run_activity_detector(&st, &p, x.data() + pos);
        for (int i = 0; i < frame; ++i)
            buf[frame + la + i] = x[pos + i];
        const float *cur = buf + frame;
        // The stages run in the frame encoder's order; each reads what the earlier ones left in p,
        // st and residual.
        estimate_pitch(&st, &p, residual.data(), cur);
        analyze_noise_shaping(&st, &p, residual.data() + frame, cur);
        apply_prefilter(&st, &p, weighted.data(), cur);
        analyze_prediction(&st, &p, residual.data());

        const std::string at = what + ", frame " + std::to_string(pos / frame);
        SCOPED_TRACE(at);
        EXPECT_GE(st.speech_activity, 0.0f);
        EXPECT_LT(st.speech_activity, 1.0f);
        expect_finite(weighted.data(), frame, "weighted");
        expect_finite(p.gains, 4, "gains");
        // These arrays are checked flattened, as 32 and 20 contiguous values starting at their
        // first element.
        expect_finite(&p.pred_coefs[0][0], 32, "pred_coefs");
        expect_finite(&p.ltp_coefs[0][0], 20, "ltp_coefs");
        expect_finite(p.residual_energies, 4, "residual_energies");
        expect_finite(p.prefilter_gains, 4, "prefilter_gains");
        for (int k = 0; k < 4; ++k) {
            EXPECT_GT(p.gains[k], 0.0f);
            EXPECT_GE(p.residual_energies[k], 0.0f);
            for (int i = 0; i < st.shaping_order; ++i) {
                EXPECT_LE(std::fabs(p.quantizer_shaping_coefs[k][i]), 3.999f);
                EXPECT_LE(std::fabs(p.prefilter_shaping_coefs[k][i]), 3.999f);
            }
        }
        float inv_gain;
        // Both coefficient sets are checked, the second one as well as the first.
        EXPECT_EQ(inverse_prediction_gain_float(&inv_gain, p.pred_coefs[0], st.lpc_order), 0);
        EXPECT_EQ(inverse_prediction_gain_float(&inv_gain, p.pred_coefs[1], st.lpc_order), 0);
        EXPECT_GE(p.nlsf_interp_q2, 0);
        EXPECT_LE(p.nlsf_interp_q2, 4);
        const NlsfCodebookFloat *cb = st.nlsf_codebooks_float[p.signal_type];
        for (int s = 0; s < cb->stage_count; ++s) {
            EXPECT_GE(p.nlsf_indices[s], 0);
            EXPECT_LT(p.nlsf_indices[s], cb->stages[s].vector_count);
        }
        EXPECT_TRUE(p.quant_offset_type == 0 || p.quant_offset_type == 1);
        // Only signal type 0 is counted as voiced here and gets the pitch and long-term prediction
        // checks; any other type must be 1.
        if (p.signal_type == 0) {
            ++voiced;
            int32_t lags[4];
            // Decoding the coded lag index and contour must give back exactly the four lags the
            // analysis chose.
            decode_pitch_lags(lags, p.lag_index, p.contour_index, rate_khz);
            EXPECT_EQ(std::memcmp(lags, p.pitch_lags, sizeof lags), 0);
            EXPECT_GE(p.lag_index, 0);
            EXPECT_LE(p.lag_index, 16 * rate_khz);
            EXPECT_GE(p.periodicity_index, 0);
            EXPECT_LE(p.periodicity_index, 2);
            for (int k = 0; k < 4; ++k) {
                EXPECT_GE(p.ltp_indices[k], 0);
                EXPECT_LT(p.ltp_indices[k], ltp_codebook_sizes[p.periodicity_index]);
            }
            EXPECT_GE(p.ltp_scale_index, 0);
            EXPECT_LE(p.ltp_scale_index, 2);
        } else {
            EXPECT_EQ(p.signal_type, 1);
        }

        // The frame encoder's bookkeeping between frames.
        std::memmove(buf, buf + frame, (frame + la) * sizeof(float));
        st.prev_signal_type = p.signal_type;
        // The next frame's pitch search continues from the lag of this frame's last subframe.
        st.prev_pitch_lag = p.pitch_lags[3];
        st.first_frame_after_reset = 0;
    }
    return voiced;
}

TEST(AnalysisChain, SpeechNoiseAndClippedInput)
{
    const int rates[4] = {8, 12, 16, 24};
    for (int r = 0; r < 4; ++r) {
        const auto &speech = silk_test::labelled_speech(1, r);
        // Seeded with the rate index so each run gets the same noise.
        std::mt19937 rng(r);
        std::normal_distribution<double> noise(0.0, 8000.0);
        // The noise is a third as long as the speech; the clipped input is the speech times 40,
        // saturated to the 16-bit range.
        std::vector<int16_t> white(speech.samples.size() / 3), clipped(speech.samples.size());
        for (auto &v : white)
            v = static_cast<int16_t>(std::clamp(std::lround(noise(rng)), -32768L, 32767L));
        for (size_t i = 0; i < clipped.size(); ++i)
            clipped[i] = static_cast<int16_t>(std::clamp(speech.samples[i] * 40L, -32768L, 32767L));
        for (int complexity = 0; complexity <= 2; ++complexity) {
            const std::string c = std::to_string(rates[r]) + " kHz, complexity " + std::to_string(complexity);
            // Only speech must yield more than 50 voiced frames; noise and clipped input are held
            // to the per-frame checks alone.
            EXPECT_GT(run_chain(speech.samples, rates[r], complexity, "speech, " + c), 50);
            run_chain(white, rates[r], complexity, "noise, " + c);
            run_chain(clipped, rates[r], complexity, "clipped, " + c);
        }
    }
}

}  // namespace
