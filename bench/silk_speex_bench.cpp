// Encode and decode speed per 20 ms frame of our codec beside Speex over the same speech: ours at
// 16 kHz and 36 kbit/s against Speex wideband quality 9, ours at 8 kHz and 22 kbit/s against Speex
// narrowband quality 10, Speex at its default complexity. Our encoder runs at complexity 0, 1 and 2;
// the decoders decode payloads made beforehand from the same speech (ours at complexity 2).
#include <benchmark/benchmark.h>
#include <speex/speex.h>

#include <cstdint>
#include <map>
#include <vector>

#include "silk/codec_api.h"
#include "speech_corpus.h"

namespace {

const std::vector<int16_t> &speech(int32_t rate_hz)
{
    // Builds the corpus once per rate on first use. Map nodes do not move when others are added,
    // so the returned reference stays valid for the whole process.
    static std::map<int32_t, std::vector<int16_t>> cache;
    auto it = cache.find(rate_hz);
    if (it == cache.end())
        it = cache.emplace(rate_hz, bench_speech::corpus(rate_hz)).first;
    return it->second;
}

// 8000 Hz gives 22 kbit/s; any other rate gives 36 kbit/s.
int32_t our_bitrate(int32_t rate_hz) { return rate_hz == 8000 ? 22000 : 36000; }

// Owns the encoder state as a library-sized block of bytes. ctl is passed to codec_encoder_init
// first and only then given the rate, frame length, bitrate and complexity, so encode runs with
// these values.
struct OurEncoder {
    std::vector<uint8_t> mem;
    EncoderState *st;
    EncoderControl ctl;
    OurEncoder(int32_t rate_hz, int32_t complexity)
    {
        int32_t size = 0;
        codec_encoder_state_size(&size);
        mem.resize(static_cast<size_t>(size));
        st = reinterpret_cast<EncoderState *>(mem.data());
        codec_encoder_init(st, &ctl);
        ctl.api_rate_hz = rate_hz;
        ctl.max_internal_rate_hz = rate_hz;
        // One 20 ms packet: 160 samples at 8 kHz, 320 at 16 kHz.
        ctl.packet_samples = rate_hz / 50;
        ctl.bitrate_bps = our_bitrate(rate_hz);
        ctl.complexity = complexity;
    }
    // The caller's buffer must hold 1024 bytes, the capacity passed in n; afterwards the callers
    // use n as the payload's byte count.
    int32_t encode(const int16_t *frame, uint8_t *out, int16_t *n)
    {
        *n = 1024;
        return codec_encode(st, &ctl, frame, ctl.packet_samples, out, n);
    }
};

// One SpeexBits serves both encode and decode, and frame takes the encoder's frame size.
// Narrowband uses quality 10 and wideband quality 9.
struct SpeexCodec {
    void *enc = nullptr;
    void *dec = nullptr;
    SpeexBits bits;
    int frame = 0;
    explicit SpeexCodec(int32_t rate_hz)
    {
        const SpeexMode *mode = speex_lib_get_mode(rate_hz == 8000 ? SPEEX_MODEID_NB : SPEEX_MODEID_WB);
        enc = speex_encoder_init(mode);
        dec = speex_decoder_init(mode);
        int quality = rate_hz == 8000 ? 10 : 9;
        speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &quality);
        speex_encoder_ctl(enc, SPEEX_GET_FRAME_SIZE, &frame);
        speex_bits_init(&bits);
    }
    ~SpeexCodec()
    {
        speex_bits_destroy(&bits);
        speex_encoder_destroy(enc);
        speex_decoder_destroy(dec);
    }
    int encode(const int16_t *in, char *out, int capacity)
    {
        // The bits are reset first, so each payload holds only this frame; the return value is the
        // number of bytes written.
        speex_bits_reset(&bits);
        speex_encode_int(enc, const_cast<int16_t *>(in), &bits);
        return speex_bits_write(&bits, out, capacity);
    }
    int decode(const char *in, int n, int16_t *out)
    {
        // The payload is loaded into the shared bits before decoding; speex_decode_int returns 0
        // on success.
        speex_bits_read_from(&bits, const_cast<char *>(in), n);
        return speex_decode_int(dec, &bits, out);
    }
};

void BM_OurEncode(benchmark::State &state)
{
    const int32_t rate = static_cast<int32_t>(state.range(0));
    const auto &s = speech(rate);
    OurEncoder e(rate, static_cast<int32_t>(state.range(1)));
    // Only whole frames of the corpus are used, and the loop wraps back to the first one.
    const size_t frame = static_cast<size_t>(rate / 50), frames = s.size() / frame;
    uint8_t out[1024];
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        int16_t n = 0;
        if (e.encode(s.data() + (i++ % frames) * frame, out, &n) != 0) {
            state.SkipWithError("encoding failed");
            break;
        }
        bytes += static_cast<size_t>(n);
        benchmark::DoNotOptimize(out);
    }
    // Average bytes per frame × 8 bits × 50 frames per second. For example, 90 bytes per frame
    // gives 90 × 8 × 50 / 1000 = 36 kbit/s. The ternary avoids dividing by zero when no iteration
    // ran.
    state.counters["kbps"] = benchmark::Counter(static_cast<double>(bytes) * 8 * 50 / 1000 /
                                                static_cast<double>(state.iterations() ? state.iterations() : 1));
}
BENCHMARK(BM_OurEncode)->ArgNames({"rate", "complexity"})->ArgsProduct({{8000, 16000}, {0, 1, 2}});

void BM_SpeexEncode(benchmark::State &state)
{
    const int32_t rate = static_cast<int32_t>(state.range(0));
    const auto &s = speech(rate);
    SpeexCodec c(rate);
    // The frame length comes from the Speex encoder, so the step through the corpus follows
    // Speex's own frame size.
    const size_t frame = static_cast<size_t>(c.frame), frames = s.size() / frame;
    char out[512];
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        bytes += static_cast<size_t>(c.encode(s.data() + (i++ % frames) * frame, out, sizeof out));
        benchmark::DoNotOptimize(out);
    }
    state.counters["kbps"] = benchmark::Counter(static_cast<double>(bytes) * 8 * 50 / 1000 /
                                                static_cast<double>(state.iterations() ? state.iterations() : 1));
}
BENCHMARK(BM_SpeexEncode)->ArgNames({"rate"})->Arg(8000)->Arg(16000);

void BM_OurDecode(benchmark::State &state)
{
    const int32_t rate = static_cast<int32_t>(state.range(0));
    const auto &s = speech(rate);
    // The payloads are made before timing with a complexity 2 encoder over the whole corpus;
    // encode's return value is not checked here.
    OurEncoder e(rate, 2);
    const size_t frame = static_cast<size_t>(rate / 50);
    std::vector<std::vector<uint8_t>> payloads;
    for (size_t f = 0; f + frame <= s.size(); f += frame) {
        uint8_t out[1024];
        int16_t n = 0;
        e.encode(s.data() + f, out, &n);
        payloads.emplace_back(out, out + n);
    }
    int32_t size = 0;
    codec_decoder_state_size(&size);
    std::vector<uint8_t> mem(static_cast<size_t>(size));
    DecoderState *st = reinterpret_cast<DecoderState *>(mem.data());
    codec_decoder_init(st);
    // The output rate equals the rate the payloads were encoded at, so no conversion is timed.
    DecoderControl ctl{rate, 0, 0, 0, 0};
    std::vector<int16_t> pcm(frame);
    size_t i = 0;
    // The decoder state carries over as the loop cycles through the payloads, and after the last
    // one it wraps to the first.
    for (auto _ : state) {
        const auto &p = payloads[i++ % payloads.size()];
        int16_t n = 0;
        if (codec_decode(st, &ctl, 0, p.data(), static_cast<int32_t>(p.size()), pcm.data(), &n) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_OurDecode)->ArgNames({"rate"})->Arg(8000)->Arg(16000);

void BM_SpeexDecode(benchmark::State &state)
{
    const int32_t rate = static_cast<int32_t>(state.range(0));
    const auto &s = speech(rate);
    // The same object whose encoder made the payloads does the decoding; the decoder state is
    // separate from the encoder's.
    SpeexCodec c(rate);
    const size_t frame = static_cast<size_t>(c.frame);
    std::vector<std::vector<char>> payloads;
    for (size_t f = 0; f + frame <= s.size(); f += frame) {
        char out[512];
        const int n = c.encode(s.data() + f, out, sizeof out);
        payloads.emplace_back(out, out + n);
    }
    std::vector<int16_t> pcm(frame);
    size_t i = 0;
    for (auto _ : state) {
        const auto &p = payloads[i++ % payloads.size()];
        // Any return value other than 0 stops the benchmark.
        if (c.decode(p.data(), static_cast<int>(p.size()), pcm.data()) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_SpeexDecode)->ArgNames({"rate"})->Arg(8000)->Arg(16000);

}  // namespace
