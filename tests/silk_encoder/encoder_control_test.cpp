// Encoder control through codec_encode: each settings error and how the codes combine, partial
// application, the first choice of the internal rate, SNR target and FEC set-up, rate switching up
// and down with the bitrate and the voice activity, and the saturating bitrate bookkeeping.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "silk/encoder_control.h"
#include "silk_encoder/lockstep.h"
#include "silk_encoder/test_signals.h"

namespace {

using silk_test::Codec;
using silk_test::Combo;
using silk_test::control_for;

EncoderControl valid_control()
{
    Combo c;
    c.fec = 1;
    return control_for(c);
}

int32_t encode_nothing(Codec &codec, const EncoderControl &ctl)
{
    uint8_t out[1024];
    int16_t n = 1024;
    const int32_t r = codec_encode(codec.enc(), &ctl, nullptr, 0, out, &n);
    if (r == 0) {
        EXPECT_EQ(n, 0);
    }
    return r;
}

TEST(SilkEncoderControl, SettingsErrorsAndHowTheyCombine)
{
    struct Case {
        const char *what;
        void (*change)(EncoderControl &);
        int32_t expected;
    } cases[] = {
        {"valid", [](EncoderControl &) {}, 0},
        {"API rate 44100",
         [](EncoderControl &c) {
             c.api_rate_hz = 44100;
             c.packet_samples = 882;
         },
         0},
        {"API rate 11025", [](EncoderControl &c) { c.api_rate_hz = 11025; }, CODEC_ERROR_RATE},
        {"maximum internal rate 48000", [](EncoderControl &c) { c.max_internal_rate_hz = 48000; }, CODEC_ERROR_RATE},
        {"packet 30 ms", [](EncoderControl &c) { c.packet_samples = 480; }, CODEC_ERROR_PACKET_SIZE},
        {"packet 120 ms", [](EncoderControl &c) { c.packet_samples = 1920; }, CODEC_ERROR_PACKET_SIZE},
        {"loss 101", [](EncoderControl &c) { c.loss_percent = 101; }, CODEC_ERROR_LOSS},
        {"loss -1", [](EncoderControl &c) { c.loss_percent = -1; }, CODEC_ERROR_LOSS},
        {"complexity 3", [](EncoderControl &c) { c.complexity = 3; }, CODEC_ERROR_COMPLEXITY},
        {"FEC 2", [](EncoderControl &c) { c.inband_fec = 2; }, CODEC_ERROR_FEC},
        {"DTX 2", [](EncoderControl &c) { c.dtx = 2; }, CODEC_ERROR_DTX},
        // The codes are added: two can sum to a third code; loss and DTX replace the sum so far.
        {"packet and complexity",
         [](EncoderControl &c) {
             c.packet_samples = 480;
             c.complexity = 3;
         },
         -9},
        {"packet and FEC",
         [](EncoderControl &c) {
             c.packet_samples = 480;
             c.inband_fec = -1;
         },
         -10},
        {"packet and loss",
         [](EncoderControl &c) {
             c.packet_samples = 480;
             c.loss_percent = 200;
         },
         CODEC_ERROR_LOSS},
        {"loss and FEC",
         [](EncoderControl &c) {
             c.loss_percent = 200;
             c.inband_fec = 5;
         },
         CODEC_ERROR_LOSS + CODEC_ERROR_FEC},
        {"everything and DTX",
         [](EncoderControl &c) {
             c.packet_samples = 480;
             c.complexity = 9;
             c.inband_fec = 3;
             c.dtx = -1;
         },
         CODEC_ERROR_DTX},
    };
    for (const Case &k : cases) {
        Codec codec;
        EncoderControl ctl = valid_control();
        k.change(ctl);
        EXPECT_EQ(encode_nothing(codec, ctl), k.expected) << k.what;
    }
}

TEST(SilkEncoderControl, SettingsThatPassTheirChecksAreAppliedDespiteAnError)
{
    Codec codec;
    EncoderControl ctl = valid_control();
    ctl.complexity = 1;
    ctl.loss_percent = 150;
    ASSERT_EQ(encode_nothing(codec, ctl), CODEC_ERROR_LOSS);
    EncoderControl q;
    codec_encoder_query(codec.enc(), &q);
    EXPECT_EQ(q.complexity, 1);
    EXPECT_EQ(q.bitrate_bps, 36000);
    EXPECT_EQ(q.max_internal_rate_hz, 16000);
    EXPECT_EQ(q.packet_samples, 320);
    EXPECT_EQ(q.loss_percent, 150);  // stored as given, and reported

    // Rejected settings are never used for a frame: the next call applies its settings afresh.
    ctl.loss_percent = 10;
    std::vector<int16_t> speech = silk_test::white_noise(320, 3000.0, 1);
    uint8_t out[1024];
    int16_t n = 1024;
    ASSERT_EQ(codec_encode(codec.enc(), &ctl, speech.data(), 320, out, &n), 0);
    EXPECT_GT(n, 0);
    codec_encoder_query(codec.enc(), &q);
    EXPECT_EQ(q.loss_percent, 10);
}

TEST(SilkEncoderControl, FirstApplicationChoosesTheInternalRate)
{
    const struct {
        int32_t api, max, bitrate, khz;
    } cases[] = {
        {8000, 8000, 22000, 8},    {16000, 16000, 36000, 16}, {48000, 24000, 36000, 24}, {48000, 12000, 36000, 12},
        {16000, 16000, 12000, 12}, {16000, 16000, 9000, 8},   {12000, 24000, 46000, 12}, {44100, 16000, 14000, 16},
        {32000, 24000, 25000, 24}, {32000, 24000, 24999, 16},
    };
    for (const auto &k : cases) {
        Codec codec;
        EncoderControl ctl = valid_control();
        ctl.api_rate_hz = k.api;
        ctl.max_internal_rate_hz = k.max;
        ctl.packet_samples = k.api / 50;
        ctl.bitrate_bps = k.bitrate;
        ASSERT_EQ(encode_nothing(codec, ctl), 0);
        EXPECT_EQ(codec.enc()->internal_rate_khz, k.khz) << k.api << " " << k.max << " " << k.bitrate;
        EXPECT_EQ(codec.enc()->frame_length, 20 * k.khz);
        EXPECT_EQ(codec.enc()->lpc_order, k.khz == 8 ? 10 : 16);
    }
}

TEST(SilkEncoderControl, SnrTargetAndFecFollowTheBitrateAndLoss)
{
    const struct {
        int32_t khz, bitrate, loss, fec;
        float snr_db;
        int32_t fec_active, gain_increase;
        float compensation;
    } cases[] = {
        {8, 22000, 10, 1, 27.0f, 1, 3, 4.5f},  {16, 36000, 10, 1, 27.0f, 1, 3, 4.5f},
        {8, 5000, 10, 1, 13.25f, 0, 0, 0.0f},  // below the FEC threshold: off
        {16, 36000, 1, 1, 27.0f, 0, 8, 0.0f},  // 1 % loss: off
        {16, 14000, 10, 1, 17.5f, 0, 0, 0.0f},  // exactly a breakpoint: the interval below it
        {24, 46000, 30, 1, 27.0f, 1, 0, 6.0f}, {12, 28000, 10, 0, 27.0f, 0, 3, 0.0f},
    };
    for (const auto &k : cases) {
        Codec codec;
        EncoderControl ctl = valid_control();
        ctl.api_rate_hz = k.khz * 1000;
        ctl.max_internal_rate_hz = k.khz * 1000;
        ctl.packet_samples = k.khz * 20;
        ctl.bitrate_bps = k.bitrate;
        ctl.loss_percent = k.loss;
        ctl.inband_fec = k.fec;
        ASSERT_EQ(encode_nothing(codec, ctl), 0);
        const EncoderState *e = codec.enc();
        ASSERT_EQ(e->internal_rate_khz, k.khz);
        EXPECT_NEAR(e->snr_target_db, k.snr_db, 1e-4) << k.khz << " " << k.bitrate;
        EXPECT_EQ(e->fec_active, k.fec_active) << k.khz << " " << k.bitrate << " " << k.loss;
        EXPECT_EQ(e->fec_gain_increase, k.gain_increase) << k.khz << " " << k.bitrate << " " << k.loss;
        EXPECT_FLOAT_EQ(e->fec_snr_compensation, k.compensation);
    }
}

// Encodes frames of input (20 ms calls) with ctl; returns the internal rate after each frame.
std::vector<int32_t> rates_while_encoding(Codec &codec, const EncoderControl &ctl, const std::vector<int16_t> &input)
{
    std::vector<int32_t> rates;
    const int32_t call = ctl.api_rate_hz / 50;
    for (size_t pos = 0; pos + static_cast<size_t>(call) <= input.size(); pos += static_cast<size_t>(call)) {
        uint8_t out[1024];
        int16_t n = 1024;
        EXPECT_EQ(codec_encode(codec.enc(), &ctl, input.data() + pos, call, out, &n), 0);
        rates.push_back(codec.enc()->internal_rate_khz);
    }
    return rates;
}

TEST(SilkEncoderControl, RateMovesUpAtOnceWithTheBitrateAndFadesIn)
{
    Codec codec;
    EncoderControl ctl = valid_control();
    ctl.bitrate_bps = 12000;
    std::vector<int32_t> rates = rates_while_encoding(codec, ctl, std::vector<int16_t>(320 * 3, 0));
    EXPECT_EQ(rates.back(), 12);

    ctl.bitrate_bps = 18000;  // the switch-up rate of 12 kHz
    rates = rates_while_encoding(codec, ctl, std::vector<int16_t>(320, 0));
    EXPECT_EQ(rates.back(), 16);
    // The band fades in over 256 frames after the switch; the counter ran once with the frame.
    EXPECT_EQ(codec.enc()->lowpass_transition.mode, 1);
    EXPECT_EQ(codec.enc()->lowpass_transition.counter, 2);

    // At the API rate itself there is no higher rate to move to.
    ctl.bitrate_bps = 100000;
    rates = rates_while_encoding(codec, ctl, std::vector<int16_t>(320 * 5, 0));
    EXPECT_EQ(rates.back(), 16);
}

TEST(SilkEncoderControl, RateMovesDownAfterTheDeficitAndTheFadeInFramesWithoutVoice)
{
    Codec codec;
    EncoderControl ctl = valid_control();
    ctl.packet_samples = 1600;  // 100 ms: each application adds (10000 - 14000) x 100 to the deficit
    ctl.bitrate_bps = 20000;
    std::vector<int32_t> rates = rates_while_encoding(codec, ctl, std::vector<int16_t>(1600, 0));
    ASSERT_EQ(rates.back(), 16);
    ctl.bitrate_bps = 10000;
    rates = rates_while_encoding(codec, ctl, std::vector<int16_t>(320 * 260, 0));
    // -30000000 is reached after 75 frames; the fade-out runs 127 frames; the switch follows.
    size_t first_12 = 0;
    while (first_12 < rates.size() && rates[first_12] == 16)
        ++first_12;
    ASSERT_LT(first_12, rates.size());
    EXPECT_EQ(first_12, 75u + 126u);
    EXPECT_EQ(rates.back(), 12);
    EXPECT_EQ(codec.enc()->bitrate_accumulator, 0);  // restarted by the switch; 10000 is 12 kHz's own floor
}

TEST(SilkEncoderControl, VoiceActivityHoldsTheRateAndTheDeficitSaturates)
{
    Codec codec;
    EncoderControl ctl = valid_control();
    ctl.api_rate_hz = 24000;
    ctl.max_internal_rate_hz = 24000;
    ctl.packet_samples = 2400;
    ctl.bitrate_bps = 30000;
    ASSERT_EQ(encode_nothing(codec, ctl), 0);
    EncoderState *e = codec.enc();
    ASSERT_EQ(e->internal_rate_khz, 24);
    // 5000 bit/s against the 25000 switch-down rate of 24 kHz in 100 ms packets adds -2000000 per
    // frame: a plain 32-bit sum would wrap after some 1100 frames (22 s) of speech.
    e->vad_flag = 1;
    for (int i = 0; i < 3000; ++i)
        EXPECT_EQ(choose_internal_rate(e, 5000), 24);
    EXPECT_EQ(e->bitrate_accumulator, INT32_MIN);
    EXPECT_EQ(e->lowpass_transition.counter, 0);  // no fade while there is voice
    e->vad_flag = 0;
    EXPECT_EQ(choose_internal_rate(e, 5000), 24);
    EXPECT_EQ(e->lowpass_transition.counter, 1);  // the first frame without voice starts it
    EXPECT_EQ(e->lowpass_transition.mode, 0);
}

TEST(SilkEncoderControl, AtAnApiRateOf8000TheRateNeverMoves)
{
    Codec codec;
    EncoderControl ctl = valid_control();
    ctl.api_rate_hz = 8000;
    ctl.max_internal_rate_hz = 24000;
    ctl.packet_samples = 800;
    ctl.bitrate_bps = 5000;
    const std::vector<int32_t> rates = rates_while_encoding(codec, ctl, std::vector<int16_t>(160 * 100, 0));
    for (int32_t r : rates)
        ASSERT_EQ(r, 8);
    EXPECT_EQ(codec.enc()->bitrate_accumulator, 0);
}

TEST(SilkEncoderControl, ApiRateChangesBetweenCallsKeepThePayloadsValid)
{
    Codec codec;
    EncoderControl ctl = valid_control();
    // A lower API rate forces the internal rate down at once; a higher one lets it climb one step
    // at a time, only in frames without voice (silence here), and not again while the band fades in.
    const struct {
        int32_t api;
        bool silent;
        int32_t khz_after;
    } steps[] = {{16000, false, 16}, {48000, false, 16}, {44100, false, 16}, {8000, false, 8},
                 {24000, false, 8},  {24000, true, 12},  {12000, false, 12}};
    int payloads = 0;
    for (const auto &s : steps) {
        ctl.api_rate_hz = s.api;
        ctl.packet_samples = s.api / 50;
        const int32_t call = s.api / 50;
        const std::vector<int16_t> input = s.silent ? std::vector<int16_t>(static_cast<size_t>(s.api / 5), 0)
                                                    : silk_test::sine_sweep(s.api / 5, s.api, 8000.0);
        for (size_t pos = 0; pos + static_cast<size_t>(call) <= input.size(); pos += static_cast<size_t>(call)) {
            uint8_t out[1024];
            int16_t n = 1024;
            ASSERT_EQ(codec_encode(codec.enc(), &ctl, input.data() + pos, call, out, &n), 0) << s.api;
            if (n > 0) {
                PacketToc toc;
                codec_packet_toc(out, n, &toc);
                ASSERT_EQ(toc.corrupt, 0) << s.api;
                EXPECT_EQ(toc.internal_rate_khz, codec.enc()->internal_rate_khz);
                ++payloads;
            }
        }
        EXPECT_EQ(codec.enc()->internal_rate_khz, s.khz_after) << s.api;
    }
    EXPECT_GT(payloads, 60);
}

TEST(SilkEncoderControl, BandwidthDetectorFindsContentAbove8kHzOrSettlesOnWideband)
{
    // Full-band noise at 24 kHz: more than 7200 samples in a row above the threshold.
    BandwidthDetectorState d{};
    const std::vector<int16_t> noise = silk_test::white_noise(480 * 20, 4000.0, 9);
    int calls = 0;
    while (d.super_wideband_found == 0 && calls < 20) {
        detect_input_bandwidth(&d, noise.data() + 480 * calls, 480);
        ++calls;
    }
    EXPECT_EQ(d.super_wideband_found, 1);
    EXPECT_EQ(calls, 16);  // 16 x 480 = 7680 > 7200
    EXPECT_EQ(d.wideband_only_found, 0);

    // A 1 kHz tone has nothing above 8 kHz; after 15 s of active speech the input counts as
    // wideband only (also from a call without samples).
    BandwidthDetectorState w{};
    std::vector<int16_t> tone(480);
    for (int i = 0; i < 480; ++i)
        tone[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * i / 24000.0));
    for (int k = 0; k < 40; ++k)
        detect_input_bandwidth(&w, tone.data(), 480);
    EXPECT_EQ(w.consecutive_above, 0);
    EXPECT_EQ(w.super_wideband_found, 0);
    w.active_speech_ms = 15000;
    detect_input_bandwidth(&w, tone.data(), 0);
    EXPECT_EQ(w.wideband_only_found, 0);
    w.active_speech_ms = 15020;
    detect_input_bandwidth(&w, tone.data(), 0);
    EXPECT_EQ(w.wideband_only_found, 1);

    // Wideband-only input at 24 kHz starts the fade-out towards 16 kHz in the next frame without voice.
    Codec codec;
    EncoderControl ctl = valid_control();
    ctl.api_rate_hz = 48000;
    ctl.max_internal_rate_hz = 24000;
    ctl.packet_samples = 960;
    ctl.bitrate_bps = 46000;
    ASSERT_EQ(encode_nothing(codec, ctl), 0);
    ASSERT_EQ(codec.enc()->internal_rate_khz, 24);
    codec.enc()->bandwidth_detector.wideband_only_found = 1;
    codec.enc()->controls_applied = 0;
    ASSERT_EQ(encode_nothing(codec, ctl), 0);
    EXPECT_EQ(codec.enc()->lowpass_transition.counter, 1);
    EXPECT_EQ(codec.enc()->lowpass_transition.mode, 0);
}

TEST(SilkEncoderControl, TransitionFilterCoefficientsInterpolateBetweenRows)
{
    int32_t b[3], a[2];
    interpolate_transition_coefs(2, 0, b, a);
    EXPECT_EQ(b[0], 170987846);
    EXPECT_EQ(a[1], 116694253);
    interpolate_transition_coefs(1, 32768, b, a);
    EXPECT_EQ(b[1], (419732057 + 341967853) >> 1);
    interpolate_transition_coefs(3, 64512, b, a);  // first frame of a fade-in: between rows 3 and 4
    EXPECT_GT(b[0], 89306658);
    EXPECT_LT(b[0], 131531482);
    // A fade leaves a full-band tone at 100 Hz nearly untouched and removes most of 7 kHz.
    for (int32_t hz : {100, 7000}) {
        LowpassTransitionState t{};
        t.counter = 127;
        t.mode = 0;
        std::vector<int16_t> in(320), out(320);
        double ein = 0, eout = 0;
        for (int f = 0; f < 4; ++f) {
            for (int i = 0; i < 320; ++i)
                in[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * hz * (f * 320 + i) / 16000.0));
            lowpass_transition_filter(&t, out.data(), in.data(), 320);
            if (f == 3) {
                for (int i = 0; i < 320; ++i) {
                    ein += in[i] * static_cast<double>(in[i]);
                    eout += out[i] * static_cast<double>(out[i]);
                }
            }
        }
        EXPECT_EQ(t.counter, 128);
        if (hz == 100)
            EXPECT_GT(eout / ein, 0.8);
        else
            EXPECT_LT(eout / ein, 0.1);
    }
}

}  // namespace
