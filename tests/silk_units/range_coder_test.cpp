// Range coder: exact bytes of small payloads, carries, full buffer, round trips with any start
// index, and hostile payloads that must end in an error without reading outside the payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "silk/range_coder.h"

namespace {

// Four symbols. The first three are 16384 wide and the last is 16383 wide, because the table ends
// at 65535.
const uint16_t kQuarters[5] = {0, 16384, 32768, 49152, 65535};

// A random cumulative table of n symbols, every symbol with a non-zero width.
std::vector<uint16_t> random_cdf(std::mt19937 &rng, int n)
{
    // Draws n - 1 distinct cuts in 1..65534 and sorts them, so the table rises strictly from 0 to
    // 65535. For example, n = 3 with cuts 900 and 40 gives {0, 40, 900, 65535}. n = 1 gives {0,
    // 65535}, and the loop only ends once enough distinct cuts are found.
    std::vector<uint16_t> cdf(n + 1);
    std::uniform_int_distribution<int> cut(1, 65534);
    std::vector<int> cuts;
    while (static_cast<int>(cuts.size()) < n - 1) {
        const int c = cut(rng);
        if (std::find(cuts.begin(), cuts.end(), c) == cuts.end())
            cuts.push_back(c);
    }
    std::sort(cuts.begin(), cuts.end());
    cdf[0] = 0;
    for (int i = 0; i < n - 1; ++i)
        cdf[i + 1] = static_cast<uint16_t>(cuts[i]);
    cdf[n] = 65535;
    return cdf;
}

// One encoded symbol, recorded so it can be replayed: an index into the test's table list and the
// value coded with that table.
struct Symbol {
    int table;
    int value;
};

// A single quarter symbol reports 4 bits and 1 byte. After finishing, that byte carries the stored
// bits in its top four and ones in the four below them.
TEST(RangeCoder, SingleSymbolPayloadHasItsPaddingBitsSet)
{
    auto enc = std::make_unique<RangeCoder>();
    range_encoder_init(enc.get());
    range_encode_symbol(enc.get(), 0, kQuarters);
    EXPECT_EQ(range_coder_length(enc.get()), 4);
    EXPECT_EQ(range_coder_bytes(enc.get()), 1);
    range_encoder_finish(enc.get());
    EXPECT_EQ(enc->error, 0);
    ASSERT_EQ(enc->buffer_index, 1);
    EXPECT_EQ(enc->buffer[0], 0x1F);  // stored bits 0001, the four unused bits set

    auto dec = std::make_unique<RangeCoder>();
    range_decoder_load(dec.get(), enc->buffer, 1);
    // The start index must not change the result; start 2 still finds symbol 0.
    EXPECT_EQ(range_decode_symbol(dec.get(), kQuarters, 2), 0);
    EXPECT_EQ(dec->error, 0);
    EXPECT_EQ(range_coder_bytes(dec.get()), 1);
}

// The buffer already holds 12 FF FF, and base sits 16 below 2^32. Adding 0xFFFF * 49152 =
// 0xBFFF4000 overflows base, so the carry turns both FF bytes into 00 and raises 0x12 to 0x13.
TEST(RangeCoder, CarryRunsThroughFfBytes)
{
    auto enc = std::make_unique<RangeCoder>();
    range_encoder_init(enc.get());
    enc->buffer[0] = 0x12;
    enc->buffer[1] = 0xFF;
    enc->buffer[2] = 0xFF;
    enc->buffer_index = 3;
    enc->base = 0xFFFFFFF0u;
    range_encode_symbol(enc.get(), 3, kQuarters);  // base + 0xFFFF * 49152 wraps
    EXPECT_EQ(enc->error, 0);
    EXPECT_EQ(enc->buffer[0], 0x13);
    EXPECT_EQ(enc->buffer[1], 0x00);
    EXPECT_EQ(enc->buffer[2], 0x00);
}

TEST(RangeCoder, FullBufferSetsErrorAndKeepsState)
{
    auto enc = std::make_unique<RangeCoder>();
    range_encoder_init(enc.get());
    // Symbol 0 is 1 wide out of 65535, so each one costs 16 bits. Up to 2000 of them (4000 bytes)
    // are tried until the buffer fills.
    const uint16_t narrow[3] = {0, 1, 65535};  // symbol 0 costs 16 bits: two bytes per symbol
    uint32_t base = 0, range = 0;
    int32_t index = 0;
    int symbols = 0;
    // State is saved before every call, so after the loop it holds what the failing call saw. The
    // checks below require that call to leave base, range and buffer_index untouched.
    while (enc->error == 0 && symbols < 2000) {
        base = enc->base;
        range = enc->range;
        index = enc->buffer_index;
        range_encode_symbol(enc.get(), 0, narrow);
        ++symbols;
    }
    EXPECT_EQ(enc->error, kRangeErrorBufferFull);
    EXPECT_EQ(enc->base, base);
    EXPECT_EQ(enc->range, range);
    EXPECT_EQ(enc->buffer_index, index);
    EXPECT_LE(enc->buffer_index, kRangeCoderBufferSize);
    // Errors stick: nothing more is written.
    range_encode_symbol(enc.get(), 1, narrow);
    EXPECT_EQ(enc->buffer_index, index);
    EXPECT_EQ(enc->error, kRangeErrorBufferFull);
}

TEST(RangeCoder, ZeroWidthSymbolIsAnError)
{
    auto enc = std::make_unique<RangeCoder>();
    range_encoder_init(enc.get());
    // Symbol 1 spans 30000..30000, a width of 0, which the encoder must refuse.
    const uint16_t gap[4] = {0, 30000, 30000, 65535};
    range_encode_symbol(enc.get(), 1, gap);
    EXPECT_EQ(enc->error, kRangeErrorZeroRange);
}

// Twelve tables: ten random ones of 2 to 129 symbols and two fixed skewed ones at indices 10 and
// 11. 300 trials encode 1..400 symbols each.
TEST(RangeCoder, RoundTripsWithAnyStartIndex)
{
    std::mt19937 rng(12345);
    std::vector<std::vector<uint16_t>> tables;
    for (int n : {2, 3, 4, 5, 8, 11, 20, 41, 64, 129})
        tables.push_back(random_cdf(rng, n));
    // Skewed tables make long runs of narrow symbols and many carries.
    tables.push_back({0, 65000, 65535});
    tables.push_back({0, 1, 2, 65535});

    for (int trial = 0; trial < 300; ++trial) {
        std::uniform_int_distribution<int> count_dist(1, 400);
        const int count = count_dist(rng);
        std::vector<Symbol> symbols;
        auto enc = std::make_unique<RangeCoder>();
        range_encoder_init(enc.get());
        for (int i = 0; i < count; ++i) {
            const int t = std::uniform_int_distribution<int>(0, static_cast<int>(tables.size()) - 1)(rng);
            const int n = static_cast<int>(tables[t].size()) - 1;
            int v = std::uniform_int_distribution<int>(0, n - 1)(rng);
            // On even trials, symbols drawn from the two fixed tables always take their last
            // symbol.
            if (t >= 10 && trial % 2 == 0)
                v = n - 1;  // the narrowest symbols
            symbols.push_back({t, v});
            range_encode_symbol(enc.get(), v, tables[t].data());
        }
        ASSERT_EQ(enc->error, 0);
        // Counts are taken before finishing. Afterwards buffer_index may exceed the byte count,
        // but must not fall short of it.
        const int32_t enc_bits = range_coder_length(enc.get());
        const int32_t bytes = range_coder_bytes(enc.get());
        range_encoder_finish(enc.get());
        ASSERT_EQ(enc->error, 0);
        ASSERT_GE(enc->buffer_index, bytes);

        // The payload alone, in a buffer of exactly its size.
        std::vector<uint8_t> payload(enc->buffer, enc->buffer + bytes);
        auto dec = std::make_unique<RangeCoder>();
        // Alternating 0xA5 and 0x00 in the decoder's buffer shows its earlier contents do not
        // affect decoding.
        std::memset(dec->buffer, trial & 1 ? 0xA5 : 0x00, sizeof dec->buffer);
        range_decoder_load(dec.get(), payload.data(), bytes);
        for (size_t i = 0; i < symbols.size(); ++i) {
            const auto &cdf = tables[symbols[i].table];
            const int n = static_cast<int>(cdf.size()) - 1;
            // A random start index per symbol: the decoded value must match whatever index the
            // search starts from.
            const int start = std::uniform_int_distribution<int>(0, n - 1)(rng);
            ASSERT_EQ(range_decode_symbol(dec.get(), cdf.data(), start), symbols[i].value)
                << "trial " << trial << " symbol " << i;
        }
        ASSERT_EQ(dec->error, 0);
        EXPECT_EQ(range_coder_bytes(dec.get()), bytes);
        EXPECT_EQ(range_coder_length(dec.get()), enc_bits);
        // The padding of the last byte is all ones.
        const int32_t bits = range_coder_length(dec.get());
        // The low 8 - (bits & 7) bits of the last byte are padding. For example, 4 used bits give
        // mask 0x0F, matching the 0x1F byte of the single-symbol test.
        if (bits & 7) {
            const uint8_t mask = static_cast<uint8_t>(0xFF >> (bits & 7));
            EXPECT_EQ(payload[bytes - 1] & mask, mask);
        }
    }
}

TEST(RangeCoder, OverlongPayloadIsRejected)
{
    // 1025 bytes are refused at load. Later decodes then return symbol 0 and leave that error in
    // place.
    std::vector<uint8_t> big(1025, 0x55);
    auto dec = std::make_unique<RangeCoder>();
    range_decoder_load(dec.get(), big.data(), 1025);
    EXPECT_EQ(dec->error, kRangeErrorPayloadTooLong);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(range_decode_symbol(dec.get(), kQuarters, 2), 0);
    EXPECT_EQ(dec->error, kRangeErrorPayloadTooLong);
}

TEST(RangeCoder, AllOnesPayloadEndsInAnError)
{
    std::vector<uint8_t> ones(64, 0xFF);
    const uint16_t table[4] = {0, 20000, 40000, 65535};
    for (int start = 0; start < 3; ++start) {
        auto dec = std::make_unique<RangeCoder>();
        range_decoder_load(dec.get(), ones.data(), static_cast<int32_t>(ones.size()));
        int32_t s = 0;
        // Decoding stops at the first error or after 100 symbols. Every result stays in 0..2, and
        // the call that sets the error returns 0.
        for (int i = 0; i < 100 && dec->error == 0; ++i) {
            s = range_decode_symbol(dec.get(), table, start);
            ASSERT_GE(s, 0);
            ASSERT_LT(s, 3);
        }
        EXPECT_TRUE(dec->error == kRangeErrorTableEnd || dec->error == kRangeErrorBaseRange) << dec->error;
        EXPECT_EQ(s, 0);
    }
}

TEST(RangeCoder, HostilePayloadsStayInsideTheirBytes)
{
    // Payloads of every short length and random content, decoded far past their end with tables of
    // every shape: symbols stay inside the tables and bytes past the payload read as zero, whatever
    // the coder's buffer held before.
    std::mt19937 rng(99);
    std::vector<std::vector<uint16_t>> tables;
    for (int n : {2, 5, 19, 20, 46, 65})
        tables.push_back(random_cdf(rng, n));
    // Symbols 0, 1, 4 and 5 have zero width. They sit at both ends so that searches from any start
    // index meet them.
    tables.push_back({0, 0, 0, 100, 65535, 65535, 65535});  // zero-width symbols at both ends
    for (int len = 0; len <= 12; ++len) {
        for (int trial = 0; trial < 50; ++trial) {
            // One byte longer than len, so a zero-length payload still has a valid pointer.
            auto payload = std::make_unique<uint8_t[]>(static_cast<size_t>(len) + 1);
            for (int i = 0; i < len; ++i)
                payload[i] = static_cast<uint8_t>(rng());
            std::vector<int32_t> first, second;
            for (int pass = 0; pass < 2; ++pass) {
                auto dec = std::make_unique<RangeCoder>();
                // Two passes over the same payload with the decoder buffer prefilled with 0x00 and
                // then 0xFF. pick is seeded with trial, so both passes choose the same tables and
                // start indices.
                std::memset(dec->buffer, pass ? 0xFF : 0x00, sizeof dec->buffer);
                range_decoder_load(dec.get(), payload.get(), len);
                std::mt19937 pick(trial);
                auto &out = pass ? second : first;
                for (int i = 0; i < 200; ++i) {
                    const auto &cdf = tables[pick() % tables.size()];
                    const int n = static_cast<int>(cdf.size()) - 1;
                    const int start = static_cast<int>(pick() % static_cast<unsigned>(n));
                    const int32_t s = range_decode_symbol(dec.get(), cdf.data(), start);
                    ASSERT_GE(s, 0);
                    ASSERT_LT(s, n);
                    // Only while no error is set must the result be a symbol of non-zero width.
                    // After an error, any index in range is accepted.
                    if (dec->error == 0) {
                        ASSERT_LT(cdf[s], cdf[s + 1]) << "decoded a symbol of zero width";
                    }
                    out.push_back(s);
                }
                // The decoder must never have advanced past the payload's own bytes.
                EXPECT_LE(dec->buffer_index, len);
            }
            EXPECT_EQ(first, second) << "bytes past the payload changed the result";
        }
    }
    // A negative length is an empty payload.
    auto dec = std::make_unique<RangeCoder>();
    uint8_t one = 0x80;
    // A length of -5 leaves buffer_length 0 and base 0, as for an empty payload.
    range_decoder_load(dec.get(), &one, -5);
    EXPECT_EQ(dec->buffer_length, 0);
    EXPECT_EQ(dec->base, 0u);
}

}  // namespace
