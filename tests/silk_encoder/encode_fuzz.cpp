// Fuzz target: a short series of codec_encode calls on one encoder with controls and input taken
// from the fuzz data. Every control field is either one of its valid values or an arbitrary one, so
// that all error codes and their sums are reached as well as every encoding path. Checks: the result
// is 0 or a sum of the documented codes, the written size never exceeds the capacity, and every
// payload reported as complete decodes without error.
//
// Layout: 12 header bytes of controls, then records of [flags][length byte] each consuming input
// samples (16-bit little-endian, repeated when the data runs short). Flags bit 0 = pass the next
// record's controls anew from the following 12 bytes, bit 1 = null input, bit 2 = null output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "silk/codec_api.h"

namespace {

const int32_t kApiRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000};
const int32_t kInternalRates[] = {8000, 12000, 16000, 24000};
const int32_t kPacketMs[] = {20, 40, 60, 80, 100};

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    int32_t word()
    {
        return static_cast<int32_t>(static_cast<uint32_t>(byte()) << 24 | byte() << 16 | byte() << 8 | byte());
    }
};

// A valid value from the table when the selector's top bit is clear, otherwise an arbitrary one.
template <size_t N> int32_t pick(Reader &r, const int32_t (&table)[N])
{
    const uint8_t sel = r.byte();
    if ((sel & 0x80) == 0)
        return table[sel % N];
    return (sel & 0x40) ? r.word() : static_cast<int32_t>(sel & 0x3f) * 1000 - 3;
}

int32_t small(Reader &r, int32_t valid_max)
{
    const uint8_t sel = r.byte();
    if ((sel & 0x80) == 0)
        return sel % (valid_max + 1);
    return (sel & 0x40) ? r.word() : -static_cast<int32_t>(sel & 0x3f) - 1 + (sel & 0x20 ? 300 : 0);
}

void read_controls(Reader &r, EncoderControl &ctl, int32_t &capacity)
{
    ctl.api_rate_hz = pick(r, kApiRates);
    ctl.max_internal_rate_hz = pick(r, kInternalRates);
    const uint8_t p = r.byte();
    // Packet duration in samples at the API rate: valid durations, or an odd sample count.
    ctl.packet_samples =
        (p & 0x80) ? static_cast<int32_t>(p & 0x7f) * 37 - 100
                   : kPacketMs[p % 5] * (ctl.api_rate_hz > 0 && ctl.api_rate_hz <= 48000 ? ctl.api_rate_hz / 1000 : 16);
    ctl.bitrate_bps = static_cast<int32_t>(r.byte()) * 500 - 2000 + (r.byte() & 0x80 ? 100000 : 0);
    ctl.loss_percent = small(r, 100);
    ctl.complexity = small(r, 2);
    ctl.inband_fec = small(r, 1);
    ctl.dtx = small(r, 1);
    const uint8_t c = r.byte();
    capacity = (c & 0x80) ? (c & 0x7f) : 250 + c * 8;  // tiny capacities force the too-large path
}

bool documented_result(int32_t r)
{
    // Control checks add -3, -5, -6, -7 and -8; the resampler may add -1; the frame coder gives -4 or -9.
    return r <= 0 && r >= -(3 + 5 + 6 + 7 + 8 + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    int32_t enc_size = 0, dec_size = 0;
    codec_encoder_state_size(&enc_size);
    codec_decoder_state_size(&dec_size);
    std::vector<uint8_t> enc_mem(static_cast<size_t>(enc_size)), dec_mem(static_cast<size_t>(dec_size));
    EncoderState *enc = reinterpret_cast<EncoderState *>(enc_mem.data());
    DecoderState *dec = reinterpret_cast<DecoderState *>(dec_mem.data());
    EncoderControl defaults;
    if (codec_encoder_init(enc, &defaults) != 0 || codec_decoder_init(dec) != 0)
        __builtin_trap();

    Reader r{data, size};
    EncoderControl ctl = defaults;
    int32_t capacity = 0;
    read_controls(r, ctl, capacity);

    for (int call = 0; call < 6 && r.pos + 2 <= size; ++call) {
        const uint8_t flags = r.byte();
        const uint8_t len = r.byte();
        if (flags & 1)
            read_controls(r, ctl, capacity);
        // Input length: whole 10 ms blocks of the API rate mostly, sometimes an arbitrary count.
        int32_t n_in;
        const int32_t api = ctl.api_rate_hz > 0 && ctl.api_rate_hz <= 48000 ? ctl.api_rate_hz : 16000;
        if (len & 0x80)
            n_in = static_cast<int32_t>(len & 0x7f) * 13 - 5;
        else
            n_in = (len % 11) * (api / 100);
        const size_t count = n_in > 0 ? static_cast<size_t>(n_in) : 0;
        // Exact-size buffers so that any access past them is caught.
        std::vector<int16_t> in(count);
        const size_t start = r.pos;
        for (size_t i = 0; i < count; ++i) {
            if (start >= size)
                break;
            const size_t at = start + (2 * i) % (size - start);
            const uint8_t lo = data[at], hi = at + 1 < size ? data[at + 1] : 0;
            in[i] = static_cast<int16_t>(lo | hi << 8);
        }
        r.pos = start + (2 * count < size - start ? 2 * count : size - start);
        std::vector<uint8_t> out(static_cast<size_t>(capacity));
        int16_t n_bytes = static_cast<int16_t>(capacity);
        const int32_t res = codec_encode(enc, &ctl, (flags & 2) ? nullptr : in.data(), n_in,
                                         (flags & 4) || out.empty() ? nullptr : out.data(), &n_bytes);
        if (!documented_result(res) || n_bytes < 0 || n_bytes > capacity)
            __builtin_trap();
        if (res == CODEC_ERROR_PAYLOAD_TOO_LARGE && n_bytes != 0)
            __builtin_trap();
        if (res != 0 || n_bytes == 0 || (flags & 4))
            continue;
        // A complete payload must decode cleanly, frame by frame.
        DecoderControl dctl{16000, 0, 0, 0, 0};
        std::vector<uint8_t> payload(out.begin(), out.begin() + n_bytes);
        int frames = 0;
        do {
            int16_t pcm[320];
            int16_t n_out = 0;
            if (codec_decode(dec, &dctl, 0, payload.data(), n_bytes, pcm, &n_out) != 0 || n_out != 320)
                __builtin_trap();
        } while (dctl.more_frames == 1 && ++frames < 5);
        if (dctl.more_frames == 1)
            __builtin_trap();
    }
    return 0;
}
