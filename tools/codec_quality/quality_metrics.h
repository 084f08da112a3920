// Objective quality measures of decoded speech against its input: the codec's delay, segmental SNR
// and log-spectral distance over 20 ms frames in which the input is active.
#pragma once

#include <cstdint>
#include <vector>

namespace codec_quality {

struct Quality {
    int32_t delay_samples = 0;  // decoded output lags the input by this much
    double segmental_snr_db = 0;
    double log_spectral_distance_db = 0;
    int32_t frames = 0;  // active frames measured
};

// Delay (0..max_delay samples) at which the output best matches the input (normalised correlation).
int32_t find_delay(const std::vector<int16_t> &ref, const std::vector<int16_t> &out, int32_t max_delay);

// Measures `out` shifted back by the delay found against `ref`, over frames of rate_hz/50 samples whose
// input level is above -50 dBFS. Per-frame SNR is bounded to -10..35 dB as usual for segmental SNR.
Quality measure(const std::vector<int16_t> &ref, const std::vector<int16_t> &out, int32_t rate_hz);

}  // namespace codec_quality
