// The encoder over training speech, recorded (see encoder_run.h). Each frame runs twice from the same
// state: once through the analysis stages in the order the frame encoder calls them, stopping at the
// points where the unquantised NLSFs and LTP taps exist, and once through codec_encode itself. The
// first run's symbols must rebuild the second run's payload byte for byte.
#include "encoder_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "silk/codec_api.h"
#include "silk/encode_frame.h"
#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/fixed_filters.h"
#include "silk/frame_params.h"
#include "silk/noise_shaping_analysis.h"
#include "silk/pitch_analysis.h"
#include "silk/prediction_analysis.h"
#include "silk/range_coder.h"
#include "silk/shaping_quantizer.h"
#include "silk/tables.h"
#include "silk/vad.h"

namespace tablegen {

namespace {

// A frame whose speech_activity is at least 0.1 gets the VAD flag; run_encoder uses that flag both
// in the rebuilt header and to decide whether the frame's NLSFs train the codebooks.
constexpr float kDtxActivityThreshold = 0.1f;  // the frame encoder's VAD-flag threshold
// Sized for blocks of sub + order with sub up to 5 * 24 = 120 and order up to 16, so 136;
// lpc_input holds four such blocks.
constexpr int kMaxBlock = 5 * 24 + 16;

// Values taken between analysis steps and read later by record: NLSFs before and after
// quantisation, and the LTP taps and matrices of each of the four subframes.
struct Captured {
    float nlsf[16];  // unquantised
    float nlsf_q[16];  // quantised
    float taps[4 * kLtpOrder];  // unquantised (voiced frames)
    float matrices[4][kLtpMatrixSize];
};

// The prediction stage, as analyze_prediction runs it, with the unquantised values captured.
void prediction_captured(EncoderState *st, EncoderFrameParams *p, const float *pitch_residual, Captured &c)
{
    const int32_t frame = st->frame_length, sub = st->subframe_length, order = st->lpc_order;
    const int32_t block = sub + order;
    const float *x = encoder_analysis_buffer(st) + frame;
    // Each subframe's weight is its inverse gain squared, e.g. gain 4 gives 0.25 and weight
    // 0.0625.
    float inverse_gains[4], weights[4];
    for (int k = 0; k < 4; ++k) {
        inverse_gains[k] = 1.0f / p->gains[k];
        weights[k] = inverse_gains[k] * inverse_gains[k];
    }
    float lpc_input[4 * kMaxBlock];
    // Signal type 0 is the voiced case throughout this file: LTP taps are found and removed before
    // LPC analysis; otherwise each block is only scaled, starting order samples before its
    // subframe.
    if (p->signal_type == 0) {
        find_ltp_coefficients(&p->ltp_coefs[0][0], c.matrices, &p->ltp_prediction_gain, pitch_residual,
                              pitch_residual + frame / 2, p->pitch_lags, weights, sub, frame);
        // Taken before quantize_ltp_gains is handed the same array, so c.taps keep the unquantised
        // taps.
        std::memcpy(c.taps, &p->ltp_coefs[0][0], sizeof c.taps);
        quantize_ltp_gains(&p->ltp_coefs[0][0], p->ltp_indices, &p->periodicity_index, c.matrices, st->ltp_rate_weight,
                           st->ltp_low_complexity);
        ltp_scale_control(st, p);
        ltp_analysis_filter(lpc_input, x - order, &p->ltp_coefs[0][0], p->pitch_lags, inverse_gains, sub, order);
    } else {
        for (int k = 0; k < 4; ++k)
            scale_copy_float(lpc_input + k * block, x + k * sub - order, inverse_gains[k], block);
        std::memset(p->ltp_coefs, 0, sizeof p->ltp_coefs);
        p->ltp_prediction_gain = 0.0f;
    }
    float nlsf[16];
    // Interpolation is switched off for the first frame after a reset.
    find_lpc_interpolated(nlsf, &p->nlsf_interp_q2, st->lpc_analysis.prev_nlsf_q,
                          st->interpolate_nlsfs * (1 - st->first_frame_after_reset), order, lpc_input, block);
    // process_nlsfs works on nlsf in place, so the copy before it is the unquantised vector and
    // the copy after it the quantised one.
    std::memcpy(c.nlsf, nlsf, sizeof nlsf);
    process_nlsfs(st, p, nlsf);
    std::memcpy(c.nlsf_q, nlsf, sizeof nlsf);
    compute_residual_energies(p->residual_energies, lpc_input, p->pred_coefs, p->gains, sub, order);
    // The next frame's find_lpc_interpolated reads these quantised NLSFs as its previous vector.
    std::memcpy(st->lpc_analysis.prev_nlsf_q, nlsf, static_cast<size_t>(order) * sizeof(float));
}

// The frame encoder's analysis and quantisation of one frame (up to its symbols).
void analyse_frame(EncoderState *st, EncoderFrameParams *p, const int16_t *frame, Captured &c)
{
    // The new frame goes look samples into the frame region, e.g. 80 samples at 16 kHz.
    const int32_t L = st->frame_length, look = 5 * st->internal_rate_khz;
    std::memset(p, 0, sizeof *p);
    // The seed uses the counter before it is incremented.
    p->seed = st->frame_counter & 3;
    ++st->frame_counter;
    run_activity_detector(st, p, frame);
    int16_t filtered[kEncoderMaxFrameLength];
    highpass_variable(p, st, filtered, frame);
    lowpass_transition_filter(&st->lowpass_transition, filtered, filtered, L);
    float *buf = encoder_analysis_buffer(st);
    float *x_frame = buf + L;
    int16_to_float_array(L, x_frame + look, filtered);
    // Adds ±1e-6 at eight evenly spaced samples (signs +, +, -, -, +, +, -, -); any departure from
    // the frame encoder's steps here would change the payload and fail the byte comparison in
    // run_encoder.
    for (int32_t i = 0; i < 8; ++i)
        x_frame[look + i * (L >> 3)] += (i & 2) == 0 ? 1e-6f : -1e-6f;
    float pitch_residual[2 * kEncoderMaxFrameLength + 48];
    estimate_pitch(st, p, pitch_residual, x_frame);
    analyze_noise_shaping(st, p, pitch_residual + L, x_frame);
    float prefiltered[kEncoderMaxFrameLength];
    apply_prefilter(st, p, prefiltered, x_frame);
    // Stands in for analyze_prediction so that the unquantised values land in c.
    prediction_captured(st, p, pitch_residual, c);
    process_gains(p, st);
    // The redundant payload is discarded; the call keeps the frame encoder's order of steps.
    uint8_t redundant[kSilkMaxPayloadBytes];
    int32_t redundant_length = kSilkMaxPayloadBytes;
    encode_redundant_frame(st, p, redundant, &redundant_length, prefiltered);
    // Leaves the pulses in st->pulses, which record_pulses and write_frame_params read.
    quantize_excitation(st, p, prefiltered, st->pulses, 0);
}

// Block symbols (count, 19 for a block with escapes) and shell splits of a frame's pulses, as the
// pulse writer forms them.
void record_pulses(const int8_t *pulses, int N, int signal_type, Recorded &out)
{
    // The first entry is the signal type, then one symbol per 16-pulse block; with 480 pulses (30
    // blocks) the vector reaches 31 entries, and shorter frames are padded with -1.
    std::vector<int> frame(1, signal_type);
    for (int b0 = 0; b0 + 16 <= N; b0 += 16) {
        int v[16];
        for (int i = 0; i < 16; ++i)
            v[i] = std::abs(static_cast<int>(pulses[b0 + i]));
        // Halves every magnitude until all pair, quad, octet and block sums fit their shell
        // limits; a magnitude of 5 becomes 2 after one shift and 1 after two.
        int shifts = 0;
        for (;;) {
            bool over = false;
            for (int i = 0; i < 16; i += 2)
                over |= v[i] + v[i + 1] > shell_limit_2;
            for (int i = 0; i < 16; i += 4)
                over |= v[i] + v[i + 1] + v[i + 2] + v[i + 3] > shell_limit_4;
            for (int i = 0; i < 16; i += 8) {
                int s8 = 0;
                for (int j = 0; j < 8; ++j)
                    s8 += v[i + j];
                over |= s8 > shell_limit_8;
            }
            int s16 = 0;
            for (int x : v)
                s16 += x;
            over |= s16 > shell_limit_16;
            if (!over)
                break;
            ++shifts;
            for (int &x : v)
                x >>= 1;
        }
        int count = 0;
        for (int x : v)
            count += x;
        // The count of the possibly halved block is only written when no shift happened; any shift
        // writes 19.
        frame.push_back(shifts > 0 ? 19 : count);
        // Splits, node sizes 16, 8, 4, 2 (table index 3, 2, 1, 0).
        for (int size = 16, t = 3; size >= 2; size >>= 1, --t)
            for (int i = 0; i < 16; i += size) {
                // For each node, p is its pulse total and l the total of its left half; empty
                // nodes are not counted. A size-4 node 2,0,1,1 gives p = 4, l = 2, t = 1 and bin
                // (19 + 4) * 19 + 2 = 439.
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

// Rms over 256 frequencies of the dB difference between the two NLSF vectors' LPC spectra.
double spectral_distortion(const float *nlsf, const float *nlsf_q, int order)
{
    float a[16], aq[16];
    nlsf_to_stable_lpc_float(a, nlsf, order);
    nlsf_to_stable_lpc_float(aq, nlsf_q, order);
    double sum = 0;
    for (int k = 0; k < 256; ++k) {
        // Bin centres (k + 0.5)·π/256 avoid both 0 and π.
        const double w = M_PI * (k + 0.5) / 256.0;
        // re and im are the real and imaginary parts of 1 - Σ a_j e^{-iw(j+1)}; the dB ratio of
        // the two power responses is squared, so its sign does not matter.
        double re = 1, im = 0, req = 1, imq = 0;
        for (int j = 0; j < order; ++j) {
            re -= a[j] * std::cos(w * (j + 1)), im += a[j] * std::sin(w * (j + 1));
            req -= aq[j] * std::cos(w * (j + 1)), imq += aq[j] * std::sin(w * (j + 1));
        }
        const double d = 10.0 * std::log10((re * re + im * im) / (req * req + imq * imq));
        sum += d * d;
    }
    return std::sqrt(sum / 256.0);
}

// speech: the frame carries the encoder's voice-activity flag. Only such frames train the NLSF
// codebooks: the noise floor of pauses would otherwise take a large share of the unvoiced codebooks
// for near-flat spectra that are coded at the lowest gains anyway.
void record(const EncoderState *st, const EncoderFrameParams &p, const Captured &c, bool speech, Recorded &out,
            Measured &m)
{
    const int order = st->lpc_order, khz = st->internal_rate_khz, voiced = p.signal_type == 0;
    std::vector<int> q(static_cast<size_t>(order));
    // Q15, e.g. 0.25 becomes 8192.
    for (int i = 0; i < order; ++i)
        q[static_cast<size_t>(i)] = static_cast<int>(std::lround(c.nlsf[i] * 32768.0f));
    // Bins 0 and 1 hold order-10 voiced and unvoiced vectors, bins 2 and 3 order-16 voiced and
    // unvoiced.
    if (speech)
        out.nlsf[(order == 10 ? 0 : 2) + (voiced ? 0 : 1)].push_back(q);
    // Distortion is measured on every recorded frame, speech or not.
    const double sd = spectral_distortion(c.nlsf, c.nlsf_q, order);
    ++m.frames;
    m.sd_sum += sd;
    m.sd_over_2db += sd > 2.0;
    m.sd_over_4db += sd > 4.0;

    ++out.gain_hist[voiced ? 0 : 1][std::clamp(p.gain_indices[0], 0, 63)];
    record_pulses(st->pulses, st->frame_length, voiced ? 0 : 1, out);
    if (!voiced)
        return;
    // Lag brought to a 24 kHz scale with truncation: at 16 kHz, lag_index 100 gives (100 + 32) *
    // 24 / 16 = 198.
    const int lag = (p.lag_index + 2 * khz) * 24 / khz;
    ++out.lag_hist[static_cast<size_t>(std::clamp(lag, 0, 432))];
    for (int s = 0; s < 4; ++s) {
        std::array<int, 5> t{};
        for (int j = 0; j < 5; ++j)
            t[j] = std::clamp(static_cast<int>(std::lround(c.taps[s * 5 + j] * 16384.0f)), -32768, 32767);
        const float *W = c.matrices[s];
        double trace = 0;
        for (int i = 0; i < 5; ++i)
            trace += W[i * 5 + i];
        std::array<int, 15> w{};
        // The 15 upper-triangle entries of the symmetric 5x5 matrix, in Q14 after dividing by its
        // trace, so the five diagonal entries sum to about 16384; the 1e-30 keeps an all-zero
        // matrix from dividing by zero.
        for (int i = 0, k = 0; i < 5; ++i)
            for (int j = i; j < 5; ++j)
                w[k++] = static_cast<int>(std::lround(W[i * 5 + j] / (trace + 1e-30) * 16384.0));
        out.taps.push_back(t);
        out.weights.push_back(w);
    }
}

}  // namespace

void run_encoder(const std::vector<short> &pcm, const RunSettings &s, Recorded &out, Measured &m)
{
    // One call covers 20 ms: at 16 kHz, 320 samples and an interface rate of 16000 Hz.
    const int N = 20 * s.khz, api = 1000 * s.khz;
    // enc is advanced only by codec_encode; snap is overwritten from enc each frame and advanced
    // only by analyse_frame, so both runs start from the same state.
    auto enc = std::make_unique<EncoderState>();
    auto snap = std::make_unique<EncoderState>();
    EncoderControl ctl;
    if (codec_encoder_init(enc.get(), &ctl) != 0)
        throw std::runtime_error("encoder init failed");
    ctl.api_rate_hz = api;
    ctl.max_internal_rate_hz = api;
    ctl.packet_samples = N;
    ctl.bitrate_bps = s.bitrate_bps;
    ctl.loss_percent = 0;
    ctl.complexity = s.complexity;
    ctl.inband_fec = 0;
    ctl.dtx = 0;
    // A trailing partial frame is not encoded.
    for (size_t f0 = 0; f0 + static_cast<size_t>(N) <= pcm.size(); f0 += static_cast<size_t>(N)) {
        const int16_t *frame = pcm.data() + f0;
        // The interface's per-call set-up, on a copy of the state.
        *snap = *enc;
        snap->api_rate_hz = api;
        // Gives 16 for 16000 Hz (15 + 1), 24 for 24000 and 8 for 8000.
        snap->max_internal_rate_khz = (ctl.max_internal_rate_hz >> 10) + 1;
        snap->inband_fec = 0;
        if (encoder_apply_control(snap.get(), 20, s.bitrate_bps, 0, 0, s.complexity) != 0)
            throw std::runtime_error("encoder control refused the settings");
        // Bandwidth detection runs at 24 kHz only until one of the two flags is set.
        if (s.khz == 24 && snap->bandwidth_detector.super_wideband_found == 0 &&
            snap->bandwidth_detector.wideband_only_found == 0)
            detect_input_bandwidth(&snap->bandwidth_detector, frame, N);
        // Frames that are resampled are still encoded and counted in bytes and seconds, but not
        // recorded.
        const bool direct = snap->internal_rate_khz == s.khz;  // no resampling: the frame goes in as it is
        EncoderFrameParams p;
        Captured c;
        if (direct)
            analyse_frame(snap.get(), &p, frame, c);

        uint8_t payload[kSilkMaxPayloadBytes];
        int16_t n = kSilkMaxPayloadBytes;
        if (codec_encode(enc.get(), &ctl, frame, N, payload, &n) != 0)
            throw std::runtime_error("codec_encode failed");
        m.bytes += n;
        m.seconds += 0.02;
        if (!direct)
            continue;

        RangeCoder rc;
        range_encoder_init(&rc);
        FrameWriterState w = snap->writer;
        // The writer starts from snap's writer state, set as for the first frame of a payload.
        w.frames_in_payload = 0;
        w.vad_flag = snap->speech_activity < kDtxActivityThreshold ? 0 : 1;
        write_frame_params(&w, &rc, &p, snap->pulses);
        // The termination symbol follows the frame's symbols so that the rebuilt stream can match
        // the payload byte for byte.
        range_encode_symbol(&rc, 0, termination_cdf);
        const int bytes = range_coder_bytes(&rc);
        range_encoder_finish(&rc);
        // A length or byte mismatch stops the run, naming the rate and frame number.
        if (bytes != n || std::memcmp(rc.buffer, payload, static_cast<size_t>(n)) != 0)
            throw std::runtime_error("recorded symbols do not rebuild the encoder's payload at " +
                                     std::to_string(s.khz) + " kHz, frame " + std::to_string(f0 / N));
        // The VAD flag decides whether the frame's NLSFs go into the codebook training data.
        record(snap.get(), p, c, w.vad_flag != 0, out, m);
    }
}

}  // namespace tablegen
