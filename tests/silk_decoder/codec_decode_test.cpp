// Decoding interface: frame loop per payload, table of contents against decoding, error codes,
// exact output counts at every output rate, hostile payloads (rate switches, overlong, truncated,
// negative or missing input) and the output resampler following the rate pair.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "payload_builder.h"
#include "silk/codec_api.h"
#include "silk/decoder_state.h"

using namespace silk_test;

namespace {

// Sentinel that fills the 16 samples on each side of the output area; any other value found there
// shows a write outside the frame.
constexpr int16_t kGuard = 0x6B6B;

// Holds the decoder state in a byte buffer sized by codec_decoder_state_size, with st pointing
// into it. Copying a Decoder copies mem into new storage but leaves st pointing at the original's
// bytes.
struct Decoder {
    std::vector<uint8_t> mem;
    DecoderState *st;
    DecoderControl ctl;
    explicit Decoder(int32_t api_rate)
    {
        int32_t size = 0;
        EXPECT_EQ(codec_decoder_state_size(&size), 0);
        // The non-zero fill means any field that codec_decoder_init leaves alone reads as repeated
        // 0xA5 bytes rather than zero, so the init test checks what init actually sets.
        mem.assign(static_cast<size_t>(size), 0xA5);
        st = reinterpret_cast<DecoderState *>(mem.data());
        EXPECT_EQ(codec_decoder_init(st), 0);
        // Only the output rate is chosen here; the other listed members start at 0. Tests later
        // read more_frames, frames_in_packet, fec_offset and frame_samples back from ctl.
        ctl = DecoderControl{api_rate, 0, 0, 0, 0};
    }
    // One call; checks that exactly frame_samples samples were written (guards around the output).
    int32_t call(int32_t lost, const uint8_t *in, int32_t n, std::vector<int16_t> *out = nullptr)
    {
        // Samples in one 20 ms output frame, by integer division: 16000 Hz gives 320, 11025 Hz
        // gives 220 (220.5 truncated) and 47999 Hz gives 959.
        const int32_t fs = ctl.api_rate_hz / 50;
        // The output area starts 16 samples in, so there are 16 guard samples before it and 16
        // after the fs samples.
        std::vector<int16_t> buf(static_cast<size_t>(fs) + 32, kGuard);
        int16_t n_out = -1;
        const int32_t r = codec_decode(st, &ctl, lost, in, n, buf.data() + 16, &n_out);
        // Counts are only checked for output rates from 8000 to 48000 Hz. Outside that range the
        // decoder returns -10 and writes nothing, which the guard loop below still verifies.
        if (ctl.api_rate_hz >= 8000 && ctl.api_rate_hz <= 48000) {
            EXPECT_EQ(n_out, fs);
            EXPECT_EQ(ctl.frame_samples, fs);
        }
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(buf[static_cast<size_t>(i)], kGuard) << "written before the buffer";
            EXPECT_EQ(buf[buf.size() - 1 - static_cast<size_t>(i)], kGuard) << "written past frame_samples";
        }
        if (out != nullptr)
            out->assign(buf.begin() + 16, buf.begin() + 16 + (n_out > 0 ? n_out : 0));
        return r;
    }
    // Decodes a whole payload the way the codec wrapper does; returns the frames taken.
    int decode_payload(const std::vector<uint8_t> &p, int32_t *sum = nullptr)
    {
        // The same bytes are passed on every call; a more_frames value of 1 asks for another call
        // for the next frame. The count is what the tests compare with the frames written into the
        // payload.
        int frames = 0;
        do {
            const int32_t r = call(0, p.data(), static_cast<int32_t>(p.size()));
            if (sum != nullptr)
                *sum += r;
            ++frames;
        } while (ctl.more_frames == 1 && frames < 10);
        return frames;
    }
};

}  // namespace

TEST(SilkCodecDecode, VersionAndStateSize)
{
    const char *a = codec_version();
    EXPECT_STREQ(a, "1.0.9");
    // Equal pointers show that every call returns the same string object.
    EXPECT_EQ(a, codec_version());
    int32_t size = 0;
    EXPECT_EQ(codec_decoder_state_size(&size), 0);
    EXPECT_EQ(size, static_cast<int32_t>(sizeof(DecoderState)));
}

TEST(SilkCodecDecode, InitSetsUp24kHzAndTheFirstFrameFlag)
{
    Decoder d(16000);
    // At an output rate of 16000 Hz the freshly initialised state still reports 24 kHz internally,
    // with 480-sample frames (20 ms at 24 kHz).
    EXPECT_EQ(d.st->rate_khz, 24);
    EXPECT_EQ(d.st->frame_length, 480);
    EXPECT_EQ(d.st->first_frame_after_reset, 1);
    EXPECT_EQ(d.st->prev_inv_gain_q16, 65536);
    EXPECT_EQ(d.st->plc.pitch_lag_q8, 240);
    EXPECT_EQ(d.st->cng.rand_seed, 3176576);
}

TEST(SilkCodecDecode, TableOfContentsAgreesWithDecoding)
{
    std::mt19937 rng(21);
    for (int32_t rate : {8, 12, 16, 24}) {
        for (int frames = 1; frames <= 5; ++frames) {
            // Frame counts 1 to 5 map to terminations 0, 0, 2, 3, 0, so both redundancy
            // terminations are covered. The table of contents reports term - 1, for example 1 for
            // three frames and 2 for four.
            const int32_t term = frames % 3 == 0 ? 2 : (frames == 4 ? 3 : 0);
            BuiltPayload pl = random_payload(rng, rate, frames, term);
            PacketToc toc;
            codec_packet_toc(pl.bytes.data(), static_cast<int32_t>(pl.bytes.size()), &toc);
            ASSERT_EQ(toc.corrupt, 0) << rate << "/" << frames;
            EXPECT_EQ(toc.frame_count, frames);
            EXPECT_EQ(toc.internal_rate_khz, rate);
            EXPECT_EQ(toc.fec_offset, term > 0 ? term - 1 : 0);
            for (int i = 0; i < 5; ++i) {
                // Slots past the frame count must read 0.
                EXPECT_EQ(toc.vad_flags[i], i < frames ? pl.frames[static_cast<size_t>(i)].vad_flag : 0);
                EXPECT_EQ(toc.signal_types[i], i < frames ? pl.frames[static_cast<size_t>(i)].params.signal_type : 0);
            }

            Decoder d(16000);
            int32_t sum = 0;
            EXPECT_EQ(d.decode_payload(pl.bytes, &sum), frames);
            // The return codes add up to 0 only if each call succeeded.
            EXPECT_EQ(sum, 0);
            EXPECT_EQ(d.ctl.more_frames, 0);
            EXPECT_EQ(d.ctl.frames_in_packet, frames);
            EXPECT_EQ(d.st->rate_khz, rate);
        }
    }
}

TEST(SilkCodecDecode, FecOffsetFollowsTerminationsOfActivePayloads)
{
    std::mt19937 rng(4);
    Decoder d(8000);
    // Each payload is rewritten with its voice-activity flag set, so the decoder's offset tracking
    // for active payloads applies to it.
    auto active = [&](int32_t term) {
        BuiltPayload pl = random_payload(rng, 8, 1, term);
        pl.frames[0].vad_flag = 1;
        write_payload(pl, term);
        d.decode_payload(pl.bytes);
    };
    active(3);
    EXPECT_EQ(d.ctl.fec_offset, 2);
    active(2);
    EXPECT_EQ(d.ctl.fec_offset, 1);
    // Ten active payloads without redundancy leave the offset at 1; the eleventh resets it to 0.
    for (int i = 0; i < 10; ++i)
        active(0);
    EXPECT_EQ(d.ctl.fec_offset, 1) << "ten active payloads without redundancy keep the offset";
    active(0);
    EXPECT_EQ(d.ctl.fec_offset, 0);
}

TEST(SilkCodecDecode, FifthFrameAnnouncingAnotherEndsThePayloadAndTheTocCallsItCorrupt)
{
    std::mt19937 rng(8);
    // With six frames, the fifth frame's termination announces another frame while bytes remain.
    // The decoder stops at five frames, and the table of contents reports the payload as corrupt.
    BuiltPayload pl = random_payload(rng, 16, 6, 0);
    // Six frames: the fifth ends with termination 1 and bytes are left.
    PacketToc toc;
    codec_packet_toc(pl.bytes.data(), static_cast<int32_t>(pl.bytes.size()), &toc);
    EXPECT_EQ(toc.corrupt, 1);
    EXPECT_EQ(toc.frame_count, 0);
    EXPECT_EQ(toc.internal_rate_khz, 0);

    Decoder d(16000);
    EXPECT_EQ(d.decode_payload(pl.bytes), 5);
    EXPECT_EQ(d.ctl.more_frames, 0);
    EXPECT_EQ(d.ctl.frames_in_packet, 5);
}

TEST(SilkCodecDecode, TocOfEmptyTruncatedOrOverlongPayloadsIsCorrupt)
{
    std::mt19937 rng(12);
    BuiltPayload pl = random_payload(rng, 16, 2, 0);
    // Cases: empty, a three-byte prefix, one byte short, 1025 bytes, and 40 bytes of 0xFF.
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {pl.bytes.begin(), pl.bytes.begin() + 3},
        {pl.bytes.begin(), pl.bytes.end() - 1},
        std::vector<uint8_t>(1025, 0x31),
        std::vector<uint8_t>(40, 0xFF),
    };
    for (const auto &b : bad) {
        PacketToc toc;
        // The 0x7F fill reveals any field that codec_packet_toc fails to write. The expected
        // result is all zero except corrupt.
        std::memset(&toc, 0x7F, sizeof(toc));
        codec_packet_toc(b.empty() ? nullptr : b.data(), static_cast<int32_t>(b.size()), &toc);
        EXPECT_EQ(toc.corrupt, 1) << b.size();
        PacketToc zero;
        std::memset(&zero, 0, sizeof(zero));
        zero.corrupt = 1;
        EXPECT_EQ(std::memcmp(&toc, &zero, sizeof(toc)), 0) << b.size();
    }
    PacketToc toc;
    codec_packet_toc(pl.bytes.data(), -5, &toc);
    EXPECT_EQ(toc.corrupt, 1);
}

TEST(SilkCodecDecode, ErrorCodesAndConcealmentOfBadInput)
{
    std::mt19937 rng(13);
    BuiltPayload good = random_payload(rng, 16, 1, 0);

    {  // Overlong payload: concealed, -11, no further frame.
        Decoder d(16000);
        std::vector<uint8_t> big(1025, 0x42);
        // 1025 bytes is rejected with -11; a loss count of 1 shows that the frame was concealed
        // instead.
        EXPECT_EQ(d.call(0, big.data(), 1025), -11);
        EXPECT_EQ(d.ctl.more_frames, 0);
        EXPECT_EQ(d.st->loss_count, 1);
    }
    {  // Truncated payload: corrupt, concealed with the old rate.
        Decoder d(16000);
        // Cutting two bytes gives -12, and the rate stays at the 24 kHz set by init because
        // nothing was decoded.
        EXPECT_EQ(d.call(0, good.bytes.data(), static_cast<int32_t>(good.bytes.size()) - 2), -12);
        EXPECT_EQ(d.st->rate_khz, 24);
        EXPECT_EQ(d.ctl.more_frames, 0);
        EXPECT_EQ(d.st->loss_count, 1);
    }
    {  // Negative length, missing input, empty input.
        Decoder d(16000);
        EXPECT_EQ(d.call(0, good.bytes.data(), -1), -12);
        EXPECT_EQ(d.call(0, nullptr, 10), -12);
        EXPECT_EQ(d.call(0, good.bytes.data(), 0), -12);
        // Each of the three rejected calls counts as one loss.
        EXPECT_EQ(d.st->loss_count, 3);
    }
    {  // A lost flag other than 0 or 1: one frame of silence, nothing decoded or concealed.
        Decoder d(16000);
        std::vector<int16_t> out;
        // The 320 zeros are one 20 ms frame at 16000 Hz.
        EXPECT_EQ(d.call(7, good.bytes.data(), static_cast<int32_t>(good.bytes.size()), &out), -12);
        EXPECT_EQ(out, std::vector<int16_t>(320, 0));
        EXPECT_EQ(d.st->loss_count, 0);
        EXPECT_EQ(d.st->rate_khz, 24);
    }
    {  // Output rate out of range: the frame is still decoded, nothing is written.
        // 7999 and 48001 sit just outside the 8000 to 48000 Hz range. A rate_khz of 16 afterwards
        // shows that the payload was decoded anyway.
        for (int32_t api : {7999, 48001, 0}) {
            Decoder d(api);
            int16_t out[4] = {kGuard, kGuard, kGuard, kGuard};
            int16_t n = -1;
            EXPECT_EQ(
                codec_decode(d.st, &d.ctl, 0, good.bytes.data(), static_cast<int32_t>(good.bytes.size()), out, &n),
                -10);
            EXPECT_EQ(d.st->rate_khz, 16) << "the state moved on";
            EXPECT_EQ(out[0], kGuard);
            EXPECT_EQ(n, -1);
            EXPECT_EQ(d.ctl.frame_samples, 0);
        }
        // The payload flag is kept truthful even then, so a caller looping on it terminates.
        BuiltPayload two = random_payload(rng, 16, 2, 0);
        Decoder d(7999);
        int16_t out[4];
        int16_t n = 0;
        // more_frames starts at 0, becomes 1 after the first of two frames and returns to 0 after
        // the second.
        d.ctl.more_frames = 0;
        EXPECT_EQ(codec_decode(d.st, &d.ctl, 0, two.bytes.data(), static_cast<int32_t>(two.bytes.size()), out, &n),
                  -10);
        EXPECT_EQ(d.ctl.more_frames, 1);
        EXPECT_EQ(codec_decode(d.st, &d.ctl, 0, two.bytes.data(), static_cast<int32_t>(two.bytes.size()), out, &n),
                  -10);
        EXPECT_EQ(d.ctl.more_frames, 0);
    }
}

TEST(SilkCodecDecode, EveryCallWritesExactlyOneFrameAtEveryOutputRate)
{
    std::mt19937 rng(17);
    std::vector<BuiltPayload> payloads;
    // The sequence of internal rates switches rate at every payload, with 1 to 3 frames each.
    for (int32_t rate : {24, 8, 16, 12, 24, 8})
        payloads.push_back(random_payload(rng, rate, 1 + static_cast<int>(rng() % 3), 0));
    for (int32_t api : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 47999, 48000}) {
        Decoder d(api);
        for (const auto &p : payloads) {
            d.decode_payload(p.bytes);
            // A lost-frame call after each payload also checks that concealment writes exactly one
            // frame.
            d.call(1, nullptr, 0);
        }
    }
}

TEST(SilkCodecDecode, SwitchTo24kHzAt8kHzOutputStaysInsideTheCallersFrame)
{
    std::mt19937 rng(19);
    Decoder d(8000);
    // Alternating 8 and 24 kHz payloads at 8 kHz output; the call helper's guards catch any write
    // beyond 160 samples.
    for (int i = 0; i < 6; ++i) {
        BuiltPayload p = random_payload(rng, i % 2 ? 24 : 8, 2, 0);
        d.decode_payload(p.bytes);
        EXPECT_EQ(d.st->rate_khz, i % 2 ? 24 : 8);
    }
}

TEST(SilkCodecDecode, ResamplerFollowsTheRatePairAlsoAfterARejectedCall)
{
    std::mt19937 rng(23);
    Decoder d(16000);
    d.decode_payload(random_payload(rng, 24, 1, 0).bytes);
    EXPECT_EQ(d.st->resampler_in_khz, 24);
    // A 12 kHz payload decoded with an invalid output rate: the state moves to 12 kHz, nothing is output.
    d.ctl.api_rate_hz = 7999;
    const BuiltPayload p12 = random_payload(rng, 12, 1, 0);
    // The rejected call still moves the internal rate to 12 kHz.
    EXPECT_EQ(d.call(0, p12.bytes.data(), static_cast<int32_t>(p12.bytes.size())), -10);
    // Same internal rate and the earlier output rate: the converter must now be set for 12 -> 16 kHz.
    d.ctl.api_rate_hz = 16000;
    d.decode_payload(random_payload(rng, 12, 1, 0).bytes);
    EXPECT_EQ(d.st->resampler_in_khz, 12);
    EXPECT_EQ(d.st->resampler_out_hz, 16000);
    // The reference value comes from a resampler configured from scratch for 12000 to 16000 Hz.
    EXPECT_EQ(d.st->resampler.inv_ratio_q16, [] {
        ResamplerState s;
        resampler_configure(&s, 12000, 16000);
        return s.inv_ratio_q16;
    }());
}

TEST(SilkCodecDecode, DecodingIsDeterministicAndRecoversAfterLoss)
{
    std::mt19937 rng(29);
    std::vector<BuiltPayload> ps;
    for (int i = 0; i < 8; ++i)
        ps.push_back(random_payload(rng, 16, 1, 0));
    auto run = [&](bool with_loss) {
        Decoder d(16000);
        std::vector<int16_t> all, frame;
        for (size_t i = 0; i < ps.size(); ++i) {
            if (with_loss && i == 3)
                d.call(1, nullptr, 0, &frame);
            else
                d.call(0, ps[i].bytes.data(), static_cast<int32_t>(ps[i].bytes.size()), &frame);
            all.insert(all.end(), frame.begin(), frame.end());
        }
        return all;
    };
    EXPECT_EQ(run(false), run(false));
    // Concealing the fourth payload instead of decoding it changes the output, while two runs
    // without loss match sample for sample.
    EXPECT_NE(run(false), run(true));
}

TEST(SilkCodecDecode, LossCounterSaturates)
{
    Decoder d(8000);
    // The loss counter at INT32_MAX stays there after another lost frame; the no-redundancy
    // counter is tested the same way on an active payload.
    d.st->loss_count = INT32_MAX;
    d.call(1, nullptr, 0);
    EXPECT_EQ(d.st->loss_count, INT32_MAX);
    d.st->no_fec_counter = INT32_MAX;
    std::mt19937 rng(31);
    BuiltPayload pl = random_payload(rng, 8, 1, 0);
    pl.frames[0].vad_flag = 1;
    write_payload(pl, 0);
    d.decode_payload(pl.bytes);
    EXPECT_EQ(d.st->no_fec_counter, INT32_MAX);
}

TEST(SilkCodecDecode, FirstFrameAtANewRateIgnoresTheInterpolationSymbol)
{
    std::mt19937 rng(37);
    const BuiltPayload first = random_payload(rng, 16, 1, 0);
    BuiltPayload a = random_payload(rng, 8, 1, 0);
    BuiltPayload b = a;
    // The two payloads differ only in the interpolation symbol. Because the decoder switches from
    // 16 to 8 kHz, both must decode to the same samples.
    a.frames[0].params.nlsf_interp_q2 = 1;
    b.frames[0].params.nlsf_interp_q2 = 4;
    write_payload(a, 0);
    write_payload(b, 0);
    ASSERT_NE(a.bytes, b.bytes);
    std::vector<int16_t> out_a, out_b;
    for (auto [payload, out] : {std::pair{&a, &out_a}, std::pair{&b, &out_b}}) {
        Decoder d(8000);
        d.decode_payload(first.bytes);
        d.call(0, payload->bytes.data(), static_cast<int32_t>(payload->bytes.size()), out);
        EXPECT_EQ(d.st->rate_khz, 8);
        EXPECT_EQ(d.st->first_frame_after_reset, 0);
    }
    EXPECT_EQ(out_a, out_b);
}

TEST(SilkCodecDecode, LongestLagsAt12kHzReadOnlyTheZeroedMargin)
{
    std::mt19937 rng(41);
    Decoder d(12000);
    for (int i = 0; i < 6; ++i) {
        FrameOptions opt;
        opt.signal_type = 0;
        BuiltPayload p = random_payload(rng, 12, 2, 0, opt);
        for (auto &f : p.frames) {
            // A contour of 33 or 0 alternates between payloads, interpolation 1 occurs on payloads
            // 0 and 3, and one frame is concealed after payload 2.
            f.params.lag_index = 192;  // base lag 216 samples
            f.params.contour_index = i % 2 ? 33 : 0;
            f.params.nlsf_interp_q2 = i % 3 == 0 ? 1 : 4;
        }
        write_payload(p, 0);
        std::vector<int16_t> out;
        d.decode_payload(p.bytes);
        if (i == 2)
            d.call(1, nullptr, 0);
    }
    // After all these decodes, the history margins of both buffers must still hold zeros.
    for (int i = 0; i < kDecoderHistoryMargin; ++i) {
        EXPECT_EQ(d.st->out_history_buf[i], 0);
        EXPECT_EQ(d.st->ltp_state_buf[i], 0);
    }
}

TEST(SilkCodecDecode, ResamplerStartsFreshWhenTheOutputOrInternalRateChangedSinceTheLastCall)
{
    // Three payloads; the rate pair of the third call equals the one the converter was last set for,
    // but in between the output rate (case 1) or the internal rate (case 2) was different and the
    // frame was copied. The third call must convert with a freshly configured converter, as a twin
    // decoder that is forced to reconfigure shows.
    struct Case {
        int32_t api[3];
        int32_t rate_khz[3];
    };
    const Case cases[] = {
        {{8000, 16000, 8000}, {16, 16, 16}},
        {{8000, 8000, 8000}, {16, 8, 16}},
    };
    std::mt19937 rng(43);
    for (const Case &c : cases) {
        std::vector<BuiltPayload> ps;
        for (int i = 0; i < 3; ++i)
            ps.push_back(random_payload(rng, c.rate_khz[i], 1, 0));
        Decoder a(c.api[0]);
        Decoder b(c.api[0]);
        std::vector<int16_t> out_a, out_b;
        for (int i = 0; i < 3; ++i) {
            a.ctl.api_rate_hz = c.api[i];
            b.ctl.api_rate_hz = c.api[i];
            if (i == 2)
                b.st->resampler_in_khz = 0;
            const int32_t n = static_cast<int32_t>(ps[static_cast<size_t>(i)].bytes.size());
            EXPECT_EQ(a.call(0, ps[static_cast<size_t>(i)].bytes.data(), n, &out_a), 0);
            EXPECT_EQ(b.call(0, ps[static_cast<size_t>(i)].bytes.data(), n, &out_b), 0);
        }
        EXPECT_EQ(out_a, out_b) << c.api[1] << " Hz / " << c.rate_khz[1] << " kHz in between";
    }
}
