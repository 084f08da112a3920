// Reading and writing mono 16-bit PCM WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace codec_quality {

struct Wav {
    int32_t rate_hz = 0;
    std::vector<int16_t> samples;
};

// Reads a RIFF/WAVE file of 16-bit PCM, one channel; returns false with a message otherwise.
bool read_wav(const std::string &path, Wav &wav, std::string &error);
bool write_wav(const std::string &path, const Wav &wav);

}  // namespace codec_quality
