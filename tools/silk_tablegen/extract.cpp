// silk_tablegen_extract: the training step of the table generator. Synthesises and loads speech (see
// speech.cpp), runs the codec's encoder over it at the four internal rates (encoder_run.cpp) and writes
// what the encoder emitted as the statistics that silk_tablegen consumes. Prints the bitrate and the
// NLSF spectral distortion that the tables built into this program give.
// Usage: silk_tablegen_extract <statistics dir>   (writes the training files there and the held-out
// synthetic material into <statistics dir>/test, the held-out recording into <statistics dir>/test_recorded)
//        silk_tablegen_extract --measure         (only the figures; writes nothing)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "design.h"
#include "encoder_run.h"
#include "speech.h"

using namespace tablegen;

namespace {

// Evenly spaced groups of `group` consecutive records, about target records in all.
template <typename T> std::vector<T> thin(const std::vector<T> &v, size_t target, size_t group = 1)
{
    if (v.size() <= target)
        return v;
    const size_t groups = v.size() / group, keep = target / group;
    std::vector<T> out;
    for (size_t i = 0; i < keep; ++i)
        for (size_t q = 0; q < group; ++q)
            out.push_back(v[(i * groups / keep) * group + q]);
    return out;
}

Features to_features(const Recorded &c, size_t nlsf_voiced, size_t nlsf_unvoiced, size_t taps, size_t pulse_frames)
{
    Features f;
    for (int k = 0; k < 4; ++k)
        f.nlsf[k] = thin(c.nlsf[k], (k % 2 == 0) ? nlsf_voiced : nlsf_unvoiced);
    f.ltp_taps = thin(c.taps, taps, 4);
    f.ltp_weights = thin(c.weights, taps, 4);
    f.gain_hist[0] = c.gain_hist[0];
    f.gain_hist[1] = c.gain_hist[1];
    f.lag_hist_24khz = c.lag_hist;
    f.pulse_frames = thin(c.pulse_frames, pulse_frames);
    f.shell_hist = c.shell_hist;
    return f;
}

// The encoder settings of utterance u at rate index i: targets across each rate's range of use, all
// three complexities.
RunSettings settings_for(size_t u, int i)
{
    static const int rates[4] = {8, 12, 16, 24};
    static const int bitrates[4][4] = {{10000, 14000, 18000, 22000},
                                       {14000, 19000, 24000, 28000},
                                       {18000, 24000, 30000, 36000},
                                       {26000, 32000, 38000, 44000}};
    return {rates[i], bitrates[i][(u + static_cast<size_t>(i)) % 4],
            static_cast<int>((u + static_cast<size_t>(i)) % 3)};
}

void print_figures(const Measured m[3][4])
{
    static const char *const names[3] = {"training", "held-out synthetic", "held-out recorded"};
    static const int rates[4] = {8, 12, 16, 24};
    std::fprintf(stderr, "%-20s %4s %8s %9s %8s %8s %8s\n", "set", "kHz", "seconds", "kbit/s", "SD dB", ">2 dB %",
                 ">4 dB %");
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 4; ++i) {
            const Measured &x = m[s][i];
            const double f = x.frames > 0 ? static_cast<double>(x.frames) : 1.0;
            std::fprintf(stderr, "%-20s %4d %8.1f %9.3f %8.3f %8.2f %8.2f\n", names[s], rates[i], x.seconds,
                         x.seconds > 0 ? 8.0 * static_cast<double>(x.bytes) / x.seconds / 1000.0 : 0.0, x.sd_sum / f,
                         100.0 * static_cast<double>(x.sd_over_2db) / f,
                         100.0 * static_cast<double>(x.sd_over_4db) / f);
        }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: silk_tablegen_extract <statistics dir> | --measure\n");
        return 2;
    }
    const bool measure_only = std::string(argv[1]) == "--measure";
    try {
        char tmpl[] = "/tmp/silk_tablegen_XXXXXX";
        const char *work = mkdtemp(tmpl);
        if (!work)
            throw std::runtime_error("cannot create a scratch folder");
        std::vector<Utterance> speech = make_speech(work);
        std::system((std::string("rm -rf '") + work + "'").c_str());
        Recorded sets[3];  // training, held-out synthetic, held-out recorded
        Measured measured[3][4];
        for (size_t u = 0; u < speech.size(); ++u)
            for (int i = 0; i < 4; ++i)
                run_encoder(speech[u].by_rate[i], settings_for(u, i), sets[speech[u].held_out],
                            measured[speech[u].held_out][i]);
        print_figures(measured);
        if (measure_only)
            return 0;
        const Recorded &train = sets[0];
        const Recorded &test = sets[1];
        const std::string dir = argv[1];
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/test").c_str(), 0755);
        mkdir((dir + "/test_recorded").c_str(), 0755);
        save_features(to_features(train, 6000, 3000, 8000, 6000), dir);
        save_features(to_features(test, 1500, 800, 2000, 0), dir + "/test");
        save_features(to_features(sets[2], 1500, 800, 2000, 0), dir + "/test_recorded");
        for (int k = 0; k < 4; ++k)
            std::fprintf(stderr, "nlsf set %d: %zu training vectors (%zu held out)\n", k, train.nlsf[k].size(),
                         test.nlsf[k].size());
        std::fprintf(stderr, "ltp: %zu training subframes (%zu held out)\n", train.taps.size(), test.taps.size());
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "silk_tablegen_extract: %s\n", ex.what());
        return 1;
    }
    return 0;
}
