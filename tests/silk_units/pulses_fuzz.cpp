// Fuzz target: excitation pulses read from arbitrary bytes. The reader stays inside the frame and
// the payload; whatever it decodes without error and fits the encoder's int8 pulses is written again
// and must read back identically.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "silk/pulses.h"
#include "silk/range_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t lengths[4] = {160, 240, 320, 480};
    const int32_t length = lengths[data[0] & 3];
    const int32_t signal = (data[0] >> 2) & 1;
    const int32_t offset = (data[0] >> 3) & 1;
    const int32_t n = static_cast<int32_t>(size - 1 > 1100 ? 1100 : size - 1);

    auto dec = std::make_unique<RangeCoder>();
    range_decoder_load(dec.get(), data + 1, n);
    int32_t pulses[480 + 1];
    pulses[length] = 0x5A5A5A5A;
    int32_t level = -1;
    read_pulses(dec.get(), signal, offset, &level, pulses, length);
    if (pulses[length] != 0x5A5A5A5A || level < 0 || level > 8)
        std::abort();
    if (dec->error != 0)
        return 0;

    int8_t small[480];
    for (int32_t i = 0; i < length; ++i) {
        if (pulses[i] < -128 || pulses[i] > 127)
            return 0;
        small[i] = static_cast<int8_t>(pulses[i]);
    }
    auto enc = std::make_unique<RangeCoder>();
    range_encoder_init(enc.get());
    write_pulses(enc.get(), signal, offset, small, length);
    if (enc->error != 0)
        return 0;  // a frame of many large pulses may not fit one payload
    const int32_t bytes = range_coder_bytes(enc.get());
    range_encoder_finish(enc.get());
    auto again = std::make_unique<RangeCoder>();
    range_decoder_load(again.get(), enc->buffer, bytes);
    int32_t back[480];
    read_pulses(again.get(), signal, offset, &level, back, length);
    if (again->error != 0)
        std::abort();
    for (int32_t i = 0; i < length; ++i)
        if (back[i] != pulses[i])
            std::abort();
    return 0;
}
