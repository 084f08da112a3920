// Test signals for the encoder tests: speech spoken by espeak-ng (several voices, pitches and
// speeds) and the recorded prompts of linphone-common, converted by sox; silence, white noise, a sine
// sweep and clipped full-scale input generated here. All 16-bit mono at the requested rate.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace silk_test {

inline std::vector<int16_t> run_to_samples(const std::string &command)
{
    std::vector<int16_t> out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof(int16_t), 4096, p)) > 0)
        out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

// espeak-ng speech converted to rate_hz (empty when the tools are missing).
inline std::vector<int16_t> espeak_speech(const std::string &voice, int pitch, int speed, const std::string &text,
                                          int32_t rate_hz)
{
    return run_to_samples("espeak-ng -v " + voice + " -p " + std::to_string(pitch) + " -s " + std::to_string(speed) +
                          " --stdout '" + text + "' 2>/dev/null | sox -q -t wav - -r " + std::to_string(rate_hz) +
                          " -b 16 -e signed-integer -c 1 -t raw - 2>/dev/null");
}

// A recording of linphone-common converted to rate_hz (empty when missing).
inline std::vector<int16_t> recorded_speech(const std::string &file, int32_t rate_hz)
{
    return run_to_samples("sox -q '/usr/share/sounds/linphone/" + file + "' -r " + std::to_string(rate_hz) +
                          " -b 16 -e signed-integer -c 1 -t raw - 2>/dev/null");
}

inline std::vector<int16_t> white_noise(int32_t count, double rms, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0.0, rms);
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (auto &x : out) {
        const double v = d(rng);
        x = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    return out;
}

// Logarithmic sweep from 50 Hz to just below half the rate.
inline std::vector<int16_t> sine_sweep(int32_t count, int32_t rate_hz, double amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(count));
    const double f0 = 50.0, f1 = 0.45 * rate_hz;
    const double k = std::log(f1 / f0) / count;
    double phase = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double f = f0 * std::exp(k * i);
        phase += 2.0 * M_PI * f / rate_hz;
        out[static_cast<size_t>(i)] = static_cast<int16_t>(amplitude * std::sin(phase));
    }
    return out;
}

// A loud tone mix hard-clipped at full scale.
inline std::vector<int16_t> clipped_full_scale(int32_t count, int32_t rate_hz)
{
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate_hz;
        const double v = 90000.0 * (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 1330 * t));
        out[static_cast<size_t>(i)] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    return out;
}

}  // namespace silk_test
