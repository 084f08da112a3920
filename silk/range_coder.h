// Multi-symbol range coder of SILK payloads: 32-bit base, 16-bit range, 16-bit cumulative
// frequency tables, bytes most significant first with carries propagated back.
#pragma once

#include <cstdint>

inline constexpr int32_t kRangeCoderBufferSize = 1024;

// Error codes kept in RangeCoder::error (0 = none; errors stick).
inline constexpr int32_t kRangeErrorBufferFull = -1;  // encoder: buffer full
inline constexpr int32_t kRangeErrorTableEnd = -2;  // decoder: table search ran off the table
inline constexpr int32_t kRangeErrorBaseRange = -3;  // decoder: base outside the interval
inline constexpr int32_t kRangeErrorZeroRange = -4;  // zero-width interval or symbol
inline constexpr int32_t kRangeErrorPadding = -5;  // frame reader: padding / used length
inline constexpr int32_t kRangeErrorShortPayload = -6;  // frame reader: symbols need more bytes
inline constexpr int32_t kRangeErrorRateIndex = -7;  // frame reader: rate index above 3
inline constexpr int32_t kRangeErrorPayloadTooLong = -8;  // decoder: payload longer than 1024
inline constexpr int32_t kRangeErrorCorruptPulses = -9;  // pulse reader: impossible excitation

struct RangeCoder {
    int32_t buffer_length;  // encoding: capacity (1024); decoding: payload length
    int32_t buffer_index;  // encoding: bytes written; decoding: bytes taken beyond the first four
    uint32_t base;
    uint32_t range;
    int32_t error;
    uint8_t buffer[kRangeCoderBufferSize];
};

void range_encoder_init(RangeCoder *coder);

// Codes symbol with the cumulative table cdf (cdf[0] = 0, last entry 65535). Does nothing once
// an error is set; a symbol of zero width sets kRangeErrorZeroRange.
void range_encode_symbol(RangeCoder *coder, int32_t symbol, const uint16_t *cdf);

// Writes the last one or two bytes and sets the unused low bits of the last byte to ones. The
// payload is the first range_coder_bytes() bytes (taken before finishing) of the buffer.
void range_encoder_finish(RangeCoder *coder);

// Copies the payload (length > 1024 sets error -8 and changes nothing else; a negative length
// is loaded as an empty payload). Bytes past the payload read as 0.
void range_decoder_load(RangeCoder *coder, const uint8_t *payload, int32_t length);

// Decodes one symbol with cdf, the linear search starting at start_index. 0 once an error is set.
int32_t range_decode_symbol(RangeCoder *coder, const uint16_t *cdf, int32_t start_index);

// Bits used so far (both sides); bytes = (bits + 7) >> 3.
int32_t range_coder_length(const RangeCoder *coder);

inline int32_t range_coder_bytes(const RangeCoder *coder) { return (range_coder_length(coder) + 7) >> 3; }
