// The SILK encoder's state record (opaque to callers of the codec interface). Each group of fields
// belongs to the stage that keeps it; the stages' own records are declared in their headers.
#ifndef TARVO_SILK_ENCODER_STATE_H
#define TARVO_SILK_ENCODER_STATE_H

#include <cstdint>

#include "silk/encoder_control.h"
#include "silk/frame_params.h"
#include "silk/noise_shaping_analysis.h"
#include "silk/prediction_analysis.h"
#include "silk/range_coder.h"
#include "silk/resampler.h"
#include "silk/shaping_quantizer.h"
#include "silk/tables.h"
#include "silk/vad.h"

constexpr int32_t kEncoderMaxFrameLength = 480;  // 20 ms at 24 kHz
// Previous frame, current frame and 5 ms of look-ahead at 24 kHz.
constexpr int32_t kAnalysisBufferLength = 2 * kEncoderMaxFrameLength + 120;
// Zeroed floats in front of the analysis buffer: the long-term analysis filter at 12 kHz reaches up
// to 3 samples before the buffer (longest lag 225, plus 2 taps, plus 16 samples of LPC history).
constexpr int32_t kAnalysisBufferMargin = 16;

// A frame's redundant (in-band FEC) payload, kept for the next packet.
struct RedundantPayload {
    uint8_t bytes[kSilkMaxPayloadBytes];
    int32_t length;
    int32_t usage;  // 1: append to the next packet
};

struct EncoderState {
    // Rate set-up (encoder control).
    int32_t internal_rate_khz;
    int32_t frame_length;
    int32_t subframe_length;
    int32_t pitch_lookahead;
    int32_t pitch_window_length;
    int32_t lpc_order;
    const NlsfCodebook *nlsf_codebooks[2];  // voiced, unvoiced
    const NlsfCodebookFloat *nlsf_codebooks_float[2];  // voiced, unvoiced

    // Complexity presets (encoder control).
    int32_t complexity;
    int32_t pitch_complexity;
    int32_t pitch_threshold_q16;
    int32_t pitch_lpc_order;
    int32_t shaping_order;
    int32_t shaping_lookahead;
    int32_t shaping_window;
    int32_t decision_states;
    int32_t ltp_low_complexity;
    int32_t nlsf_survivors;
    int32_t warping_q16;
    int32_t interpolate_nlsfs;

    // Bitrate, loss and packet settings (encoder control).
    int32_t packet_ms;
    int32_t loss_percent;
    float snr_target_db;
    float fec_snr_compensation;
    float ltp_rate_weight;

    // Frame encoding.
    int32_t frames_in_payload;
    int32_t first_frame_after_reset;
    int32_t prev_signal_type;
    int32_t prev_pitch_lag;
    float buffered_ms;
    // [previous frame | current frame | 5 ms look-ahead] behind a zeroed margin; use encoder_analysis_buffer().
    float analysis_buffer_storage[kAnalysisBufferMargin + kAnalysisBufferLength];

    // Voice-activity detector.
    ActivityDetectorState vad;
    float speech_activity;  // 0..1, of the current frame

    // Pitch analysis.
    float ltp_correlation;  // normalised pitch correlation of the last frame

    // Noise-shaping analysis and prefilter.
    float avg_gain;
    ShapingSmootherState shaping_smoother;
    PrefilterState prefilter;

    // Prediction analysis.
    LpcAnalysisState lpc_analysis;
    float ltp_gain_hp;
    float ltp_gain_prev;

    // Noise-shaping quantisers: main payload and redundant (in-band FEC) frame.
    ShapingQuantizerState quantizer;
    ShapingQuantizerState redundant_quantizer;

    // Interface settings and their application (codec interface, encoder control).
    int32_t api_rate_hz;
    int32_t prev_api_rate_hz;  // the API rate the resampler was last set up for
    int32_t max_internal_rate_khz;
    int32_t target_bitrate_bps;  // bitrate of snr_target_db; 0 forces a new computation
    int32_t inband_fec;
    int32_t fec_active;
    int32_t fec_gain_increase;
    int32_t dtx;
    int32_t controls_applied;
    int32_t switch_up_bps;
    int32_t switch_down_bps;
    int32_t bitrate_accumulator;  // never above 0; saturates at the int32 range
    int32_t vad_flag;  // voice activity of the last encoded frame
    LowpassTransitionState lowpass_transition;
    BandwidthDetectorState bandwidth_detector;
    ResamplerState resampler;
    int16_t input_buffer[kEncoderMaxFrameLength];
    int32_t input_fill;

    // Payload building (frame encoding).
    RangeCoder range;
    RangeCoder redundant_range;
    FrameWriterState writer;  // rate, frames in the payload, previous type/offset symbol, VAD flag
    RedundantPayload redundant_payloads[2];
    int32_t oldest_redundant_slot;
    int32_t redundant_last_gain_index;
    int8_t pulses[kEncoderMaxFrameLength];
    int8_t redundant_pulses[kEncoderMaxFrameLength];
    int32_t frame_counter;
    int32_t bytes_in_payload;
    int32_t no_speech_counter;
    int32_t in_dtx;
    float hp_smoother_fast;  // log2 of the high-pass cut-off (Hz)
    float hp_smoother_slow;
    int32_t hp_state[2];
};

inline float *encoder_analysis_buffer(EncoderState *s) { return s->analysis_buffer_storage + kAnalysisBufferMargin; }

#endif
