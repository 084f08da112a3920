// The SILK encoder's state record (opaque to callers of the codec interface). Each group of fields
// belongs to the stage that keeps it; the stages' own records are declared in their headers.
#ifndef TARVO_SILK_ENCODER_STATE_H
#define TARVO_SILK_ENCODER_STATE_H

#include <cstdint>

#include "silk/noise_shaping_analysis.h"
#include "silk/prediction_analysis.h"
#include "silk/shaping_quantizer.h"
#include "silk/tables.h"
#include "silk/vad.h"

constexpr int32_t kEncoderMaxFrameLength = 480;  // 20 ms at 24 kHz
// Previous frame, current frame and 5 ms of look-ahead at 24 kHz.
constexpr int32_t kAnalysisBufferLength = 2 * kEncoderMaxFrameLength + 120;
// Zeroed floats in front of the analysis buffer: the long-term analysis filter at 12 kHz reaches up
// to 3 samples before the buffer (longest lag 225, plus 2 taps, plus 16 samples of LPC history).
constexpr int32_t kAnalysisBufferMargin = 16;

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
};

inline float *encoder_analysis_buffer(EncoderState *s) { return s->analysis_buffer_storage + kAnalysisBufferMargin; }

#endif
