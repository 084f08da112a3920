// Delay search, segmental SNR and log-spectral distance (Hann-windowed power spectra of each frame,
// zero-padded to a power of two, compared in dB up to half the rate).
#include "quality_metrics.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace codec_quality {

namespace {

// In-place radix-2 FFT; a.size() must be a power of two, as measure's nfft is. The first loop
// moves each element to its bit-reversed index (for 8, index 1 swaps with 4), then butterflies of
// doubling length apply the twiddles e^(-2πik/len).
void fft(std::vector<std::complex<double>> &a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * M_PI / static_cast<double>(len);
        const std::complex<double> w(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

std::vector<double> hann(size_t len)
{
    std::vector<double> w(len);
    for (size_t i = 0; i < len; ++i)
        w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(len));
    return w;
}

std::vector<double> power_db(const int16_t *x, const std::vector<double> &window, size_t nfft)
{
    // Only the first window.size() samples of x are read; the rest up to nfft stays zero.
    std::vector<std::complex<double>> a(nfft);
    for (size_t i = 0; i < window.size(); ++i)
        a[i] = window[i] * x[i];
    fft(a);
    // Bins 0 to nfft/2, from DC up to half the rate.
    std::vector<double> p(nfft / 2 + 1);
    for (size_t k = 0; k < p.size(); ++k)
        p[k] = 10 * std::log10(std::norm(a[k]) + 1.0);  // +1: a floor far below any audible level
    return p;
}

}  // namespace

int32_t find_delay(const std::vector<int16_t> &ref, const std::vector<int16_t> &out, int32_t max_delay)
{
    int32_t best = 0;
    // Starts below the -1 of a silent lag, so d = 0 is kept when every lag is silent; the strict >
    // keeps the smallest delay on ties.
    double best_score = -2;
    for (int32_t d = 0; d <= max_delay; ++d) {
        if (static_cast<size_t>(d) >= out.size())
            break;
        // 200 times the longest delay (ten seconds at 50 ms) settles it; the whole file would only cost time.
        const size_t n =
            std::min({ref.size(), out.size() - static_cast<size_t>(d), 200 * static_cast<size_t>(max_delay)});
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = ref[i], y = out[i + static_cast<size_t>(d)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // Normalized correlation, from -1 to 1; only lags where the output trails the input are
        // tried.
        const double score = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : -1;
        if (score > best_score) {
            best_score = score;
            best = d;
        }
    }
    return best;
}

Quality measure(const std::vector<int16_t> &ref, const std::vector<int16_t> &out, int32_t rate_hz)
{
    Quality q;
    // rate/20: 400 samples at 8 kHz.
    q.delay_samples = find_delay(ref, out, rate_hz / 20);  // up to 50 ms
    const size_t frame = static_cast<size_t>(rate_hz / 50);
    // The smallest power of two not below the frame: 160 gives 256, 320 gives 512.
    size_t nfft = 1;
    while (nfft < frame)
        nfft <<= 1;
    const size_t d = static_cast<size_t>(q.delay_samples);
    const auto window = hann(frame);
    // Samples that overlap once the output is shifted by the delay; 0 when the output is no longer
    // than the delay.
    const size_t n = out.size() > d ? std::min(ref.size(), out.size() - d) : 0;
    // A frame's energy at -50 dBFS RMS: (32768 × 10^-2.5)² ≈ 10737 per sample; quieter frames of
    // the input are skipped.
    const double active = frame * std::pow(32768.0 * std::pow(10.0, -50.0 / 20), 2);
    double snr_sum = 0, lsd_sum = 0;
    for (size_t f = 0; f + frame <= n; f += frame) {
        double sig = 0, err = 0;
        for (size_t i = f; i < f + frame; ++i) {
            const double x = ref[i], e = x - out[i + d];
            sig += x * x;
            err += e * e;
        }
        if (sig < active)
            continue;
        // The floor keeps an exact frame finite, and the clamp bounds any one frame's share of the
        // mean.
        const double snr = 10 * std::log10(sig / std::max(err, 1e-9));
        snr_sum += std::clamp(snr, -10.0, 35.0);
        const auto pr = power_db(ref.data() + f, window, nfft), po = power_db(out.data() + f + d, window, nfft);
        double s = 0;
        for (size_t k = 0; k < pr.size(); ++k)
            s += (pr[k] - po[k]) * (pr[k] - po[k]);
        // Per frame, the RMS of the dB differences over all bins.
        lsd_sum += std::sqrt(s / static_cast<double>(pr.size()));
        ++q.frames;
    }
    // With no active frame the Quality keeps its defaults.
    if (q.frames > 0) {
        q.segmental_snr_db = snr_sum / q.frames;
        q.log_spectral_distance_db = lsd_sum / q.frames;
    }
    return q;
}

}  // namespace codec_quality
