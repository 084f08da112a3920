// Runs the codec's encoder over training speech and records what it emits: the symbols behind the
// entropy tables (first gain index, pitch lag, pulse blocks, shell splits) and the unquantised NLSF
// vectors and LTP taps its analysis hands to the codebook searches; with the bitrate and the NLSF
// spectral distortion the current tables give. Used only by the extraction step.
#pragma once

#include <array>
#include <vector>

namespace tablegen {

struct Recorded {
    std::vector<std::vector<int>> nlsf[4];  // Q15, codebook sets as in Features
    std::vector<std::array<int, 5>> taps;  // Q14, four per voiced frame
    std::vector<std::array<int, 15>> weights;  // upper triangle of the correlation matrix / trace, Q14
    std::vector<long> gain_hist[2] = {std::vector<long>(64, 0), std::vector<long>(64, 0)};
    std::vector<long> lag_hist = std::vector<long>(433, 0);
    std::vector<std::vector<int>> pulse_frames;  // signal type, then the block symbols (-1 padded to 30)
    std::vector<long> shell_hist = std::vector<long>(4 * 19 * 19, 0);
};

// Bitrate and NLSF quantisation distortion of one rate over some speech.
struct Measured {
    double seconds = 0;
    long bytes = 0;
    long frames = 0;  // frames with a spectral distortion figure
    double sd_sum = 0;  // sum of each frame's rms log-spectral distance (dB)
    long sd_over_2db = 0;
    long sd_over_4db = 0;
};

struct RunSettings {
    int khz;  // internal rate = input rate: 8, 12, 16, 24
    int bitrate_bps;
    int complexity;  // 0..2
};

// Encodes pcm (at settings.khz) in 20 ms packets, FEC and DTX off. Every frame's symbols are
// re-encoded from the recorded parameters and compared with the encoder's payload; throws when
// they differ (the recording would not be what the encoder emits).
void run_encoder(const std::vector<short> &pcm, const RunSettings &settings, Recorded &out, Measured &measured);

}  // namespace tablegen
