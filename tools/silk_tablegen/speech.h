// Speech material for training the tables: synthesised utterances (espeak-ng at many voices, pitches
// and speeds) and the recorded prompts shipped with the SIP stack's data, brought to the codec's
// internal rates with sox. Used only by the extraction step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tablegen {

struct Utterance {
    std::string name;
    int held_out;  // 0 training, 1 held-out synthetic, 2 held-out recorded
    std::vector<std::vector<short>> by_rate;  // samples at 8, 12, 16, 24 kHz
};

// A sound file converted to 8, 12, 16 and 24 kHz by sox, scaled by gain_db, with a faint noise floor
// drawn from seed. Throws on failure.
std::vector<std::vector<short>> convert(const std::string &in, const std::string &work_dir, double gain_db,
                                        uint64_t seed);

// One espeak-ng utterance (voice such as "en-us+f2", pitch 0..99, speed in words per minute) at
// 8, 12, 16 and 24 kHz, scaled by gain_db, with a faint noise floor drawn from seed. Throws on failure.
std::vector<std::vector<short>> synthesize(const std::string &work_dir, const std::string &voice, int pitch, int speed,
                                           double gain_db, const std::string &text, uint64_t seed);

// Synthesises and loads all material; work_dir is a private scratch folder. Throws on failure.
std::vector<Utterance> make_speech(const std::string &work_dir);

}  // namespace tablegen
