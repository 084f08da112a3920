// The encoding interface: state size and reset, input length rules, packets over several calls,
// the capacity limit, DTX, in-band FEC recovery of a lost packet, and input that must never be read
// beyond its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "silk_encoder/lockstep.h"
#include "silk_encoder/test_signals.h"

namespace {

using silk_test::Codec;
using silk_test::Combo;
using silk_test::control_for;

std::vector<int16_t> speech16k()
{
    std::vector<int16_t> s = silk_test::espeak_speech(
        "en-us", 45, 160, "Good morning, thank you for calling. Could you confirm your account number and postcode?",
        16000);
    EXPECT_GT(s.size(), 32000u) << "espeak-ng and sox are needed";
    return s;
}

TEST(SilkEncode, StateSizeAndResetLeaveNoTraceOfEarlierMemory)
{
    int32_t size = 0;
    EXPECT_EQ(codec_encoder_state_size(&size), 0);
    EXPECT_EQ(size, static_cast<int32_t>(sizeof(EncoderState)));
    std::vector<uint8_t> a(static_cast<size_t>(size), 0xA5), b(static_cast<size_t>(size), 0x5A);
    EncoderControl ca, cb;
    std::memset(&ca, 0x11, sizeof(ca));
    EXPECT_EQ(codec_encoder_init(reinterpret_cast<EncoderState *>(a.data()), &ca), 0);
    EXPECT_EQ(codec_encoder_init(reinterpret_cast<EncoderState *>(b.data()), &cb), 0);
    EXPECT_EQ(a, b);  // everything is set by the reset, nothing left from before
    const EncoderControl zero{};
    EXPECT_EQ(std::memcmp(&ca, &zero, sizeof(zero)), 0);

    // A used state resets to the same bytes.
    Codec codec;
    std::vector<int16_t> noise = silk_test::white_noise(320 * 5, 3000.0, 3);
    const EncoderControl ctl = control_for(Combo());
    for (int f = 0; f < 5; ++f) {
        uint8_t out[1024];
        int16_t n = 1024;
        ASSERT_EQ(codec_encode(codec.enc(), &ctl, noise.data() + 320 * f, 320, out, &n), 0);
    }
    codec_encoder_init(codec.enc(), &cb);
    EXPECT_EQ(std::memcmp(codec.enc(), a.data(), a.size()), 0);
}

TEST(SilkEncode, InputLengthRules)
{
    Codec codec;
    const EncoderControl ctl = control_for(Combo());  // 16 kHz, 20 ms packets
    std::vector<int16_t> in(16000, 100);
    uint8_t out[1024];
    int16_t n = 1024;
    EXPECT_EQ(codec_encode(codec.enc(), &ctl, in.data(), 0, out, &n), 0);
    EXPECT_EQ(n, 0);
    n = 1024;
    EXPECT_EQ(codec_encode(codec.enc(), &ctl, in.data(), 240, out, &n), CODEC_ERROR_INPUT_LENGTH);  // 15 ms
    n = 1024;
    EXPECT_EQ(codec_encode(codec.enc(), &ctl, in.data(), -160, out, &n), CODEC_ERROR_INPUT_LENGTH);
    n = 1024;
    EXPECT_EQ(codec_encode(codec.enc(), &ctl, in.data(), 480, out, &n), CODEC_ERROR_INPUT_LENGTH);  // 30 ms
    EXPECT_EQ(codec.enc()->input_fill, 0);  // rejected before anything was buffered
    n = 1024;
    EXPECT_EQ(codec_encode(codec.enc(), &ctl, in.data(), 160, out, &n), 0);  // 10 ms: buffered
    EXPECT_EQ(n, 0);
    n = 1024;
    EXPECT_EQ(codec_encode(codec.enc(), &ctl, in.data(), 160, out, &n), 0);
    EXPECT_GT(n, 0);
}

TEST(SilkEncode, LongPacketsOverSeveralCallsOrInOne)
{
    const std::vector<int16_t> speech = speech16k();
    for (int32_t packet_ms : {40, 60, 100}) {
        Combo c;
        c.packet_ms = packet_ms;
        const EncoderControl ctl = control_for(c);
        const int32_t frames = packet_ms / 20;
        // Fed 20 ms per call: nothing until the packet's last frame.
        Codec by_frame;
        std::vector<uint8_t> split;
        for (int32_t f = 0; f < frames; ++f) {
            uint8_t out[1024];
            int16_t n = 1024;
            ASSERT_EQ(codec_encode(by_frame.enc(), &ctl, speech.data() + 8000 + 320 * f, 320, out, &n), 0);
            if (f + 1 < frames) {
                EXPECT_EQ(n, 0) << packet_ms;
            } else {
                ASSERT_GT(n, 0) << packet_ms;
                split.assign(out, out + n);
            }
        }
        // The whole packet in one call gives the same payload.
        Codec whole;
        uint8_t out[1024];
        int16_t n = 1024;
        ASSERT_EQ(codec_encode(whole.enc(), &ctl, speech.data() + 8000, 320 * frames, out, &n), 0);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), split) << packet_ms;
        PacketToc toc;
        codec_packet_toc(out, n, &toc);
        EXPECT_EQ(toc.corrupt, 0);
        EXPECT_EQ(toc.frame_count, frames);
        EXPECT_EQ(toc.internal_rate_khz, 16);
    }
}

TEST(SilkEncode, PayloadNeverExceedsTheCapacity)
{
    const std::vector<int16_t> speech = speech16k();
    Combo c;
    c.packet_ms = 40;
    const EncoderControl ctl = control_for(c);
    // Reference run with room to spare.
    std::vector<std::vector<uint8_t>> reference;
    {
        Codec codec;
        for (size_t pos = 0; pos + 640 <= speech.size(); pos += 640) {
            uint8_t out[1024];
            int16_t n = 1024;
            ASSERT_EQ(codec_encode(codec.enc(), &ctl, speech.data() + pos, 640, out, &n), 0);
            reference.emplace_back(out, out + n);
        }
    }
    // A capacity of exactly the payload's size is enough; one byte less drops that packet (-4)
    // and nothing is written beyond the capacity.
    const size_t short_packet = reference.size() / 2;
    Codec codec;
    for (size_t k = 0; k < reference.size(); ++k) {
        std::vector<uint8_t> out(1024, 0xEE);
        const int16_t capacity = static_cast<int16_t>(reference[k].size() - (k == short_packet ? 1 : 0));
        int16_t n = capacity;
        const int32_t r = codec_encode(codec.enc(), &ctl, speech.data() + 640 * k, 640, out.data(), &n);
        for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "written beyond the capacity in packet " << k;
        if (k < short_packet) {
            ASSERT_EQ(r, 0);
            ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), reference[k]);
        } else if (k == short_packet) {
            EXPECT_EQ(r, CODEC_ERROR_PAYLOAD_TOO_LARGE);
            EXPECT_EQ(n, 0);
            break;
        }
    }
    // A small fixed capacity, with FEC (a redundant copy that does not fit is left out): every call
    // either fits or reports -4 with no bytes.
    c.fec = 1;
    const EncoderControl fec_ctl = control_for(c);
    Codec small;
    int dropped = 0, sent = 0;
    for (size_t pos = 0; pos + 640 <= speech.size(); pos += 640) {
        std::vector<uint8_t> out(1024, 0xEE);
        int16_t n = 60;
        const int32_t r = codec_encode(small.enc(), &fec_ctl, speech.data() + pos, 640, out.data(), &n);
        for (size_t i = 60; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE);
        if (r == CODEC_ERROR_PAYLOAD_TOO_LARGE) {
            ASSERT_EQ(n, 0);
            ++dropped;
        } else {
            ASSERT_EQ(r, 0);
            ASSERT_LE(n, 60);
            sent += n > 0;
        }
    }
    EXPECT_GT(dropped, 5);
    EXPECT_GT(sent, 5);
}

TEST(SilkEncode, DtxSuppressesPayloadsInSilenceAndResumesAtSpeech)
{
    const std::vector<int16_t> speech = speech16k();
    Codec codec;
    Combo c;
    c.dtx = 1;
    const EncoderControl ctl = control_for(c);
    std::vector<int16_t> input(speech.begin(), speech.begin() + 16000);
    input.insert(input.end(), 320 * 60, 0);  // 1.2 s of silence
    input.insert(input.end(), speech.begin() + 8000, speech.begin() + 24000);
    std::vector<int> sent;  // per frame: 1 payload, 0 none
    std::vector<float> activity;
    for (size_t pos = 0; pos + 320 <= input.size(); pos += 320) {
        uint8_t out[1024];
        int16_t n = 1024;
        ASSERT_EQ(codec_encode(codec.enc(), &ctl, input.data() + pos, 320, out, &n), 0);
        sent.push_back(n > 0 ? 1 : 0);
        activity.push_back(codec.enc()->speech_activity);
    }
    // In the silence: the first 5 quiet frames are sent, the next 20 are not, then one is sent
    // every 21 frames.
    size_t q = 50;
    while (q < 110 && activity[q] >= 0.1f)
        ++q;
    ASSERT_LT(q, 60u) << "the silence should read as inactive at once";
    for (size_t i = q; i < 110; ++i)
        ASSERT_LT(activity[i], 0.1f) << i;
    for (size_t i = q; i < q + 5; ++i)
        EXPECT_EQ(sent[i], 1) << i;
    for (size_t i = q + 5; i < q + 25; ++i)
        EXPECT_EQ(sent[i], 0) << i;
    EXPECT_EQ(sent[q + 25], 1);
    for (size_t i = q + 26; i < q + 46 && i < 110; ++i)
        EXPECT_EQ(sent[i], 0) << i;
    // Speech resumes: every frame with activity is sent.
    size_t s = 110;
    while (s < activity.size() && activity[s] < 0.1f)
        ++s;
    ASSERT_LT(s, activity.size());
    EXPECT_EQ(sent[s], 1);
    // Without DTX every frame is sent.
    Codec plain;
    c.dtx = 0;
    const EncoderControl ctl2 = control_for(c);
    for (size_t pos = 0; pos + 320 <= input.size(); pos += 320) {
        uint8_t out[1024];
        int16_t n = 1024;
        ASSERT_EQ(codec_encode(plain.enc(), &ctl2, input.data() + pos, 320, out, &n), 0);
        ASSERT_GT(n, 0);
    }
}

double frame_error(const std::vector<int16_t> &a, size_t a_start, const int16_t *b, int32_t n)
{
    double e = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[a_start + static_cast<size_t>(i)]) - b[i];
        e += d * d;
    }
    return e;
}

TEST(SilkEncode, LostPacketFromTheRedundantCopyBeatsConcealment)
{
    const std::vector<int16_t> speech = speech16k();
    Codec codec;
    Combo c;
    c.fec = 1;
    c.loss = 10;
    const EncoderControl ctl = control_for(c);
    std::vector<std::vector<uint8_t>> payloads;
    for (size_t pos = 0; pos + 320 <= speech.size(); pos += 320) {
        uint8_t out[1024];
        int16_t n = 1024;
        ASSERT_EQ(codec_encode(codec.enc(), &ctl, speech.data() + pos, 320, out, &n), 0);
        ASSERT_GT(n, 0);
        payloads.emplace_back(out, out + n);
    }
    // Decode with every 7th packet lost: once concealed, once from the next packet's redundant copy.
    const int32_t delay = 80;  // the encoder's 5 ms look-ahead at 16 kHz
    double err_conceal = 0, err_fec = 0;
    int recovered = 0;
    Codec plc, fec;
    DecoderControl dc{16000, 0, 0, 0, 0};
    for (size_t p = 0; p + 1 < payloads.size(); ++p) {
        int16_t out_plc[320], out_fec[320];
        int16_t n = 0;
        const bool lost = p % 7 == 3 && p * 320 > static_cast<size_t>(delay);
        std::vector<uint8_t> copy;
        if (lost) {
            // The redundant copy is what follows the next payload's own frame.
            std::vector<uint8_t> probe = fec.dec_bytes();
            DecoderState *pd = reinterpret_cast<DecoderState *>(probe.data());
            const auto &next = payloads[p + 1];
            const int32_t extra =
                silk_test::decode_payload(pd, next.data(), static_cast<int32_t>(next.size()), [](int) { return true; });
            if (extra > 0)
                copy.assign(next.end() - extra, next.end());
        }
        const auto &pl = payloads[p];
        codec_decode(plc.dec(), &dc, lost ? 1 : 0, pl.data(), static_cast<int32_t>(pl.size()), out_plc, &n);
        if (lost && !copy.empty()) {
            ASSERT_EQ(codec_decode(fec.dec(), &dc, 0, copy.data(), static_cast<int32_t>(copy.size()), out_fec, &n), 0);
            err_conceal += frame_error(speech, p * 320 - delay, out_plc, 320);
            err_fec += frame_error(speech, p * 320 - delay, out_fec, 320);
            ++recovered;
        } else {
            codec_decode(fec.dec(), &dc, lost ? 1 : 0, pl.data(), static_cast<int32_t>(pl.size()), out_fec, &n);
        }
    }
    ASSERT_GT(recovered, 5);
    EXPECT_LT(err_fec, 0.5 * err_conceal) << "FEC " << err_fec << " concealment " << err_conceal;
}

TEST(SilkEncode, ResampledInputIsNeverReadBeyondItsEnd)
{
    // 30 ms at 48 kHz into a 40 ms packet at 16 kHz: one frame is encoded and 10 ms stay buffered.
    // The input sits at the very end of its allocation, so reading past it is caught.
    Codec codec;
    Combo c;
    c.api_hz = 48000;
    c.packet_ms = 40;
    const EncoderControl ctl = control_for(c);
    for (int32_t ms : {30, 10, 40, 30}) {
        std::vector<int16_t> in = silk_test::white_noise(48 * ms, 2000.0, static_cast<uint32_t>(ms));
        std::vector<int16_t> exact(in.begin(), in.end());
        exact.shrink_to_fit();
        uint8_t out[1024];
        int16_t n = 1024;
        ASSERT_EQ(codec_encode(codec.enc(), &ctl, exact.data(), static_cast<int32_t>(exact.size()), out, &n), 0) << ms;
    }
    EXPECT_EQ(codec.enc()->frame_counter, 5);  // 110 ms in all: five frames and 10 ms buffered
    EXPECT_EQ(codec.enc()->input_fill, 160);
}

}  // namespace
