// Encoder control: settings application, internal-rate choice and switching, resampler and
// look-ahead carry-over, complexity presets, bitrate-to-SNR mapping, FEC set-up and the reset.
#include "silk/encoder_control.h"

#include <cstring>

#include "silk/codec_api.h"
#include "silk/encoder_state.h"
#include "silk/fixed_filters.h"
#include "silk/fixed_point.h"
#include "silk/frame_params.h"
#include "silk/lpc_filters.h"
#include "silk/resampler.h"
#include "silk/tables.h"
#include "silk/vad.h"

namespace {

// Length of the carried-over look-ahead: 45 ms times the rate in kHz. At 24 kHz that is 1080
// samples, the whole analysis buffer.
constexpr int32_t kLookaheadMs = 45;  // two frames and 5 ms
// Compared with bitrate_accumulator, which is in bps times ms. A deficit of 2000 bps with 20 ms
// packets adds -40000 per call, so the down switch becomes due after 750 such calls.
constexpr int32_t kSwitchDownThreshold = -30000000;
constexpr float kHighpassResetLog2 = 6.129283f;  // log2(70 Hz)

// 24 goes to 16 and 16 goes to 12. Every other rate, 12 and 8 included, gives 8.
int32_t step_down(int32_t khz) { return khz == 24 ? 16 : (khz == 16 ? 12 : 8); }
// 8 goes to 12 and 12 goes to 16. Every other rate gives 24, so callers check for 24 themselves.
int32_t step_up(int32_t khz) { return khz == 8 ? 12 : (khz == 12 ? 16 : 24); }

int32_t min3(int32_t a, int32_t b, int32_t c)
{
    const int32_t m = a < b ? a : b;
    return m < c ? m : c;
}

}  // namespace

// Clears the whole record, so every field not set below starts at zero. internal_rate_khz stays 0,
// which choose_internal_rate and encoder_setup_resampler read as the first configuration. The
// result is the activity detector's reset result.
int32_t encoder_reset(EncoderState *st)
{
    std::memset(st, 0, sizeof(*st));
    st->first_frame_after_reset = 1;
    st->hp_smoother_fast = kHighpassResetLog2;
    st->hp_smoother_slow = kHighpassResetLog2;
    const int32_t r = activity_detector_reset(&st->vad);
    // 65536 is 1.0 in Q16, so both quantisers start from a unit inverse gain.
    st->quantizer.prev_inv_gain_q16 = 65536;
    st->redundant_quantizer.prev_inv_gain_q16 = 65536;
    return r;
}

int32_t choose_internal_rate(EncoderState *st, int32_t bitrate)
{
    const int32_t api_khz = st->api_rate_hz / 1000;
    // First call: thresholds on the bitrate, then capped. E.g. 18000 bps picks 16, and with a
    // 12000 Hz API rate min3 returns 12.
    if (st->internal_rate_khz == 0) {
        int32_t khz = bitrate >= 25000 ? 24 : (bitrate >= 14000 ? 16 : (bitrate >= 10000 ? 12 : 8));
        return min3(khz, api_khz, st->max_internal_rate_khz);
    }
    // A rate above the API rate or the maximum is cut at once, with no fade.
    if (st->internal_rate_khz * 1000 > st->api_rate_hz || st->internal_rate_khz > st->max_internal_rate_khz)
        return api_khz < st->max_internal_rate_khz ? api_khz : st->max_internal_rate_khz;

    int32_t khz = st->internal_rate_khz;
    LowpassTransitionState *t = &st->lowpass_transition;
    const BandwidthDetectorState *d = &st->bandwidth_detector;
    // Automatic switching runs only for API rates above 8 kHz. At 8 kHz input the check above
    // already keeps the rate at 8.
    if (st->api_rate_hz > 8000) {
        // Long-term bitrate deficit below the switch-down rate; saturating, so a call that stays below
        // it for hours cannot wrap the sum around.
        const int64_t step = static_cast<int64_t>(bitrate - st->switch_down_bps) * st->packet_ms;
        const int64_t sum = static_cast<int64_t>(st->bitrate_accumulator) + step;
        // A surplus only pays the deficit back and never builds credit above 0. E.g. 12000 bps
        // against a 14000 switch-down rate with 20 ms packets adds -40000 per call.
        st->bitrate_accumulator = sum > 0 ? 0 : (sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum));

        // Switch decisions are taken only when the last encoded frame had no voice activity, so a
        // switch starts or completes outside active speech.
        if (st->vad_flag == 0) {
            // Starts the down fade when none is running and either the deficit reached the
            // threshold or, at 24 kHz, no content above 8 kHz was found. The product equals 24
            // only for flag 1 at 24 kHz. lowpass_transition_filter advances counter once per
            // frame.
            if (t->counter == 0 && (st->bitrate_accumulator <= kSwitchDownThreshold ||
                                    d->wideband_only_found * st->internal_rate_khz == 24)) {
                t->counter = 1;
                t->mode = 0;
            } else if (t->counter >= kTransitionDownFrames && t->mode == 0) {
                t->counter = 0;
                st->bitrate_accumulator = 0;
                khz = step_down(st->internal_rate_khz);
            }
            // Going up needs all of these: room below the API rate, a bitrate at the switch-up
            // rate, and no wideband-only finding unless the rate is 8 or 12 (the product is below
            // 16 then). It also needs the next rate within the maximum and no fade running. A down
            // fade started above leaves counter at 1 and blocks it. The rate changes at once;
            // encoder_set_internal_rate then sets counter to 1 because mode is 1, and the band
            // fades in afterwards.
            const int32_t next = step_up(st->internal_rate_khz);
            const int32_t up_allowed = st->internal_rate_khz < 24 && st->max_internal_rate_khz >= next;
            if (st->internal_rate_khz * 1000 < st->api_rate_hz && bitrate >= st->switch_up_bps &&
                d->wideband_only_found * st->internal_rate_khz < 16 && up_allowed && t->counter == 0) {
                t->mode = 1;
                st->bitrate_accumulator = 0;
                khz = next;
            }
        }
    }
    // Ends a finished up fade in an inactive frame, whatever the API rate. Counter 0 turns
    // lowpass_transition_filter back into a copy, and the cleared filter state keeps old history
    // out of the next transition.
    if (t->mode == 1 && t->counter >= kTransitionUpFrames && st->vad_flag == 0) {
        t->counter = 0;
        t->filter_state[0] = 0;
        t->filter_state[1] = 0;
    }
    return khz;
}

// Only records the API rate unless the internal or the API rate changed. The first configuration
// just sets up the resampler.
int32_t encoder_setup_resampler(EncoderState *st, int32_t khz)
{
    int32_t r = 0;
    if (khz != st->internal_rate_khz || st->api_rate_hz != st->prev_api_rate_hz) {
        if (st->internal_rate_khz == 0) {
            r += resampler_configure(&st->resampler, st->api_rate_hz, khz * 1000);
        } else {
            // Carry the buffered look-ahead over: old internal rate -> API rate -> new internal rate.
            constexpr int32_t kMaxOld = kLookaheadMs * 24;
            constexpr int32_t kMaxApi = kLookaheadMs * 48 + 64;
            float *buf = encoder_analysis_buffer(st);
            const int32_t old_khz = st->internal_rate_khz;
            // 45 ms at the old rate, since frame_length is 20 ms: 16 kHz gives 640 + 80 = 720
            // samples, capped at 1080.
            int32_t n = 2 * st->frame_length + 5 * old_khz;
            if (n > kMaxOld)
                n = kMaxOld;
            int16_t old_rate[kMaxOld];
            float_to_int16_array(n, buf, old_rate);
            int16_t api_rate[kMaxApi] = {};
            // Equal rates need only a copy. Otherwise a throwaway resampler brings the samples to
            // the API rate.
            if (old_khz * 1000 == st->api_rate_hz) {
                std::memcpy(api_rate, old_rate, sizeof(int16_t) * static_cast<size_t>(n));
            } else {
                ResamplerState temp;
                r += resampler_configure(&temp, old_khz * 1000, st->api_rate_hz);
                r += resampler_convert(&temp, api_rate, old_rate, n);
            }
            // Sample count at the API rate, computed in 64 bits. 720 samples at 16 kHz with a
            // 48000 Hz API rate become 2160, under the 2224 cap.
            n = static_cast<int32_t>(static_cast<int64_t>(n) * st->api_rate_hz / (old_khz * 1000));
            if (n > kMaxApi)
                n = kMaxApi;
            int16_t new_rate[kMaxApi] = {};
            const int16_t *lookahead = api_rate;
            // st->resampler itself converts the look-ahead, so the state it keeps continues from
            // these samples. Then 45 ms at the new rate, e.g. 540 samples at 12 kHz, go back into
            // the analysis buffer.
            if (khz * 1000 != st->api_rate_hz) {
                r += resampler_configure(&st->resampler, st->api_rate_hz, khz * 1000);
                r += resampler_convert(&st->resampler, new_rate, api_rate, n);
                lookahead = new_rate;
            }
            int16_to_float_array(kLookaheadMs * khz, buf, lookahead);
        }
    }
    // Recorded on every call. encoder_apply_control compares it with api_rate_hz to spot a changed
    // API rate.
    st->prev_api_rate_hz = st->api_rate_hz;
    return r;
}

// Same rate: nothing is reset. Otherwise the analysis and quantiser states, the redundant payloads
// and the packet in progress are cleared, since they hold samples or indices at the old rate.
int32_t encoder_set_internal_rate(EncoderState *st, int32_t khz)
{
    if (khz == st->internal_rate_khz)
        return 0;
    std::memset(&st->shaping_smoother, 0, sizeof(st->shaping_smoother));
    std::memset(&st->prefilter, 0, sizeof(st->prefilter));
    std::memset(&st->lpc_analysis, 0, sizeof(st->lpc_analysis));
    std::memset(&st->quantizer, 0, sizeof(st->quantizer));
    std::memset(st->redundant_quantizer.output_history_buf, 0, sizeof(st->redundant_quantizer.output_history_buf));
    std::memset(st->redundant_payloads, 0, sizeof(st->redundant_payloads));
    LowpassTransitionState *t = &st->lowpass_transition;
    t->filter_state[0] = 0;
    t->filter_state[1] = 0;
    // An up fade carries on into the new rate, with counter restarting at 1. Any down fade ends
    // here.
    t->counter = t->mode == 1 ? 1 : 0;

    st->input_fill = 0;
    st->frames_in_payload = 0;
    st->bytes_in_payload = 0;
    st->oldest_redundant_slot = 0;
    // 0 makes encoder_set_bitrate recompute the SNR target from the new rate's breakpoints even
    // when the bitrate is unchanged.
    st->target_bitrate_bps = 0;

    st->prev_pitch_lag = 100;
    st->prefilter.prev_lag = 100;
    st->quantizer.prev_lag = 100;
    st->prev_signal_type = 1;
    st->first_frame_after_reset = 1;
    st->shaping_smoother.last_gain_index = 1;
    st->redundant_last_gain_index = 1;
    st->quantizer.prev_inv_gain_q16 = 65536;
    st->redundant_quantizer.prev_inv_gain_q16 = 65536;

    const RateConstants &rc = rate_constants[silk_rate_index(khz)];
    st->internal_rate_khz = khz;
    st->lpc_order = rc.lpc_order;
    if (khz == 8) {
        st->nlsf_codebooks[0] = &nlsf_codebook_10_voiced;
        st->nlsf_codebooks[1] = &nlsf_codebook_10_unvoiced;
        st->nlsf_codebooks_float[0] = &nlsf_codebook_10_voiced_float;
        st->nlsf_codebooks_float[1] = &nlsf_codebook_10_unvoiced_float;
    } else {
        st->nlsf_codebooks[0] = &nlsf_codebook_16_voiced;
        st->nlsf_codebooks[1] = &nlsf_codebook_16_unvoiced;
        st->nlsf_codebooks_float[0] = &nlsf_codebook_16_voiced_float;
        st->nlsf_codebooks_float[1] = &nlsf_codebook_16_unvoiced_float;
    }
    st->ltp_rate_weight = rc.ltp_rate_weight;
    st->switch_up_bps = rc.switch_up_bps;
    st->switch_down_bps = rc.switch_down_bps;
    // Lengths follow the rate: at 16 kHz the frame is 320 samples, the subframe 80, the pitch
    // look-ahead 32 and the pitch window 384.
    st->frame_length = 20 * khz;
    st->subframe_length = 5 * khz;
    st->pitch_lookahead = 2 * khz;
    st->pitch_window_length = 24 * khz;
    st->writer.internal_rate_khz = khz;
    return 0;
}

// Presets scale with internal_rate_khz, so this runs after the rate is set. An out-of-range value
// keeps the old presets, but the clamp and window below are recomputed either way.
int32_t encoder_set_complexity(EncoderState *st, int32_t c)
{
    int32_t r = 0;
    if (c >= 0 && c <= 2) {
        const ComplexityPreset &p = complexity_presets[c];
        st->complexity = p.complexity;
        st->pitch_complexity = p.pitch_complexity;
        st->pitch_threshold_q16 = p.pitch_threshold_q16;
        st->pitch_lpc_order = p.pitch_lpc_order;
        st->shaping_order = p.shaping_order;
        st->shaping_lookahead = p.shaping_lookahead_per_khz * st->internal_rate_khz;
        st->decision_states = p.decision_states;
        st->ltp_low_complexity = p.ltp_low_complexity;
        st->nlsf_survivors = p.nlsf_survivors;
        st->warping_q16 = p.warping_q16_per_khz * st->internal_rate_khz;
        st->interpolate_nlsfs = p.interpolate_nlsfs;
    } else {
        r = CODEC_ERROR_COMPLEXITY;
    }
    if (st->pitch_lpc_order > st->lpc_order)
        st->pitch_lpc_order = st->lpc_order;
    // 5 ms plus the look-ahead on both sides. With a look-ahead of 48 samples at 16 kHz this is 80
    // + 96 = 176.
    st->shaping_window = 5 * st->internal_rate_khz + 2 * st->shaping_lookahead;
    return r;
}

int32_t encoder_set_bitrate(EncoderState *st, int32_t bitrate)
{
    if (bitrate == st->target_bitrate_bps)
        return 0;
    st->target_bitrate_bps = bitrate;
    const int32_t *bp = snr_breakpoints_bps[silk_rate_index(st->internal_rate_khz)];
    // Piecewise-linear between the current rate's eight breakpoints; the table holds half-dB
    // steps, hence the 0.5. Breakpoints 10000 and 14000 with 12000 bps give frac 0.5, halfway
    // between their entries. A bitrate above the last breakpoint matches no segment and leaves
    // snr_target_db unchanged. One below the first gives a negative frac and extrapolates.
    for (int32_t k = 1; k < 8; ++k) {
        if (bitrate <= bp[k]) {
            const double frac = static_cast<double>(bitrate - bp[k - 1]) / static_cast<double>(bp[k] - bp[k - 1]);
            st->snr_target_db =
                static_cast<float>(0.5 * (snr_half_db[k - 1] + frac * (snr_half_db[k] - snr_half_db[k - 1])));
            break;
        }
    }
    return 0;
}

int32_t encoder_setup_fec(EncoderState *st)
{
    // An out-of-range flag is reported but still copied as is before the checks below.
    const int32_t r = (st->inband_fec < 0 || st->inband_fec > 1) ? CODEC_ERROR_FEC : 0;
    st->fec_active = st->inband_fec;
    // Below the rate's FEC threshold, FEC and the compensation are off, and fec_gain_increase
    // keeps its last value.
    if (st->target_bitrate_bps >= rate_constants[silk_rate_index(st->internal_rate_khz)].fec_threshold_bps) {
        // Eight steps minus one per 2 % loss, floored at 0. 10 % loss gives 3 and a compensation
        // of 6 - 1.5 = 4.5; 16 % or more gives 0 and the full 6.0.
        const int32_t g = 8 - (st->loss_percent >> 1);
        st->fec_gain_increase = g > 0 ? g : 0;
        if (st->fec_active != 0 && st->loss_percent > 1) {
            st->fec_snr_compensation = 6.0f - 0.5f * static_cast<float>(st->fec_gain_increase);
        } else {
            st->fec_snr_compensation = 0.0f;
            st->fec_active = 0;
        }
    } else {
        st->fec_snr_compensation = 0.0f;
        st->fec_active = 0;
    }
    return r;
}

int32_t encoder_apply_control(EncoderState *st, int32_t packet_ms, int32_t bitrate, int32_t loss, int32_t dtx,
                              int32_t complexity)
{
    // Once the settings are applied, the passed values are ignored. Only a changed API rate is
    // followed, by re-converting the look-ahead at the current internal rate.
    if (st->controls_applied == 1) {
        if (st->api_rate_hz == st->prev_api_rate_hz)
            return 0;
        return st->internal_rate_khz > 0 ? encoder_setup_resampler(st, st->internal_rate_khz) : 0;
    }
    const int32_t khz = choose_internal_rate(st, bitrate);
    // Reads the old internal_rate_khz, so it must come before encoder_set_internal_rate overwrites
    // it.
    int32_t r = encoder_setup_resampler(st, khz);

    int32_t packet_code = 0;
    // A new packet size drops the stored redundant frames, so none is appended to a packet of the
    // new size. An unsupported size keeps the old one and adds its error code.
    if (packet_ms == 20 || packet_ms == 40 || packet_ms == 60 || packet_ms == 80 || packet_ms == 100) {
        if (packet_ms != st->packet_ms) {
            st->packet_ms = packet_ms;
            st->redundant_payloads[0].usage = 0;
            st->redundant_payloads[1].usage = 0;
        }
    } else {
        packet_code = CODEC_ERROR_PACKET_SIZE;
    }
    // Order matters: the complexity presets scale with the new rate, and the SNR and FEC tables
    // are indexed by it.
    r += encoder_set_internal_rate(st, khz) + packet_code;
    r += encoder_set_complexity(st, complexity);
    r += encoder_set_bitrate(st, bitrate);
    // Loss and DTX errors replace the running sum, yet both values are stored as given.
    if (loss < 0 || loss > 100)
        r = CODEC_ERROR_LOSS;
    st->loss_percent = loss;
    r += encoder_setup_fec(st);
    if (dtx < 0 || dtx > 1)
        r = CODEC_ERROR_DTX;
    st->dtx = dtx;
    // Only a clean application counts as applied: after an error the next call applies the
    // settings again, so no frame is ever encoded with an out-of-range loss, FEC or DTX value or
    // with presets that were never set.
    st->controls_applied = r == 0 ? 1 : 0;
    return r;
}

// Mixes two rows of the Q28 tables by a Q16 factor. Below half it steps up from the lower row.
// Above half it steps down from the upper row by 65536 - factor, so the multiplier stays under
// half a unit. Exactly half averages in 64 bits so the sum cannot overflow. A row of 4 or more, or
// a factor of 0, returns the row itself.
void interpolate_transition_coefs(int32_t row, int32_t factor, int32_t b[3], int32_t a[2])
{
    auto mix = [row, factor](const int32_t *lo, const int32_t *hi, int32_t i) -> int32_t {
        if (row >= 4 || factor <= 0)
            return lo[i];
        if (factor <= 32767)
            return add32_wrap(lo[i], wmul(sub32_wrap(hi[i], lo[i]), factor));
        if (factor == 32768)
            return static_cast<int32_t>((static_cast<int64_t>(lo[i]) + hi[i]) >> 1);
        return add32_wrap(hi[i], wmul(sub32_wrap(lo[i], hi[i]), 65536 - factor));
    };
    const int32_t r = row < 0 ? 0 : (row > 4 ? 4 : row);
    const int32_t r1 = r < 4 ? r + 1 : 4;
    for (int32_t i = 0; i < 3; ++i)
        b[i] = mix(transition_filter_b_q28[r], transition_filter_b_q28[r1], i);
    for (int32_t i = 0; i < 2; ++i)
        a[i] = mix(transition_filter_a_q28[r], transition_filter_a_q28[r1], i);
}

// The filter runs whenever counter is above 0, held ends included. The band therefore stays at the
// last row until choose_internal_rate ends the transition.
void lowpass_transition_filter(LowpassTransitionState *t, int16_t *out, const int16_t *in, int32_t length)
{
    int32_t b[3];
    int32_t a[2];
    if (t->counter > 0) {
        if (t->mode == 0) {
            if (t->counter < kTransitionDownFrames) {
                // The down fade walks rows 0 to 4 in 128 frames. Counter 40 gives 81920: row 1
                // with factor 16384, a quarter of the way to row 2. From 128 on, row 4 is held.
                const int32_t x = t->counter << 11;
                interpolate_transition_coefs(x >> 16, x & 0xFFFF, b, a);
                ++t->counter;
            } else {
                interpolate_transition_coefs(4, 0, b, a);
            }
        } else {
            if (t->counter < kTransitionUpFrames) {
                // The up fade walks back from row 4 towards row 0 in 256 frames. Counter 1 gives
                // 261120, row 3 with factor 64512; counter 255 gives 1024, row 0. From 256 on, row
                // 0 is held.
                const int32_t x = (kTransitionUpFrames - t->counter) << 10;
                interpolate_transition_coefs(x >> 16, x & 0xFFFF, b, a);
                ++t->counter;
            } else {
                interpolate_transition_coefs(0, 0, b, a);
            }
        }
    }
    // memmove allows out and in to overlap, so the idle path works in place as well.
    if (t->counter > 0)
        biquad_q28_transposed(in, b, a, t->filter_state, out, length);
    else if (out != in)
        std::memmove(out, in, sizeof(int16_t) * static_cast<size_t>(length));
}

// Three cascaded sections filter at most 480 samples into a local buffer, and each section's state
// carries over between calls.
void detect_input_bandwidth(BandwidthDetectorState *d, const int16_t *in, int32_t count)
{
    const int32_t m = count < 0 ? 0 : (count > kEncoderMaxFrameLength ? kEncoderMaxFrameLength : count);
    int16_t work[kEncoderMaxFrameLength];
    if (m > 0) {
        biquad_q13(in, bandwidth_detector_b_q13[0], bandwidth_detector_a_q13[0], d->section_state[0], work, m);
        biquad_q13(work, bandwidth_detector_b_q13[1], bandwidth_detector_a_q13[1], d->section_state[1], work, m);
        biquad_q13(work, bandwidth_detector_b_q13[2], bandwidth_detector_a_q13[2], d->section_state[2], work, m);
        int32_t energy = 0;
        int32_t shift = 0;
        sum_squares_shift(&energy, &shift, work, m);
        // The threshold is shifted like the energy, so this tests a mean square above 10 per
        // sample. A loud call adds its count and a quiet one subtracts it, down to 0. 7200 net
        // samples, 300 ms at 24 kHz, set the super-wideband flag, which nothing here clears.
        if (energy > ((10 * m) >> shift)) {
            d->consecutive_above = add32_sat(d->consecutive_above, count);
            if (d->consecutive_above > 7200)
                d->super_wideband_found = 1;
        } else {
            const int32_t c = d->consecutive_above - count;
            d->consecutive_above = c > 0 ? c : 0;
        }
    }
    // Applies after 15 s of active speech, counted by the frame encoder, with no super-wideband
    // finding. choose_internal_rate then steps down from 24 and no longer steps up from 16.
    if (d->active_speech_ms > 15000 && d->super_wideband_found == 0)
        d->wideband_only_found = 1;
}
