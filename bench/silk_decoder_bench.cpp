// Benchmarks of the SILK decoder: one 20 ms frame decoded at the internal rate and converted to the
// caller's rate, one concealed frame, and the output resampler alone.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "silk/codec_api.h"
#include "silk/resampler.h"
#include "silk_decoder/payload_builder.h"

namespace {

// Draws 50 payloads from a fixed seed, so every run and every argument pair decodes the same
// sequence; the timed loop cycles through them in order.
std::vector<silk_test::BuiltPayload> make_payloads(int32_t rate_khz)
{
    std::mt19937 rng(5);
    std::vector<silk_test::BuiltPayload> out;
    for (int i = 0; i < 50; ++i)
        out.push_back(silk_test::random_payload(rng, rate_khz, 1, 0));
    return out;
}

// Arguments are the rate in kHz the payloads are built for and the output rate in Hz given to the
// decoder, so the 48000 and 44100 cases include conversion from the internal rate.
void BM_DecodeFrame(benchmark::State &state)
{
    const int32_t rate_khz = static_cast<int32_t>(state.range(0));
    const int32_t api = static_cast<int32_t>(state.range(1));
    const auto payloads = make_payloads(rate_khz);
    int32_t size = 0;
    // The decoder state is a block of bytes whose size only the library knows; it is allocated
    // here and treated as a DecoderState.
    codec_decoder_state_size(&size);
    std::vector<uint8_t> mem(static_cast<size_t>(size));
    DecoderState *st = reinterpret_cast<DecoderState *>(mem.data());
    codec_decoder_init(st);
    DecoderControl ctl{api, 0, 0, 0, 0};
    // One 20 ms frame at the output rate, e.g. 16000 / 50 = 320 samples, 44100 / 50 = 882.
    std::vector<int16_t> out(static_cast<size_t>(api / 50));
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps modulo 50, and the same decoder state carries over from frame to frame,
        // as in a call.
        const auto &p = payloads[i++ % payloads.size()].bytes;
        int16_t n = 0;
        const int32_t r = codec_decode(st, &ctl, 0, p.data(), static_cast<int32_t>(p.size()), out.data(), &n);
        if (r != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // One item per decoded frame.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFrame)->Args({8, 8000})->Args({16, 16000})->Args({24, 24000})->Args({16, 48000})->Args({8, 44100});

// Decodes all 50 payloads once before timing, so the concealed frames continue from real speech
// state rather than a freshly initialised decoder.
void BM_ConcealFrame(benchmark::State &state)
{
    const auto payloads = make_payloads(16);
    int32_t size = 0;
    codec_decoder_state_size(&size);
    std::vector<uint8_t> mem(static_cast<size_t>(size));
    DecoderState *st = reinterpret_cast<DecoderState *>(mem.data());
    codec_decoder_init(st);
    DecoderControl ctl{16000, 0, 0, 0, 0};
    std::vector<int16_t> out(320);
    int16_t n = 0;
    for (const auto &p : payloads)
        codec_decode(st, &ctl, 0, p.bytes.data(), static_cast<int32_t>(p.bytes.size()), out.data(), &n);
    for (auto _ : state) {
        // The third argument is 1 and there is no payload, the concealed case; the state keeps
        // moving on from one concealed frame to the next.
        codec_decode(st, &ctl, 1, nullptr, 0, out.data(), &n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConcealFrame);

void BM_Resample(benchmark::State &state)
{
    const int32_t in_rate = static_cast<int32_t>(state.range(0));
    const int32_t out_rate = static_cast<int32_t>(state.range(1));
    ResamplerState s;
    resampler_configure(&s, in_rate, out_rate);
    // Input is one 20 ms frame at the source rate, filled with values from -10000 to 9999.
    std::vector<int16_t> in(static_cast<size_t>(in_rate / 50));
    std::mt19937 rng(1);
    for (auto &x : in)
        x = static_cast<int16_t>(rng() % 20000) - 10000;
    // One 20 ms output frame plus 16 samples of room, e.g. 44100 / 50 + 16 = 898.
    std::vector<int16_t> out(static_cast<size_t>(out_rate / 50) + 16);
    for (auto _ : state) {
        resampler_convert(&s, out.data(), in.data(), static_cast<int32_t>(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Resample)
    ->Args({8000, 16000})
    ->Args({16000, 48000})
    ->Args({24000, 16000})
    ->Args({16000, 44100})
    ->Args({24000, 8000});

}  // namespace
