// Multi-symbol range coder of SILK payloads (encoder and decoder).
#include "silk/range_coder.h"

#include <cstring>

#include "silk/fixed_point.h"

namespace {

// Adds one to the bytes before position index, from the last backwards, until one does not wrap.
void propagate_carry(RangeCoder *coder)
{
    // Each byte that wraps to 0 passes the carry back to the one before it. For example, 12 FF FF
    // becomes 13 00 00.
    for (int32_t i = coder->buffer_index - 1; i >= 0; --i) {
        coder->buffer[i] = static_cast<uint8_t>(coder->buffer[i] + 1);
        if (coder->buffer[i] != 0)
            break;
    }
}

// Byte of the payload at position pos, or 0 beyond its end.
inline uint32_t payload_byte(const RangeCoder *coder, int32_t pos)
{
    // Positions past the payload read as zero, which lets the decoder keep shifting in bytes after
    // the data runs out.
    return pos < coder->buffer_length ? coder->buffer[pos] : 0u;
}

}  // namespace

void range_encoder_init(RangeCoder *coder)
{
    coder->buffer_length = kRangeCoderBufferSize;
    coder->buffer_index = 0;
    coder->base = 0;
    coder->range = 0xFFFF;
    coder->error = 0;
}

void range_encode_symbol(RangeCoder *coder, int32_t symbol, const uint16_t *cdf)
{
    if (coder->error)
        return;
    // The symbol's slice is cdf[symbol] up to cdf[symbol + 1]; symbol must leave symbol + 1 inside
    // the table.
    const uint32_t low = cdf[symbol];
    const uint32_t high = cdf[symbol + 1];
    if (high <= low) {
        coder->error = kRangeErrorZeroRange;  // a symbol without width cannot be coded
        return;
    }
    const uint32_t old_base = coder->base;
    // A 32-bit wraparound of base is the carry out of the top bit. It is detected as base <
    // old_base and added into the bytes already written.
    uint32_t base = old_base + coder->range * low;
    const uint32_t r32 = coder->range * (high - low);
    int32_t index = coder->buffer_index;
    if (base < old_base)
        propagate_carry(coder);
    uint32_t range;
    // Renormalising keeps range within 16 bits. A product of 2^24 or more is shifted down 16 with
    // no byte out; 2^16 up to 2^24 shifts 8 and emits one byte; anything smaller stays and emits
    // two bytes. For example, range 0xFFFF with a width of 0x100 gives 0xFFFF00, so one byte goes
    // out and range stays 0xFFFF.
    if (r32 & 0xFF000000u) {
        range = r32 >> 16;
    } else {
        int bytes;
        if (r32 & 0xFFFF0000u) {
            range = r32 >> 8;
            bytes = 1;
        } else {
            range = r32;
            bytes = 2;
        }
        for (int b = 0; b < bytes; ++b) {
            if (index >= coder->buffer_length) {
                coder->error = kRangeErrorBufferFull;
                return;  // base, range and index keep their values from before this symbol
            }
            coder->buffer[index++] = static_cast<uint8_t>(base >> 24);
            base <<= 8;
        }
    }
    coder->base = base;
    coder->range = range;
    coder->buffer_index = index;
}

void range_encoder_finish(RangeCoder *coder)
{
    // Finishing works on the top 24 bits of base. It adds half the weight of the last bit that
    // must still be stored, then clears the bits below it, choosing a value inside the interval
    // that needs only bits_to_store more bits.
    uint32_t base24 = coder->base >> 8;
    const int32_t bits = range_coder_length(coder);
    const int32_t bytes = (bits + 7) >> 3;
    const int32_t bits_to_store = bits - 8 * coder->buffer_index;
    base24 += 0x800000u >> (bits_to_store - 1);
    base24 &= 0xFFFFFFFFu << (24 - bits_to_store);
    // Rounding up can carry past bit 23, and that carry goes into the bytes already written.
    if (base24 & 0x1000000u)
        propagate_carry(coder);
    if (coder->buffer_index < coder->buffer_length) {
        coder->buffer[coder->buffer_index++] = static_cast<uint8_t>(base24 >> 16);
        if (bits_to_store > 8 && coder->buffer_index < coder->buffer_length)
            coder->buffer[coder->buffer_index++] = static_cast<uint8_t>(base24 >> 8);
    }
    // The unused low bits of the last byte are set to ones. For example, bits = 35 gives 5 bytes,
    // and the fifth byte is ORed with 0x1F.
    if ((bits & 7) != 0 && bytes - 1 < coder->buffer_length && bytes >= 1)
        coder->buffer[bytes - 1] = static_cast<uint8_t>(coder->buffer[bytes - 1] | (0xFFu >> (bits & 7)));
}

void range_decoder_load(RangeCoder *coder, const uint8_t *payload, int32_t length)
{
    // An oversized payload is rejected before anything else is touched, so the previous state
    // stays intact apart from the error.
    if (length > kRangeCoderBufferSize) {
        coder->error = kRangeErrorPayloadTooLong;
        return;
    }
    if (length < 0 || payload == nullptr)
        length = 0;
    if (length > 0)
        std::memcpy(coder->buffer, payload, static_cast<size_t>(length));
    coder->buffer_length = length;
    coder->buffer_index = 0;
    // The first four bytes are preloaded most significant first, which is why later reads take
    // byte 4 + buffer_index.
    coder->base = (payload_byte(coder, 0) << 24) | (payload_byte(coder, 1) << 16) | (payload_byte(coder, 2) << 8) |
                  payload_byte(coder, 3);
    coder->range = 0xFFFF;
    coder->error = 0;
}

int32_t range_decode_symbol(RangeCoder *coder, const uint16_t *cdf, int32_t start_index)
{
    if (coder->error)
        return 0;
    const uint32_t range = coder->range;
    uint32_t base = coder->base;
    int32_t i = start_index;
    uint32_t high = cdf[i];
    uint32_t low;
    // If range * cdf[start_index] exceeds base, the symbol lies below the start entry and the
    // search steps down; otherwise it steps up.
    if (range * high > base) {
        for (;;) {
            low = cdf[i - 1];
            --i;
            if (range * low <= base)
                break;
            high = low;
            // A search that reaches 0 without a match has run off the bottom of the table.
            if (high == 0) {
                coder->error = kRangeErrorTableEnd;
                return 0;
            }
        }
    } else {
        if (high == 65535) {  // already at the end of the table: nothing above can match
            coder->error = kRangeErrorTableEnd;
            return 0;
        }
        for (;;) {
            low = high;
            high = cdf[i + 1];
            ++i;
            if (range * high > base) {
                --i;
                break;
            }
            if (high == 65535) {
                coder->error = kRangeErrorTableEnd;
                return 0;
            }
        }
    }
    // base becomes the offset inside the chosen slice, and r32 its width. Renormalising then
    // mirrors the encoder's three cases.
    base -= range * low;
    const uint32_t r32 = range * (high - low);
    uint32_t new_range;
    int32_t index = coder->buffer_index;
    int shift_bytes = 0;
    if (r32 & 0xFF000000u) {
        new_range = r32 >> 16;
    } else if (r32 & 0xFFFF0000u) {
        new_range = r32 >> 8;
        // After the subtraction, base must fit below the width at this scale. A set high byte
        // means it lies outside the slice, and shifting would lose those bits.
        if (base >> 24) {
            coder->error = kRangeErrorBaseRange;
            return 0;
        }
        shift_bytes = 1;
    } else {
        new_range = r32;
        if (base >> 16) {
            coder->error = kRangeErrorBaseRange;
            return 0;
        }
        shift_bytes = 2;
    }
    // Missing payload bytes shift in as zeros, and buffer_index stops at the payload length.
    for (int b = 0; b < shift_bytes; ++b) {
        base <<= 8;
        if (index < coder->buffer_length) {
            base |= payload_byte(coder, 4 + index);
            ++index;
        }
    }
    if (new_range == 0) {
        coder->error = kRangeErrorZeroRange;
        return 0;
    }
    coder->base = base;
    coder->range = new_range;
    coder->buffer_index = index;
    return i;
}

int32_t range_coder_length(const RangeCoder *coder)
{
    // This is the count of bytes moved plus the bits fixed by the current range. A fresh coder,
    // with range 0xFFFF and nothing written, gives 16 - 14 = 2.
    return 8 * coder->buffer_index + clz32(static_cast<int32_t>(coder->range - 1)) - 14;
}
