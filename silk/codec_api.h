/* The SILK speech codec's public interface: nine plain functions over state records that the
 * caller allocates (sizes from the two size queries), and three control records. Usable from C
 * and C++. Results are 0 for success or a negative error code. Nothing here allocates memory,
 * keeps global state or takes a lock; one state record is used by one thread at a time. */
#ifndef TARVO_SILK_CODEC_API_H
#define TARVO_SILK_CODEC_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes (0 is success). Results are plain sums: the settings checks of codec_encode add their
 * codes together, so two invalid settings can sum to another code (-3 and -6 give -9), and the
 * resampler's -1 is added into the running result of codec_encode and codec_decode. */
enum {
    CODEC_ERROR_INPUT_LENGTH = -1, /* input not a multiple of 10 ms, negative or longer than a packet */
    CODEC_ERROR_RATE = -2, /* API rate or maximum internal rate not supported */
    CODEC_ERROR_PACKET_SIZE = -3, /* packet duration not 20, 40, 60, 80 or 100 ms */
    CODEC_ERROR_PAYLOAD_TOO_LARGE = -4, /* payload larger than the capacity (the packet is dropped) */
    CODEC_ERROR_LOSS = -5, /* loss_percent not 0..100 */
    CODEC_ERROR_COMPLEXITY = -6, /* complexity not 0, 1 or 2 */
    CODEC_ERROR_FEC = -7, /* inband_fec not 0 or 1 */
    CODEC_ERROR_DTX = -8, /* dtx not 0 or 1 */
    CODEC_ERROR_RANGE_CODER = -9, /* range coder error while writing the payload */
    CODEC_ERROR_OUTPUT_RATE = -10, /* decoder output rate outside 8000..48000 */
    CODEC_ERROR_PAYLOAD_TOO_LONG = -11, /* payload longer than 1024 bytes (the frame is concealed) */
    CODEC_ERROR_PAYLOAD_CORRUPT = -12 /* payload corrupt (the frame is concealed) */
};

/* Encoder settings, read by codec_encode and filled by codec_encoder_query / codec_encoder_init. */
typedef struct EncoderControl {
    int32_t api_rate_hz; /* rate of the input samples: 8000..48000 (see codec_encode) */
    int32_t max_internal_rate_hz; /* 8000, 12000, 16000 or 24000 */
    int32_t packet_samples; /* payload duration in samples at api_rate_hz (20..100 ms) */
    int32_t bitrate_bps; /* target bitrate, clamped to 5000..100000 */
    int32_t loss_percent; /* expected packet loss, 0..100 */
    int32_t complexity; /* 0, 1 or 2 */
    int32_t inband_fec; /* 0 or 1 */
    int32_t dtx; /* 0 or 1 */
} EncoderControl;

/* Decoder settings and per-call results. */
typedef struct DecoderControl {
    int32_t api_rate_hz; /* in: output rate, 8000..48000 */
    int32_t frame_samples; /* out: samples of one 20 ms frame at api_rate_hz */
    int32_t frames_in_packet; /* out: frames of the last payload decoded to its end */
    int32_t more_frames; /* out: 1 when the payload holds a further frame (call again) */
    int32_t fec_offset; /* out: 0, 1 or 2 packets back for redundant data */
} DecoderControl;

/* Table of contents of one payload, from codec_packet_toc. */
typedef struct PacketToc {
    int32_t frame_count; /* 1..5 */
    int32_t internal_rate_khz; /* 8, 12, 16 or 24 */
    int32_t fec_offset; /* 0, 1 or 2 */
    int32_t corrupt; /* 1 when the payload does not parse (all other fields 0) */
    int32_t vad_flags[5]; /* voice activity of each frame */
    int32_t signal_types[5]; /* 0 voiced, 1 unvoiced */
} PacketToc;

/* Opaque state records: allocate the byte size reported by the size queries. */
typedef struct EncoderState EncoderState;
typedef struct DecoderState DecoderState;

int32_t codec_encoder_state_size(int32_t *size);
int32_t codec_encoder_init(EncoderState *state, EncoderControl *out);
int32_t codec_encoder_query(const EncoderState *state, EncoderControl *out);
int32_t codec_encode(EncoderState *state, const EncoderControl *ctl, const int16_t *in, int32_t nIn, uint8_t *out,
                     int16_t *nBytes);

int32_t codec_decoder_state_size(int32_t *size);
int32_t codec_decoder_init(DecoderState *state);
int32_t codec_decode(DecoderState *state, DecoderControl *ctl, int32_t lost, const uint8_t *in, int32_t nIn,
                     int16_t *out, int16_t *nOut);
void codec_packet_toc(const uint8_t *in, int32_t nIn, PacketToc *toc);
const char *codec_version(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_SILK_CODEC_API_H */
