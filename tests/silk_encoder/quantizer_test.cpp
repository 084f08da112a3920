// Noise-shaping quantiser against the project's decoder: frames with constructed parameters are
// quantised, written as payloads, decoded, and the decoder's synthesis must equal the quantiser's
// own output history sample for sample, for both variants at every internal rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "silk/codec_api.h"
#include "silk/decoder_state.h"
#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/frame_params.h"
#include "silk/gain_quant.h"
#include "silk/nlsf.h"
#include "silk/range_coder.h"
#include "silk/shaping_quantizer.h"
#include "silk/tables.h"

namespace {

// One quantiser configuration: Pair copies decision_states and shaping_order into the encoder
// unchanged and multiplies warping_per_khz by the internal rate.
struct Variant {
    const char *name;
    int32_t decision_states;
    int32_t warping_per_khz;
    int32_t shaping_order;
};

// The first, third and fourth entries match complexity_presets 0, 1 and 2 in shaping order,
// decision states and warping; the other two each change one of those settings.
const Variant kVariants[] = {
    {"plain", 1, 0, 8},        {"delayed-1-warped", 1, 983, 12}, {"delayed-2", 2, 983, 12},
    {"delayed-4", 4, 983, 16}, {"delayed-4-unwarped", 4, 0, 16},
};

// The first test feeds each kind for six consecutive frames, in this order.
enum class Signal { Speechlike, Noise, Silence, ClippedFullScale };

// An encoder and a decoder that live through every frame of one run, so the quantiser's and the
// decoder's histories carry over from frame to frame in step.
struct Pair {
    std::unique_ptr<EncoderState> enc = std::make_unique<EncoderState>();
    // Backing store for the decoder state, sized by codec_decoder_state_size; dec points into it,
    // so it must not be resized after construction.
    std::vector<uint8_t> dec_mem;
    DecoderState *dec = nullptr;
    int32_t rate_khz = 16;

    Pair(int32_t rate, const Variant &v)
    {
        rate_khz = rate;
        // Zeroes the whole encoder state, quantiser histories included, before the frame geometry
        // is filled in.
        std::memset(enc.get(), 0, sizeof(EncoderState));
        // Frames of 20 ms in four 5 ms subframes, so at 16 kHz 320 and 80 samples.
        enc->frame_length = 20 * rate;
        enc->subframe_length = 5 * rate;
        // Order 10 at 8 kHz and 16 otherwise, the same choice that codebook() and make_params
        // make.
        enc->lpc_order = rate == 8 ? 10 : 16;
        enc->shaping_order = v.shaping_order;
        enc->decision_states = v.decision_states;
        // For a warped variant at 16 kHz this gives 983 * 16 = 15728; unwarped variants stay at
        // zero.
        enc->warping_q16 = v.warping_per_khz * rate;
        // Unity in Q16 as the previous inverse gain.
        enc->quantizer.prev_inv_gain_q16 = 65536;
        enc->quantizer.prev_lag = 100;
        int32_t size = 0;
        // The decoder state is opaque here: its size is queried, a zeroed buffer is allocated, and
        // the codec then initialises it.
        codec_decoder_state_size(&size);
        dec_mem.assign(static_cast<size_t>(size), 0);
        dec = reinterpret_cast<DecoderState *>(dec_mem.data());
        codec_decoder_init(dec);
    }
};

// Type 0 picks the voiced codebook, matching signal_type 0 being the voiced case in make_params.
const NlsfCodebook *codebook(int32_t rate, int32_t type)
{
    if (rate == 8)
        return type == 0 ? &nlsf_codebook_10_voiced : &nlsf_codebook_10_unvoiced;
    return type == 0 ? &nlsf_codebook_16_voiced : &nlsf_codebook_16_unvoiced;
}

// Parameters as the analysis would hand them over: indices plus the float values the decoder will
// reconstruct from them, and shaping controls in their usual ranges.
EncoderFrameParams make_params(std::mt19937 &rng, int32_t rate, bool first, int32_t prev_nlsf[16])
{
    // Integer draws include both bounds; uni draws floats from [lo, hi).
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto uni = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    EncoderFrameParams p;
    // Every field not set below stays zero, including the lag and LTP fields on unvoiced frames.
    std::memset(&p, 0, sizeof(p));
    const int32_t order = rate == 8 ? 10 : 16;
    p.signal_type = pick(0, 1);
    p.quant_offset_type = pick(0, 1);
    // The float gains come from dequantize_gains rather than being chosen directly, so they equal
    // what the decoder rebuilds from the indices.
    p.gain_indices[0] = pick(10, 50);
    for (int k = 1; k < 4; ++k)
        p.gain_indices[k] = pick(0, 10);
    int32_t gains_q16[4];
    int32_t last = 1;
    dequantize_gains(gains_q16, p.gain_indices, &last, 0);
    for (int k = 0; k < 4; ++k)
        p.gains[k] = static_cast<float>(gains_q16[k]) / 65536.0f;

    const NlsfCodebook *cb = codebook(rate, p.signal_type);
    // Stage 0 may use any vector, later stages only indices 0 to 2, which every later stage holds
    // since each has at least 8 vectors.
    for (int s = 0; s < cb->stage_count; ++s)
        p.nlsf_indices[s] = s == 0 ? pick(0, cb->stages[s].vector_count - 1) : pick(0, 2);
    // The first frame must not interpolate, because prev_nlsf still holds only zeros there.
    p.nlsf_interp_q2 = first ? 4 : pick(0, 4);
    int32_t nlsf[16];
    nlsf_decode(nlsf, cb, p.nlsf_indices, order);
    int16_t a[16];
    nlsf_to_stable_lpc(a, nlsf, order);
    // The coefficients come back in Q12 and are divided by 4096 to give floats.
    for (int i = 0; i < order; ++i)
        p.pred_coefs[1][i] = a[i] / 4096.0f;
    if (p.nlsf_interp_q2 < 4) {
        int32_t n0[16];
        for (int i = 0; i < order; ++i)
            n0[i] = prev_nlsf[i] + ((p.nlsf_interp_q2 * (nlsf[i] - prev_nlsf[i])) >> 2);
        nlsf_to_stable_lpc(a, n0, order);
        for (int i = 0; i < order; ++i)
            p.pred_coefs[0][i] = a[i] / 4096.0f;
    } else {
        // With interp 4 both halves of the frame share the current coefficients.
        std::memcpy(p.pred_coefs[0], p.pred_coefs[1], sizeof(p.pred_coefs[1]));
    }
    // Kept for the next frame's interpolation.
    std::memcpy(prev_nlsf, nlsf, sizeof(int32_t) * static_cast<size_t>(order));

    if (p.signal_type == 0) {
        // The longest lags reach into the zeroed margin in front of the histories.
        p.lag_index = pick(0, 1) ? 16 * rate : pick(0, 16 * rate);
        // The contour index stays within the 11 contours of the 8 kHz codebook or the 34 used at
        // the other rates.
        p.contour_index = rate == 8 ? pick(0, 10) : pick(0, 33);
        decode_pitch_lags(p.pitch_lags, p.lag_index, p.contour_index, rate);
        p.periodicity_index = pick(0, 2);
        for (int k = 0; k < 4; ++k) {
            // The index stays within the chosen codebook's size (10, 20 or 40); each entry has
            // five taps, scaled to float by about 1/16384.
            p.ltp_indices[k] = pick(0, ltp_codebook_sizes[p.periodicity_index] - 1);
            for (int j = 0; j < 5; ++j)
                p.ltp_coefs[k][j] = ltp_codebooks[p.periodicity_index][5 * p.ltp_indices[k] + j] * 6.1035e-5f;
        }
        p.ltp_scale_index = pick(0, 2);
    }
    // The four values seed_cdf can code.
    p.seed = pick(0, 3);
    for (int k = 0; k < 4; ++k) {
        // Each shaping tap j is the predictor tap times 0.5 * 0.9^(j+1), so tap 0 gets 0.45 and
        // tap 1 gets 0.405; taps at or beyond the LPC order are zero.
        float c = 0.9f;
        for (int j = 0; j < 16; ++j) {
            p.quantizer_shaping_coefs[k][j] = (j < order ? p.pred_coefs[1][j] : 0.0f) * c * 0.5f;
            c *= 0.9f;
        }
        p.tilt[k] = uni(-0.6f, 0.0f);
        p.lf_ma_shaping[k] = uni(-1.0f, -0.8f);
        p.lf_ar_shaping[k] = uni(0.6f, 0.95f);
        p.harmonic_shaping_gain[k] = p.signal_type == 0 ? uni(0.0f, 0.5f) : 0.0f;
    }
    p.lambda = uni(0.6f, 1.3f);
    return p;
}

// Time runs on as frame * L + i, so the sinusoids continue smoothly across frames, while the noise
// keeps drawing from the shared generator.
void make_input(std::mt19937 &rng, Signal sig, int32_t frame, int32_t L, std::vector<float> &x)
{
    std::normal_distribution<float> noise(0.0f, 1.0f);
    x.assign(static_cast<size_t>(L), 0.0f);
    for (int32_t i = 0; i < L; ++i) {
        const double t = frame * L + i;
        switch (sig) {
        case Signal::Speechlike:
            x[i] = static_cast<float>(3000.0 * std::sin(t * 0.031) + 1200.0 * std::sin(t * 0.17)) + 300.0f * noise(rng);
            break;
        case Signal::Noise:
            x[i] = 8000.0f * noise(rng);
            break;
        // Silence keeps the zeros from assign.
        case Signal::Silence:
            break;
        case Signal::ClippedFullScale:
            // The input is 1.5 times full scale, which drives the quantiser with values outside
            // the 16-bit range.
            x[i] = (std::sin(t * 0.05) >= 0 ? 32767.0f : -32768.0f) * 1.5f;
            break;
        }
    }
}

// Codes one frame's parameters and pulses, then termination symbol 0; on a range coder error it
// returns empty, which the test treats as failure.
std::vector<uint8_t> write_single_frame(int32_t rate, const EncoderFrameParams &p, const int8_t *pulses)
{
    RangeCoder rc;
    range_encoder_init(&rc);
    FrameWriterState w{rate, 0, 0, 1};
    write_frame_params(&w, &rc, &p, pulses);
    range_encode_symbol(&rc, 0, termination_cdf);
    // The byte count is read before range_encoder_finish.
    const int32_t n = range_coder_bytes(&rc);
    range_encoder_finish(&rc);
    if (rc.error != 0)
        return {};
    return std::vector<uint8_t>(rc.buffer, rc.buffer + n);
}

TEST(ShapingQuantizer, DecoderSynthesisEqualsQuantizerOutputAtEveryRateAndVariant)
{
    const Signal signals[] = {Signal::Speechlike, Signal::Noise, Signal::Silence, Signal::ClippedFullScale};
    int32_t nonzero_frames = 0;
    for (int32_t rate : {8, 12, 16, 24}) {
        for (const Variant &v : kVariants) {
            // The seed comes from rate, decision states and shaping order, e.g. 16 kHz delayed-2
            // gives 1600 + 20 + 12 = 1632; the two 4-state variants share a seed and differ only
            // in warping.
            std::mt19937 rng(static_cast<uint32_t>(rate * 100 + v.decision_states * 10 + v.shaping_order));
            Pair s(rate, v);
            const int32_t L = 20 * rate;
            int32_t prev_nlsf[16] = {};
            std::vector<float> x;
            // 24 frames: 0 to 5 speechlike, 6 to 11 noise, 12 to 17 silence, 18 to 23 clipped.
            for (int32_t f = 0; f < 24; ++f) {
                EncoderFrameParams p = make_params(rng, rate, f == 0, prev_nlsf);
                make_input(rng, signals[(f / 6) % 4], f, L, x);
                int8_t pulses[kQuantizerMaxFrame] = {};
                quantize_excitation(s.enc.get(), &p, x.data(), pulses, 0);
                // The quantiser may update p.seed, and the value must stay codable by seed_cdf.
                ASSERT_GE(p.seed, 0);
                ASSERT_LE(p.seed, 3);
                // Counts the frames that hold at least one pulse.
                for (int32_t i = 0; i < L; ++i) {
                    if (pulses[i] != 0) {
                        ++nonzero_frames;
                        break;
                    }
                }
                // The frame is written with p as the quantiser left it.
                const std::vector<uint8_t> payload = write_single_frame(rate, p, pulses);
                ASSERT_FALSE(payload.empty());
                DecoderControl ctl{rate * 1000, 0, 0, 0, 0};
                int16_t out[kSilkMaxFrameLength];
                int16_t n_out = 0;
                ASSERT_EQ(
                    codec_decode(s.dec, &ctl, 0, payload.data(), static_cast<int32_t>(payload.size()), out, &n_out), 0);
                const int16_t *decoded = decoder_out_history(s.dec);
                const int16_t *quantized = quantizer_output_history(&s.enc->quantizer);
                for (int32_t i = 0; i < L; ++i) {
                    // Exact equality: the decoder must reproduce the quantiser's reconstruction
                    // bit for bit.
                    ASSERT_EQ(decoded[i], quantized[i])
                        << v.name << " at " << rate << " kHz, frame " << f << ", sample " << i
                        << (p.signal_type == 0 ? " voiced" : " unvoiced") << " interp " << p.nlsf_interp_q2;
                }
            }
        }
    }
    // The run has 4 rates x 5 variants x 24 frames = 480 frames, of which 360 are not silent; more
    // than 300 must carry pulses.
    EXPECT_GT(nonzero_frames, 300);  // the comparison covers real excitation, not silence only
}

// The reconstruction follows the input: with a flat predictor, no spectral noise shaping and a
// small gain, the quantisation noise stays near the gain's step size (every variant).
TEST(ShapingQuantizer, ReconstructionTracksTheInput)
{
    for (const Variant &v : kVariants) {
        // The generator is reseeded for each variant, so every variant quantises the same input.
        Pair s(16, v);
        std::mt19937 rng(7);
        std::vector<float> x;
        double signal = 0, error = 0;
        for (int32_t f = 0; f < 10; ++f) {
            // Zero coefficients throughout: no prediction, no LTP and no spectral shaping.
            EncoderFrameParams p;
            std::memset(&p, 0, sizeof(p));
            p.signal_type = 1;
            p.quant_offset_type = 1;
            p.nlsf_interp_q2 = 4;
            for (int k = 0; k < 4; ++k) {
                p.gains[k] = 100.0f;  // pulses of at most 64 steps cover the input's peaks
            }
            p.lambda = 1.0f;
            make_input(rng, Signal::Speechlike, f, 320, x);
            int8_t pulses[kQuantizerMaxFrame];
            quantize_excitation(s.enc.get(), &p, x.data(), pulses, 0);
            const int16_t *y = quantizer_output_history(&s.enc->quantizer);
            for (int32_t i = 0; i < 320; ++i) {
                // The reference is rounded to an integer, as the output history holds 16-bit
                // samples.
                const double xi = std::nearbyint(x[i]);
                signal += xi * xi;
                error += (y[i] - xi) * (y[i] - xi);
            }
        }
        // Pooled over all ten frames; 25 dB means the error energy is below about 1/316 of the
        // signal energy.
        const double snr_db = 10.0 * std::log10(signal / error);
        EXPECT_GT(snr_db, 25.0) << v.name;
    }
}

}  // namespace
