// The SILK encoder filter: 16-bit mono PCM in at the mode's clock rate, one SILK payload out per
// packet time (20 ms unless the stack asks for more). The settings follow the mode and what the
// peer's format parameters allow: the mode's bitrate lowered to its "maxaveragebitrate", in-band
// FEC unless it says "useinbandfec=0"; complexity 2 and an expected loss of 10 %.
#include "sipstack/SilkCodec.h"
#include "sipstack/SilkFilters.h"
#include "silk/codec_api.h"

#include <mediastreamer2/mscodecutils.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msinterfaces.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sipstack::silk_plugin {

namespace {

constexpr int kMaxPayloadBytes = 1024;
constexpr int kLossPercent = 10;
constexpr int kComplexity = 2;

// Per-filter state, created in encInit and hung on f->data; the control methods only change these
// fields, and encProcess reads them again for every packet, so a change takes effect on the next
// packet without resetting the codec.
struct Encoder {
    EncoderState *state = nullptr;
    MSBufferizer *input = nullptr;
    int rate = 16000;
    int ptimeMs = 20;
    int maxAverageBitrate = 0;  // the peer's limit, 0 when it set none
    int requestedBitrate = 0;  // the stack's limit, 0 when it set none
    bool fec = true;
    bool dtx = false;
    uint32_t timestamp = 0;
};

Encoder *enc(MSFilter *f) { return static_cast<Encoder *>(f->data); }

// Finds the bitrate of the mode whose clock rate matches, falling back to the third mode's bitrate
// when none does.
int modeBitrate(int rate)
{
    for (const SilkMode &m : kSilkModes)
        if (m.clockRate == rate)
            return m.bitrate;
    return kSilkModes[2].bitrate;
}

// Takes the smallest of the mode bitrate and whichever limits are set; a limit of 0 is ignored.
// For example, a peer limit of 20000 and a stack request of 15000 give 15000, unless the mode's
// own bitrate is lower.
int targetBitrate(const Encoder *e)
{
    int b = modeBitrate(e->rate);
    if (e->maxAverageBitrate > 0)
        b = std::min(b, e->maxAverageBitrate);
    if (e->requestedBitrate > 0)
        b = std::min(b, e->requestedBitrate);
    return b;
}

// The codec state is not allocated here; it waits for encPreprocess, so encProcess buffers input
// but encodes nothing until then.
void encInit(MSFilter *f)
{
    auto *e = new Encoder;
    e->input = ms_bufferizer_new();
    e->dtx = dtxDefault();
    f->data = e;
}

void encUninit(MSFilter *f)
{
    Encoder *e = enc(f);
    ms_bufferizer_destroy(e->input);
    std::free(e->state);
    delete e;
}

void encPreprocess(MSFilter *f)
{
    Encoder *e = enc(f);
    // The state buffer is sized by the codec and allocated only once, but it is re-initialised on
    // every preprocess so each run starts from a fresh codec.
    if (!e->state) {
        int32_t size = 0;
        codec_encoder_state_size(&size);
        e->state = static_cast<EncoderState *>(std::calloc(1, static_cast<size_t>(size)));
    }
    EncoderControl unused;
    codec_encoder_init(e->state, &unused);
    ms_message("SILK encoder: %d Hz, %d ms, %d bit/s, FEC %d, DTX %d", e->rate, e->ptimeMs, targetBitrate(e),
               e->fec ? 1 : 0, e->dtx ? 1 : 0);
}

void encProcess(MSFilter *f)
{
    Encoder *e = enc(f);
    ms_bufferizer_put_from_queue(e->input, f->inputs[0]);
    if (!e->state)
        return;
    // Frame size in samples: at 16000 Hz and 20 ms, 16 * 20 = 320 samples, which is 640 bytes of
    // 16-bit PCM.
    const int samples = e->rate / 1000 * e->ptimeMs;
    const size_t bytes = static_cast<size_t>(samples) * 2;
    // The largest frame, 48 kHz at a 100 ms ptime, is 48 * 100 = 4800 samples, which matches this
    // size.
    int16_t pcm[48000 / 10];  // up to 100 ms at 48 kHz
    // Drains every whole frame now buffered; a partial frame stays in the bufferizer for the next
    // tick.
    while (ms_bufferizer_get_avail(e->input) >= bytes) {
        ms_bufferizer_read(e->input, reinterpret_cast<uint8_t *>(pcm), bytes);
        EncoderControl ctl{};
        ctl.api_rate_hz = e->rate;
        ctl.max_internal_rate_hz = e->rate;
        ctl.packet_samples = samples;
        ctl.bitrate_bps = targetBitrate(e);
        ctl.loss_percent = kLossPercent;
        ctl.complexity = kComplexity;
        ctl.inband_fec = e->fec ? 1 : 0;
        ctl.dtx = e->dtx ? 1 : 0;
        mblk_t *out = allocb(kMaxPayloadBytes, 0);
        // Goes in as the buffer's capacity; the codec writes back the payload length.
        int16_t nBytes = kMaxPayloadBytes;
        const int32_t result = codec_encode(e->state, &ctl, pcm, samples, out->b_wptr, &nBytes);
        if (result != 0) {
            const int status = result == CODEC_ERROR_PAYLOAD_TOO_LARGE ? kStatusFrameTooLarge : kStatusCodecFailed;
            ms_warning("SILK encoder: packet dropped, status %d (codec error %d)", status, result);
            ++counters().encodeFailures;
            freemsg(out);
        } else if (nBytes > 0) {
            out->b_wptr += nBytes;
            mblk_set_timestamp_info(out, e->timestamp);
            ms_queue_put(f->outputs[0], out);
            ++counters().packetsSent;
            counters().bytesSent += static_cast<uint64_t>(nBytes);
        } else {
            freemsg(out);  // silence under DTX: nothing is sent
        }
        // Advances even when nothing was sent (an error or DTX silence), so timestamps keep
        // counting input time.
        e->timestamp += static_cast<uint32_t>(samples);
    }
}

// Reads the value of "name=" in a format-parameter line ("a=1; b=2"), -1 when absent.
int fmtpValue(const char *fmtp, const char *name)
{
    char value[32];
    if (!fmtp_get_value(fmtp, name, value, sizeof value))
        return -1;
    return std::atoi(value);
}

int encSetRate(MSFilter *f, void *arg)
{
    const int rate = *static_cast<int *>(arg);
    // Only a mode's clock rate is accepted; any other rate is refused and the current rate stays.
    for (const SilkMode &m : kSilkModes)
        if (m.clockRate == rate) {
            enc(f)->rate = rate;
            return 0;
        }
    ms_error("SILK encoder: unsupported rate %d", rate);
    return -1;
}

int encGetRate(MSFilter *f, void *arg)
{
    *static_cast<int *>(arg) = enc(f)->rate;
    return 0;
}

// Accepts only mono.
int encSetChannels(MSFilter *, void *arg) { return *static_cast<int *>(arg) == 1 ? 0 : -1; }

int encGetChannels(MSFilter *, void *arg)
{
    *static_cast<int *>(arg) = 1;
    return 0;
}

int encAddFmtp(MSFilter *f, void *arg)
{
    const char *fmtp = static_cast<const char *>(arg);
    if (!fmtp)
        return 0;
    Encoder *e = enc(f);
    if (int v = fmtpValue(fmtp, "maxaveragebitrate"); v > 0)
        e->maxAverageBitrate = v;
    if (int v = fmtpValue(fmtp, "useinbandfec"); v >= 0)
        e->fec = v != 0;
    if (int v = fmtpValue(fmtp, "ptime"); v > 0)
        e->ptimeMs = std::clamp(v / 20 * 20, 20, 100);
    return 0;
}

int encSetBitrate(MSFilter *f, void *arg)
{
    const int bitrate = *static_cast<int *>(arg);
    ms_message("SILK encoder: the stack asks for %d bit/s", bitrate);
    // Zero or a negative value clears the stack's limit.
    enc(f)->requestedBitrate = bitrate > 0 ? bitrate : 0;
    return 0;
}

// Reports the effective bitrate after both limits, not the value that was requested.
int encGetBitrate(MSFilter *f, void *arg)
{
    *static_cast<int *>(arg) = targetBitrate(enc(f));
    return 0;
}

int encSetPtime(MSFilter *f, void *arg)
{
    const int ptime = *static_cast<int *>(arg);
    enc(f)->ptimeMs = std::clamp(ptime / 20 * 20, 20, 100);
    return 0;
}

int encGetPtime(MSFilter *f, void *arg)
{
    *static_cast<int *>(arg) = enc(f)->ptimeMs;
    return 0;
}

int encEnableVad(MSFilter *f, void *arg)
{
    enc(f)->dtx = *static_cast<int *>(arg) != 0;
    return 0;
}

// The {0, nullptr} entry ends the table.
MSFilterMethod g_encoderMethods[] = {{MS_FILTER_SET_SAMPLE_RATE, encSetRate},
                                     {MS_FILTER_GET_SAMPLE_RATE, encGetRate},
                                     {MS_FILTER_SET_NCHANNELS, encSetChannels},
                                     {MS_FILTER_GET_NCHANNELS, encGetChannels},
                                     {MS_FILTER_ADD_FMTP, encAddFmtp},
                                     {MS_FILTER_SET_BITRATE, encSetBitrate},
                                     {MS_FILTER_GET_BITRATE, encGetBitrate},
                                     {MS_AUDIO_ENCODER_SET_PTIME, encSetPtime},
                                     {MS_AUDIO_ENCODER_GET_PTIME, encGetPtime},
                                     {MS_FILTER_ENABLE_VAD, encEnableVad},
                                     {0, nullptr}};

}  // namespace

// Describes an encoder with one input and one output that produces "SILK", with no postprocess
// step.
MSFilterDesc g_encoderDesc = {
    MS_FILTER_PLUGIN_ID,
    "TarvoSilkEncoder",
    "SILK speech encoder",
    MS_FILTER_ENCODER,
    "SILK",
    1,
    1,
    encInit,
    encPreprocess,
    encProcess,
    nullptr,
    encUninit,
    g_encoderMethods,
    0,
};

}  // namespace sipstack::silk_plugin
