// Payload format: frames written by the bitstream writer read back identically, pitch-lag decoding,
// symbols present only for voiced frames, the length and padding checks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "payload_builder.h"
#include "silk/codec_api.h"
#include "silk/decoder_state.h"
#include "silk/frame_params.h"
#include "silk/gain_quant.h"
#include "silk/nlsf.h"
#include "silk/range_coder.h"
#include "silk/tables.h"

using namespace silk_test;

namespace {

// Holds a zeroed DecoderState used only to read payloads. load resets frames_decoded so that each
// payload is read from its first frame.
struct Reader {
    DecoderState st;
    Reader() { std::memset(&st, 0, sizeof(st)); }
    void load(const std::vector<uint8_t> &bytes)
    {
        range_decoder_load(&st.range, bytes.data(), static_cast<int32_t>(bytes.size()));
        st.frames_decoded = 0;
    }
};

// Compares one frame read back with what was written.
void expect_frame_matches(const BuiltFrame &f, const DecoderFrameParams &p, const int32_t *pulses,
                          const DecoderState &st, int32_t rate_khz, int32_t *last_gain, bool first)
{
    const EncoderFrameParams &w = f.params;
    EXPECT_EQ(p.signal_type, w.signal_type);
    EXPECT_EQ(p.offset_type, w.quant_offset_type);
    int32_t gains[4];
    // Gains are chained through last_gain across the frames of one payload. The first frame is
    // dequantised with mode 0 and later frames with mode 1, so the caller must pass frames in
    // order.
    dequantize_gains(gains, w.gain_indices, last_gain, first ? 0 : 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(p.gains[k], gains[k]) << "subframe " << k;
    EXPECT_EQ(p.seed, w.seed);
    EXPECT_EQ(st.vad_flag, f.vad_flag);
    EXPECT_EQ(st.termination, f.termination);
    // For a voiced frame, each subframe's five taps must equal the row at offset 5 * ltp_index in
    // the codebook chosen by periodicity_index. An unvoiced frame must leave the lags and
    // ltp_scale at zero.
    if (w.signal_type == 0) {
        int32_t lags[4];
        decode_pitch_lags(lags, w.lag_index, w.contour_index, rate_khz);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p.pitch_lags[k], lags[k]);
            const int16_t *row = ltp_codebooks[w.periodicity_index] + 5 * w.ltp_indices[k];
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ(p.ltp_taps[5 * k + j], row[j]);
        }
        EXPECT_EQ(p.periodicity_index, w.periodicity_index);
        EXPECT_EQ(p.ltp_scale, ltp_scale_q14[w.ltp_scale_index]);
    } else {
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(p.pitch_lags[k], 0);
        EXPECT_EQ(p.ltp_scale, 0);
    }
    // Compares all 20 * rate_khz written pulses, for example 320 at 16 kHz.
    for (size_t n = 0; n < f.pulses.size(); ++n)
        ASSERT_EQ(pulses[n], f.pulses[n]) << "sample " << n;
    // The NLSF vector is the codebook reconstruction of the written indices.
    const int32_t order = rate_khz == 8 ? 10 : 16;
    int32_t nlsf[16];
    nlsf_decode(nlsf, codebook_for_rate(rate_khz, w.signal_type), w.nlsf_indices, order);
    for (int i = 0; i < order; ++i)
        EXPECT_EQ(st.prev_nlsf_q15[i], nlsf[i]);
}

}  // namespace

// Covers every rate, 1 to 5 frames per payload, and end terminations 0, 2 and 3. Bytes must remain
// after every frame except the last, and none after the last.
TEST(SilkFrameParams, WrittenFramesReadBackIdenticallyAtEveryRateAndFrameCount)
{
    std::mt19937 rng(7);
    for (int32_t rate : {8, 12, 16, 24}) {
        for (int frames = 1; frames <= 5; ++frames) {
            for (int32_t term : {0, 2, 3}) {
                FrameOptions opt;
                if (frames == 3) {  // some payloads with escaped blocks
                    opt.max_pulse = 60;
                    opt.pulse_density = 0.05;
                }
                BuiltPayload pl = random_payload(rng, rate, frames, term, opt);
                ASSERT_FALSE(pl.bytes.empty()) << "payload fits 1024 bytes";
                Reader r;
                r.load(pl.bytes);
                // A running gain shared by all frames of this payload, started at 1.
                int32_t last_gain = 1;
                for (int i = 0; i < frames; ++i) {
                    DecoderFrameParams p;
                    int32_t pulses[480];
                    ASSERT_EQ(read_frame_params(&r.st, &p, pulses, 1), 0)
                        << "rate " << rate << " frames " << frames << " frame " << i;
                    EXPECT_EQ(r.st.rate_khz, rate);
                    expect_frame_matches(pl.frames[static_cast<size_t>(i)], p, pulses, r.st, rate, &last_gain, i == 0);
                    if (i + 1 < frames) {
                        EXPECT_GT(r.st.bytes_left, 0);
                    }
                    // read_frame_params is called directly here, so the test advances the frame
                    // counter between frames itself.
                    ++r.st.frames_decoded;
                }
                EXPECT_EQ(r.st.bytes_left, 0) << "the payload ends exactly after its last frame";
            }
        }
    }
}

// Each lag is 2 * rate_khz + lag_index + a contour offset; the base is 32 at 16 kHz, 16 at 8 kHz
// and 48 at 24 kHz. Contour 0 at 16 kHz adds -9, -3, +3, +9. Contour 1 at 8 kHz with index 10
// gives 28, 27, 26, 25.
TEST(SilkFrameParams, PitchLagsFromLagAndContourIndices)
{
    struct Case {
        int32_t lag_index, contour, rate;
        int32_t lags[4];
    };
    const Case cases[] = {
        {0, 0, 16, {32 - 9, 32 - 3, 32 + 3, 32 + 9}},
        {0, 33, 16, {32 + 8, 32 + 3, 32 - 2, 32 - 7}},
        {10, 1, 8, {16 + 10 + 2, 16 + 10 + 1, 16 + 10 + 0, 16 + 10 - 1}},
        {384, 0, 24, {48 + 384 - 9, 48 + 384 - 3, 48 + 384 + 3, 48 + 384 + 9}},
    };
    for (const Case &c : cases) {
        int32_t lags[4];
        decode_pitch_lags(lags, c.lag_index, c.contour, c.rate);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(lags[k], c.lags[k]) << c.lag_index << "/" << c.contour << "@" << c.rate;
    }
}

// Rewrites a copy of an unvoiced payload after changing only its long-term fields. The bytes must
// stay identical, which shows those fields are never written.
TEST(SilkFrameParams, UnvoicedFrameCarriesNoLongTermSymbols)
{
    std::mt19937 rng(3);
    FrameOptions opt;
    opt.signal_type = 1;
    BuiltPayload a = random_payload(rng, 16, 1, 0, opt);
    BuiltPayload b = a;
    // Long-term fields of an unvoiced frame must not reach the payload.
    b.frames[0].params.lag_index = 77;
    b.frames[0].params.contour_index = 5;
    b.frames[0].params.periodicity_index = 2;
    b.frames[0].params.ltp_indices[0] = 9;
    b.frames[0].params.ltp_scale_index = 1;
    write_payload(b, 0);
    EXPECT_EQ(a.bytes, b.bytes);
}

// Writes the largest contour index at each rate (10 at 8 kHz, 33 at 12 kHz) and reads it back. The
// CDF entries at 11 and 34 reaching 65535 close the last intervals.
TEST(SilkFrameParams, ContourHasElevenValuesAt8kHzAnd34Above)
{
    std::mt19937 rng(11);
    for (int32_t rate : {8, 12}) {
        FrameOptions opt;
        opt.signal_type = 0;
        BuiltPayload pl = random_payload(rng, rate, 1, 0, opt);
        pl.frames[0].params.contour_index = rate == 8 ? 10 : 33;
        write_payload(pl, 0);
        Reader r;
        r.load(pl.bytes);
        DecoderFrameParams p;
        int32_t pulses[480];
        ASSERT_EQ(read_frame_params(&r.st, &p, pulses, 1), 0);
        int32_t lags[4];
        decode_pitch_lags(lags, pl.frames[0].params.lag_index, pl.frames[0].params.contour_index, rate);
        EXPECT_EQ(p.pitch_lags[3], lags[3]);
    }
    EXPECT_EQ(pitch_contour_cdf_8khz[11], 65535);
    EXPECT_EQ(pitch_contour_cdf[34], 65535);
}

// The written interpolation factors are 1 and then 2. The first frame must read as 4, while the
// second must still read 2, which holds only if the first frame's symbol was consumed.
TEST(SilkFrameParams, FirstFrameAfterResetForcesInterpolationFactor4)
{
    std::mt19937 rng(5);
    BuiltPayload pl = random_payload(rng, 16, 2, 0);
    pl.frames[0].params.nlsf_interp_q2 = 1;
    pl.frames[1].params.nlsf_interp_q2 = 2;
    write_payload(pl, 0);
    Reader r;
    r.load(pl.bytes);
    r.st.first_frame_after_reset = 1;
    DecoderFrameParams p;
    int32_t pulses[480];
    ASSERT_EQ(read_frame_params(&r.st, &p, pulses, 1), 0);
    EXPECT_EQ(p.nlsf_interp_q2, 4);
    r.st.first_frame_after_reset = 0;
    ++r.st.frames_decoded;
    ASSERT_EQ(read_frame_params(&r.st, &p, pulses, 1), 0);
    EXPECT_EQ(p.nlsf_interp_q2, 2) << "the stream's symbol was still read for the first frame";
}

// Checks the decoder against the payload length: exact size, one byte extra, truncated, bad
// padding and over-long.
TEST(SilkFrameParams, LengthAndPaddingChecks)
{
    std::mt19937 rng(9);
    BuiltPayload pl = random_payload(rng, 12, 1, 0);
    DecoderFrameParams p;
    int32_t pulses[480];

    {  // Exact payload: passes.
        Reader r;
        r.load(pl.bytes);
        EXPECT_EQ(read_frame_params(&r.st, &p, pulses, 1), 0);
        EXPECT_EQ(r.st.bytes_left, 0);
    }
    {  // One extra byte: one byte left, not checked.
        std::vector<uint8_t> longer = pl.bytes;
        longer.push_back(0x00);
        Reader r;
        r.load(longer);
        EXPECT_EQ(read_frame_params(&r.st, &p, pulses, 1), 0);
        EXPECT_EQ(r.st.bytes_left, 1);
    }
    {  // Truncated: the symbols need more bytes than there are.
        // Removing two bytes must make reading fail with kRangeErrorShortPayload.
        std::vector<uint8_t> shorter(pl.bytes.begin(), pl.bytes.end() - 2);
        Reader r;
        r.load(shorter);
        EXPECT_EQ(read_frame_params(&r.st, &p, pulses, 1), kRangeErrorShortPayload);
    }
    {  // Padding bits of the last byte cleared.
        // Runs a full read of the intact payload and takes the number of bits the symbols used.
        const int32_t bits_used = [&] {
            Reader r;
            r.load(pl.bytes);
            read_frame_params(&r.st, &p, pulses, 1);
            return range_coder_length(&r.st.range);
        }();
        // Only applies when the last byte is partly used.
        if ((bits_used & 7) != 0) {
            std::vector<uint8_t> bad = pl.bytes;
            // Keeps the used top bits and zeroes the rest. For example, with 3 bits used the mask
            // is 0xE0. The read must then return an error.
            bad.back() = static_cast<uint8_t>(bad.back() & ~(0xFF >> (bits_used & 7)));
            Reader r;
            r.load(bad);
            const int32_t err = read_frame_params(&r.st, &p, pulses, 1);
            EXPECT_NE(err, 0);
        }
    }
    {  // A payload over 1024 bytes is refused by the loader.
        // 1025 bytes is one byte over the 1024-byte limit.
        std::vector<uint8_t> huge(1025, 0x55);
        Reader r;
        r.load(huge);
        EXPECT_EQ(read_frame_params(&r.st, &p, pulses, 1), kRangeErrorPayloadTooLong);
    }
}
