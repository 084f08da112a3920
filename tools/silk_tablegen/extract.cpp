// silk_tablegen_extract: the training step of the table generator. Synthesises and loads speech (see
// speech.cpp), analyses it at the codec's four internal rates the way the encoder does (Burg LPC of
// 20 ms frames, NLSF conversion, a residual pitch search, five-tap LTP fits per subframe, the noise-
// shaping gain formula, a simulated quantisation of the excitation for the pulse tables) and writes the statistics that silk_tablegen consumes.
// Usage: silk_tablegen_extract <statistics dir>   (writes the training files there and the held-out
// synthetic material into <statistics dir>/test, the held-out recording into <statistics dir>/test_recorded).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "design.h"
#include "silk/encoder_frame.h"
#include "silk/lpc_analysis.h"
#include "speech.h"

using namespace tablegen;

namespace {

struct Collected {
    std::vector<std::vector<int>> nlsf[4];
    std::vector<std::array<int, 5>> taps;
    std::vector<std::array<int, 15>> weights;
    std::vector<long> gain_hist[2] = {std::vector<long>(64, 0), std::vector<long>(64, 0)};
    std::vector<long> lag_hist = std::vector<long>(433, 0);
    std::vector<std::vector<int>> pulse_frames;  // signal type, then the block symbols (-1 padded to 30)
    std::vector<long> shell_hist = std::vector<long>(4 * 19 * 19, 0);
};

// Pulses of a frame as a quantiser would make them from its excitation: each subframe divided by its
// RMS times a step that sweeps the codec's range of rates from frame to frame, rounded towards zero a
// little (as a rate-distortion trade-off does). Records the block symbols the pulse writer would send
// (count, or 19 for a block with escapes) and the shell coder's splits.
void simulate_pulses(const std::vector<double> &exc, int S, int signal_type, long frame_counter, Collected &out)
{
    const int N = static_cast<int>(exc.size());
    const double sweep = std::fmod(static_cast<double>(frame_counter) * 0.6180339887, 1.0);
    const double step = std::pow(2.0, -1.5 + 4.0 * sweep);
    std::vector<int> a(static_cast<size_t>(N));
    for (int k = 0; k < 4; ++k) {
        double e = 0;
        for (int n = k * S; n < (k + 1) * S; ++n)
            e += exc[n] * exc[n];
        const double unit = std::sqrt(e / S) * step + 1e-3;
        for (int n = k * S; n < (k + 1) * S; ++n)
            a[n] = std::min(127, static_cast<int>(std::floor(std::abs(exc[n]) / unit + 0.3)));
    }
    std::vector<int> frame(1, signal_type);
    for (int b0 = 0; b0 < N; b0 += 16) {
        int v[16];
        for (int i = 0; i < 16; ++i)
            v[i] = a[b0 + i];
        int shifts = 0;
        for (;;) {
            bool over = false;
            for (int i = 0; i < 16; i += 2)
                over |= v[i] + v[i + 1] > 6;
            for (int i = 0; i < 16; i += 4)
                over |= v[i] + v[i + 1] + v[i + 2] + v[i + 3] > 8;
            for (int i = 0; i < 16; i += 8) {
                int s8 = 0;
                for (int j = 0; j < 8; ++j)
                    s8 += v[i + j];
                over |= s8 > 12;
            }
            int s16 = 0;
            for (int i = 0; i < 16; ++i)
                s16 += v[i];
            over |= s16 > 18;
            if (!over)
                break;
            ++shifts;
            for (int &x : v)
                x >>= 1;
        }
        int count = 0;
        for (int x : v)
            count += x;
        frame.push_back(shifts > 0 ? 19 : count);
        // Splits, node sizes 16, 8, 4, 2 (table index 3, 2, 1, 0).
        for (int size = 16, t = 3; size >= 2; size >>= 1, --t)
            for (int i = 0; i < 16; i += size) {
                int p = 0, l = 0;
                for (int j = 0; j < size; ++j)
                    p += v[i + j];
                for (int j = 0; j < size / 2; ++j)
                    l += v[i + j];
                if (p > 0)
                    ++out.shell_hist[(t * 19 + p) * 19 + l];
            }
    }
    while (frame.size() < 31)
        frame.push_back(-1);
    out.pulse_frames.push_back(frame);
}

// Second-order high-pass at about 70 Hz (the encoder's input filter in spirit).
std::vector<float> highpass(const std::vector<short> &in, int khz)
{
    const double w = 2 * M_PI * 70.0 / (1000.0 * khz), r = 1 - 0.92 * w;
    const double b0 = r, b1 = -2 * r, b2 = r, a1 = -2 * r * (1 - 0.5 * w * w), a2 = r * r;
    std::vector<float> out(in.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < in.size(); ++n) {
        double x = in[n], y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        out[n] = static_cast<float>(y);
    }
    return out;
}

// Solves the 5x5 system W b = c (Gaussian elimination with partial pivoting).
bool solve5(double W[5][5], double c[5], double b[5])
{
    double A[5][6];
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j)
            A[i][j] = W[i][j];
        A[i][5] = c[i];
    }
    for (int col = 0; col < 5; ++col) {
        int p = col;
        for (int i = col + 1; i < 5; ++i)
            if (std::abs(A[i][col]) > std::abs(A[p][col]))
                p = i;
        if (std::abs(A[p][col]) < 1e-12)
            return false;
        for (int j = 0; j < 6; ++j)
            std::swap(A[col][j], A[p][j]);
        for (int i = 0; i < 5; ++i) {
            if (i == col)
                continue;
            double f = A[i][col] / A[col][col];
            for (int j = col; j < 6; ++j)
                A[i][j] -= f * A[col][j];
        }
    }
    for (int i = 0; i < 5; ++i)
        b[i] = A[i][5] / A[i][i];
    return true;
}

int gain_index(double gain)
{
    double log_q7 = 128.0 * std::log2(std::max(gain, 1e-3) * 65536.0);
    int i = static_cast<int>(std::floor(2420.0 * (log_q7 - 2176.0) / 65536.0));
    return std::clamp(i, 0, 63);
}

void analyse(const std::vector<short> &pcm, int khz, Collected &out, long &frame_counter)
{
    const int L = khz == 8 ? 10 : 16, N = 20 * khz, S = 5 * khz;
    const int max_lag = 18 * khz + 4;
    const int which_voiced = khz == 8 ? 0 : 2;
    std::vector<float> x = highpass(pcm, khz);
    const int first = max_lag + L + N;
    for (int f0 = first; f0 + N + 8 * khz <= static_cast<int>(x.size()); f0 += N) {
        ++frame_counter;
        double energy = 0;
        for (int n = 0; n < N; ++n)
            energy += static_cast<double>(x[f0 + n]) * x[f0 + n];
        const double rms = std::sqrt(energy / N);
        // LPC: modified Burg over the four subframes, each with its order of history.
        std::vector<float> blocks(4 * (S + L));
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < S + L; ++i)
                blocks[k * (S + L) + i] = x[f0 + k * S - L + i];
        float a[16];
        burg_modified_float(a, blocks.data(), S + L, 4, L);
        chirp_coefficients_float(a, L, 0.99995f);
        float nlsf[16];
        lpc_to_nlsf_float(nlsf, a, L);
        bool ok = true;
        for (int i = 0; i < L; ++i)
            if (!(nlsf[i] > 0.0f && nlsf[i] < 1.0f) || (i > 0 && nlsf[i] < nlsf[i - 1]))
                ok = false;
        // Residual of the frame and of the longest lag before it.
        const int r0 = f0 - max_lag;
        std::vector<double> r(static_cast<size_t>(max_lag + N));
        for (int n = 0; n < max_lag + N; ++n) {
            double p = 0;
            for (int j = 0; j < L; ++j)
                p += a[j] * x[r0 + n - 1 - j];
            r[n] = x[r0 + n] - p;
        }
        auto R = [&](int n) { return r[static_cast<size_t>(n + max_lag)]; };  // n relative to the frame start
        // Pitch: normalised correlation of the frame's residual, lags 2..18 ms, a slight preference for
        // shorter lags against period doubling.
        double e0 = 0;
        for (int n = 0; n < N; ++n)
            e0 += R(n) * R(n);
        int best_lag = 0;
        double best = 0, best_raw = 0;
        for (int T = 2 * khz; T <= 18 * khz; ++T) {
            double c = 0, e1 = 0;
            for (int n = 0; n < N; ++n)
                c += R(n) * R(n - T), e1 += R(n - T) * R(n - T);
            double nc = c / std::sqrt(e0 * e1 + 1e-9);
            double biased = nc * (1.0 - 0.15 * std::log2(static_cast<double>(T) / (2 * khz)) / std::log2(9.0));
            if (biased > best)
                best = biased, best_lag = T, best_raw = nc;
        }
        const bool voiced = best_raw > 0.45 && rms > 60.0;
        if (ok) {
            std::vector<int> q(L);
            for (int i = 0; i < L; ++i)
                q[i] = static_cast<int>(std::lround(nlsf[i] * 32768.0f));
            out.nlsf[which_voiced + (voiced ? 0 : 1)].push_back(q);
        }
        // Gain of the first subframe as the noise-shaping analysis forms it, at SNR targets of 18..30 dB.
        {
            const int W = 15 * khz, start = f0 - 5 * khz;
            std::vector<float> win(W);
            for (int i = 0; i < W; ++i)
                win[i] = x[start + i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / W));
            float rr[17], aa[16];
            autocorrelation_float(rr, win.data(), W, 17);
            rr[0] *= 1.00001f;
            float P = levinson_durbin_float(aa, rr, 16);
            const double snr = 18.0 + 4.0 * static_cast<double>(frame_counter % 4);
            double g = std::sqrt(std::max(P, 0.0f)) * std::pow(2.0, -0.16 * snr) + std::pow(2.0, 0.64);
            ++out.gain_hist[voiced ? 0 : 1][gain_index(g)];
        }
        // Excitation for the pulse statistics: the short-term residual, less the pitch prediction in
        // voiced subframes (filled in below).
        std::vector<double> exc(static_cast<size_t>(N));
        for (int n = 0; n < N; ++n)
            exc[n] = R(n);
        if (!voiced) {
            simulate_pulses(exc, S, 1, frame_counter, out);
            continue;
        }
        ++out.lag_hist[std::clamp(static_cast<int>(std::lround(best_lag * 24.0 / khz)), 0, 432)];
        // LTP: per subframe the best lag near the frame's, then the regularised five-tap fit. A frame's
        // four fits are kept together (the encoder picks one codebook per frame).
        std::vector<std::array<int, 5>> frame_taps;
        std::vector<std::array<int, 15>> frame_weights;
        for (int k = 0; k < 4; ++k) {
            const int s0 = k * S;
            int lag = best_lag;
            double bc = -1e300;
            for (int T = std::max(2 * khz, best_lag - 2); T <= std::min(18 * khz, best_lag + 2); ++T) {
                double c = 0, e = 0;
                for (int n = s0; n < s0 + S; ++n)
                    c += R(n) * R(n - T), e += R(n - T) * R(n - T);
                double v = c / std::sqrt(e + 1e-9);
                if (v > bc)
                    bc = v, lag = T;
            }
            double W[5][5] = {}, c[5] = {}, e = 0;
            for (int n = s0; n < s0 + S; ++n) {
                double v[5];
                for (int j = 0; j < 5; ++j)
                    v[j] = R(n - lag + 2 - j);
                for (int i = 0; i < 5; ++i) {
                    c[i] += v[i] * R(n);
                    for (int j = 0; j < 5; ++j)
                        W[i][j] += v[i] * v[j];
                }
                e += R(n) * R(n);
            }
            double q = (e + W[0][0] + W[4][4] + 1) * 0.01 / 3;
            for (int i = 0; i < 5; ++i)
                W[i][i] += q;
            double b[5];
            if (!solve5(W, c, b))
                continue;
            std::array<int, 5> t{};
            for (int i = 0; i < 5; ++i)
                t[i] = std::clamp(static_cast<int>(std::lround(b[i] * 16384.0)), -32768, 32767);
            std::array<int, 15> w{};
            const double trace = W[0][0] + W[1][1] + W[2][2] + W[3][3] + W[4][4];
            for (int i = 0, m = 0; i < 5; ++i)
                for (int j = i; j < 5; ++j)
                    w[m++] = static_cast<int>(std::lround(W[i][j] / trace * 16384.0));
            frame_taps.push_back(t);
            frame_weights.push_back(w);
            for (int n = s0; n < s0 + S; ++n)
                for (int j = 0; j < 5; ++j)
                    exc[n] -= b[j] * R(n - lag + 2 - j);
        }
        if (frame_taps.size() == 4) {
            out.taps.insert(out.taps.end(), frame_taps.begin(), frame_taps.end());
            out.weights.insert(out.weights.end(), frame_weights.begin(), frame_weights.end());
        }
        simulate_pulses(exc, S, 0, frame_counter, out);
    }
}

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

Features to_features(const Collected &c, size_t nlsf_voiced, size_t nlsf_unvoiced, size_t taps, size_t pulse_frames)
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

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: silk_tablegen_extract <statistics dir>\n");
        return 2;
    }
    try {
        char tmpl[] = "/tmp/silk_tablegen_XXXXXX";
        const char *work = mkdtemp(tmpl);
        if (!work)
            throw std::runtime_error("cannot create a scratch folder");
        std::vector<Utterance> speech = make_speech(work);
        std::system((std::string("rm -rf '") + work + "'").c_str());
        Collected sets[3];  // training, held-out synthetic, held-out recorded
        long frames = 0;
        double seconds[3] = {0, 0, 0};
        for (const Utterance &u : speech) {
            const int rates[4] = {8, 12, 16, 24};
            for (int i = 0; i < 4; ++i)
                analyse(u.by_rate[i], rates[i], sets[u.held_out], frames);
            seconds[u.held_out] += u.by_rate[0].size() / 8000.0;
        }
        const Collected &train = sets[0];
        const Collected &test = sets[1];
        const std::string dir = argv[1];
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/test").c_str(), 0755);
        mkdir((dir + "/test_recorded").c_str(), 0755);
        save_features(to_features(train, 6000, 3000, 8000, 6000), dir);
        save_features(to_features(test, 1500, 800, 2000, 0), dir + "/test");
        save_features(to_features(sets[2], 1500, 800, 2000, 0), dir + "/test_recorded");
        std::fprintf(stderr, "speech: %.0f s training, %.0f s held out (%.0f s of it recorded)\n", seconds[0],
                     seconds[1] + seconds[2], seconds[2]);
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
