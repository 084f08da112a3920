// Coding quality against bitrate: speech encoded and decoded at 8 and 16 kHz must come back closer
// to what the codec was asked to code as the target bitrate rises.
//
// The reference is not the raw input. The encoder's variable high-pass (80..150 Hz) and the
// decoder's output high-pass shift the phase of everything below about 1 kHz (some 30 degrees at
// 300 Hz), which alone caps the waveform SNR against the raw input near 7 dB whatever the bitrate.
// So the reference here is the encoder's own high-passed input, read from its analysis buffer after
// each frame, passed through the decoder's output high-pass, and aligned to the decoder output by
// the best delay. What remains is coding noise plus the deliberate spectral weighting of the
// prefilter, which keeps this SNR near 20 dB at 36 kbit/s.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "silk/codec_api.h"
#include "silk/encoder_state.h"
#include "silk_encoder/test_signals.h"

namespace {

struct Coded {
    double snr_db = 0.0;  // against the high-passed reference, best delay
    double kbps = 0.0;  // actual payload bitrate
};

// The decoder's output high-pass (Q13 coefficients of the rate), run in double over the reference.
void decoder_highpass(std::vector<double> &x, int32_t khz)
{
    const double a1 = (khz == 8 ? -15885.0 : -16127.0) / 8192.0;
    const double a2 = (khz == 8 ? 7710.0 : 7940.0) / 8192.0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double &v : x) {
        const double y = (8000.0 * v - 16000.0 * x1 + 8000.0 * x2) / 8192.0 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = y;
    }
}

// Encodes at an API rate equal to the internal rate (so no resampling), one 20 ms frame per packet,
// complexity 2, and decodes every payload.
Coded code(const std::vector<int16_t> &in, int32_t rate_hz, int32_t bitrate)
{
    int32_t enc_size = 0, dec_size = 0;
    codec_encoder_state_size(&enc_size);
    codec_decoder_state_size(&dec_size);
    std::vector<uint8_t> enc_mem(static_cast<size_t>(enc_size)), dec_mem(static_cast<size_t>(dec_size));
    auto *enc = reinterpret_cast<EncoderState *>(enc_mem.data());
    auto *dec = reinterpret_cast<DecoderState *>(dec_mem.data());
    EncoderControl ctl{};
    codec_encoder_init(enc, &ctl);
    codec_decoder_init(dec);
    ctl.api_rate_hz = rate_hz;
    ctl.max_internal_rate_hz = rate_hz;
    ctl.packet_samples = rate_hz / 50;
    ctl.bitrate_bps = bitrate;
    ctl.complexity = 2;
    ctl.loss_percent = 0;
    ctl.inband_fec = 0;
    ctl.dtx = 0;
    DecoderControl dctl{};
    dctl.api_rate_hz = rate_hz;

    const int32_t frame = rate_hz / 50;
    std::vector<double> ref, out;
    double bytes = 0, frames = 0;
    for (size_t pos = 0; pos + static_cast<size_t>(frame) <= in.size(); pos += static_cast<size_t>(frame)) {
        uint8_t payload[1250];
        int16_t n = sizeof(payload);
        EXPECT_EQ(codec_encode(enc, &ctl, &in[pos], frame, payload, &n), 0);
        EXPECT_EQ(enc->internal_rate_khz * 1000, rate_hz);
        // The frame just taken in lies high-passed 5 ms into the analysis buffer.
        const float *ab = encoder_analysis_buffer(enc) + 5 * enc->internal_rate_khz;
        ref.insert(ref.end(), ab, ab + enc->frame_length);
        bytes += n;
        frames += 1;
        int16_t dec_out[960];
        int16_t n_out = 960;
        EXPECT_EQ(codec_decode(dec, &dctl, 0, payload, n, dec_out, &n_out), 0);
        out.insert(out.end(), dec_out, dec_out + n_out);
    }
    decoder_highpass(ref, rate_hz / 1000);

    Coded c;
    c.kbps = frames > 0 ? bytes * 8.0 / (frames * 20.0) : 0.0;
    c.snr_db = -100.0;
    // The codec's delay at equal rates is its 5 ms look-ahead; search up to one frame.
    const size_t margin = static_cast<size_t>(frame);
    for (size_t d = 0; d <= margin; ++d) {
        double s = 0, e = 0;
        for (size_t i = margin; i + margin < ref.size() && i + d < out.size(); ++i) {
            s += ref[i] * ref[i];
            e += (ref[i] - out[i + d]) * (ref[i] - out[i + d]);
        }
        if (s > 0 && e > 0)
            c.snr_db = std::max(c.snr_db, 10.0 * std::log10(s / e));
    }
    return c;
}

struct Speech {
    std::string name;
    std::vector<int16_t> samples;
};

std::vector<Speech> speech_at(int32_t rate_hz)
{
    std::vector<Speech> all;
    all.push_back({"espeak", silk_test::espeak_speech("en-us", 50, 150,
                                                      "The quick brown fox jumps over the lazy dog. "
                                                      "Please call me back tomorrow at nine.",
                                                      rate_hz)});
    all.push_back({"recording", silk_test::recorded_speech("hello16000.wav", rate_hz)});
    // About four seconds of each keep the test quick; the recording starts after its leading pause.
    std::vector<int16_t> &rec = all[1].samples;
    if (rec.size() > static_cast<size_t>(rate_hz))
        rec.erase(rec.begin(), rec.begin() + rate_hz / 2);
    for (Speech &s : all)
        if (s.samples.size() > static_cast<size_t>(4 * rate_hz))
            s.samples.resize(static_cast<size_t>(4 * rate_hz));
    return all;
}

// Per internal rate: three target bitrates and the least SNR at the highest. Measured with the
// present tables: 16 kHz 14.0 / 16.6 / 19.8 dB (espeak) and 16.9 / 20.0 / 22.8 dB (recording) at
// 16 / 22 / 36 kbit/s; 8 kHz 13.8 / 16.4 / 17.7 dB and 16.8 / 19.5 / 21.0 dB at 12 / 16 / 22 kbit/s.
// The bounds leave 3 dB for table retraining; a fault in the gain mapping, the excitation scaling
// or the quantiser offsets costs far more and flattens the rise.
TEST(CodingSnr, RisesWithTargetBitrateAtBothRates)
{
    const struct {
        int32_t rate_hz;
        int32_t bitrates[3];
        double least_top_snr_db;
    } cases[] = {
        {16000, {16000, 22000, 36000}, 17.0},
        {8000, {12000, 16000, 22000}, 15.0},
    };
    for (const auto &c : cases) {
        for (const Speech &s : speech_at(c.rate_hz)) {
            ASSERT_GT(s.samples.size(), static_cast<size_t>(c.rate_hz)) << s.name << ": speech missing";
            Coded r[3];
            for (int i = 0; i < 3; ++i)
                r[i] = code(s.samples, c.rate_hz, c.bitrates[i]);
            const std::string where = s.name + " at " + std::to_string(c.rate_hz) + " Hz";
            std::printf("%s: %.1f / %.1f / %.1f dB at %.1f / %.1f / %.1f kbit/s\n", where.c_str(), r[0].snr_db,
                        r[1].snr_db, r[2].snr_db, r[0].kbps, r[1].kbps, r[2].kbps);
            for (int i = 1; i < 3; ++i) {
                // Each step up in target buys bits and SNR (measured 1.3..3.2 dB a step).
                EXPECT_GT(r[i].kbps, r[i - 1].kbps) << where;
                EXPECT_GT(r[i].snr_db, r[i - 1].snr_db + 0.5) << where << ", step " << i;
            }
            // Over the whole range at least 3 dB (measured 3.9..5.9 dB).
            EXPECT_GT(r[2].snr_db, r[0].snr_db + 3.0) << where;
            EXPECT_GE(r[2].snr_db, c.least_top_snr_db) << where;
            // The actual rate stays below the target (the SNR target, not the rate, is controlled).
            EXPECT_LT(r[2].kbps, c.bitrates[2] / 1000.0) << where;
        }
    }
}

}  // namespace
