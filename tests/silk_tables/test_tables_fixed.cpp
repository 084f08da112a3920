// Every fixed table value: frame-symbol tables, pulse tables, codebook beginnings, filter and encoder
// constants, compared entry by entry with the values of the payload format and the codec's arithmetic.
#include <gtest/gtest.h>

#include "silk/tables.h"
#include "table_check.h"

// Each cumulative table here is listed from its leading 0 to its closing 65535.
TEST(SilkTablesFixed, FrameSymbolTables)
{
    // Three symbols of width 16000 and a last one of 17535.
    EXPECT_TRUE(SliceEquals(rate_index_cdf, 0, {0, 16000, 32000, 48000, 65535}));
    // The first frame has its own table; type_offset_cdf holds four further rows.
    EXPECT_TRUE(SliceEquals(type_offset_first_cdf, 0, {0, 37522, 41030, 44212, 65535}));
    EXPECT_TRUE(SliceEquals(type_offset_cdf[0], 0, {0, 57686, 61230, 62358, 65535}));
    EXPECT_TRUE(SliceEquals(type_offset_cdf[1], 0, {0, 18346, 40067, 43659, 65535}));
    EXPECT_TRUE(SliceEquals(type_offset_cdf[2], 0, {0, 22694, 24279, 35507, 65535}));
    EXPECT_TRUE(SliceEquals(type_offset_cdf[3], 0, {0, 6067, 7215, 13010, 65535}));
    // 46 entries for the 45 gain delta symbols the coding test codes.
    EXPECT_TRUE(SliceEquals(gain_delta_cdf, 0,
                            {0,     2358,  3856,  7023,  15376, 53058, 59135, 61555, 62784, 63498, 63949, 64265,
                             64478, 64647, 64783, 64894, 64986, 65052, 65113, 65169, 65213, 65252, 65284, 65314,
                             65338, 65359, 65377, 65392, 65403, 65415, 65424, 65432, 65440, 65448, 65455, 65462,
                             65470, 65477, 65484, 65491, 65499, 65506, 65513, 65521, 65528, 65535}));
    // Five symbols, one for each value 0 to 4 of nlsf_interp_q2.
    EXPECT_TRUE(SliceEquals(nlsf_interp_cdf, 0, {0, 3706, 8703, 19226, 30926, 65535}));
    // 12 entries for the 11 contours at 8 kHz; the next table's 35 entries cover the 34 contours
    // of the other rates.
    EXPECT_TRUE(SliceEquals(pitch_contour_cdf_8khz, 0,
                            {0, 14445, 18587, 25628, 30013, 34859, 40597, 48426, 54460, 59033, 62990, 65535}));
    EXPECT_TRUE(SliceEquals(pitch_contour_cdf, 0,
                            {0,     372,   843,   1315,  1836,  2644,  3576,  4719,  6088,  7621,  9396,  11509,
                             14245, 17618, 20777, 24294, 27992, 33116, 40100, 44329, 47558, 50679, 53130, 55557,
                             57510, 59022, 60285, 61345, 62316, 63140, 63762, 64321, 64729, 65099, 65535}));
    // Three periodicity symbols, one for each LTP codebook.
    EXPECT_TRUE(SliceEquals(periodicity_cdf, 0, {0, 20992, 40788, 65535}));
    EXPECT_TRUE(SliceEquals(ltp_scale_cdf, 0, {0, 32000, 48000, 65535}));
    // One value for each of the three symbols of ltp_scale_cdf, decreasing.
    EXPECT_TRUE(SliceEquals(ltp_scale_q14, 0, {15565, 11469, 8192}));
    // Four seeds of width 16384, except the last at 16383: the range make_params draws from.
    EXPECT_TRUE(SliceEquals(seed_cdf, 0, {0, 16384, 32768, 49152, 65535}));
    EXPECT_TRUE(SliceEquals(vad_flag_cdf, 0, {0, 22000, 65535}));
    // write_single_frame codes symbol 0 of this table, whose width is 20000.
    EXPECT_TRUE(SliceEquals(termination_cdf, 0, {0, 20000, 45000, 56000, 65535}));
}

TEST(SilkTablesFixed, GainAndLagTableEnds)
{
    // Only the ends of the 65-entry gain tables are checked: entries 0 to 5, and 61 to 64 ending
    // at 65535.
    EXPECT_TRUE(SliceEquals(gain_absolute_cdf[0], 0, {0, 18, 45, 94, 181, 320}));
    EXPECT_TRUE(SliceEquals(gain_absolute_cdf[0], 61, {65501, 65513, 65524, 65535}));
    EXPECT_TRUE(SliceEquals(gain_absolute_cdf[1], 0, {0, 214, 581, 1261, 2376, 3920}));
    EXPECT_TRUE(SliceEquals(gain_absolute_cdf[1], 61, {65482, 65505, 65521, 65535}));
    // The lag tables have 16 * rate + 1 symbols, e.g. 129 at 8 kHz and 385 at 24 kHz, which covers
    // the highest lag index make_params draws; only their first entries are checked here.
    EXPECT_TRUE(SliceEquals(pitch_lag_cdf_8khz, 0, {0, 194, 395, 608, 841, 1099}));
    EXPECT_TRUE(SliceEquals(pitch_lag_cdf_24khz, 0, {0, 253, 505, 757, 1008}));
}

TEST(SilkTablesFixed, PitchContourCodebooks)
{
    // One row per subframe of the 11 contours at 8 kHz; c holds the 34 contours of the other rates
    // in the same layout.
    const std::vector<std::vector<long>> c8 = {{0, 2, -1, -1, -1, 0, 0, 1, 1, 0, 1},
                                               {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
                                               {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0},
                                               {0, -1, 2, 1, 0, 1, 1, 0, 0, -1, -1}};
    const std::vector<std::vector<long>> c = {
        {-9, -7, -6, -5, -5, -4, -4, -3, -3, -2, -2, -2, -1, -1, -1, 0, 0,
         0,  1,  1,  0,  1,  2,  2,  2,  3,  3,  4,  4,  5,  6,  5,  6, 8},
        {-3, -2, -2, -2, -1, -1, -1, -1, -1, 0, 0, -1, 0, 0, 0, 0, 0,
         0,  1,  0,  0,  0,  1,  1,  0,  1,  1, 2, 1,  2, 2, 2, 2, 3},
        {3, 3, 2, 2, 2, 2, 1, 2, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0, -1, -1, -1, -1, -1, -2, -2, -2},
        {9, 8, 6, 5,  6,  5,  4,  4,  3,  3,  2,  2,  2,  1,  0,  1,  1,
         0, 0, 0, -1, -1, -1, -2, -2, -2, -3, -3, -4, -4, -5, -5, -6, -7}};
    // Each row is compared from entry 0, so every column of every subframe is pinned.
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(SliceEquals(pitch_contour_8khz[k], 0, c8[k])) << "subframe " << k;
        EXPECT_TRUE(SliceEquals(pitch_contour[k], 0, c[k])) << "subframe " << k;
    }
    // Lag index 0 with contour 0 at 16 kHz: 32 - 9, 32 - 3, 32 + 3, 32 + 9.
    EXPECT_EQ(32 + pitch_contour[0][0], 23);
    // Column 0 in the last subframe: 32 + 9 = 41.
    EXPECT_EQ(32 + pitch_contour[3][0], 41);
}

TEST(SilkTablesFixed, LtpTables)
{
    // 11, 21 and 41 entries for codebooks of 10, 20 and 40 vectors.
    EXPECT_TRUE(
        SliceEquals(ltp_index_cdf_0, 0, {0, 49380, 54463, 56494, 58437, 60101, 61683, 62985, 64066, 64823, 65535}));
    EXPECT_TRUE(
        SliceEquals(ltp_index_cdf_1, 0, {0,     25290, 30654, 35710, 40386, 42937, 45250, 47459, 49411, 51348, 52974,
                                         54517, 55976, 57423, 58865, 60285, 61667, 62895, 63827, 64724, 65535}));
    EXPECT_TRUE(
        SliceEquals(ltp_index_cdf_2, 0,
                    {0,     4958,  9439,  13581, 17638, 21651, 25015, 28025, 30287, 32406, 34330, 36240, 38130, 39790,
                     41281, 42764, 44229, 45676, 47081, 48431, 49675, 50849, 51932, 52966, 53957, 54936, 55869, 56789,
                     57708, 58504, 59285, 60043, 60796, 61542, 62218, 62871, 63483, 64076, 64583, 65062, 65535}));
    // The pointer arrays must refer to the named tables themselves.
    EXPECT_EQ(ltp_index_cdfs[0], ltp_index_cdf_0);
    EXPECT_EQ(ltp_index_cdfs[2], ltp_index_cdf_2);
    // Start indices for the decoder's search; the coding test's "ltp 2" uses the third one, 10.
    EXPECT_TRUE(SliceEquals(ltp_index_cdf_starts, 0, {1, 3, 10}));
    EXPECT_TRUE(SliceEquals(ltp_codebook_sizes, 0, {10, 20, 40}));
    // The first five-tap vector of each codebook; make_params reads tap j as
    // ltp_codebooks[periodicity][5 * index + j].
    EXPECT_TRUE(SliceEquals(ltp_codebook_0[0], 0, {594, 984, 2840, 1021, 669}));
    EXPECT_TRUE(SliceEquals(ltp_codebook_1[0], 0, {1655, 2918, 5001, 3010, 1775}));
    EXPECT_TRUE(SliceEquals(ltp_codebook_2[0], 0, {-278, 415, 9345, 7106, -431}));
    // ltp_codebooks[1] points at the first tap of the 20-vector codebook.
    EXPECT_EQ(ltp_codebooks[1], &ltp_codebook_1[0][0]);
    // One code length per vector (10, 20 and 40 entries), and within each list the values never
    // decrease.
    EXPECT_TRUE(SliceEquals(ltp_code_length_0, 0, {26, 236, 321, 325, 339, 344, 362, 379, 412, 418}));
    EXPECT_TRUE(SliceEquals(ltp_code_length_1, 0, {88,  231, 237, 244, 300, 309, 313, 324, 325, 341,
                                                   346, 351, 352, 352, 354, 356, 367, 393, 396, 406}));
    EXPECT_TRUE(SliceEquals(ltp_code_length_2, 0, {238, 248, 255, 257, 258, 274, 284, 311, 317, 326, 326, 327, 339, 349,
                                                   350, 351, 352, 355, 358, 366, 371, 379, 383, 387, 388, 393, 394, 394,
                                                   407, 409, 412, 412, 413, 422, 426, 432, 434, 449, 454, 455}));
    EXPECT_EQ(ltp_code_lengths[2], ltp_code_length_2);
}

TEST(SilkTablesFixed, PulseTables)
{
    // Two rows of 10 entries, 9 symbols each, matching the nine costs per row in
    // pulse_rate_level_cost_q6.
    EXPECT_TRUE(
        SliceEquals(pulse_rate_level_cdf[0], 0, {0, 2005, 12717, 20281, 31328, 36234, 45816, 57753, 63104, 65535}));
    EXPECT_TRUE(
        SliceEquals(pulse_rate_level_cdf[1], 0, {0, 8553, 23489, 36031, 46295, 53519, 56519, 59151, 64185, 65535}));
    // Row 0 is checked only at its start and row 9 in full: 21 entries for the 20 symbols the
    // coding test codes.
    EXPECT_TRUE(SliceEquals(pulse_count_cdf[0], 0, {0, 47113, 61501, 64590}));
    EXPECT_TRUE(
        SliceEquals(pulse_count_cdf[9], 0, {0,     1,     3,     91,    4521,  14708, 28329, 41955, 52116, 58375, 61729,
                                            63534, 64459, 64924, 65092, 65164, 65182, 65198, 65203, 65211, 65535}));
    // Slice p starts at shell_split_offset[p] and spans p + 2 entries (p + 1 symbols plus its
    // end): offsets 0, 3 and 7 for p = 1, 2 and 3; indices 0 and 1 both hold 0.
    EXPECT_TRUE(SliceEquals(shell_split_offset, 0,
                            {0, 0, 3, 7, 12, 18, 25, 33, 42, 52, 63, 75, 88, 102, 117, 133, 150, 168, 187}));
    // The p = 1 slices: one split into two symbols.
    EXPECT_TRUE(SliceEquals(shell_split_cdf_2, 0, {0, 32748, 65535}));
    EXPECT_TRUE(SliceEquals(shell_split_cdf_4, 0, {0, 32691, 65535}));
    EXPECT_TRUE(SliceEquals(shell_split_cdf_8, 0, {0, 32615, 65535}));
    EXPECT_TRUE(SliceEquals(shell_split_cdf_16, 0, {0, 32324, 65535}));
    // The p = 2 slice of the 16 table, at offset 3, has four entries.
    EXPECT_TRUE(SliceEquals(shell_split_cdf_16, shell_split_offset[2], {0, 15328, 49505, 65535}));
    EXPECT_TRUE(SliceEquals(pulse_lsb_cdf, 0, {0, 40000, 65535}));
    // 36 thresholds.
    EXPECT_TRUE(SliceEquals(pulse_sign_threshold, 0,
                            {37840, 36944, 36251, 35304, 34715, 35503, 34529, 34296, 34016, 47659, 44945, 42503,
                             40235, 38569, 40254, 37851, 37243, 36595, 43410, 44121, 43127, 40978, 38845, 40433,
                             38252, 37795, 36637, 59159, 55630, 51806, 48073, 45036, 48416, 43857, 42678, 41146}));
    EXPECT_TRUE(SliceEquals(pulse_rate_level_cost_q6[0], 0, {322, 167, 199, 164, 239, 178, 157, 231, 304}));
    EXPECT_TRUE(SliceEquals(pulse_rate_level_cost_q6[1], 0, {188, 137, 153, 171, 204, 285, 297, 237, 358}));
    // 20 costs, one for each symbol of pulse_count_cdf.
    EXPECT_TRUE(SliceEquals(pulse_count_cost_q6[0], 0, {30,  140, 282, 444, 560, 625,  654, 677,  731, 780,
                                                        787, 844, 859, 960, 896, 1024, 960, 1024, 960, 821}));
}

TEST(SilkTablesFixed, NlsfCodebookShapesAndTellingValues)
{
    struct Shape {
        const NlsfCodebook *cb;
        std::vector<long> counts, starts, spacing;
    };
    // The spacing lists have order + 1 entries: 11 for the 10th-order codebooks and 17 for the
    // 16th-order ones; each start index is below its stage's vector count.
    const Shape shapes[4] = {{&nlsf_codebook_10_voiced,
                              {64, 16, 8, 8, 8, 16},
                              {23, 8, 5, 5, 5, 9},
                              {563, 3, 22, 20, 3, 3, 132, 119, 358, 86, 964}},
                             {&nlsf_codebook_10_unvoiced,
                              {32, 8, 8, 8, 8, 8},
                              {5, 3, 4, 4, 5, 5},
                              {462, 3, 64, 74, 98, 50, 97, 68, 120, 53, 639}},
                             {&nlsf_codebook_16_voiced,
                              {128, 16, 8, 8, 8, 8, 8, 8, 8, 16},
                              {42, 8, 4, 5, 5, 5, 5, 5, 5, 9},
                              {266, 3, 40, 3, 3, 16, 78, 89, 107, 141, 188, 146, 272, 240, 235, 215, 632}},
                             {&nlsf_codebook_16_unvoiced,
                              {32, 8, 8, 8, 8, 8, 8, 8, 8, 8},
                              {5, 2, 2, 2, 2, 2, 2, 3, 3, 4},
                              {148, 3, 60, 68, 117, 86, 121, 124, 152, 153, 207, 151, 225, 239, 126, 183, 792}}};
    for (const Shape &s : shapes) {
        // A stage count mismatch stops this shape before the stages are indexed by the expected
        // lists.
        ASSERT_EQ(s.cb->stage_count, static_cast<int32_t>(s.counts.size()));
        for (int32_t k = 0; k < s.cb->stage_count; ++k)
            EXPECT_EQ(s.cb->stages[k].vector_count, s.counts[k]);
        EXPECT_TRUE(SliceEquals(s.cb->cdf_start, 0, s.starts));
        EXPECT_TRUE(SliceEquals(s.cb->min_spacing_q15, 0, s.spacing));
    }
    // The first stage 0 vector has one increasing value per coefficient: 10 here, 16 for the
    // 16th-order codebook below.
    EXPECT_TRUE(SliceEquals(nlsf_codebook_10_voiced.stages[0].vectors, 0,
                            {2210, 4023, 6981, 9260, 12573, 15687, 19207, 22383, 25981, 29142}));
    // rates_q5 and the stage 0 cdf slice are checked only at their starts.
    EXPECT_TRUE(SliceEquals(nlsf_codebook_10_voiced.stages[0].rates_q5, 0, {148, 167, 169, 170}));
    EXPECT_TRUE(SliceEquals(nlsf_codebook_10_voiced.cdf, nlsf_codebook_10_voiced.cdf_offset[0],
                            {0, 2658, 4420, 6107, 7757, 9408}));
    EXPECT_TRUE(SliceEquals(
        nlsf_codebook_16_voiced.stages[0].vectors, 0,
        {1170, 2278, 3658, 5374, 7666, 9113, 11298, 13304, 15371, 17549, 19587, 21487, 23798, 26038, 28318, 30201}));
}

TEST(SilkTablesFixed, CosineTable)
{
    // Entries 0 to 7 fall slowly from 8192; index 64 is zero and index 128 is the negation of
    // index 0.
    EXPECT_TRUE(SliceEquals(nlsf_cosine_q12, 0, {8192, 8190, 8182, 8170, 8152, 8130, 8104, 8072}));
    EXPECT_EQ(nlsf_cosine_q12[64], 0);
    EXPECT_EQ(nlsf_cosine_q12[128], -8192);
}

TEST(SilkTablesFixed, DecoderAndConcealmentConstants)
{
    // Read flat as four consecutive values.
    EXPECT_TRUE(SliceEquals(&quant_offset_q10[0][0], 0, {32, 100, 100, 256}));
    EXPECT_TRUE(
        SliceEquals(&decoder_highpass_a_q13[0][0], 0, {-15885, 7710, -16043, 7859, -16127, 7940, -16220, 8030}));
    // The three taps sum to zero, with the middle tap at -2 times the outer ones, so a constant
    // input gives zero from the numerator.
    EXPECT_TRUE(SliceEquals(decoder_highpass_b_q13, 0, {8000, -16000, 8000}));
    // Each concealment table holds two values.
    EXPECT_TRUE(SliceEquals(plc_harmonic_gain_q15, 0, {32440, 31130}));
    EXPECT_TRUE(SliceEquals(plc_noise_gain_voiced_q15, 0, {31130, 26214}));
    EXPECT_TRUE(SliceEquals(plc_noise_gain_unvoiced_q15, 0, {32440, 29491}));
}

TEST(SilkTablesFixed, ResamplerTables)
{
    // The downsampler tables are compared from index 0: 20, 14, 8, 20 and 8 values.
    EXPECT_TRUE(
        SliceEquals(resampler_down_fir_3_4, 0, {-18249, -12532, -97,  284,   -495, 309, 10268, 20317, -94,  156,
                                                -48,    -720,   5984, 18278, -45,  -4,  237,   -847,  2540, 14662}));
    EXPECT_TRUE(SliceEquals(resampler_down_fir_2_3, 0,
                            {-11891, -12486, 20, 211, -657, 688, 8423, 15911, -44, 197, -152, -653, 3855, 13015}));
    EXPECT_TRUE(SliceEquals(resampler_down_fir_1_2, 0, {2415, -13101, 158, -295, -400, 1265, 4832, 7968}));
    EXPECT_TRUE(SliceEquals(resampler_down_fir_3_8, 0, {13270, -13738, -294, -123, 747, 2043, 3339, 3995, -151, -311,
                                                        414,   1583,   2947, 3877, -33, -389, 143,  1141, 2503, 3653}));
    EXPECT_TRUE(SliceEquals(resampler_down_fir_1_3, 0, {16643, -14000, -331, 19, 581, 1421, 2290, 2845}));
    // Seven values for each of the five arma4 tables.
    EXPECT_TRUE(SliceEquals(resampler_arma4_320_441, 0, {31454, 24746, -9706, -3386, -17911, -13243, 24797}));
    EXPECT_TRUE(SliceEquals(resampler_arma4_240_441, 0, {28721, 11254, 3189, -2546, -1495, -12618, 11562}));
    EXPECT_TRUE(SliceEquals(resampler_arma4_160_441, 0, {23492, -6457, 14358, -4856, 14654, -13008, 4456}));
    EXPECT_TRUE(SliceEquals(resampler_arma4_120_441, 0, {19311, -15569, 19489, -6950, 21441, -13559, 2370}));
    EXPECT_TRUE(SliceEquals(resampler_arma4_80_441, 0, {13248, -23849, 24126, -9486, 26806, -14286, 1065}));
    // Rows 0 to 2, 71 and 72, and 142 and 143, three taps each.
    const std::pair<int, std::vector<long>> rows[] = {
        {0, {-647, 1884, 30078}},  {1, {-625, 1736, 30044}}, {2, {-603, 1591, 30005}}, {71, {346, -3283, 19430}},
        {72, {350, -3286, 19194}}, {142, {81, -901, 2409}},  {143, {73, -851, 2207}}};
    for (const auto &[r, taps] : rows)
        EXPECT_TRUE(SliceEquals(resampler_fir144[r], 0, taps)) << "row " << r;
    // Single coefficients of the 2x resamplers, then the two-entry and three-entry high-quality
    // sets.
    EXPECT_EQ(resampler_down2_even, 39809);
    EXPECT_EQ(resampler_down2_odd, 9872);
    EXPECT_EQ(resampler_up2_lq_even, 8102);
    EXPECT_EQ(resampler_up2_lq_odd, 36783);
    EXPECT_TRUE(SliceEquals(resampler_up2_hq_even, 0, {4280, 33727}));
    EXPECT_TRUE(SliceEquals(resampler_up2_hq_odd, 0, {16295, 54015}));
    EXPECT_TRUE(SliceEquals(resampler_up2_hq_notch, 0, {13107, -3604, 7864}));
    EXPECT_EQ(resampler_up2_hq_gain, 28508);
}

TEST(SilkTablesFixed, EncoderTables)
{
    // Two AR and four FIR values for the down 2/3 path, then two AR and three FIR values for the
    // down 3 path.
    EXPECT_TRUE(SliceEquals(pitch_down2_3_ar2_q14, 0, {-2797, -6507}));
    EXPECT_TRUE(SliceEquals(pitch_down2_3_fir, 0, {4697, 10739, 8276, 1567}));
    EXPECT_TRUE(SliceEquals(pitch_down3_ar2_q14, 0, {16777, -9792}));
    EXPECT_TRUE(SliceEquals(pitch_down3_fir, 0, {2148, 1614, 890}));
    // Each literal is a multiple of 1/65536 (for example, 0.24566650390625 is 16100/65536), so it
    // is exact in float and exact equality is meaningful.
    EXPECT_EQ(pitch_decimate_coarsest_allpass[0], 0.780487060546875f);
    EXPECT_EQ(pitch_decimate_coarsest_allpass[1], 0.28900146484375f);
    EXPECT_EQ(pitch_decimate_coarse_allpass[0], 0.24566650390625f);
    EXPECT_EQ(pitch_decimate_coarse_allpass[1], 0.819732666015625f);
    EXPECT_EQ(pitch_decimate_coarse_allpass[2], 0.064666748046875f);
    EXPECT_EQ(pitch_decimate_coarse_allpass[3], 0.508514404296875f);
    // First contour plus count gives 9 + 16 = 25, 5 + 24 = 29 and 0 + 34 = 34, none past the 34
    // columns of pitch_contour.
    EXPECT_TRUE(SliceEquals(pitch_stage3_contour_count, 0, {16, 24, 34}));
    EXPECT_TRUE(SliceEquals(pitch_stage3_first_contour, 0, {9, 5, 0}));
    // 24 values read flat, alternating one negative and one positive number.
    EXPECT_TRUE(SliceEquals(&pitch_stage3_lag_range[0][0][0], 0,
                            {-2, 6, -1, 5, -1, 5, -2, 7, -4, 8, -1, 6, -1, 6, -4, 9, -9, 12, -3, 7, -2, 7, -7, 13}));

    // One list per complexity in the field order of got below; presets 0, 1 and 2 carry the
    // shaping order, decision states and warping of the quantiser test's plain, delayed-2 and
    // delayed-4 variants.
    const std::vector<long> presets[3] = {{0, 0, 52429, 6, 8, 3, 1, 1, 2, 0, 0},
                                          {1, 1, 49152, 12, 12, 5, 2, 0, 4, 983, 0},
                                          {2, 2, 45875, 16, 16, 5, 4, 0, 16, 983, 1}};
    // Comparing whole vectors reports every field of a failing preset at once.
    for (int c = 0; c < 3; ++c) {
        const ComplexityPreset &p = complexity_presets[c];
        const std::vector<long> got = {p.complexity,          p.pitch_complexity,   p.pitch_threshold_q16,
                                       p.pitch_lpc_order,     p.shaping_order,      p.shaping_lookahead_per_khz,
                                       p.decision_states,     p.ltp_low_complexity, p.nlsf_survivors,
                                       p.warping_q16_per_khz, p.interpolate_nlsfs};
        EXPECT_EQ(got, presets[c]) << "complexity " << c;
    }
    // Four rows of eight, each beginning at 0 and ending at 100000; snr_half_db has one entry per
    // column.
    EXPECT_TRUE(SliceEquals(&snr_breakpoints_bps[0][0], 0,
                            {0,     8000,   9000,  11000, 13000,  16000, 22000, 100000, 0,     10000, 12000,
                             14000, 17000,  21000, 28000, 100000, 0,     11000, 14000,  17000, 21000, 26000,
                             36000, 100000, 0,     13000, 16000,  19000, 25000, 32000,  46000, 100000}));
    EXPECT_TRUE(SliceEquals(snr_half_db, 0, {19, 31, 35, 39, 43, 47, 54, 64}));
    // Per rate: kHz, LPC order, switch-up and switch-down bitrates, then the FEC threshold; 24 kHz
    // has the largest int32 as its switch-up, and 8 kHz has a switch-down of 0.
    const long rates[4][6] = {{8, 10, 14000, 0, 0, 9000},
                              {12, 16, 18000, 10000, 0, 12000},
                              {16, 16, 30000, 14000, 0, 15000},
                              {24, 16, 2147483647, 25000, 0, 18000}};
    // The rate weights fall from 0.03 at 8 kHz to 0.016 at 24 kHz and are compared exactly as
    // floats.
    const float weights[4] = {0.03f, 0.025f, 0.02f, 0.016f};
    for (int i = 0; i < 4; ++i) {
        const RateConstants &r = rate_constants[i];
        EXPECT_EQ(r.rate_khz, rates[i][0]);
        EXPECT_EQ(r.lpc_order, rates[i][1]);
        EXPECT_EQ(r.switch_up_bps, rates[i][2]);
        EXPECT_EQ(r.switch_down_bps, rates[i][3]);
        EXPECT_EQ(r.ltp_rate_weight, weights[i]);
        EXPECT_EQ(r.fec_threshold_bps, rates[i][5]);
    }
    // Four thresholds, 2000 bps apart.
    EXPECT_TRUE(SliceEquals(redundant_rate_threshold_bps, 0, {13500, 15500, 17500, 19500}));
    // Five rows of three numerator taps and five rows of two denominator taps, read flat.
    EXPECT_TRUE(SliceEquals(&transition_filter_b_q28[0][0], 0,
                            {250767114, 501534038, 250767114, 209867381, 419732057, 209867381, 170987846, 341967853,
                             170987846, 131531482, 263046905, 131531482, 89306658, 178584282, 89306658}));
    EXPECT_TRUE(SliceEquals(
        &transition_filter_a_q28[0][0], 0,
        {506393414, 239854379, 411067935, 169683996, 306733530, 116694253, 185807084, 77959395, 35497197, 57401098}));
    // Three filters whose numerators have equal outer taps of 575, and whose denominators have two
    // taps each.
    EXPECT_TRUE(SliceEquals(&bandwidth_detector_b_q13[0][0], 0, {575, -948, 575, 575, -221, 575, 575, 104, 575}));
    EXPECT_TRUE(SliceEquals(&bandwidth_detector_a_q13[0][0], 0, {14613, 6868, 12883, 7337, 11586, 7911}));
    EXPECT_TRUE(SliceEquals(vad_tilt_weights, 0, {30000, 6000, -12000, -12000}));
    EXPECT_TRUE(SliceEquals(vad_sigmoid_slope_q10, 0, {237, 153, 73, 30, 12, 7}));
    // For each of the six points, the positive and negative values sum to 32767, except point 0,
    // where both are 16384.
    EXPECT_TRUE(SliceEquals(vad_sigmoid_positive_q15, 0, {16384, 23955, 28861, 31213, 32178, 32548}));
    EXPECT_TRUE(SliceEquals(vad_sigmoid_negative_q15, 0, {16384, 8812, 3906, 1554, 589, 219}));
    // Each reset is 100 times the matching vad_noise_bias entry (5000 = 100 * 50), and the inverse
    // table holds 2^31 divided by it, truncated: 2147483648 / 5000 gives 429496.
    EXPECT_TRUE(SliceEquals(vad_noise_level_reset, 0, {5000, 2500, 1600, 1200}));
    EXPECT_TRUE(SliceEquals(vad_inverse_noise_level_reset, 0, {429496, 858993, 1342177, 1789569}));
    EXPECT_TRUE(SliceEquals(vad_noise_bias, 0, {50, 25, 16, 12}));
    // A symmetric three-tap set whose middle tap, 32767 / 65536, lies just below 0.5.
    EXPECT_EQ(harmonic_shaping_taps[0], 0.25f);
    EXPECT_EQ(harmonic_shaping_taps[1], 32767.0f / 65536.0f);
    EXPECT_EQ(harmonic_shaping_taps[2], 0.25f);
    // Eleven thresholds decreasing from 0.95 to 0, compared exactly as floats.
    const float thresholds[11] = {0.95f, 0.8f, 0.5f, 0.4f, 0.3f, 0.2f, 0.15f, 0.1f, 0.08f, 0.075f, 0.0f};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(ltp_scale_thresholds[i], thresholds[i]) << i;
}
