// SILK payload format: reading and writing the symbols of one frame, and the pitch-lag decoding.
#include "silk/frame_params.h"

#include <cstring>

#include "silk/decoder.h"
#include "silk/decoder_state.h"
#include "silk/encoder_frame.h"
#include "silk/fixed_filters.h"
#include "silk/gain_quant.h"
#include "silk/nlsf.h"
#include "silk/pulses.h"
#include "silk/range_coder.h"
#include "silk/tables.h"

namespace {

// Rate symbol i stands for kRatesKhz[i]; the reader maps a decoded symbol through this table, and
// rate_index_of maps the rate back when writing.
constexpr int32_t kRatesKhz[4] = {8, 12, 16, 24};
// Q16 factor of about 0.97, applied to both predictors of a frame while loss_count is nonzero.
constexpr int32_t kLossChirpQ16 = 63570;

// A rate not in the table gives symbol 0, unlike silk_rate_index, which gives 3.
int32_t rate_index_of(int32_t rate_khz)
{
    for (int32_t i = 0; i < 4; ++i) {
        if (kRatesKhz[i] == rate_khz)
            return i;
    }
    return 0;
}

// Any rate other than 8, 12 or 16 kHz uses the 24 kHz table and start.
const uint16_t *lag_cdf(int32_t rate_khz, int32_t *start)
{
    switch (rate_khz) {
    case 8:
        *start = pitch_lag_cdf_8khz_start;
        return pitch_lag_cdf_8khz;
    case 12:
        *start = pitch_lag_cdf_12khz_start;
        return pitch_lag_cdf_12khz;
    case 16:
        *start = pitch_lag_cdf_16khz_start;
        return pitch_lag_cdf_16khz;
    default:
        *start = pitch_lag_cdf_24khz_start;
        return pitch_lag_cdf_24khz;
    }
}

// Order 10 selects the 10-coefficient books and any other order the 16-coefficient ones; signal
// type 0 selects the voiced book.
const NlsfCodebook *codebook_for(int32_t lpc_order, int32_t signal_type)
{
    if (lpc_order == 10)
        return signal_type == 0 ? &nlsf_codebook_10_voiced : &nlsf_codebook_10_unvoiced;
    return signal_type == 0 ? &nlsf_codebook_16_voiced : &nlsf_codebook_16_unvoiced;
}

// Symbols from a well-formed table are always in range; the clamp only guards table indexing.
inline int32_t bounded(int32_t v, int32_t count) { return v < 0 ? 0 : (v >= count ? count - 1 : v); }

// Bits are rounded up to whole bytes, e.g. 83 bits use 11 bytes. Using more bytes than the buffer
// holds is a short payload. When the payload is used up exactly, the unused low bits of the last
// byte must all be ones: 83 & 7 = 3 gives mask 0x1F. Bytes left over, or an exact byte count, need
// no padding check.
void check_length(RangeCoder *rc, int32_t *bytes_left)
{
    const int32_t bits = range_coder_length(rc);
    const int32_t bytes = (bits + 7) >> 3;
    *bytes_left = rc->buffer_length - bytes;
    if (*bytes_left < 0) {
        rc->error = kRangeErrorShortPayload;
    } else if (*bytes_left == 0) {
        if (bytes < 1 || bytes - 1 >= rc->buffer_length) {
            rc->error = kRangeErrorPadding;
        } else if ((bits & 7) != 0) {
            const int32_t mask = 0xFF >> (bits & 7);
            if ((rc->buffer[bytes - 1] & mask) != mask)
                rc->error = kRangeErrorPadding;
        }
    }
}

}  // namespace

// All four lags share base = lag_index + 2 * rate_khz, e.g. 82 for index 50 at 16 kHz; the contour
// index is clamped to 0..10 at 8 kHz and 0..33 otherwise before each subframe adds its offset.
void decode_pitch_lags(int32_t lags[kSilkSubframes], int32_t lag_index, int32_t contour_index, int32_t rate_khz)
{
    const int32_t base = lag_index + 2 * rate_khz;
    for (int32_t k = 0; k < kSilkSubframes; ++k) {
        if (rate_khz == 8)
            lags[k] = base + pitch_contour_8khz[k][bounded(contour_index, 11)];
        else
            lags[k] = base + pitch_contour[k][bounded(contour_index, 34)];
    }
}

// Symbols are read in the same order that write_frame_params writes them, with termination added
// at the end; p is zeroed first so unvoiced frames leave the LTP fields at zero.
int32_t read_frame_params(DecoderState *st, DecoderFrameParams *p, int32_t *pulses, int32_t full_decoding)
{
    RangeCoder *rc = &st->range;
    std::memset(p, 0, sizeof(*p));
    const int32_t first = st->frames_decoded == 0;

    // 1. Internal rate (first frame of the payload only).
    if (first) {
        // An out-of-range rate symbol stops parsing at once and returns the error.
        const int32_t idx = range_decode_symbol(rc, rate_index_cdf, rate_index_cdf_start);
        if (idx < 0 || idx > 3) {
            rc->error = kRangeErrorRateIndex;
            return rc->error;
        }
        set_internal_rate(st, kRatesKhz[idx]);
    }
    // Read only after the rate step, so both belong to the rate just set.
    const int32_t order = st->lpc_order;
    const int32_t length = st->frame_length;

    // 2. Signal type and quantisation offset type.
    const int32_t type_offset =
        first ? range_decode_symbol(rc, type_offset_first_cdf, type_offset_cdf_start)
              : range_decode_symbol(rc, type_offset_cdf[bounded(st->prev_type_offset, 4)], type_offset_cdf_start);
    // The symbol is 2 * signal_type + offset_type, so 3 means unvoiced with the high offset; it is
    // clamped to 0..3 and kept to pick the next frame's CDF.
    st->prev_type_offset = bounded(type_offset, 4);
    p->signal_type = st->prev_type_offset >> 1;
    p->offset_type = st->prev_type_offset & 1;

    // 3. Gains.
    int32_t gain_indices[kSilkSubframes];
    // Only the first frame codes subframe 0 absolutely, conditioned on the signal type; later
    // frames code it as a delta like the other subframes.
    if (first)
        gain_indices[0] = range_decode_symbol(rc, gain_absolute_cdf[p->signal_type], gain_absolute_cdf_start);
    else
        gain_indices[0] = range_decode_symbol(rc, gain_delta_cdf, gain_delta_cdf_start);
    for (int32_t k = 1; k < kSilkSubframes; ++k)
        gain_indices[k] = range_decode_symbol(rc, gain_delta_cdf, gain_delta_cdf_start);
    // frames_decoded serves as the conditional flag, which is zero only on the first frame.
    dequantize_gains(p->gains, gain_indices, &st->last_gain_index, st->frames_decoded);

    // 4. NLSF vector.
    const NlsfCodebook *cb = st->nlsf_codebooks[p->signal_type];
    int32_t nlsf_indices[nlsf_max_stages] = {};
    for (int32_t s = 0; s < cb->stage_count; ++s) {
        const int32_t idx = range_decode_symbol(rc, cb->cdf + cb->cdf_offset[s], cb->cdf_start[s]);
        // Clamped so that nlsf_decode never indexes past the vectors of a stage.
        nlsf_indices[s] = bounded(idx, cb->stages[s].vector_count);
    }
    int32_t nlsf[kSilkMaxLpcOrder];
    nlsf_decode(nlsf, cb, nlsf_indices, order);

    // 5. Interpolation factor, forced to 4 on the first frame after a reset.
    int32_t interp = range_decode_symbol(rc, nlsf_interp_cdf, nlsf_interp_cdf_start);
    // After a reset the stored previous NLSFs play no part in the first half.
    if (st->first_frame_after_reset)
        interp = 4;
    p->nlsf_interp_q2 = interp;

    // 6.-8. Predictors.
    if (full_decoding) {
        nlsf_to_stable_lpc(p->lpc[1], nlsf, order);
        // The first half uses prev + interp * (cur - prev) / 4, e.g. prev 1000, cur 2000 and
        // interp 2 give 1500; the shift floors negative differences.
        if (interp < 4) {
            int32_t nlsf0[kSilkMaxLpcOrder];
            for (int32_t i = 0; i < order; ++i)
                nlsf0[i] = st->prev_nlsf_q15[i] + ((interp * (nlsf[i] - st->prev_nlsf_q15[i])) >> 2);
            nlsf_to_stable_lpc(p->lpc[0], nlsf0, order);
        } else {
            std::memcpy(p->lpc[0], p->lpc[1], sizeof(p->lpc[1]));
        }
    }
    // Updated even when full_decoding is 0, so the next frame interpolates from this frame's
    // vector.
    std::memcpy(st->prev_nlsf_q15, nlsf, sizeof(int32_t) * static_cast<size_t>(order));
    if (full_decoding && st->loss_count != 0) {
        chirp_coefficients(p->lpc[0], order, kLossChirpQ16);
        chirp_coefficients(p->lpc[1], order, kLossChirpQ16);
    }

    // 9. Long-term prediction parameters (voiced frames only).
    if (p->signal_type == 0) {
        int32_t start = 0;
        const uint16_t *cdf = lag_cdf(st->rate_khz, &start);
        const int32_t lag_index = range_decode_symbol(rc, cdf, start);
        const int32_t contour = st->rate_khz == 8
                                    ? range_decode_symbol(rc, pitch_contour_cdf_8khz, pitch_contour_cdf_8khz_start)
                                    : range_decode_symbol(rc, pitch_contour_cdf, pitch_contour_cdf_start);
        decode_pitch_lags(p->pitch_lags, lag_index, contour, st->rate_khz);
        // The periodicity index selects both the CDF and the codebook for the per-subframe
        // indices; each index selects five Q14 taps.
        const int32_t per = bounded(range_decode_symbol(rc, periodicity_cdf, periodicity_cdf_start), 3);
        p->periodicity_index = per;
        for (int32_t k = 0; k < kSilkSubframes; ++k) {
            const int32_t idx = bounded(range_decode_symbol(rc, ltp_index_cdfs[per], ltp_index_cdf_starts[per]),
                                        ltp_codebook_sizes[per]);
            std::memcpy(&p->ltp_taps[k * kSilkLtpTaps], ltp_codebooks[per] + kSilkLtpTaps * idx,
                        sizeof(int16_t) * kSilkLtpTaps);
        }
        const int32_t scale = bounded(range_decode_symbol(rc, ltp_scale_cdf, ltp_scale_cdf_start), 3);
        p->ltp_scale = ltp_scale_q14[scale];
    }

    // 10. Seed, excitation, voice activity, termination.
    p->seed = range_decode_symbol(rc, seed_cdf, seed_cdf_start);
    read_pulses(rc, p->signal_type, p->offset_type, &p->pulse_rate_level, pulses, length);
    st->vad_flag = range_decode_symbol(rc, vad_flag_cdf, vad_flag_cdf_start);
    st->termination = range_decode_symbol(rc, termination_cdf, termination_cdf_start);

    // 11. Length and padding.
    check_length(rc, &st->bytes_left);
    return rc->error;
}

void write_frame_params(FrameWriterState *w, RangeCoder *rc, const EncoderFrameParams *p, const int8_t *pulses)
{
    const int32_t first = w->frames_in_payload == 0;
    const int32_t rate_khz = w->internal_rate_khz;
    // Order and length follow from the rate: 8 kHz uses order 10 and every other rate 16, and 16
    // kHz gives 320 samples per frame.
    const int32_t order = rate_khz == 8 ? 10 : 16;
    const int32_t length = 20 * rate_khz;

    if (first)
        range_encode_symbol(rc, rate_index_of(rate_khz), rate_index_cdf);

    const int32_t type_offset = 2 * p->signal_type + p->quant_offset_type;
    if (first)
        range_encode_symbol(rc, type_offset, type_offset_first_cdf);
    else
        range_encode_symbol(rc, type_offset, type_offset_cdf[bounded(w->prev_type_offset, 4)]);
    // Stored unclamped; it is clamped only when it is used as an index on the next frame.
    w->prev_type_offset = type_offset;

    if (first)
        range_encode_symbol(rc, p->gain_indices[0], gain_absolute_cdf[p->signal_type]);
    else
        range_encode_symbol(rc, p->gain_indices[0], gain_delta_cdf);
    for (int32_t k = 1; k < kSilkSubframes; ++k)
        range_encode_symbol(rc, p->gain_indices[k], gain_delta_cdf);

    // The reader takes its book from nlsf_codebooks[signal_type] instead of this lookup.
    const NlsfCodebook *cb = codebook_for(order, p->signal_type);
    for (int32_t s = 0; s < cb->stage_count; ++s)
        range_encode_symbol(rc, p->nlsf_indices[s], cb->cdf + cb->cdf_offset[s]);
    range_encode_symbol(rc, p->nlsf_interp_q2, nlsf_interp_cdf);

    if (p->signal_type == 0) {
        int32_t start = 0;
        range_encode_symbol(rc, p->lag_index, lag_cdf(rate_khz, &start));
        range_encode_symbol(rc, p->contour_index, rate_khz == 8 ? pitch_contour_cdf_8khz : pitch_contour_cdf);
        range_encode_symbol(rc, p->periodicity_index, periodicity_cdf);
        // The periodicity is clamped only for the table index; the symbol itself was written
        // unclamped.
        for (int32_t k = 0; k < kSilkSubframes; ++k)
            range_encode_symbol(rc, p->ltp_indices[k], ltp_index_cdfs[bounded(p->periodicity_index, 3)]);
        range_encode_symbol(rc, p->ltp_scale_index, ltp_scale_cdf);
    }

    range_encode_symbol(rc, p->seed, seed_cdf);
    write_pulses(rc, p->signal_type, p->quant_offset_type, pulses, length);
    // The VAD flag comes from the writer state, not from params.
    range_encode_symbol(rc, w->vad_flag, vad_flag_cdf);
}
