// Fuzz target: RTP payloads of any bytes and length, in any sequence-number order (gaps, reordering,
// duplicates), through the SILK decoder filter as the stack runs it. Every output block must be one
// frame of the mode's rate, and a packet never yields more than the frames its gap and payload allow;
// reads past a payload are left to the sanitizers.
// Input: the mode (first byte), then records of [sequence step: int8][length: uint16 big-endian][bytes].
#include "sipstack/SilkCodec.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>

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
    f->inputs[0] = &in;
    f->outputs[0] = &out;
    f->desc->preprocess(f);

    const size_t frameBytes = static_cast<size_t>(rate / 50) * 2;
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
        ms_queue_put(&in, m);
        f->desc->process(f);
        // At most 5 filled packets of up to 5 frames each, plus the payload's own 5 frames.
        size_t frames = 0;
        while (mblk_t *o = ms_queue_get(&out)) {
            if (static_cast<size_t>(o->b_wptr - o->b_rptr) != frameBytes)
                std::abort();
            ++frames;
            freemsg(o);
        }
        if (frames > 30)
            std::abort();
    }
    ms_queue_flush(&in);
    f->inputs[0] = nullptr;
    f->outputs[0] = nullptr;
    ms_filter_destroy(f);
    return 0;
}
