// silk_tablegen: writes the codec's table sources (silk/tables_*.cpp) from the fixed values and the
// committed training statistics. Usage: silk_tablegen <output dir> <statistics dir>.
// The output depends only on this program and the statistics files, so a rerun reproduces the
// committed sources byte for byte.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "cdf.h"
#include "design.h"
#include "emit.h"
#include "given.h"

using namespace tablegen;

namespace {

using V = std::vector<int>;

// Joins the rows end to end in row order, so a 2-D table can be passed to Emitter::array as one
// vector; for example {{1,2},{3}} becomes {1,2,3}, and an empty row adds nothing.
V flat(const std::vector<V> &rows)
{
    V out;
    for (const V &r : rows)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

// A valid table starts at 0, ends at kCdfTotal and never decreases, though equal neighbours are
// allowed. The empty() test comes first so that front() and back() are never called on an empty
// vector. A failure throws, and main reports what plus ": ends" or ": decreasing" and returns 1.
void check_cdf(const V &cdf, const char *what)
{
    if (cdf.empty() || cdf.front() != 0 || cdf.back() != kCdfTotal)
        throw std::runtime_error(std::string(what) + ": ends");
    for (size_t i = 1; i < cdf.size(); ++i)
        if (cdf[i] < cdf[i - 1])
            throw std::runtime_error(std::string(what) + ": decreasing");
}

// Each helper puts the C type in front of a declarator that already holds the name and its
// dimensions; u16("seed_cdf[5]") gives "uint16_t seed_cdf[5]".
std::string u16(const std::string &name) { return "uint16_t " + name; }
std::string i16(const std::string &name) { return "int16_t " + name; }
std::string i32(const std::string &name) { return "int32_t " + name; }

// Copies the first n C strings of v into a vector, for e.floats; n must not exceed the length of
// v.
std::vector<std::string> float_list(const char *const *v, size_t n) { return std::vector<std::string>(v, v + n); }

// Mixes fixed tables from given with tables designed from the training Features. Each designed CDF
// goes through check_cdf before it is emitted, so bad statistics throw here, before main writes
// any file.
void write_bitstream(Emitter &e, const Features &f)
{
    e.raw("// Frame symbols.\n");
    e.array(u16("rate_index_cdf[5]"), given::rate_index_cdf);
    e.array(u16("type_offset_first_cdf[5]"), given::type_offset_first_cdf);
    e.array(u16("type_offset_cdf[4][5]"), flat(given::type_offset_cdf), 12, 5);
    // Two designed absolute-gain CDFs are flattened into one [2][65] declaration. The 65 is
    // written as a constant, and check_cdf checks only the ends and the order, not the length.
    std::vector<V> gains = {design_gain_absolute_cdf(f, 0), design_gain_absolute_cdf(f, 1)};
    for (const V &g : gains)
        check_cdf(g, "gain_absolute_cdf");
    e.array(u16("gain_absolute_cdf[2][65]"), flat(gains), 13, 65);
    e.array(u16("gain_delta_cdf[46]"), given::gain_delta_cdf);
    e.array(u16("nlsf_interp_cdf[6]"), given::nlsf_interp_cdf);
    // One designed pitch-lag CDF for each internal rate. The array size in the declarator comes
    // from lag.size(), so the emitted length follows the design; for example, 8 kHz gives
    // "pitch_lag_cdf_8khz[N]".
    const int rates[4] = {8, 12, 16, 24};
    for (int khz : rates) {
        V lag = design_pitch_lag_cdf(f, khz);
        check_cdf(lag, "pitch_lag_cdf");
        e.array(u16("pitch_lag_cdf_" + std::to_string(khz) + "khz[" + std::to_string(lag.size()) + "]"), lag);
    }
    e.array(u16("pitch_contour_cdf_8khz[12]"), given::pitch_contour_cdf_8khz);
    e.array(u16("pitch_contour_cdf[35]"), given::pitch_contour_cdf);
    e.array(i16("pitch_contour_8khz[4][11]"), flat(given::pitch_contour_8khz), 12, 11);
    e.array(i16("pitch_contour[4][34]"), flat(given::pitch_contour), 17, 34);
    e.array(u16("periodicity_cdf[4]"), given::periodicity_cdf);
    e.array(u16("ltp_index_cdf_0[11]"), given::ltp_index_cdf[0]);
    e.array(u16("ltp_index_cdf_1[21]"), given::ltp_index_cdf[1]);
    e.array(u16("ltp_index_cdf_2[41]"), given::ltp_index_cdf[2]);
    e.raw("const uint16_t* const ltp_index_cdfs[3] = {ltp_index_cdf_0, ltp_index_cdf_1, ltp_index_cdf_2};\n");
    e.array(i32("ltp_index_cdf_starts[3]"), {1, 3, 10});
    // Three designed codebooks of five-tap vectors. Each is flattened and declared as
    // [cb.size()][5], so the number of rows follows the design.
    const std::vector<std::vector<V>> ltp = design_ltp_codebooks(f);
    for (int k = 0; k < 3; ++k) {
        const std::vector<V> &cb = ltp[k];
        e.array(i16("ltp_codebook_" + std::to_string(k) + "[" + std::to_string(cb.size()) + "][5]"), flat(cb), 5, 5);
    }
    // Each pointer takes the address of the first element of a 2-D codebook, so a user reads it as
    // a flat run of five values per entry.
    e.raw("const int16_t* const ltp_codebooks[3] = {&ltp_codebook_0[0][0], &ltp_codebook_1[0][0], "
          "&ltp_codebook_2[0][0]};\n");
    e.array(i32("ltp_codebook_sizes[3]"), {10, 20, 40});
    for (int k = 0; k < 3; ++k) {
        // Code lengths follow from the index tables' widths (the fixed lengths are reproduced).
        V len = costs_of_cdf(given::ltp_index_cdf[k], 6);
        // The lengths derived from the CDF must match the fixed lengths element for element, or
        // the run aborts. The emitted table therefore equals the fixed one while still being
        // checked against its CDF.
        if (len != given::ltp_code_length[k])
            throw std::runtime_error("LTP code lengths do not follow from the widths");
        e.array(i16("ltp_code_length_" + std::to_string(k) + "[" + std::to_string(len.size()) + "]"), len);
    }
    e.raw("const int16_t* const ltp_code_lengths[3] = {ltp_code_length_0, ltp_code_length_1, ltp_code_length_2};\n");
    e.array(u16("ltp_scale_cdf[4]"), given::ltp_scale_cdf);
    e.array(i16("ltp_scale_q14[3]"), given::ltp_scale_q14);
    e.array(u16("seed_cdf[5]"), given::seed_cdf);
    e.array(u16("vad_flag_cdf[3]"), given::vad_flag_cdf);
    e.array(u16("termination_cdf[5]"), given::termination_cdf);

    e.raw("\n// Excitation pulses.\n");
    e.array(u16("pulse_rate_level_cdf[2][10]"), flat(given::pulse_rate_level_cdf), 10, 10);
    // The designed pulse-count CDFs are declared as [10][21], so the design must give ten rows of
    // 21 points; each row is checked before it is emitted.
    std::vector<V> counts = design_pulse_count_cdf(f);
    for (const V &c : counts)
        check_cdf(c, "pulse_count_cdf");
    e.array(u16("pulse_count_cdf[10][21]"), flat(counts), 11, 21);
    std::vector<V> shell = design_shell_split_cdf(f);
    // The block sizes 2, 4, 8 and 16 only name the four designed shell-split tables. Each declared
    // length comes from the size of its vector.
    const int sizes[4] = {2, 4, 8, 16};
    for (int t = 0; t < 4; ++t)
        e.array(u16("shell_split_cdf_" + std::to_string(sizes[t]) + "[" + std::to_string(shell[t].size()) + "]"),
                shell[t]);
    e.array(i16("shell_split_offset[19]"), given::shell_split_offset);
    e.array(u16("pulse_lsb_cdf[3]"), given::pulse_lsb_cdf);
    e.array(u16("pulse_sign_threshold[36]"), given::pulse_sign_threshold, 9);
    std::vector<V> rl_cost;
    // As with the LTP lengths, both rate-level cost rows are derived from their CDFs and must
    // equal the fixed rows before they are emitted.
    for (int t = 0; t < 2; ++t) {
        V c = costs_of_cdf(given::pulse_rate_level_cdf[t], 6);
        if (c != given::pulse_rate_level_cost[t])
            throw std::runtime_error("rate-level costs do not follow from the widths");
        rl_cost.push_back(c);
    }
    e.array(i16("pulse_rate_level_cost_q6[2][9]"), flat(rl_cost), 9, 9);
    std::vector<V> count_cost;
    // Costs are derived only for the first nine count rows. Each 21-point CDF row is paired with
    // 20 costs in the [9][20] declaration, one for each interval between neighbouring points.
    for (int k = 0; k < 9; ++k)
        count_cost.push_back(costs_of_cdf(counts[k], 6));
    // Only row 0 is compared with a fixed row; rows 1 to 8 come from the design alone.
    if (count_cost[0] != given::pulse_count_cost_row0)
        throw std::runtime_error("block-count costs of row 0 differ");
    e.array(i16("pulse_count_cost_q6[9][20]"), flat(count_cost), 10, 20);
}

// For each of the four shapes (order 10 or 16, voiced or unvoiced), designs a codebook and emits
// each stage's Q15 vectors and Q5 rates together with float twins. It then emits the stage structs
// that point at those arrays, and finally the public codebook structs. Names must be declared
// before they are referenced, which fixes this order.
void write_nlsf(Emitter &e, const Features &f)
{
    const char *names[4] = {"10_voiced", "10_unvoiced", "16_voiced", "16_unvoiced"};
    for (int c = 0; c < 4; ++c) {
        const given::NlsfShape &shape = given::nlsf_shapes[c];
        const int L = shape.order;
        const std::string n = names[c];
        NlsfDesign d = design_nlsf_codebook(f, c);
        e.raw("\n// NLSF codebook, order " + std::to_string(L) + ", " + (shape.voiced ? "voiced" : "unvoiced") + ".\n");
        // The per-stage arrays and stage structs go into an anonymous namespace. Only the
        // nlsf_codebook_* objects written after it closes are visible outside the generated file.
        e.raw("namespace {\n\n");
        V cdf_all, offsets;
        for (size_t s = 0; s < d.vectors.size(); ++s) {
            const std::string sn = n + "_stage" + std::to_string(s);
            const int count = static_cast<int>(d.vectors[s].size());
            check_cdf(d.cdf[s], "nlsf cdf");
            // The offset is taken before the insert, so it records where this stage's CDF starts
            // in cdf_all. For example, stages with CDFs of 33 and 9 points give offsets {0, 33}
            // and a 42-entry array.
            offsets.push_back(static_cast<int>(cdf_all.size()));
            cdf_all.insert(cdf_all.end(), d.cdf[s].begin(), d.cdf[s].end());
            e.array(i16("nlsf_" + sn + "_vectors[" + std::to_string(count * L) + "]"), flat(d.vectors[s]),
                    static_cast<size_t>(L), 0);
            e.array(i16("nlsf_" + sn + "_rates_q5[" + std::to_string(count) + "]"), d.rates_q5[s]);
            std::vector<std::string> fv, fr;
            for (const V &v : d.vectors[s])
                for (int x : v)
                    fv.push_back(float_text(static_cast<float>(x / 32768.0)));
            for (int r : d.rates_q5[s])
                fr.push_back(float_text(static_cast<float>(r / 32.0)));
            e.floats("float nlsf_" + sn + "_vectors_float[" + std::to_string(count * L) + "]", fv,
                     static_cast<size_t>(L));
            e.floats("float nlsf_" + sn + "_rates_float[" + std::to_string(count) + "]", fr, 8);
        }
        e.array(u16("nlsf_" + n + "_cdf[" + std::to_string(cdf_all.size()) + "]"), cdf_all);
        e.array(i32("nlsf_" + n + "_cdf_offset[" + std::to_string(offsets.size()) + "]"), offsets);
        e.array(i32("nlsf_" + n + "_cdf_start[" + std::to_string(shape.starts.size()) + "]"), shape.starts);
        // The spacing table is declared with L+1 entries, one more than the order; for order 16
        // that is 17 entries.
        e.array(i32("nlsf_" + n + "_min_spacing_q15[" + std::to_string(L + 1) + "]"), shape.min_spacing);
        std::vector<std::string> fs;
        for (int x : shape.min_spacing)
            fs.push_back(float_text(static_cast<float>(x / 32768.0)));
        e.floats("float nlsf_" + n + "_min_spacing_float[" + std::to_string(L + 1) + "]", fs, 6);
        // Both initialisers are built in the same loop, so entry s of the fixed-point array and
        // entry s of the float array always describe the same stage and share its count.
        std::string st =
            "const NlsfCodebookStage nlsf_" + n + "_stages[" + std::to_string(d.vectors.size()) + "] = {\n";
        std::string stf =
            "const NlsfCodebookStageFloat nlsf_" + n + "_stages_float[" + std::to_string(d.vectors.size()) + "] = {\n";
        for (size_t s = 0; s < d.vectors.size(); ++s) {
            const std::string sn = "nlsf_" + n + "_stage" + std::to_string(s);
            st += "    {" + std::to_string(d.vectors[s].size()) + ", " + sn + "_vectors, " + sn + "_rates_q5},\n";
            stf += "    {" + std::to_string(d.vectors[s].size()) + ", " + sn + "_vectors_float, " + sn +
                   "_rates_float},\n";
        }
        // Closes the anonymous namespace only after the stage arrays, which still refer to the
        // per-stage tables inside it.
        e.raw(st + "};\n" + stf + "};\n\n}  // namespace\n\n");
        const std::string stages = std::to_string(d.vectors.size());
        e.raw("const NlsfCodebook nlsf_codebook_" + n + " = {" + stages + ", nlsf_" + n + "_stages, nlsf_" + n +
              "_min_spacing_q15, nlsf_" + n + "_cdf, nlsf_" + n + "_cdf_offset, nlsf_" + n + "_cdf_start};\n");
        e.raw("const NlsfCodebookFloat nlsf_codebook_" + n + "_float = {" + stages + ", nlsf_" + n +
              "_stages_float, nlsf_" + n + "_min_spacing_float, nlsf_" + n + "_cdf, nlsf_" + n + "_cdf_offset, nlsf_" +
              n + "_cdf_start};\n");
    }
    // The cosine table is designed, but its first nlsf_cosine_begin.size() entries must equal
    // fixed values, or the run aborts. The remaining entries of the 129 come from the design
    // alone.
    V cosine = design_nlsf_cosine();
    for (size_t i = 0; i < given::nlsf_cosine_begin.size(); ++i)
        if (cosine[i] != given::nlsf_cosine_begin[i])
            throw std::runtime_error("cosine table differs from its fixed entries");
    e.raw("\n");
    e.array(i32("nlsf_cosine_q12[129]"), cosine);
}

// Nearly every table here is fixed. The only computed values are the 144-phase FIR table and the
// inverse noise levels. Struct arrays are written as raw text, one braced row per entry.
void write_filters(Emitter &e)
{
    e.raw("// Decoder and concealment.\n");
    e.array(i16("quant_offset_q10[2][2]"), given::quant_offset_q10, 2, 2);
    e.array(i16("decoder_highpass_a_q13[4][2]"), given::decoder_highpass_a_q13, 2, 2);
    e.array(i16("decoder_highpass_b_q13[3]"), given::decoder_highpass_b_q13);
    e.array(i16("plc_harmonic_gain_q15[2]"), given::plc_harmonic_gain_q15);
    e.array(i16("plc_noise_gain_voiced_q15[2]"), given::plc_noise_gain_voiced_q15);
    e.array(i16("plc_noise_gain_unvoiced_q15[2]"), given::plc_noise_gain_unvoiced_q15);

    e.raw("\n// Resampler.\n");
    e.array(i16("resampler_down_fir_3_4[2 + 3 * 6]"), given::resampler_down_fir_3_4, 6);
    e.array(i16("resampler_down_fir_2_3[2 + 2 * 6]"), given::resampler_down_fir_2_3, 6);
    e.array(i16("resampler_down_fir_1_2[2 + 1 * 6]"), given::resampler_down_fir_1_2, 8);
    e.array(i16("resampler_down_fir_3_8[2 + 3 * 6]"), given::resampler_down_fir_3_8, 6);
    e.array(i16("resampler_down_fir_1_3[2 + 1 * 6]"), given::resampler_down_fir_1_3, 8);
    const char *arma[5] = {"320_441", "240_441", "160_441", "120_441", "80_441"};
    for (int i = 0; i < 5; ++i)
        e.array(i16(std::string("resampler_arma4_") + arma[i] + "[7]"), given::resampler_arma4[i]);
    // The designed FIR comes as rows of three taps, flattened row by row into the [144][3]
    // declaration.
    std::vector<std::array<int, 3>> fir = design_fir144();
    V fir_flat;
    for (const auto &r : fir)
        fir_flat.insert(fir_flat.end(), r.begin(), r.end());
    e.array(i16("resampler_fir144[144][3]"), fir_flat, 3, 3);
    e.array(i32("resampler_up2_hq_even[2]"), given::resampler_up2_hq_even);
    e.array(i32("resampler_up2_hq_odd[2]"), given::resampler_up2_hq_odd);
    e.array(i32("resampler_up2_hq_notch[3]"), given::resampler_up2_hq_notch);

    e.raw("\n// Encoder.\n");
    e.array(i16("pitch_down2_3_ar2_q14[2]"), given::pitch_down2_3_ar2_q14);
    e.array(i16("pitch_down2_3_fir[4]"), given::pitch_down2_3_fir);
    e.array(i16("pitch_down3_ar2_q14[2]"), given::pitch_down3_ar2_q14);
    e.array(i16("pitch_down3_fir[3]"), given::pitch_down3_fir);
    e.floats("float pitch_decimate_coarsest_allpass[2]", float_list(given::pitch_decimate_coarsest_allpass, 2));
    e.floats("float pitch_decimate_coarse_allpass[4]", float_list(given::pitch_decimate_coarse_allpass, 4));
    e.array(i32("pitch_stage3_contour_count[3]"), given::pitch_stage3_contour_count);
    e.array(i32("pitch_stage3_first_contour[3]"), given::pitch_stage3_first_contour);
    e.array3(i32("pitch_stage3_lag_range[3][4][2]"), given::pitch_stage3_lag_range, 8, 2);
    // Each preset row is printed as comma-separated numbers. The i + 1 < p.size() test leaves no
    // comma after the last number, so {1, 2, 3} becomes "    {1, 2, 3},".
    e.raw("const ComplexityPreset complexity_presets[3] = {\n");
    for (const V &p : given::complexity_presets) {
        e.raw("    {");
        for (size_t i = 0; i < p.size(); ++i)
            e.raw(std::to_string(p[i]) + (i + 1 < p.size() ? ", " : ""));
        e.raw("},\n");
    }
    e.raw("};\n");
    // The four breakpoint rows are flattened into 32 values for the [4][8] declaration.
    e.array(i32("snr_breakpoints_bps[4][8]"),
            flat({given::snr_breakpoints_bps[0], given::snr_breakpoints_bps[1], given::snr_breakpoints_bps[2],
                  given::snr_breakpoints_bps[3]}),
            8, 8);
    e.array(i32("snr_half_db[8]"), given::snr_half_db);
    e.raw("const RateConstants rate_constants[4] = {\n");
    // ltp_rate_weight is pasted in as text, unlike the other fields, which are converted with
    // to_string.
    for (const auto &r : given::rate_constants)
        e.raw("    {" + std::to_string(r.khz) + ", " + std::to_string(r.order) + ", " + std::to_string(r.up) + ", " +
              std::to_string(r.down) + ", " + r.ltp_rate_weight + ", " + std::to_string(r.fec) + "},\n");
    e.raw("};\n");
    e.array(i32("redundant_rate_threshold_bps[4]"), given::redundant_rate_threshold_bps);
    V tb, ta;
    for (int i = 0; i < 5; ++i) {
        tb.insert(tb.end(), given::transition_filter_b_q28[i].begin(), given::transition_filter_b_q28[i].end());
        ta.insert(ta.end(), given::transition_filter_a_q28[i].begin(), given::transition_filter_a_q28[i].end());
    }
    e.array(i32("transition_filter_b_q28[5][3]"), tb, 3, 3);
    e.array(i32("transition_filter_a_q28[5][2]"), ta, 2, 2);
    V bb, ba;
    for (int i = 0; i < 3; ++i) {
        bb.insert(bb.end(), given::bandwidth_detector_b_q13[i].begin(), given::bandwidth_detector_b_q13[i].end());
        ba.insert(ba.end(), given::bandwidth_detector_a_q13[i].begin(), given::bandwidth_detector_a_q13[i].end());
    }
    e.array(i16("bandwidth_detector_b_q13[3][3]"), bb, 3, 3);
    e.array(i16("bandwidth_detector_a_q13[3][2]"), ba, 2, 2);
    e.array(i32("vad_tilt_weights[4]"), given::vad_tilt_weights);
    e.array(i32("vad_sigmoid_slope_q10[6]"), given::vad_sigmoid_slope_q10);
    e.array(i32("vad_sigmoid_positive_q15[6]"), given::vad_sigmoid_positive_q15);
    e.array(i32("vad_sigmoid_negative_q15[6]"), given::vad_sigmoid_negative_q15);
    e.array(i32("vad_noise_level_reset[4]"), given::vad_noise_level_reset);
    V inv;
    for (int n : given::vad_noise_level_reset)
        inv.push_back(2147483647 / n);
    e.array(i32("vad_inverse_noise_level_reset[4]"), inv);
    e.array(i32("vad_noise_bias[4]"), given::vad_noise_bias);
    e.floats("float harmonic_shaping_taps[3]", float_list(given::harmonic_shaping_taps, 3));
    e.floats("float ltp_scale_thresholds[11]", float_list(given::ltp_scale_thresholds, 11));
}

}  // namespace

// Takes exactly two arguments and returns 2 on a usage error and 1 on any failure. All three
// emitters are filled in memory before anything is written, so an exception from loading, design
// or a consistency check leaves no output file.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: silk_tablegen <output dir> <statistics dir>\n");
        return 2;
    }
    try {
        const std::string out = argv[1];
        Features f = load_features(argv[2]);
        Emitter bits("Cumulative frequency tables of the frame symbols and pulses, LTP codebooks and code lengths.");
        write_bitstream(bits, f);
        Emitter nlsf("NLSF codebooks (fixed point and float twins) and the cosine table of the NLSF conversion.");
        write_nlsf(nlsf, f);
        Emitter filt(
            "Filter coefficients of the decoder, concealment and resampler, and the encoder's constant tables.");
        write_filters(filt);
        // The || chain stops at the first failed write. Files written before it stay on disk, and
        // the files after it are not attempted.
        if (!bits.write(out + "/tables_bitstream.cpp") || !nlsf.write(out + "/tables_nlsf.cpp") ||
            !filt.write(out + "/tables_filters.cpp")) {
            std::fprintf(stderr, "silk_tablegen: cannot write to %s\n", out.c_str());
            return 1;
        }
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "silk_tablegen: %s\n", ex.what());
        return 1;
    }
    return 0;
}
