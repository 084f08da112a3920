// The SILK decoder filter: RTP payloads in, 16-bit mono PCM out at the mode's clock rate. Each
// payload is decoded frame by frame (its table of contents first, then one decode per frame while the
// decoder asks for more). Packets missing from the sequence are filled in before the payload that
// follows them: from that payload's redundant copy when it carries one for them, else concealed.
// Late and duplicated packets are dropped (their time has been filled already). Whatever the bytes,
// the codec reads only within the payload and a bad payload is concealed.
#include "sipstack/SilkCodec.h"
#include "sipstack/SilkFilters.h"
#include "silk/codec_api.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msinterfaces.h>

#include <algorithm>
#include <cstdlib>

namespace sipstack::silk_plugin {

namespace {

constexpr int kMaxPayloadBytes = 1024;
constexpr int kMaxFramesPerPayload = 5;
// A longer gap is a new start of the sender's stream (or a hostile sequence number), not 2 s of
// loss: at most this many packets are filled in.
constexpr int kMaxFilledPackets = 5;
constexpr int kMaxGap = 100;

struct Decoder {
    DecoderState *state = nullptr;
    int rate = 16000;
    bool haveSeq = false;
    uint16_t lastSeq = 0;
    int framesPerPacket = 1;  // of the last payload decoded to its end
};

Decoder *dec(MSFilter *f) { return static_cast<Decoder *>(f->data); }

void decInit(MSFilter *f) { f->data = new Decoder; }

void decUninit(MSFilter *f)
{
    Decoder *d = dec(f);
    std::free(d->state);
    delete d;
}

void decPreprocess(MSFilter *f)
{
    Decoder *d = dec(f);
    if (!d->state) {
        int32_t size = 0;
        codec_decoder_state_size(&size);
        d->state = static_cast<DecoderState *>(std::calloc(1, static_cast<size_t>(size)));
    }
    codec_decoder_init(d->state);
    d->haveSeq = false;
}

// Decodes (or, lost, conceals) one frame and puts it out; returns whether the payload holds more.
bool outputFrame(MSFilter *f, int32_t lost, const uint8_t *in, int32_t nIn)
{
    Decoder *d = dec(f);
    const int frameSamples = d->rate / 50;
    mblk_t *out = allocb(static_cast<size_t>(frameSamples) * 2, 0);
    DecoderControl ctl{};
    ctl.api_rate_hz = d->rate;
    int16_t nOut = 0;
    codec_decode(d->state, &ctl, lost, in, nIn, reinterpret_cast<int16_t *>(out->b_wptr), &nOut);
    // A decoding error still leaves a concealed frame; the count is bounded by the buffer either way.
    nOut = static_cast<int16_t>(std::clamp<int>(nOut, 0, frameSamples));
    out->b_wptr += nOut * 2;
    ms_queue_put(f->outputs[0], out);
    if (lost == 0 && ctl.more_frames == 0)
        d->framesPerPacket = std::clamp<int>(ctl.frames_in_packet, 1, kMaxFramesPerPayload);
    return ctl.more_frames == 1;
}

void decodePayload(MSFilter *f, const uint8_t *in, int32_t nIn)
{
    // One decode per frame while the decoder asks for more (a corrupt payload gives one concealed
    // frame); the limit guards the loop, not the codec.
    for (int i = 0; i < kMaxFramesPerPayload; ++i)
        if (!outputFrame(f, 0, in, nIn))
            break;
}

// A lost packet: as many concealed frames as the last payload had.
void concealPacket(MSFilter *f)
{
    const int frames = dec(f)->framesPerPacket;
    for (int i = 0; i < frames; ++i)
        outputFrame(f, 1, nullptr, 0);
}

// Where the redundant copy for the packet `offset` back begins in this payload: the main stream
// ends at the shortest prefix that parses whole (a shorter one runs out of bytes). -1 when there is
// no such copy.
int32_t redundantStart(const uint8_t *in, int32_t nIn, int32_t offset)
{
    if (nIn <= 0 || nIn > kMaxPayloadBytes)
        return -1;
    auto parsesWithOffset = [&](int32_t length) {
        PacketToc toc{};
        codec_packet_toc(in, length, &toc);
        return toc.corrupt == 0 && toc.fec_offset == offset;
    };
    int32_t lo = 1, hi = nIn;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (parsesWithOffset(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo >= nIn || !parsesWithOffset(lo))
        return -1;
    PacketToc copy{};
    codec_packet_toc(in + lo, nIn - lo, &copy);
    return copy.corrupt == 0 ? lo : -1;
}

void fillGap(MSFilter *f, int missing, const uint8_t *in, int32_t nIn, const PacketToc &toc)
{
    const int fill = std::min(missing, kMaxFilledPackets);
    for (int back = fill; back >= 1; --back) {
        int32_t start = -1;
        if (toc.corrupt == 0 && toc.fec_offset == back)
            start = redundantStart(in, nIn, back);
        if (start > 0) {
            decodePayload(f, in + start, nIn - start);
            ++counters().recovered;
        } else {
            concealPacket(f);
            ++counters().concealed;
        }
    }
}

void decProcess(MSFilter *f)
{
    Decoder *d = dec(f);
    mblk_t *im;
    while ((im = ms_queue_get(f->inputs[0])) != nullptr) {
        if (im->b_cont)
            msgpullup(im, static_cast<size_t>(-1));
        const uint8_t *in = im->b_rptr;
        const int32_t nIn = static_cast<int32_t>(im->b_wptr - im->b_rptr);
        const uint16_t seq = static_cast<uint16_t>(mblk_get_cseq(im));
        ++counters().packetsReceived;
        // The table of contents: the frame count and whether a redundant copy rides along.
        PacketToc toc{};
        codec_packet_toc(in, nIn, &toc);
        if (toc.corrupt == 0 && toc.fec_offset > 0)
            ++counters().packetsWithRedundancy;
        bool decode = true;
        if (d->haveSeq) {
            const int delta = static_cast<int16_t>(static_cast<uint16_t>(seq - d->lastSeq));
            if (delta <= 0) {
                decode = false;  // late or duplicated
                ++counters().discarded;
            } else if (delta > 1 && delta <= kMaxGap) {
                fillGap(f, delta - 1, in, nIn, toc);
            }
        }
        if (decode) {
            decodePayload(f, in, nIn);
            d->lastSeq = seq;
            d->haveSeq = true;
        }
        freemsg(im);
    }
}

int decSetRate(MSFilter *f, void *arg)
{
    const int rate = *static_cast<int *>(arg);
    for (const SilkMode &m : kSilkModes)
        if (m.clockRate == rate) {
            dec(f)->rate = rate;
            return 0;
        }
    ms_error("SILK decoder: unsupported rate %d", rate);
    return -1;
}

int decGetRate(MSFilter *f, void *arg)
{
    *static_cast<int *>(arg) = dec(f)->rate;
    return 0;
}

int decSetChannels(MSFilter *, void *arg) { return *static_cast<int *>(arg) == 1 ? 0 : -1; }

int decGetChannels(MSFilter *, void *arg)
{
    *static_cast<int *>(arg) = 1;
    return 0;
}

int decHavePlc(MSFilter *, void *arg)
{
    *static_cast<int *>(arg) = 1;
    return 0;
}

MSFilterMethod g_decoderMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, decSetRate},   {MS_FILTER_GET_SAMPLE_RATE, decGetRate},
    {MS_FILTER_SET_NCHANNELS, decSetChannels}, {MS_FILTER_GET_NCHANNELS, decGetChannels},
    {MS_AUDIO_DECODER_HAVE_PLC, decHavePlc},   {0, nullptr}};

}  // namespace

MSFilterDesc g_decoderDesc = {
    MS_FILTER_PLUGIN_ID,
    "TarvoSilkDecoder",
    "SILK speech decoder",
    MS_FILTER_DECODER,
    "SILK",
    1,
    1,
    decInit,
    decPreprocess,
    decProcess,
    nullptr,
    decUninit,
    g_decoderMethods,
    0,
};

}  // namespace sipstack::silk_plugin
