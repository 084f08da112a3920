// Frame encoding: analysis chain, quantisation, payload symbols and terminations, redundant frames,
// DTX counters, buffered-bytes estimate; with the gain processing and the variable high-pass.
#include "silk/encode_frame.h"

#include <cmath>
#include <cstring>

#include "silk/codec_api.h"
#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/fixed_filters.h"
#include "silk/fixed_point.h"
#include "silk/frame_params.h"
#include "silk/gain_quant.h"
#include "silk/lpc_filters.h"
#include "silk/noise_shaping_analysis.h"
#include "silk/pitch_analysis.h"
#include "silk/prediction_analysis.h"
#include "silk/range_coder.h"
#include "silk/shaping_quantizer.h"
#include "silk/tables.h"
#include "silk/vad.h"

namespace {

constexpr float kDtxActivityThreshold = 0.1f;
constexpr int32_t kDtxStartFrames = 5;  // frames without speech before DTX
constexpr int32_t kDtxMaxFrames = 25;  // one frame is sent after this many
constexpr float kFecActivityThreshold = 0.5f;
constexpr float kActiveSpeechThreshold = 0.7f;

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Termination 1 means another frame of the payload follows, 0 ends it, 2 ends it with the previous
// payload's redundant copy behind.
void write_termination(RangeCoder *rc, int32_t termination) { range_encode_symbol(rc, termination, termination_cdf); }

}  // namespace

// Steers a high-pass between 80 and 150 Hz. After a type 0 frame the lag gives a pitch in log2 Hz
// (16 kHz, lag 160: log2 100, about 6.64), pulled towards log2 80 by squared input quality; the
// fast smoother steps at most 0.4, downward steps tripled, weighted by speech activity, and the
// slow one follows at 1.5 % per frame.
void highpass_variable(const EncoderFrameParams *p, EncoderState *st, int16_t *out, const int16_t *in)
{
    const int32_t khz = st->internal_rate_khz;
    if (st->prev_signal_type == 0 && st->prev_pitch_lag > 0) {
        float pitch = static_cast<float>(std::log2(1000.0 * khz / st->prev_pitch_lag));
        const float q = p->input_quality_bands[0];
        pitch = pitch - q * q * (pitch - static_cast<float>(std::log2(80.0))) + 0.5f * (0.6f - q);
        float d = pitch - st->hp_smoother_fast;
        if (d < 0.0f)
            d *= 3.0f;
        d = d < -0.4f ? -0.4f : (d > 0.4f ? 0.4f : d);
        st->hp_smoother_fast += 0.1f * st->speech_activity * d;
    }
    st->hp_smoother_slow += 0.015f * (st->hp_smoother_fast - st->hp_smoother_slow);

    float fc = static_cast<float>(std::exp2(static_cast<double>(st->hp_smoother_slow)));
    fc = fc < 80.0f ? 80.0f : (fc > 150.0f ? 150.0f : fc);
    // Q28 coefficients: b is r times (1, -2, 1), a double zero at DC, and a2 is r squared; fc 100
    // Hz at 16 kHz gives r about 0.984.
    const float w = fc * 2.8274333133295944f / (1000.0f * static_cast<float>(khz));
    const float r = 1.0f - 0.92f * w;
    const int32_t b[3] = {float_to_int_round(r * 268435456.0f), float_to_int_round(-2.0f * r * 268435456.0f),
                          float_to_int_round(r * 268435456.0f)};
    const int32_t a[2] = {float_to_int_round(-2.0f * r * (1.0f - 0.5f * w * w) * 268435456.0f),
                          float_to_int_round(r * r * 268435456.0f)};
    biquad_q28_transposed(in, b, a, st->hp_state, out, st->frame_length);
}

void process_gains(EncoderFrameParams *p, EncoderState *st)
{
    if (p->signal_type == 0) {
        // Type 0 gains shrink by 1 minus half a sigmoid of the LTP gain: 0.75 at 12, towards 0.5
        // above.
        const float s = 1.0f - 0.5f * static_cast<float>(sigmoid(0.25 * (p->ltp_prediction_gain - 12.0f)));
        for (float &g : p->gains)
            g *= s;
    }
    // The residual-energy share doubles roughly every 3 dB the SNR falls below 21; the cap of
    // 32767 keeps g * 65536 within 32 bits.
    const float v =
        static_cast<float>(std::exp2(0.33 * (21.0 - p->current_snr_db))) / static_cast<float>(st->subframe_length);
    int32_t gains_q16[4];
    for (int32_t k = 0; k < 4; ++k) {
        float g = std::sqrt(p->gains[k] * p->gains[k] + p->residual_energies[k] * v);
        g = g < 32767.0f ? g : 32767.0f;
        gains_q16[k] = static_cast<int32_t>(g * 65536.0f);
    }
    quantize_gains(p->gain_indices, gains_q16, &st->shaping_smoother.last_gain_index, st->frames_in_payload);
    // Later stages use the gains as quantize_gains left them.
    for (int32_t k = 0; k < 4; ++k)
        p->gains[k] = static_cast<float>(gains_q16[k]) / 65536.0f;
    // Other types keep the offset type already set.
    if (p->signal_type == 0)
        p->quant_offset_type = p->ltp_prediction_gain + p->input_tilt > 1.0f ? 0 : 1;
    const int32_t offset = quant_offset_q10[p->signal_type & 1][p->quant_offset_type & 1];
    // An offset of 1024 (Q10) adds 1.5 to lambda.
    p->lambda = 1.2f - 0.05f * static_cast<float>(st->decision_states) - 0.3f * st->speech_activity -
                0.2f * p->input_quality - 0.1f * p->coding_quality + 1.5f * static_cast<float>(offset) / 1024.0f;
}

void encode_redundant_frame(EncoderState *st, EncoderFrameParams *p, uint8_t *out, int32_t *length,
                            const float *prefiltered)
{
    // The flag is stored with the copy and picks termination 2 for the next payload; the copy
    // itself is coded whenever FEC is on.
    p->redundancy_usage = st->fec_active != 0 && st->speech_activity > kFecActivityThreshold && st->loss_percent > 1;
    if (st->fec_active == 0) {
        *length = 0;
        return;
    }
    // Saved and restored at the end, so the main quantisation and writer see the frame as
    // analysed.
    int32_t saved_indices[4];
    float saved_gains[4];
    std::memcpy(saved_indices, p->gain_indices, sizeof(saved_indices));
    std::memcpy(saved_gains, p->gains, sizeof(saved_gains));
    const int32_t saved_scale = p->ltp_scale_index;
    const int32_t saved_type_offset = st->writer.prev_type_offset;

    const int32_t first = st->frames_in_payload == 0;
    const int32_t L = st->frame_length;
    if (st->complexity > 0 &&
        st->target_bitrate_bps > redundant_rate_threshold_bps[silk_rate_index(st->internal_rate_khz)]) {
        // At a payload's first frame the redundant quantiser and gain chain restart from the main
        // ones, and the first gain index is raised, clamped to the gain levels.
        if (first) {
            std::memcpy(&st->redundant_quantizer, &st->quantizer, sizeof(st->quantizer));
            st->redundant_last_gain_index = st->shaping_smoother.last_gain_index;
            const int32_t g = p->gain_indices[0] + st->fec_gain_increase;
            p->gain_indices[0] = g < 0 ? 0 : (g > kGainLevels - 1 ? kGainLevels - 1 : g);
        }
        int32_t gains_q16[4];
        dequantize_gains(gains_q16, p->gain_indices, &st->redundant_last_gain_index, st->frames_in_payload);
        for (int32_t k = 0; k < 4; ++k)
            p->gains[k] = static_cast<float>(gains_q16[k]) / 65536.0f;
        quantize_excitation(st, p, prefiltered, st->redundant_pulses, 1);
    } else {
        // Below the rate threshold or at complexity 0 the copy carries zero pulses.
        std::memset(st->redundant_pulses, 0, sizeof(int8_t) * static_cast<size_t>(L));
        p->ltp_scale_index = 0;
    }

    RangeCoder *rc = &st->redundant_range;
    if (first)
        range_encoder_init(rc);
    // A copy, so the main writer state does not advance.
    FrameWriterState w = st->writer;
    w.frames_in_payload = st->frames_in_payload;
    write_frame_params(&w, rc, p, st->redundant_pulses);
    const int32_t f = rc->error != 0 ? 0 : st->frames_in_payload + 1;
    // Length stays 0 until the last frame, and is 0 on a coder error or when the bytes exceed the
    // capacity passed in.
    if (f * 20 < st->packet_ms) {
        *length = 0;
        write_termination(rc, 1);
    } else {
        write_termination(rc, 0);
        const int32_t n = range_coder_bytes(rc);
        if (rc->error != 0 || *length < n) {
            *length = 0;
        } else {
            range_encoder_finish(rc);
            std::memcpy(out, rc->buffer, static_cast<size_t>(n));
            *length = n;
        }
    }

    std::memcpy(p->gain_indices, saved_indices, sizeof(saved_indices));
    std::memcpy(p->gains, saved_gains, sizeof(saved_gains));
    p->ltp_scale_index = saved_scale;
    st->writer.prev_type_offset = saved_type_offset;
}

int32_t encode_frame(EncoderState *st, uint8_t *out, int16_t *n_bytes, const int16_t *frame)
{
    const int32_t L = st->frame_length;
    const int32_t khz = st->internal_rate_khz;
    const int32_t look = 5 * khz;
    int32_t result = 0;

    EncoderFrameParams p;
    std::memset(&p, 0, sizeof(p));
    p.seed = st->frame_counter & 3;
    st->frame_counter = add32_wrap(st->frame_counter, 1);

    // Front end: activity, variable high-pass, band transition, into the analysis buffer.
    run_activity_detector(st, &p, frame);
    int16_t filtered[kEncoderMaxFrameLength];
    highpass_variable(&p, st, filtered, frame);
    lowpass_transition_filter(&st->lowpass_transition, filtered, filtered, L);
    float *buf = encoder_analysis_buffer(st);
    float *x_frame = buf + L;
    int16_to_float_array(L, x_frame + look, filtered);
    for (int32_t i = 0; i < 8; ++i)
        x_frame[look + i * (L >> 3)] += (i & 2) == 0 ? 1e-6f : -1e-6f;

    // Analysis.
    float pitch_residual[2 * kEncoderMaxFrameLength + 48];
    estimate_pitch(st, &p, pitch_residual, x_frame);
    analyze_noise_shaping(st, &p, pitch_residual + L, x_frame);
    float prefiltered[kEncoderMaxFrameLength];
    apply_prefilter(st, &p, prefiltered, x_frame);
    analyze_prediction(st, &p, pitch_residual);
    process_gains(&p, st);

    // Redundant copy, then the main quantisation.
    uint8_t redundant[kSilkMaxPayloadBytes];
    int32_t redundant_length = kSilkMaxPayloadBytes;
    // Runs first and restores what it changes, so the main quantisation uses the original gains.
    encode_redundant_frame(st, &p, redundant, &redundant_length, prefiltered);
    quantize_excitation(st, &p, prefiltered, st->pulses, 0);

    // DTX and voice activity.
    if (st->speech_activity < kDtxActivityThreshold) {
        st->vad_flag = 0;
        ++st->no_speech_counter;
        if (st->no_speech_counter > kDtxStartFrames)
            st->in_dtx = 1;
        // At 6 silent frames DTX starts; at 26 the counter drops to 5 with DTX off, so one in
        // every 21 silent frames goes out.
        if (st->no_speech_counter > kDtxMaxFrames) {
            st->no_speech_counter = kDtxStartFrames;
            st->in_dtx = 0;
        }
    } else {
        st->no_speech_counter = 0;
        st->in_dtx = 0;
        st->vad_flag = 1;
    }

    // Symbols of the frame.
    RangeCoder *rc = &st->range;
    if (st->frames_in_payload == 0) {
        range_encoder_init(rc);
        st->bytes_in_payload = 0;
    }
    st->writer.frames_in_payload = st->frames_in_payload;
    st->writer.vad_flag = st->vad_flag;
    write_frame_params(&st->writer, rc, &p, st->pulses);

    // The last L + look samples become the past for the next frame.
    std::memmove(buf, buf + L, sizeof(float) * static_cast<size_t>(L + look));
    st->prev_signal_type = p.signal_type;
    st->prev_pitch_lag = p.pitch_lags[3];
    st->first_frame_after_reset = 0;
    // A coder error drops the partial payload count, so the next frame starts a new payload.
    st->frames_in_payload = rc->error != 0 ? 0 : st->frames_in_payload + 1;

    int32_t n = 0;
    if (st->frames_in_payload * 20 < st->packet_ms) {
        *n_bytes = 0;
        write_termination(rc, 1);
        n = range_coder_bytes(rc);
    } else {
        // The slot written by the previous payload: after slot 0 the oldest index flips to 1, and
        // (1 + 1) & 1 reads slot 0 back; this payload's copy then overwrites the older slot.
        const int32_t slot = (st->oldest_redundant_slot + 1) & 1;
        const RedundantPayload *prev = &st->redundant_payloads[slot];
        const int32_t termination = prev->usage == 1 ? 2 : 0;
        write_termination(rc, termination);
        n = range_coder_bytes(rc);
        if (*n_bytes < n) {
            *n_bytes = 0;
            n = 0;
            result = CODEC_ERROR_PAYLOAD_TOO_LARGE;
        } else {
            range_encoder_finish(rc);
            std::memcpy(out, rc->buffer, static_cast<size_t>(n));
            // Appended only when it fits behind the main bytes.
            if (termination == 2 && *n_bytes >= n + prev->length) {
                std::memcpy(out + n, prev->bytes, static_cast<size_t>(prev->length));
                n += prev->length;
            }
            *n_bytes = static_cast<int16_t>(n);
            RedundantPayload *store = &st->redundant_payloads[st->oldest_redundant_slot];
            std::memcpy(store->bytes, redundant, static_cast<size_t>(redundant_length));
            store->length = redundant_length;
            store->usage = p.redundancy_usage;
            st->oldest_redundant_slot ^= 1;
        }
        st->frames_in_payload = 0;
    }
    if (rc->error != 0)
        result = CODEC_ERROR_RANGE_CODER;

    // Adds this frame's new bytes as milliseconds at the target rate and drains 20 ms, clamped to
    // 0..100: 40 new bytes at 16000 bps add 20 ms, leaving it unchanged.
    if (st->target_bitrate_bps > 0) {
        float b = st->buffered_ms +
                  8000.0f * static_cast<float>(n - st->bytes_in_payload) / static_cast<float>(st->target_bitrate_bps) -
                  20.0f;
        st->buffered_ms = b < 0.0f ? 0.0f : (b > 100.0f ? 100.0f : b);
    }
    st->bytes_in_payload = n;
    if (st->speech_activity > kActiveSpeechThreshold)
        st->bandwidth_detector.active_speech_ms = add32_sat(st->bandwidth_detector.active_speech_ms, 20);
    return result;
}
