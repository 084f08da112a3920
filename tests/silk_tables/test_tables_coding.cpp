// Every table works with the range coder: each symbol of non-zero width, coded in a mixed order,
// decodes back to itself when the decoder's search starts at the table's start index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "silk/range_coder.h"
#include "silk/tables.h"

namespace {

// One table to test: symbols is the symbol count, so cdf holds symbols + 1 entries, and start is
// handed to range_decode_symbol.
struct Coded {
    std::string name;
    const uint16_t *cdf;
    int symbols;
    int start;
};

std::vector<Coded> AllTables()
{
    std::vector<Coded> t = {
        {"rate index", rate_index_cdf, 4, rate_index_cdf_start},
        {"type/offset first", type_offset_first_cdf, 4, type_offset_cdf_start},
        {"gain delta", gain_delta_cdf, 45, gain_delta_cdf_start},
        {"nlsf interp", nlsf_interp_cdf, 5, nlsf_interp_cdf_start},
        {"lag 8", pitch_lag_cdf_8khz, 129, pitch_lag_cdf_8khz_start},
        {"lag 12", pitch_lag_cdf_12khz, 193, pitch_lag_cdf_12khz_start},
        {"lag 16", pitch_lag_cdf_16khz, 257, pitch_lag_cdf_16khz_start},
        {"lag 24", pitch_lag_cdf_24khz, 385, pitch_lag_cdf_24khz_start},
        {"contour 8", pitch_contour_cdf_8khz, 11, pitch_contour_cdf_8khz_start},
        {"contour", pitch_contour_cdf, 34, pitch_contour_cdf_start},
        {"ltp 2", ltp_index_cdf_2, 40, ltp_index_cdf_starts[2]},
        {"termination", termination_cdf, 4, termination_cdf_start},
    };
    // Two gain tables of 64 symbols each, then ten pulse count tables of 20 symbols each.
    for (int r = 0; r < 2; ++r)
        t.push_back({"gain absolute " + std::to_string(r), gain_absolute_cdf[r], 64, gain_absolute_cdf_start});
    for (int r = 0; r < 10; ++r)
        t.push_back({"block count " + std::to_string(r), pulse_count_cdf[r], 20, pulse_count_cdf_start});
    const NlsfCodebook *cbs[4] = {&nlsf_codebook_10_voiced, &nlsf_codebook_10_unvoiced, &nlsf_codebook_16_voiced,
                                  &nlsf_codebook_16_unvoiced};
    // Each NLSF stage's table is the slice of the codebook's shared cdf array that starts at
    // cdf_offset[s].
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < cbs[c]->stage_count; ++s)
            t.push_back({"nlsf " + std::to_string(c) + " stage " + std::to_string(s),
                         cbs[c]->cdf + cbs[c]->cdf_offset[s], cbs[c]->stages[s].vector_count, cbs[c]->cdf_start[s]});
    const uint16_t *shells[4] = {shell_split_cdf_2, shell_split_cdf_4, shell_split_cdf_8, shell_split_cdf_16};
    const int limits[4] = {6, 8, 12, 18};
    // For split size p, the slice at shell_split_offset[p] has p + 1 symbols and its search starts
    // at p >> 1; for example, p = 5 gives 6 symbols starting at 2.
    for (int n = 0; n < 4; ++n)
        for (int p = 1; p <= limits[n]; ++p)
            t.push_back({"shell " + std::to_string(n) + " p " + std::to_string(p), shells[n] + shell_split_offset[p],
                         p + 1, p >> 1});
    return t;
}

}  // namespace

TEST(SilkTablesCoding, EverySymbolRoundTripsThroughTheRangeCoder)
{
    for (const Coded &t : AllTables()) {
        std::vector<int> symbols;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < t.symbols; ++i) {
                int s = (i * 7 + pass * 3) % t.symbols;  // a mixed order, every symbol twice
                // A symbol of zero width cannot be coded, so it is left out.
                if (t.cdf[s + 1] > t.cdf[s])
                    symbols.push_back(s);
            }
        RangeCoder enc;
        range_encoder_init(&enc);
        for (int s : symbols)
            range_encode_symbol(&enc, s, t.cdf);
        ASSERT_EQ(enc.error, 0) << t.name;
        // Read before range_encoder_finish; the decoder must then consume exactly this many bytes.
        const int32_t bytes = range_coder_bytes(&enc);
        range_encoder_finish(&enc);
        RangeCoder dec;
        // The decoder reads straight from the encoder's buffer.
        range_decoder_load(&dec, enc.buffer, bytes);
        for (size_t i = 0; i < symbols.size(); ++i) {
            // Symbols must come back in the order they were coded, each searched from the table's
            // start index.
            int got = range_decode_symbol(&dec, t.cdf, t.start);
            ASSERT_EQ(got, symbols[i]) << t.name << ", symbol " << i;
        }
        EXPECT_EQ(dec.error, 0) << t.name;
        EXPECT_EQ(range_coder_bytes(&dec), bytes) << t.name;
    }
}
