// Encoding half of the codec interface: state size, reset and query, and codec_encode, which
// checks and applies the settings, buffers (and resamples) the input into 20 ms frames at the
// internal rate and encodes each complete frame.
#include <cstring>

#include "silk/codec_api.h"
#include "silk/encode_frame.h"
#include "silk/encoder_control.h"
#include "silk/encoder_state.h"
#include "silk/resampler.h"

namespace {

bool valid_api_rate(int32_t hz)
{
    return hz == 8000 || hz == 12000 || hz == 16000 || hz == 24000 || hz == 32000 || hz == 44100 || hz == 48000;
}

bool valid_internal_rate(int32_t hz) { return hz == 8000 || hz == 12000 || hz == 16000 || hz == 24000; }

}  // namespace

extern "C" {

int32_t codec_encoder_state_size(int32_t *size)
{
    if (size != nullptr)
        *size = static_cast<int32_t>(sizeof(EncoderState));
    return 0;
}

int32_t codec_encoder_query(const EncoderState *st, EncoderControl *out)
{
    out->api_rate_hz = st->api_rate_hz;
    out->max_internal_rate_hz = st->max_internal_rate_khz * 1000;
    out->packet_samples = static_cast<int32_t>(static_cast<int64_t>(st->packet_ms) * st->api_rate_hz / 1000);
    out->bitrate_bps = st->target_bitrate_bps;
    out->loss_percent = st->loss_percent;
    out->complexity = st->complexity;
    out->inband_fec = st->inband_fec;
    out->dtx = st->dtx;
    return 0;
}

int32_t codec_encoder_init(EncoderState *st, EncoderControl *out)
{
    int32_t r = encoder_reset(st);
    r += codec_encoder_query(st, out);
    return r;
}

int32_t codec_encode(EncoderState *st, const EncoderControl *ctl, const int16_t *in, int32_t nIn, uint8_t *out,
                     int16_t *nBytes)
{
    if (ctl == nullptr || nBytes == nullptr)
        return CODEC_ERROR_INPUT_LENGTH;
    if (!valid_api_rate(ctl->api_rate_hz) || !valid_internal_rate(ctl->max_internal_rate_hz))
        return CODEC_ERROR_RATE;
    const int32_t api = ctl->api_rate_hz;
    st->api_rate_hz = api;
    st->max_internal_rate_khz = (ctl->max_internal_rate_hz >> 10) + 1;
    st->inband_fec = ctl->inband_fec;
    const int32_t packet_ms = static_cast<int32_t>(static_cast<int64_t>(ctl->packet_samples) * 1000 / api);

    if (nIn < 0 || (in == nullptr && nIn > 0))
        return CODEC_ERROR_INPUT_LENGTH;
    const int32_t input_10ms = static_cast<int32_t>(static_cast<int64_t>(nIn) * 100 / api);
    if (static_cast<int64_t>(input_10ms) * api != static_cast<int64_t>(nIn) * 100)
        return CODEC_ERROR_INPUT_LENGTH;

    int32_t bitrate = ctl->bitrate_bps;
    bitrate = bitrate < 5000 ? 5000 : (bitrate > 100000 ? 100000 : bitrate);

    int32_t result = encoder_apply_control(st, packet_ms, bitrate, ctl->loss_percent, ctl->dtx, ctl->complexity);
    if (result != 0)
        return result;

    if (static_cast<int64_t>(nIn) * 1000 > static_cast<int64_t>(st->packet_ms) * api)
        return CODEC_ERROR_INPUT_LENGTH;

    const int32_t khz_max = st->max_internal_rate_khz * 1000 < api ? st->max_internal_rate_khz * 1000 : api;
    if (khz_max == 24000 && st->bandwidth_detector.super_wideband_found == 0 &&
        st->bandwidth_detector.wideband_only_found == 0)
        detect_input_bandwidth(&st->bandwidth_detector, in, nIn);

    if (out == nullptr)
        *nBytes = 0;  // no room: a finished payload is reported as too large
    int32_t local_bytes = 0;
    int32_t left = nIn;
    const int16_t *src = in;
    while (left > 0) {
        const int32_t khz = st->internal_rate_khz;
        int32_t room = st->frame_length - st->input_fill;
        int32_t take;
        if (api == khz * 1000) {
            take = room < left ? room : left;
            room = take;  // the buffer grows by what was copied, not by the room it had
            std::memcpy(st->input_buffer + st->input_fill, src, sizeof(int16_t) * static_cast<size_t>(take));
        } else {
            // Bounded by the 10 ms blocks still left in this call's input, so the resampler never
            // reads past the caller's samples.
            const int32_t left_10ms = static_cast<int32_t>(static_cast<int64_t>(left) * 100 / api);
            if (room > 10 * left_10ms * khz)
                room = 10 * left_10ms * khz;
            take = static_cast<int32_t>(static_cast<int64_t>(room) * api / (khz * 1000));
            if (room <= 0 || take <= 0)
                break;
            result += resampler_convert(&st->resampler, st->input_buffer + st->input_fill, src, take);
        }
        src += take;
        left -= take;
        st->input_fill += room;
        if (st->input_fill < st->frame_length)
            break;
        int32_t ret;
        if (local_bytes == 0) {
            // No payload completed in this call yet: this frame's count is the one returned.
            int16_t n = *nBytes;
            ret = encode_frame(st, out, &n, st->input_buffer);
            local_bytes = n;
        } else {
            // A payload is out already; this frame starts the next packet, which cannot complete
            // within the same call (at most one packet of input), but gets only the room behind it.
            int16_t n = static_cast<int16_t>(*nBytes - local_bytes);
            ret = encode_frame(st, out + local_bytes, &n, st->input_buffer);
        }
        result = ret;
        st->input_fill = 0;
        st->controls_applied = 0;
    }

    *nBytes = static_cast<int16_t>(local_bytes);
    if (st->dtx != 0 && st->in_dtx != 0)
        *nBytes = 0;
    return result;
}

}  // extern "C"
