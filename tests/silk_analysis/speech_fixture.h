// Labelled speech for the analysis tests: espeak-ng utterances (through the table generator's
// synthesiser) framed by stretches of a faint noise floor, with per-frame labels.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "silk_tablegen/speech.h"

namespace silk_test {

struct LabelledSpeech {
    std::string name;
    int rate_khz = 0;
    std::vector<int16_t> samples;
    std::vector<int> labels;  // per 20 ms frame: 1 speech, 0 silence, -1 neither (onsets, faint sounds)
};

struct Voice {
    const char *voice;
    int pitch;
    int speed;
};

inline const Voice kTestVoices[] = {{"en-us+m3", 25, 150}, {"en-gb+f2", 70, 190}, {"de+m1", 45, 130}};

inline const char *kTestText =
    "Good morning, thank you for calling. Could you please confirm your account number and the postcode?";

// Synthesised once per test program: voice v at rate index r (0..3 = 8, 12, 16, 24 kHz), with 1.5 s
// of noise floor before and 1 s after the utterance.
inline const LabelledSpeech &labelled_speech(int v, int r)
{
    static std::vector<std::vector<std::vector<short>>> cache(std::size(kTestVoices));
    auto &rates = cache[v];
    if (rates.empty()) {
        const auto dir = std::filesystem::temp_directory_path() / ("silk_speech_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        rates = tablegen::synthesize(dir.string(), kTestVoices[v].voice, kTestVoices[v].pitch, kTestVoices[v].speed,
                                     -6.0, kTestText, 77 + v);
        std::filesystem::remove_all(dir);
    }
    static LabelledSpeech built[std::size(kTestVoices)][4];
    LabelledSpeech &out = built[v][r];
    if (!out.samples.empty())
        return out;
    const int khz[4] = {8, 12, 16, 24};
    const int frame = 20 * khz[r];
    out.name = std::string(kTestVoices[v].voice) + " at " + std::to_string(khz[r]) + " kHz";
    out.rate_khz = khz[r];
    std::mt19937 rng(11 + v);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto floor_noise = [&](int n) {
        for (int i = 0; i < n; ++i)
            out.samples.push_back(static_cast<int16_t>(std::lround(6.0 * (u(rng) + u(rng) + u(rng)) / 2.0)));
    };
    floor_noise(75 * frame);
    const size_t start = out.samples.size();
    out.samples.insert(out.samples.end(), rates[r].begin(), rates[r].end());
    const size_t end = out.samples.size();
    floor_noise(50 * frame);
    out.samples.resize(out.samples.size() / frame * frame);
    for (size_t f = 0; f * frame < out.samples.size(); ++f) {
        const size_t a = f * frame, b = a + frame;
        double e = 0;
        for (size_t i = a; i < b; ++i)
            e += double(out.samples[i]) * out.samples[i];
        const double rms = std::sqrt(e / frame);
        if (b <= start || a >= end)
            out.labels.push_back(0);
        else
            out.labels.push_back(rms > 300.0 ? 1 : -1);
    }
    return out;
}

// The recorded prompt of linphone-common at rate index r (0..3 = 8, 12, 16, 24 kHz), converted once.
inline const std::vector<int16_t> &recorded_speech(int r)
{
    static std::vector<std::vector<short>> rates;
    static std::vector<int16_t> built[4];
    if (rates.empty()) {
        const auto dir = std::filesystem::temp_directory_path() / ("silk_recorded_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        rates = tablegen::convert("/usr/share/sounds/linphone/hello16000.wav", dir.string(), 0.0, 5);
        std::filesystem::remove_all(dir);
    }
    if (built[r].empty())
        built[r].assign(rates[r].begin(), rates[r].end());
    return built[r];
}

}  // namespace silk_test
