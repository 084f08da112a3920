// The SILK decoder filter: RTP payloads in, 16-bit mono PCM out at the mode's clock rate. Each
// payload is decoded frame by frame (its table of contents first, then one decode per frame while the
// decoder asks for more).
//
// A packet that does not come is filled in one of two ways. When a later payload arrives first, the
// gap before it is filled from that payload's redundant copy when it carries one, else concealed.
// When nothing arrives, the filter (which runs on every tick) conceals on the ticker's clock once the
// packet is overdue by the next packet's time and two ticks of jitter, so that the next packet, which
// may carry the redundant copy, gets its turn first; it goes on for at most kMaxConcealMs, so a loss
// at the end of a stretch of speech fades out instead of breaking off. What was concealed on the
// clock is not filled again: a packet whose time has been played is dropped as late, unless its RTP
// timestamp places it after that time (the sender paused); this holds past kMaxConcealMs too, so
// the late packets of a sender held up longer (a loaded machine) are not played after their
// concealment, which would put the sound behind for the rest of the call. Whatever the bytes, the
// codec reads only within the payload and a bad payload is concealed.
#include "sipstack/SilkCodec.h"
#include "sipstack/SilkFilters.h"
#include "silk/codec_api.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cstdlib>

namespace sipstack::silk_plugin {

namespace {

constexpr int kMaxPayloadBytes = 1024;
constexpr int kMaxFramesPerPayload = 5;
constexpr int kFrameMs = 20;
// A longer gap is a new start of the sender's stream (or a hostile sequence number), not 2 s of
// loss: at most this many packets are filled in.
constexpr int kMaxFilledPackets = 5;
constexpr int kMaxGap = 100;
// The longest concealment on the clock: past it the sender has stopped (the call ended, it went
// quiet or on hold) and the concealed signal has faded.
constexpr int kMaxConcealMs = 100;

struct Decoder {
    DecoderState *state = nullptr;
    bool concealOnClock = true;
    // The ticker's time at which what was put out runs dry: each packet that comes restarts it from
    // its arrival (the jitter buffer hands packets over on their time), so it follows the sender's
    // clock rather than adding up from the first packet.
    uint64_t playedUntilMs = 0;
    int rate = 16000;
    bool haveSeq = false;
    uint16_t lastSeq = 0;  // of the last payload decoded
    uint32_t lastTs = 0;  // its RTP timestamp
    int concealedAhead = 0;  // packets after it concealed on the clock
    bool stopped = false;  // concealment on the clock reached kMaxConcealMs: nothing more until a packet comes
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

// Forgets the sequence: the next payload is a new start.
void restart(Decoder *d)
{
    d->haveSeq = false;
    d->concealedAhead = 0;
    d->stopped = false;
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
    restart(d);
    d->playedUntilMs = 0;
}

// Decodes (or, lost, conceals) one frame and puts it out; returns whether the payload holds more.
// A frame concealed on the clock goes on from where the output ran dry; any other starts from now
// at the latest.
bool outputFrame(MSFilter *f, int32_t lost, const uint8_t *in, int32_t nIn, bool onClock = false)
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
    if (f->ticker)
        d->playedUntilMs = (onClock ? d->playedUntilMs : std::max(d->playedUntilMs, f->ticker->time)) + kFrameMs;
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
void concealPacket(MSFilter *f, bool onClock = false)
{
    const int frames = dec(f)->framesPerPacket;
    for (int i = 0; i < frames; ++i)
        outputFrame(f, 1, nullptr, 0, onClock);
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

// Fills the `missing` packets just before this payload, nearest to it last.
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

// Whether a payload `delta` packets after the last one decoded is to be decoded, after filling what
// is missing before it.
bool takePayload(MSFilter *f, int delta, uint32_t ts, const uint8_t *in, int32_t nIn, const PacketToc &toc)
{
    Decoder *d = dec(f);
    if (delta <= 0)
        return false;  // late or duplicated
    if (delta > kMaxGap)
        return true;  // a new start: nothing to fill
    if (delta <= d->concealedAhead) {
        // Its time was concealed already, unless the sender paused and its timestamp is past that time.
        const auto concealedSamples = static_cast<int32_t>(d->concealedAhead * d->framesPerPacket * (d->rate / 50));
        if (static_cast<int32_t>(ts - d->lastTs) <= concealedSamples)
            return false;
        counters().concealed += static_cast<uint64_t>(delta - 1);
        return true;
    }
    if (d->stopped)
        return true;  // past the longest concealment the sender is taken as having stopped: nothing to fill
    // The packets concealed on the clock turn out lost; the rest of the gap is filled now.
    counters().concealed += static_cast<uint64_t>(d->concealedAhead);
    if (delta - 1 > d->concealedAhead)
        fillGap(f, delta - 1 - d->concealedAhead, in, nIn, toc);
    return true;
}

// A packet overdue by the next one's time and two ticks and not come: concealed now, up to
// kMaxConcealMs.
void concealOverdue(MSFilter *f)
{
    Decoder *d = dec(f);
    if (!d->concealOnClock || !f->ticker || !d->haveSeq || d->stopped)
        return;
    const uint64_t delay = static_cast<uint64_t>(d->framesPerPacket * kFrameMs + 2 * std::max(f->ticker->interval, 0));
    while (f->ticker->time >= d->playedUntilMs + delay) {
        if ((d->concealedAhead + 1) * d->framesPerPacket * kFrameMs > kMaxConcealMs) {
            d->stopped = true;  // the sender has stopped, or is held up
            return;
        }
        concealPacket(f, true);
        ++d->concealedAhead;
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
        const uint32_t ts = mblk_get_timestamp_info(im);
        ++counters().packetsReceived;
        // The table of contents: the frame count and whether a redundant copy rides along.
        PacketToc toc{};
        codec_packet_toc(in, nIn, &toc);
        if (toc.corrupt == 0 && toc.fec_offset > 0)
            ++counters().packetsWithRedundancy;
        const int delta = static_cast<int16_t>(static_cast<uint16_t>(seq - d->lastSeq));
        if (!d->haveSeq || takePayload(f, delta, ts, in, nIn, toc)) {
            decodePayload(f, in, nIn);
            d->lastSeq = seq;
            d->lastTs = ts;
            d->concealedAhead = 0;
            d->stopped = false;
            d->haveSeq = true;
        } else {
            ++counters().discarded;
        }
        freemsg(im);
    }
    concealOverdue(f);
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

// Whether to conceal on the clock; gaps before a packet that arrives are filled either way.
int decEnablePlc(MSFilter *f, void *arg)
{
    dec(f)->concealOnClock = *static_cast<int *>(arg) != 0;
    return 0;
}

MSFilterMethod g_decoderMethods[] = {{MS_FILTER_SET_SAMPLE_RATE, decSetRate},
                                     {MS_FILTER_GET_SAMPLE_RATE, decGetRate},
                                     {MS_FILTER_SET_NCHANNELS, decSetChannels},
                                     {MS_FILTER_GET_NCHANNELS, decGetChannels},
                                     {MS_AUDIO_DECODER_HAVE_PLC, decHavePlc},
                                     {MS_DECODER_ENABLE_PLC, decEnablePlc},
                                     {0, nullptr}};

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
    MS_FILTER_IS_PUMP,  // run on every tick, also when no packet came
};

}  // namespace sipstack::silk_plugin
