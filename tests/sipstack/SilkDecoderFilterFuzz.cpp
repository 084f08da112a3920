// Fuzz target: RTP payloads of any bytes and length, in any sequence-number order (gaps, reordering,
// duplicates), through the SILK decoder filter as the stack runs it, on a clock that moves 20 ms per
// payload and then runs on for a second without any. Every output block must be one frame of the
// mode's rate, a packet never yields more than the frames its gap and payload allow, and the
// concealment after the last one stops; reads past a payload are left to the sanitizers.
// Input: the mode (first byte), then records of [sequence step: int8][length: uint16 big-endian][bytes].
#include "sipstack/SilkCodec.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

MSFactory *Factory()
{
    static MSFactory *factory = [] {
        MSFactory *f = ms_factory_new();
        sipstack::InstallSilkCodec(f);
        return f;
    }();
    return factory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kRates[] = {8000, 12000, 16000, 24000};
    int rate = kRates[data[0] & 3];
    MSFilter *f = ms_factory_create_decoder(Factory(), "SILK");
    if (!f)
        std::abort();
    if (ms_filter_call_method(f, MS_FILTER_SET_SAMPLE_RATE, &rate) != 0)
        std::abort();
    MSQueue in, out;
    ms_queue_init(&in);
    ms_queue_init(&out);
    MSTicker ticker{};
    ticker.interval = 10;
    f->inputs[0] = &in;
    f->outputs[0] = &out;
    f->ticker = &ticker;
    f->desc->preprocess(f);
    // The frames put out by one run; each must be one frame long.
    auto run = [&] {
        f->desc->process(f);
        size_t frames = 0;
        while (mblk_t *o = ms_queue_get(&out)) {
            if (static_cast<size_t>(o->b_wptr - o->b_rptr) != static_cast<size_t>(rate / 50) * 2)
                std::abort();
            ++frames;
            freemsg(o);
        }
        return frames;
    };

    uint16_t seq = 1000;
    size_t at = 1;
    while (at + 3 <= size) {
        seq = static_cast<uint16_t>(seq + static_cast<int8_t>(data[at]));
        size_t len = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (len > size - at)
            len = size - at;
        mblk_t *m = allocb(len, 0);  // exactly the payload: a read past it is a read past the buffer
        if (len > 0)
            std::memcpy(m->b_wptr, data + at, len);
        m->b_wptr += len;
        at += len;
        mblk_set_cseq(m, seq);
        mblk_set_timestamp_info(m, static_cast<uint32_t>(ticker.time * static_cast<uint64_t>(rate) / 1000));
        ms_queue_put(&in, m);
        // At most 5 filled packets of up to 5 frames each, the payload's own 5 frames, and a packet
        // concealed on the clock.
        if (run() > 35)
            std::abort();
        ticker.time += 20;
    }
    // Nothing more comes: at most 100 ms concealed.
    size_t tail = 0;
    for (int i = 0; i < 100; ++i, ticker.time += 10)
        tail += run();
    if (tail > 5)
        std::abort();
    ms_queue_flush(&in);
    f->ticker = nullptr;
    f->inputs[0] = nullptr;
    f->outputs[0] = nullptr;
    ms_filter_destroy(f);
    return 0;
}
