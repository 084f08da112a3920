// Fuzz target: a sequence of payloads (and losses) decoded at a chosen output rate, each payload also
// given to the table-of-contents query. Input layout: byte 0 picks the output rate; then records of
// [flags][length][payload bytes], flags bit 0 = lost, bit 1 = length counts in 4-byte units (long
// payloads), bit 2 = change the output rate from the next byte, bit 3 = pass a negative length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "silk/codec_api.h"

namespace {

const int32_t kRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 11025, 22050, 47999, 7999, 96000};

int32_t pick_rate(uint8_t b) { return kRates[b % (sizeof(kRates) / sizeof(kRates[0]))]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int32_t state_size = 0;
    codec_decoder_state_size(&state_size);
    std::vector<uint8_t> mem(static_cast<size_t>(state_size));
    DecoderState *st = reinterpret_cast<DecoderState *>(mem.data());
    codec_decoder_init(st);
    DecoderControl ctl{pick_rate(data[0]), 0, 0, 0, 0};

    size_t pos = 1;
    int records = 0;
    while (pos + 2 <= size && records < 8) {
        ++records;
        const uint8_t flags = data[pos];
        size_t len = data[pos + 1];
        pos += 2;
        if (flags & 4) {
            if (pos < size)
                ctl.api_rate_hz = pick_rate(data[pos++]);
        }
        if (flags & 2)
            len *= 5;
        if (len > size - pos)
            len = size - pos;
        // Exact-size copies so that any read past the payload is caught.
        std::vector<uint8_t> payload(data + pos, data + pos + len);
        pos += len;
        const int32_t n = (flags & 8) ? -static_cast<int32_t>(len) - 1 : static_cast<int32_t>(len);
        const int32_t lost = flags & 1;

        PacketToc toc;
        codec_packet_toc(payload.empty() ? nullptr : payload.data(), n, &toc);
        if (toc.corrupt != 0 && (toc.frame_count != 0 || toc.internal_rate_khz != 0))
            __builtin_trap();

        int frames = 0;
        do {
            const int32_t api = ctl.api_rate_hz;
            const bool valid_rate = api >= 8000 && api <= 48000;
            const size_t want = valid_rate ? static_cast<size_t>(api / 50) : 1;
            std::vector<int16_t> out(want);
            int16_t n_out = 0;
            codec_decode(st, &ctl, lost, payload.empty() ? nullptr : payload.data(), n, out.data(), &n_out);
            if (valid_rate && (n_out != static_cast<int16_t>(want) || ctl.frame_samples != static_cast<int32_t>(want)))
                __builtin_trap();
            ++frames;
            if (frames > 5)
                __builtin_trap();  // a payload never yields more than five frames
            // A lost packet is one call (as the codec wrapper does); a received one is decoded to its end.
        } while (lost == 0 && ctl.more_frames == 1);
    }
    return 0;
}
