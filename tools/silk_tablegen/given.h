// Fixed values of the codec's tables: every table whose values are set by the payload format, the
// decoder's arithmetic or the encoder's configuration, and the fixed parts (beginnings, ends, rows) of
// the tables whose remaining values the generator designs.
#pragma once

#include <cstdint>
#include <vector>

namespace given {

using V = std::vector<int>;

// Frame symbols.
inline const V rate_index_cdf = {0, 16000, 32000, 48000, 65535};
// Every CDF here starts at 0, ends at 65535 and never decreases, so a table of n + 1 entries codes
// n symbols. This one and each type_offset_cdf row code four.
inline const V type_offset_first_cdf = {0, 37522, 41030, 44212, 65535};
inline const std::vector<V> type_offset_cdf = {{0, 57686, 61230, 62358, 65535},
                                               {0, 18346, 40067, 43659, 65535},
                                               {0, 22694, 24279, 35507, 65535},
                                               {0, 6067, 7215, 13010, 65535}};
// Fixed first and last entries of two gain CDFs; the entries between them are not given here.
inline const V gain_absolute_begin[2] = {{0, 18, 45, 94, 181, 320}, {0, 214, 581, 1261, 2376, 3920}};
inline const V gain_absolute_end[2] = {{65501, 65513, 65524, 65535}, {65482, 65505, 65521, 65535}};
// 46 entries, so 45 symbols. Most of the probability sits on the step from 15376 to 53058, the
// sixth symbol, which is 37682 of the 65535.
inline const V gain_delta_cdf = {0,     2358,  3856,  7023,  15376, 53058, 59135, 61555, 62784, 63498, 63949, 64265,
                                 64478, 64647, 64783, 64894, 64986, 65052, 65113, 65169, 65213, 65252, 65284, 65314,
                                 65338, 65359, 65377, 65392, 65403, 65415, 65424, 65432, 65440, 65448, 65455, 65462,
                                 65470, 65477, 65484, 65491, 65499, 65506, 65513, 65521, 65528, 65535};
inline const V nlsf_interp_cdf = {0, 3706, 8703, 19226, 30926, 65535};
// Begin-only tables: just the first entries of these lag CDFs are fixed.
inline const V pitch_lag_8khz_begin = {0, 194, 395, 608, 841, 1099};
inline const V pitch_lag_24khz_begin = {0, 253, 505, 757, 1008};
// 12 entries, so 11 symbols, one per column of each pitch_contour_8khz row.
inline const V pitch_contour_cdf_8khz = {0,     14445, 18587, 25628, 30013, 34859,
                                         40597, 48426, 54460, 59033, 62990, 65535};
// 35 entries, so 34 symbols, matching the 34 columns of each of the four pitch_contour rows and
// the last pitch_stage3_contour_count.
inline const V pitch_contour_cdf = {0,     372,   843,   1315,  1836,  2644,  3576,  4719,  6088,  7621,  9396,  11509,
                                    14245, 17618, 20777, 24294, 27992, 33116, 40100, 44329, 47558, 50679, 53130, 55557,
                                    57510, 59022, 60285, 61345, 62316, 63140, 63762, 64321, 64729, 65099, 65535};
inline const std::vector<V> pitch_contour_8khz = {{0, 2, -1, -1, -1, 0, 0, 1, 1, 0, 1},
                                                  {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
                                                  {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0},
                                                  {0, -1, 2, 1, 0, 1, 1, 0, 0, -1, -1}};
inline const std::vector<V> pitch_contour = {
    {-9, -7, -6, -5, -5, -4, -4, -3, -3, -2, -2, -2, -1, -1, -1, 0, 0,
     0,  1,  1,  0,  1,  2,  2,  2,  3,  3,  4,  4,  5,  6,  5,  6, 8},
    {-3, -2, -2, -2, -1, -1, -1, -1, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 2, 1, 2, 2, 2, 2, 3},
    {3, 3, 2, 2, 2, 2, 1, 2, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0, -1, -1, -1, -1, -1, -2, -2, -2},
    {9, 8, 6, 5,  6,  5,  4,  4,  3,  3,  2,  2,  2,  1,  0,  1,  1,
     0, 0, 0, -1, -1, -1, -2, -2, -2, -3, -3, -4, -4, -5, -5, -6, -7}};
inline const V periodicity_cdf = {0, 20992, 40788, 65535};
// Codebooks of 10, 20 and 40 entries. Each CDF has one entry more than the ltp_code_length row at
// the same index, which lists one nondecreasing length per codebook entry.
inline const V ltp_index_cdf[3] = {{0, 49380, 54463, 56494, 58437, 60101, 61683, 62985, 64066, 64823, 65535},
                                   {0,     25290, 30654, 35710, 40386, 42937, 45250, 47459, 49411, 51348, 52974,
                                    54517, 55976, 57423, 58865, 60285, 61667, 62895, 63827, 64724, 65535},
                                   {0,     4958,  9439,  13581, 17638, 21651, 25015, 28025, 30287, 32406, 34330,
                                    36240, 38130, 39790, 41281, 42764, 44229, 45676, 47081, 48431, 49675, 50849,
                                    51932, 52966, 53957, 54936, 55869, 56789, 57708, 58504, 59285, 60043, 60796,
                                    61542, 62218, 62871, 63483, 64076, 64583, 65062, 65535}};
// Five taps per row, the same width as the taps recorded per voiced subframe.
inline const V ltp_vector0[3] = {
    {594, 984, 2840, 1021, 669}, {1655, 2918, 5001, 3010, 1775}, {-278, 415, 9345, 7106, -431}};
inline const V ltp_code_length[3] = {
    {26, 236, 321, 325, 339, 344, 362, 379, 412, 418},
    {88, 231, 237, 244, 300, 309, 313, 324, 325, 341, 346, 351, 352, 352, 354, 356, 367, 393, 396, 406},
    {238, 248, 255, 257, 258, 274, 284, 311, 317, 326, 326, 327, 339, 349, 350, 351, 352, 355, 358, 366,
     371, 379, 383, 387, 388, 393, 394, 394, 407, 409, 412, 412, 413, 422, 426, 432, 434, 449, 454, 455}};
// Three symbols, one per ltp_scale_q14 value. In Q14, 16384 is 1.0, so the scales are about 0.95,
// 0.70 and 0.50.
inline const V ltp_scale_cdf = {0, 32000, 48000, 65535};
inline const V ltp_scale_q14 = {15565, 11469, 8192};
// Four equally likely symbols, 16384 apart.
inline const V seed_cdf = {0, 16384, 32768, 49152, 65535};
inline const V vad_flag_cdf = {0, 22000, 65535};
inline const V termination_cdf = {0, 20000, 45000, 56000, 65535};

// Pulses.
inline const std::vector<V> pulse_rate_level_cdf = {{0, 2005, 12717, 20281, 31328, 36234, 45816, 57753, 63104, 65535},
                                                    {0, 8553, 23489, 36031, 46295, 53519, 56519, 59151, 64185, 65535}};
// Only the start of row 0 is fixed, while row 9 below is fixed whole.
inline const V pulse_count_row0_begin = {0, 47113, 61501, 64590};
// 21 entries, 20 symbols: block counts 0..18 plus 19, the value pulse_frames uses for escapes.
// pulse_count_cost_row0 likewise has 20 costs.
inline const V pulse_count_row9 = {0,     1,     3,     91,    4521,  14708, 28329, 41955, 52116, 58375, 61729,
                                   63534, 64459, 64924, 65092, 65164, 65182, 65198, 65203, 65211, 65535};
// Start of the CDF for a node holding p pulses, p = 0..18. Each CDF codes the p + 1 possible left
// counts in p + 2 entries, so offsets grow by p + 2: the p = 1 table at 0 is 3 long, p = 2 at 3 is
// 4 long, p = 3 at 7 is 5 long. p = 0 takes no space and shares offset 0 with p = 1.
inline const V shell_split_offset = {0, 0, 3, 7, 12, 18, 25, 33, 42, 52, 63, 75, 88, 102, 117, 133, 150, 168, 187};
// p = 1 for node sizes 2, 4, 8, 16; p = 2 for the 16-sample node.
inline const V shell_p1[4] = {{0, 32748, 65535}, {0, 32691, 65535}, {0, 32615, 65535}, {0, 32324, 65535}};
// Three symbols, as p = 2 allows a left count of 0, 1 or 2.
inline const V shell_16_p2 = {0, 15328, 49505, 65535};
inline const V pulse_lsb_cdf = {0, 40000, 65535};
inline const V pulse_sign_threshold = {37840, 36944, 36251, 35304, 34715, 35503, 34529, 34296, 34016,
                                       47659, 44945, 42503, 40235, 38569, 40254, 37851, 37243, 36595,
                                       43410, 44121, 43127, 40978, 38845, 40433, 38252, 37795, 36637,
                                       59159, 55630, 51806, 48073, 45036, 48416, 43857, 42678, 41146};
// One cost per symbol of the matching pulse_rate_level_cdf row: two rows of nine.
inline const std::vector<V> pulse_rate_level_cost = {{322, 167, 199, 164, 239, 178, 157, 231, 304},
                                                     {188, 137, 153, 171, 204, 285, 297, 237, 358}};
inline const V pulse_count_cost_row0 = {30,  140, 282, 444, 560, 625,  654, 677,  731, 780,
                                        787, 844, 859, 960, 896, 1024, 960, 1024, 960, 821};

// NLSF codebooks.
struct NlsfShape {
    // 10 or 16, the vector length; min_spacing has order + 1 entries.
    int order;
    bool voiced;
    // counts and starts run in parallel: six entries at order 10, ten at order 16.
    V counts;
    V starts;
    V min_spacing;
};
// Indexed like the NLSF statistics files and Features::nlsf: 10 voiced, 10 unvoiced, 16 voiced, 16
// unvoiced, as the order and voiced fields show.
inline const NlsfShape nlsf_shapes[4] = {
    {10, true, {64, 16, 8, 8, 8, 16}, {23, 8, 5, 5, 5, 9}, {563, 3, 22, 20, 3, 3, 132, 119, 358, 86, 964}},
    {10, false, {32, 8, 8, 8, 8, 8}, {5, 3, 4, 4, 5, 5}, {462, 3, 64, 74, 98, 50, 97, 68, 120, 53, 639}},
    {16,
     true,
     {128, 16, 8, 8, 8, 8, 8, 8, 8, 16},
     {42, 8, 4, 5, 5, 5, 5, 5, 5, 9},
     {266, 3, 40, 3, 3, 16, 78, 89, 107, 141, 188, 146, 272, 240, 235, 215, 632}},
    {16,
     false,
     {32, 8, 8, 8, 8, 8, 8, 8, 8, 8},
     {5, 2, 2, 2, 2, 2, 2, 3, 3, 4},
     {148, 3, 60, 68, 117, 86, 121, 124, 152, 153, 207, 151, 225, 239, 126, 183, 792}}};
// Q15 like the recorded NLSF vectors: ten rising values inside 0..32767. nlsf_16_voiced_vector0 is
// the same with sixteen.
inline const V nlsf_10_voiced_vector0 = {2210, 4023, 6981, 9260, 12573, 15687, 19207, 22383, 25981, 29142};
// Begin-only: the first entries of these rows are fixed and the rest are not given here.
inline const V nlsf_10_voiced_rates_begin = {148, 167, 169, 170};
inline const V nlsf_10_voiced_cdf_begin = {0, 2658, 4420, 6107, 7757, 9408};
inline const V nlsf_16_voiced_vector0 = {1170,  2278,  3658,  5374,  7666,  9113,  11298, 13304,
                                         15371, 17549, 19587, 21487, 23798, 26038, 28318, 30201};
// Falls from 8192; only these first eight values are fixed.
inline const V nlsf_cosine_begin = {8192, 8190, 8182, 8170, 8152, 8130, 8104, 8072};

// Decoder and concealment.
inline const V quant_offset_q10 = {32, 100, 100, 256};
inline const V decoder_highpass_a_q13 = {-15885, 7710, -16043, 7859, -16127, 7940, -16220, 8030};  // 8, 12, 16, 24 kHz
// The taps 8000, -16000, 8000 sum to zero, so a constant input gives no output from this
// numerator.
inline const V decoder_highpass_b_q13 = {8000, -16000, 8000};
// These Q15 gains are all below 32768, so each is under 1.0.
inline const V plc_harmonic_gain_q15 = {32440, 31130};
inline const V plc_noise_gain_voiced_q15 = {31130, 26214};
inline const V plc_noise_gain_unvoiced_q15 = {32440, 29491};

// Resampler.
inline const V resampler_down_fir_3_4 = {-18249, -12532, -97,  284,   -495, 309, 10268, 20317, -94,  156,
                                         -48,    -720,   5984, 18278, -45,  -4,  237,   -847,  2540, 14662};
inline const V resampler_down_fir_2_3 = {-11891, -12486, 20,  211,  -657, 688,  8423,
                                         15911,  -44,    197, -152, -653, 3855, 13015};
inline const V resampler_down_fir_1_2 = {2415, -13101, 158, -295, -400, 1265, 4832, 7968};
inline const V resampler_down_fir_3_8 = {13270, -13738, -294, -123, 747, 2043, 3339, 3995, -151, -311,
                                         414,   1583,   2947, 3877, -33, -389, 143,  1141, 2503, 3653};
inline const V resampler_down_fir_1_3 = {16643, -14000, -331, 19, 581, 1421, 2290, 2845};
inline const V resampler_arma4[5] = {{31454, 24746, -9706, -3386, -17911, -13243, 24797},
                                     {28721, 11254, 3189, -2546, -1495, -12618, 11562},
                                     {23492, -6457, 14358, -4856, 14654, -13008, 4456},
                                     {19311, -15569, 19489, -6950, 21441, -13559, 2370},
                                     {13248, -23849, 24126, -9486, 26806, -14286, 1065}};
struct Fir144Row {
    int row;
    int taps[3];
};
// Fixed rows of a 144-row filter table, keyed by row number. Only rows 0, 1, 2, 71, 72, 142 and
// 143 are given.
inline const Fir144Row fir144_rows[7] = {{0, {-647, 1884, 30078}},  {1, {-625, 1736, 30044}},  {2, {-603, 1591, 30005}},
                                         {71, {346, -3283, 19430}}, {72, {350, -3286, 19194}}, {142, {81, -901, 2409}},
                                         {143, {73, -851, 2207}}};
// fir144_max equals the largest tap of row 0, and every listed tap stays within
// fir144_min..fir144_max.
constexpr int fir144_min = -3288;
constexpr int fir144_max = 30078;
constexpr int fir144_sum_low = 32744;
constexpr int fir144_sum_high = 32751;
inline const V resampler_up2_hq_even = {4280, 33727};
inline const V resampler_up2_hq_odd = {16295, 54015};
inline const V resampler_up2_hq_notch = {13107, -3604, 7864};

// Encoder.
inline const V pitch_down2_3_ar2_q14 = {-2797, -6507};
inline const V pitch_down2_3_fir = {4697, 10739, 8276, 1567};
inline const V pitch_down3_ar2_q14 = {16777, -9792};
inline const V pitch_down3_fir = {2148, 1614, 890};
// Kept as float-literal text, f suffix included, rather than as numbers.
inline const char *const pitch_decimate_coarsest_allpass[2] = {"0.780487060546875f", "0.28900146484375f"};
inline const char *const pitch_decimate_coarse_allpass[4] = {"0.24566650390625f", "0.819732666015625f",
                                                             "0.064666748046875f", "0.508514404296875f"};
// Three entries, like the three complexity presets. For each, first contour + count stays within
// pitch_contour's 34 columns (9 + 16 = 25, 5 + 24 = 29, 0 + 34 = 34).
inline const V pitch_stage3_contour_count = {16, 24, 34};
inline const V pitch_stage3_first_contour = {9, 5, 0};
// Twelve pairs, each a negative bound then a positive one, starting with -2 and 6.
inline const V pitch_stage3_lag_range = {-2, 6, -1, 5, -1, 5,  -2, 7, -4, 8, -1, 6,
                                         -1, 6, -4, 9, -9, 12, -3, 7, -2, 7, -7, 13};
// complexity, pitch_complexity, pitch_threshold_q16, pitch_lpc_order, shaping_order, shaping_lookahead
// per kHz, decision_states, ltp_low_complexity, nlsf_survivors, warping_q16 per kHz, interpolate_nlsfs.
inline const V complexity_presets[3] = {{0, 0, 52429, 6, 8, 3, 1, 1, 2, 0, 0},
                                        {1, 1, 49152, 12, 12, 5, 2, 0, 4, 983, 0},
                                        {2, 2, 45875, 16, 16, 5, 4, 0, 16, 983, 1}};
// Four rows rising from 0 to 100000 bps over eight columns, one column per snr_half_db entry.
inline const V snr_breakpoints_bps[4] = {{0, 8000, 9000, 11000, 13000, 16000, 22000, 100000},
                                         {0, 10000, 12000, 14000, 17000, 21000, 28000, 100000},
                                         {0, 11000, 14000, 17000, 21000, 26000, 36000, 100000},
                                         {0, 13000, 16000, 19000, 25000, 32000, 46000, 100000}};
// Half-decibel steps: 19 is 9.5 dB and 64 is 32 dB.
inline const V snr_half_db = {19, 31, 35, 39, 43, 47, 54, 64};
struct RateRow {
    // order is 10 at 8 kHz and 16 above, the two NLSF codebook orders.
    int khz, order, up, down;
    const char *ltp_rate_weight;
    int fec;
};
// up at 24 kHz is the largest int (2147483647), so no bitrate exceeds it. down at 8 kHz is 0, so
// none falls below it.
inline const RateRow rate_constants[4] = {{8, 10, 14000, 0, "0.03f", 9000},
                                          {12, 16, 18000, 10000, "0.025f", 12000},
                                          {16, 16, 30000, 14000, "0.02f", 15000},
                                          {24, 16, 2147483647, 25000, "0.016f", 18000}};
// Four thresholds, 2000 bps apart.
inline const V redundant_rate_threshold_bps = {13500, 15500, 17500, 19500};
// Each row is symmetric, with a middle tap close to twice the outer ones (501534038 against 2 x
// 250767114 = 501534228).
inline const V transition_filter_b_q28[5] = {{250767114, 501534038, 250767114},
                                             {209867381, 419732057, 209867381},
                                             {170987846, 341967853, 170987846},
                                             {131531482, 263046905, 131531482},
                                             {89306658, 178584282, 89306658}};
inline const V transition_filter_a_q28[5] = {{506393414, 239854379},
                                             {411067935, 169683996},
                                             {306733530, 116694253},
                                             {185807084, 77959395},
                                             {35497197, 57401098}};
// The outer taps are equal (575) in every row; only the middle tap changes.
inline const V bandwidth_detector_b_q13[3] = {{575, -948, 575}, {575, -221, 575}, {575, 104, 575}};
inline const V bandwidth_detector_a_q13[3] = {{14613, 6868}, {12883, 7337}, {11586, 7911}};
inline const V vad_tilt_weights = {30000, 6000, -12000, -12000};
inline const V vad_sigmoid_slope_q10 = {237, 153, 73, 30, 12, 7};
// Each value plus the one at the same index in vad_sigmoid_negative_q15 gives 32767, except at
// index 0, where both are 16384 and give 32768.
inline const V vad_sigmoid_positive_q15 = {16384, 23955, 28861, 31213, 32178, 32548};
inline const V vad_sigmoid_negative_q15 = {16384, 8812, 3906, 1554, 589, 219};
// Each reset level is 100 times the vad_noise_bias at the same index (5000 and 50, 1200 and 12).
inline const V vad_noise_level_reset = {5000, 2500, 1600, 1200};
inline const V vad_noise_bias = {50, 25, 16, 12};
// Outer taps of 0.25 and a middle tap just under 0.5, kept as float-literal text.
inline const char *const harmonic_shaping_taps[3] = {"0.25f", "0.4999847412109375f", "0.25f"};
// Eleven thresholds falling from 0.95 to 0.0.
inline const char *const ltp_scale_thresholds[11] = {"0.95f", "0.8f", "0.5f",  "0.4f",   "0.3f", "0.2f",
                                                     "0.15f", "0.1f", "0.08f", "0.075f", "0.0f"};

}  // namespace given
