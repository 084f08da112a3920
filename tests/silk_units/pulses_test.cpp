// Excitation pulse coding: the symbol sequences of small frames, escapes, round trips over every
// frame length and hostile payloads (impossible escapes, random bytes).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "silk/pulses.h"
#include "silk/range_coder.h"
#include "silk/tables.h"

namespace {

// Payload bytes of one encoded frame plus the encoder's bit count. Decoding tests compare that
// count with the decoder's own, which shows the reader consumed exactly the symbols the writer
// produced, no more and no fewer.
struct Encoded {
    std::vector<uint8_t> payload;
    int32_t bits = 0;
};

// Bit and byte counts are read before range_encoder_finish, and the bytes are copied after it, so
// the payload holds finished bytes but only as many as the pre-finish count reports. EXPECT_EQ
// records a write error without stopping the caller's test.
Encoded encode(const std::vector<int8_t> &pulses, int32_t signal_type, int32_t offset_type)
{
    auto enc = std::make_unique<RangeCoder>();
    range_encoder_init(enc.get());
    write_pulses(enc.get(), signal_type, offset_type, pulses.data(), static_cast<int32_t>(pulses.size()));
    EXPECT_EQ(enc->error, 0);
    Encoded e;
    e.bits = range_coder_length(enc.get());
    const int32_t bytes = range_coder_bytes(enc.get());
    range_encoder_finish(enc.get());
    e.payload.assign(enc->buffer, enc->buffer + bytes);
    return e;
}

std::unique_ptr<RangeCoder> loaded(const Encoded &e)
{
    auto dec = std::make_unique<RangeCoder>();
    range_decoder_load(dec.get(), e.payload.data(), static_cast<int32_t>(e.payload.size()));
    return dec;
}

// Each helper points into one shell-split table at the row for a parent count p. A 16-sample
// block's count is split into halves of 8, 4 and 2 samples, and every level is decoded with start
// index 0.
const uint16_t *split16(int p) { return shell_split_cdf_16 + shell_split_offset[p]; }
const uint16_t *split8(int p) { return shell_split_cdf_8 + shell_split_offset[p]; }
const uint16_t *split4(int p) { return shell_split_cdf_4 + shell_split_offset[p]; }
const uint16_t *split2(int p) { return shell_split_cdf_2 + shell_split_offset[p]; }

// 320 samples make 20 blocks of 16, so an all-zero frame must decode as one rate level followed by
// 20 zero counts. The final length check proves that nothing else was written.
TEST(Pulses, AllZeroFrameCodesOnlyLevelAndCounts)
{
    for (int signal = 0; signal < 2; ++signal) {
        const std::vector<int8_t> zeros(320, 0);
        const Encoded e = encode(zeros, signal, 0);
        auto dec = loaded(e);
        // The level indexes pulse_count_cdf, where rows 0..8 are rate levels and row 9 is the
        // escape table used after a count of 19, so it must stay below 9.
        const int32_t level = range_decode_symbol(dec.get(), pulse_rate_level_cdf[signal], pulse_rate_level_cdf_start);
        ASSERT_LT(level, 9);
        for (int b = 0; b < 20; ++b)
            EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[level], pulse_count_cdf_start), 0);
        EXPECT_EQ(dec->error, 0);
        EXPECT_EQ(range_coder_length(dec.get()), e.bits) << "symbols beyond the counts were written";
    }
}

// The split symbol is the pulse count in the first half of each range. Sample 5 gives 1 for 0..7,
// 0 for 0..3, 1 for 4..5 and 0 for sample 4, before its single sign symbol.
TEST(Pulses, SinglePulseSplitSequence)
{
    std::vector<int8_t> pulses(160, 0);
    pulses[5] = 1;
    const Encoded e = encode(pulses, 1, 0);
    auto dec = loaded(e);
    const int32_t level = range_decode_symbol(dec.get(), pulse_rate_level_cdf[1], pulse_rate_level_cdf_start);
    EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[level], pulse_count_cdf_start), 1);
    for (int b = 1; b < 10; ++b)
        EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[level], pulse_count_cdf_start), 0);
    EXPECT_EQ(range_decode_symbol(dec.get(), split16(1), 0), 1);  // samples 0..7 hold it
    EXPECT_EQ(range_decode_symbol(dec.get(), split8(1), 0), 0);  // not in 0..3
    EXPECT_EQ(range_decode_symbol(dec.get(), split4(1), 0), 1);  // in 4..5
    EXPECT_EQ(range_decode_symbol(dec.get(), split2(1), 0), 0);  // sample 5, not 4
    // Two-symbol sign table with one cut. The cut comes from pulse_sign_threshold at the rate
    // level plus 9 * 2 for this signal and offset type, and 0 and 65535 close the ends.
    const uint16_t sign[3] = {0, pulse_sign_threshold[level + 9 * 2], 65535};
    EXPECT_EQ(range_decode_symbol(dec.get(), sign, pulse_sign_cdf_start), 1);
    EXPECT_EQ(dec->error, 0);
    EXPECT_EQ(range_coder_length(dec.get()), e.bits);
}

// Count symbol 19 is an escape. The block count 20 does not fit, so one low bit is dropped, giving
// 10. A pair of 10 is still above 6, so a second bit is dropped, giving 5. Only blocks 0 and 1 are
// checked here.
TEST(Pulses, LargePulseEscapesTwice)
{
    std::vector<int8_t> pulses(160, 0);
    pulses[16 + 3] = 20;  // block 1: 20 -> 10 (pair above 6) -> 5
    const Encoded e = encode(pulses, 0, 1);
    auto dec = loaded(e);
    const int32_t level = range_decode_symbol(dec.get(), pulse_rate_level_cdf[0], pulse_rate_level_cdf_start);
    EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[level], pulse_count_cdf_start), 0);
    EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[level], pulse_count_cdf_start), 19);
    EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[9], pulse_count_cdf_start), 19);
    EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[9], pulse_count_cdf_start), 5);
    EXPECT_EQ(dec->error, 0);

    // The reader turns 5 with the low bits 0, 0 back into 20, and reports the rate level.
    auto dec2 = loaded(e);
    // Filled with -7 so any sample the reader leaves unwritten fails the comparison below.
    std::vector<int32_t> out(160, -7);
    int32_t rate_level = -1;
    read_pulses(dec2.get(), 0, 1, &rate_level, out.data(), 160);
    EXPECT_EQ(dec2->error, 0);
    EXPECT_EQ(rate_level, level);
    for (int n = 0; n < 160; ++n)
        EXPECT_EQ(out[n], pulses[n]) << n;
}

// Magnitudes 4 and 3 give a block count of 7, which fits, but the pair also sums to 7. One shift
// gives 4 >> 1 = 2 and 3 >> 1 = 1, so the escaped count is 3.
TEST(Pulses, PairAboveSixForcesAShift)
{
    std::vector<int8_t> pulses(160, 0);
    pulses[0] = 4;
    pulses[1] = -3;  // block count 7 is allowed, but the pair sums to 7
    const Encoded e = encode(pulses, 1, 1);
    auto dec = loaded(e);
    const int32_t level = range_decode_symbol(dec.get(), pulse_rate_level_cdf[1], pulse_rate_level_cdf_start);
    EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[level], pulse_count_cdf_start), 19);
    EXPECT_EQ(range_decode_symbol(dec.get(), pulse_count_cdf[9], pulse_count_cdf_start), 3);  // 2 + 1
}

// 40 trials per length cycle through five value styles with trial % 5 and four signal and offset
// pairs with the low two bits. Because 5 and 4 share no factor, every style meets every pair
// twice.
TEST(Pulses, RoundTripOverEveryFrameShape)
{
    std::mt19937 rng(42);
    for (int32_t length : {160, 240, 320, 480}) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<int8_t> pulses(length, 0);
            const int style = trial % 5;
            for (int32_t n = 0; n < length; ++n) {
                switch (style) {
                case 0:
                    pulses[n] = static_cast<int8_t>(static_cast<int>(rng() % 3) - 1);
                    break;
                case 1:
                    pulses[n] = rng() % 8 == 0 ? static_cast<int8_t>(static_cast<int>(rng() % 21) - 10) : 0;
                    break;
                case 2:
                    pulses[n] = static_cast<int8_t>(rng());
                    break;  // the whole int8 range
                case 3:
                    pulses[n] = n % 2 ? 127 : -128;
                    break;  // the most escapes
                default:
                    pulses[n] = rng() % 40 == 0 ? 64 : 0;
                    break;
                }
            }
            const int32_t signal = trial & 1, offset = (trial >> 1) & 1;
            const Encoded e = encode(pulses, signal, offset);
            auto dec = loaded(e);
            std::vector<int32_t> out(length, 99);
            int32_t level = -1;
            read_pulses(dec.get(), signal, offset, &level, out.data(), length);
            ASSERT_EQ(dec->error, 0) << length << " " << trial;
            ASSERT_GE(level, 0);
            ASSERT_LT(level, 9);
            for (int32_t n = 0; n < length; ++n)
                ASSERT_EQ(out[n], pulses[n]) << length << " " << trial << " " << n;
            // The decoder must stop at the encoder's bit count, not merely agree on the values.
            EXPECT_EQ(range_coder_length(dec.get()), e.bits);
        }
    }
}

// A hand-built stream: rate level 0, then block 0 escapes `layers` times in total before ending on
// count 1, then nine zero counts for the other blocks of 160 samples. Even 8 escapes on one block
// are rejected.
TEST(Pulses, TooManyEscapesAreCorrupt)
{
    for (int layers : {8, 9, 30}) {
        auto enc = std::make_unique<RangeCoder>();
        range_encoder_init(enc.get());
        range_encode_symbol(enc.get(), 0, pulse_rate_level_cdf[0]);
        range_encode_symbol(enc.get(), 19, pulse_count_cdf[0]);
        for (int i = 1; i < layers; ++i)
            range_encode_symbol(enc.get(), 19, pulse_count_cdf[9]);
        range_encode_symbol(enc.get(), 1, pulse_count_cdf[9]);
        for (int b = 1; b < 10; ++b)
            range_encode_symbol(enc.get(), 0, pulse_count_cdf[0]);
        const int32_t bytes = range_coder_bytes(enc.get());
        range_encoder_finish(enc.get());
        ASSERT_EQ(enc->error, 0);
        auto dec = std::make_unique<RangeCoder>();
        range_decoder_load(dec.get(), enc->buffer, bytes);
        // Prefilled with 5, so the bound below holds for entries written before the error and for
        // untouched ones.
        std::vector<int32_t> out(160, 5);
        int32_t level = -1;
        read_pulses(dec.get(), 0, 0, &level, out.data(), 160);
        EXPECT_EQ(dec->error, kRangeErrorCorruptPulses) << layers;
        for (int32_t v : out)
            EXPECT_LE(std::abs(v), (18 << kPulseMaxShifts) + (1 << kPulseMaxShifts));
    }
}

// 3000 random payloads of 0..79 bytes, with every fourth made of 0xFF only. Even when decoding
// fails, the reported level stays in 0..8, samples stay bounded, and the 16 guard entries after
// the frame keep 0x5A5A.
TEST(Pulses, RandomBytesNeverEscapeTheFrame)
{
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 3000; ++trial) {
        const int len = static_cast<int>(rng() % 80);
        std::vector<uint8_t> bytes(len);
        for (auto &b : bytes)
            b = static_cast<uint8_t>(rng());
        if (trial % 4 == 0)
            for (auto &b : bytes)
                b = 0xFF;
        const int32_t length = 160 + 80 * static_cast<int32_t>(rng() % 5);
        auto dec = std::make_unique<RangeCoder>();
        range_decoder_load(dec.get(), bytes.data(), len);
        std::vector<int32_t> out(length + 16, 0x5A5A);
        int32_t level = -1;
        read_pulses(dec.get(), static_cast<int32_t>(rng() % 2), static_cast<int32_t>(rng() % 2), &level, out.data(),
                    length - length % 16);
        ASSERT_GE(level, 0);
        ASSERT_LT(level, 9);
        for (int32_t n = 0; n < length - length % 16; ++n)
            ASSERT_LE(std::abs(out[n]), (18 << kPulseMaxShifts) + (1 << kPulseMaxShifts));
        for (int32_t n = length - length % 16; n < length + 16; ++n)
            ASSERT_EQ(out[n], 0x5A5A) << "wrote past the frame";
    }
}

}  // namespace
