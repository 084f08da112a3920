// Decoding half of the codec interface: state size and reset, frame-by-frame decoding of payloads
// with concealment of lost ones and conversion to the caller's rate, the table of contents of a
// payload, and the version text.
#include <cstring>

#include "silk/codec_api.h"
#include "silk/decoder.h"
#include "silk/decoder_state.h"
#include "silk/frame_params.h"
#include "silk/plc.h"
#include "silk/range_coder.h"
#include "silk/resampler.h"

namespace {

constexpr int32_t kMinApiRate = 8000;
constexpr int32_t kMaxApiRate = 48000;
constexpr int32_t kMaxApiFrame = kMaxApiRate / 50;
// Room for what the resampler may produce beyond one frame when the rates are not multiples of 100 Hz.
constexpr int32_t kResampleRoom = kMaxApiFrame + 64;
constexpr int32_t kNoFecLimit = 10;

const char kVersion[] = "1.0.9";

// Writes exactly count samples: the first available ones, then the last one held (or silence).
void copy_exact(int16_t *out, const int16_t *in, int32_t available, int32_t count)
{
    const int32_t n = available < count ? available : count;
    if (n > 0)
        std::memcpy(out, in, sizeof(int16_t) * static_cast<size_t>(n));
    const int16_t fill = n > 0 ? in[n - 1] : 0;
    for (int32_t i = n > 0 ? n : 0; i < count; ++i)
        out[i] = fill;
}

}  // namespace

extern "C" {

int32_t codec_decoder_state_size(int32_t *size)
{
    if (size != nullptr)
        *size = static_cast<int32_t>(sizeof(DecoderState));
    return 0;
}

int32_t codec_decoder_init(DecoderState *st)
{
    std::memset(st, 0, sizeof(*st));
    set_internal_rate(st, 24);
    st->first_frame_after_reset = 1;
    st->prev_inv_gain_q16 = 65536;
    cng_reset(st);
    plc_reset(st);
    return 0;
}

int32_t codec_decode(DecoderState *st, DecoderControl *ctl, int32_t lost, const uint8_t *in, int32_t nIn, int16_t *out,
                     int16_t *nOut)
{
    int16_t frame[kSilkMaxFrameLength];
    int32_t result = 0;

    // A lost flag other than 0 or 1 decodes and conceals nothing: the caller gets one frame of silence.
    if (lost != 0 && lost != 1) {
        const int32_t api = ctl->api_rate_hz;
        if (api < kMinApiRate || api > kMaxApiRate)
            return CODEC_ERROR_OUTPUT_RATE;
        ctl->frame_samples = api / 50;
        copy_exact(out, nullptr, 0, ctl->frame_samples);
        *nOut = static_cast<int16_t>(ctl->frame_samples);
        return CODEC_ERROR_PAYLOAD_CORRUPT;
    }

    if (st->more_frames == 0) {
        st->frames_decoded = 0;
        if (lost == 0) {
            if (nIn > kSilkMaxPayloadBytes) {
                lost = 1;
                result = CODEC_ERROR_PAYLOAD_TOO_LONG;
            } else if (nIn < 0 || in == nullptr) {
                // Negative or missing input: corrupt, concealed.
                lost = 1;
                result = CODEC_ERROR_PAYLOAD_CORRUPT;
            }
        }
    }

    int32_t samples = 0;
    int32_t bytes_used = 0;
    const int32_t rate_before_khz = st->rate_khz;
    const int32_t frame_result = decode_frame(st, frame, &samples, in, nIn, lost, &bytes_used);
    result += frame_result;

    if (bytes_used > 0) {
        if (frame_result == 0 && st->bytes_left > 0 && st->termination == 1 &&
            st->frames_decoded < kSilkMaxFramesPerPayload) {
            st->more_frames = 1;
        } else {
            st->more_frames = 0;
            st->frames_in_last_packet = st->frames_decoded;
            st->last_termination = st->termination;
            st->last_vad_flag = st->vad_flag;
            if (st->vad_flag == 1) {
                if (st->termination == 0) {
                    if (st->no_fec_counter < INT32_MAX)
                        ++st->no_fec_counter;
                    if (st->no_fec_counter > kNoFecLimit)
                        st->fec_offset = 0;
                } else if (st->termination == 2) {
                    st->fec_offset = 1;
                    st->no_fec_counter = 0;
                } else if (st->termination == 3) {
                    st->fec_offset = 2;
                    st->no_fec_counter = 0;
                }
            }
        }
    } else if (frame_result != 0) {
        // A corrupt frame of a payload ends the payload.
        st->more_frames = 0;
    }

    const int32_t api = ctl->api_rate_hz;
    if (api < kMinApiRate || api > kMaxApiRate) {
        // No samples for an unusable output rate, but the payload flag stays truthful so that a
        // caller looping on it cannot spin on a stale value.
        ctl->more_frames = st->more_frames;
        return CODEC_ERROR_OUTPUT_RATE;
    }

    const int32_t frame_samples = api / 50;
    const int32_t rate_hz = st->rate_khz * 1000;
    if (api != rate_hz) {
        // A fresh converter when the internal rate changed in this call or the output rate differs
        // from the previous call's, and whenever the pair differs from the one it was last set for.
        if (st->rate_khz != rate_before_khz || api != st->prev_api_rate_hz || st->resampler_in_khz != st->rate_khz ||
            st->resampler_out_hz != api) {
            result += resampler_configure(&st->resampler, rate_hz, api);
            st->resampler_in_khz = st->rate_khz;
            st->resampler_out_hz = api;
        }
        // The resampler writes about one frame (at most one sample more per batch); anything short of
        // a frame reads as silence rather than stale memory.
        int16_t resampled[kResampleRoom] = {};
        result += resampler_convert(&st->resampler, resampled, frame, samples);
        copy_exact(out, resampled, frame_samples, frame_samples);
    } else {
        copy_exact(out, frame, samples, frame_samples);
    }
    *nOut = static_cast<int16_t>(frame_samples);

    st->prev_api_rate_hz = api;
    ctl->frame_samples = frame_samples;
    ctl->frames_in_packet = st->frames_in_last_packet;
    ctl->fec_offset = st->fec_offset;
    ctl->more_frames = st->more_frames;
    return result;
}

void codec_packet_toc(const uint8_t *in, int32_t nIn, PacketToc *toc)
{
    if (toc == nullptr)
        return;
    std::memset(toc, 0, sizeof(*toc));
    DecoderState scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    int32_t corrupt = 0;
    if (in == nullptr || nIn <= 0) {
        corrupt = 1;
    } else {
        range_decoder_load(&scratch.range, in, nIn);
        DecoderFrameParams params;
        int32_t pulses[kSilkMaxFrameLength];
        int32_t i = 0;
        for (;;) {
            const int32_t error = read_frame_params(&scratch, &params, pulses, 0);
            toc->vad_flags[i] = scratch.vad_flag;
            toc->signal_types[i] = params.signal_type;
            if (error != 0) {
                corrupt = 1;
                break;
            }
            if (scratch.bytes_left > 0 && scratch.termination == 1) {
                if (i == kSilkMaxFramesPerPayload - 1) {
                    corrupt = 1;
                    break;
                }
                ++scratch.frames_decoded;
                ++i;
                continue;
            }
            break;
        }
        if (!corrupt && scratch.termination != 1) {
            toc->frame_count = i + 1;
            toc->internal_rate_khz = scratch.rate_khz;
            toc->fec_offset = scratch.termination > 0 ? scratch.termination - 1 : 0;
            return;
        }
        corrupt = 1;
    }
    std::memset(toc, 0, sizeof(*toc));
    toc->corrupt = corrupt;
}

const char *codec_version(void) { return kVersion; }

}  // extern "C"
