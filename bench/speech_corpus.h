// The speech the codec benchmarks and the quality tool run over: espeak-ng utterances (several
// voices, pitches and speeds) and the recorded prompt of linphone-common, converted by sox to the
// requested rate and joined. The same material at every rate, so figures compare.
#pragma once

#include <cstdint>
#include <vector>

#include "silk_encoder/test_signals.h"

namespace bench_speech {

inline std::vector<int16_t> corpus(int32_t rate_hz)
{
    struct Utterance {
        const char *voice;
        int pitch, speed;
        const char *text;
    };
    static const Utterance kUtterances[] = {
        {"en-us", 50, 160,
         "Good morning, thank you for calling. Could you please confirm your account number and the postcode of "
         "your billing address?"},
        {"en-gb+f3", 65, 175,
         "Would you like me to call you back later this week? I can offer Thursday at ten o clock or Friday just "
         "after lunch."},
        {"de+m3", 35, 150, "Guten Tag, hier spricht der Kundendienst. Ihre Bestellung wurde heute verschickt."},
        {"fr-fr+f2", 70, 190, "Bonjour madame, pouvez-vous me confirmer votre adresse, s'il vous plait?"},
    };
    std::vector<int16_t> all;
    for (const auto &u : kUtterances) {
        const auto s = silk_test::espeak_speech(u.voice, u.pitch, u.speed, u.text, rate_hz);
        all.insert(all.end(), s.begin(), s.end());
    }
    const auto rec = silk_test::recorded_speech(rate_hz <= 8000 ? "hello8000.wav" : "hello16000.wav", rate_hz);
    all.insert(all.end(), rec.begin(), rec.end());
    all.resize(all.size() - all.size() % static_cast<size_t>(rate_hz / 50));  // whole 20 ms frames
    return all;
}

}  // namespace bench_speech
