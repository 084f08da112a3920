// The designed tables: what the generator computes beyond the fixed values, and the training
// statistics it computes them from.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tablegen {

// Training statistics extracted from speech by silk_tablegen_extract (see tools/README.md).
struct Features {
    // Unquantised NLSF vectors (Q15) per codebook: 0 order 10 voiced, 1 order 10 unvoiced,
    // 2 order 16 voiced, 3 order 16 unvoiced.
    std::vector<std::vector<int>> nlsf[4];
    // Unquantised LTP taps (Q14) of voiced subframes, four per frame in order, and the weight of their quantisation error: the
    // upper triangle of the subframe's 5x5 correlation matrix, divided by its trace, in Q14.
    std::vector<std::array<int, 5>> ltp_taps;
    std::vector<std::array<int, 15>> ltp_weights;
    // Histogram of the first subframe's absolute gain index (0..63) by signal type.
    std::vector<long> gain_hist[2];
    // Histogram of pitch lags of voiced frames in samples at 24 kHz (index = lag, 0..432).
    std::vector<long> lag_hist_24khz;
    // Encoded frames: signal type, then the symbol of each 16-sample block (count 0..18, 19
    // for a block with escapes), padded with -1 to 30 blocks.
    std::vector<std::vector<int>> pulse_frames;
    // Shell splits: count of (node size index 0..3 for 2, 4, 8, 16 samples, count p 0..18, left count 0..18).
    std::vector<long> shell_hist;
    bool empty() const { return nlsf[0].empty(); }
};

// Loads every statistics file of dir; missing files leave their part empty. Throws on malformed data.
Features load_features(const std::string &dir);
// Writes the statistics in the same format (used by the extraction step).
void save_features(const Features &f, const std::string &dir);

struct NlsfDesign {
    std::vector<std::vector<std::vector<int>>> vectors;  // [stage][vector][order]
    std::vector<std::vector<int>> cdf;  // [stage]
    std::vector<std::vector<int>> rates_q5;  // [stage]
};

std::vector<int> design_gain_absolute_cdf(const Features &f, int signal_type);
std::vector<int> design_pitch_lag_cdf(const Features &f, int khz);
std::vector<std::vector<int>> design_pulse_count_cdf(const Features &f);  // rows 0..9
std::vector<std::vector<int>> design_shell_split_cdf(const Features &f);  // node sizes 2, 4, 8, 16
std::vector<std::vector<std::vector<int>>> design_ltp_codebooks(const Features &f);  // periodicity 0, 1, 2
NlsfDesign design_nlsf_codebook(const Features &f, int which);
std::vector<std::array<int, 3>> design_fir144();
std::vector<int> design_nlsf_cosine();

}  // namespace tablegen
