// Voice-activity detector on labelled speech: espeak-ng voices framed by stretches without speech,
// over a faint floor and over steady background noise about 25 dB below the speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "silk/vad.h"
#include "speech_fixture.h"

namespace {

TEST(VadSpeech, SeparatesSpeechFromSilence)
{
    for (double noise_rms : {0.0, 150.0}) {
        for (int v = 0; v < static_cast<int>(std::size(silk_test::kTestVoices)); ++v) {
            for (int r = 0; r < 4; ++r) {
                const auto &s = silk_test::labelled_speech(v, r);
                std::vector<int16_t> x = s.samples;
                std::mt19937 rng(5 + v + r);
                std::normal_distribution<double> noise(0.0, noise_rms > 0 ? noise_rms : 1e-9);
                for (auto &v16 : x)
                    v16 = static_cast<int16_t>(std::clamp(std::lround(v16 + noise(rng)), -32768L, 32767L));
                const int frame = 20 * s.rate_khz;
                ActivityDetectorState st;
                activity_detector_reset(&st);
                int speech = 0, speech_active = 0, silence = 0, silence_quiet = 0, silence_inactive = 0;
                for (size_t f = 0; f < s.labels.size(); ++f) {
                    int32_t activity, snr, tilt, quality[4];
                    estimate_speech_activity(&st, &activity, &snr, quality, &tilt, x.data() + f * frame, frame);
                    const float a = activity / 256.0f;
                    if (f < 25)
                        continue;  // the noise tracker's first half second
                    if (s.labels[f] == 1) {
                        ++speech;
                        speech_active += a > 0.5f;
                    } else if (s.labels[f] == 0) {
                        ++silence;
                        silence_quiet += a < 0.1f;
                        silence_inactive += a < 0.5f;
                    }
                }
                const std::string what = s.name + ", noise " + std::to_string(noise_rms);
                ASSERT_GT(speech, 100) << what;
                ASSERT_GT(silence, 80) << what;
                // Over steady noise the activity of pauses scatters a little above the DTX threshold
                // 0.1, but never near the level of speech.
                const double share = noise_rms > 0 ? 0.85 : 0.95;
                EXPECT_GE(speech_active, speech * share) << what << ": " << speech_active << " of " << speech;
                EXPECT_GE(silence_quiet, silence * share) << what << ": " << silence_quiet << " of " << silence;
                EXPECT_GE(silence_inactive, silence * 0.98) << what << ": " << silence_inactive << " of " << silence;
            }
        }
    }
}

}  // namespace
