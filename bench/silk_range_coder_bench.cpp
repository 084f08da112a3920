// SILK codec hot paths: range-coding symbols, writing/reading the excitation pulses of a frame, and
// the per-frame NLSF reconstruction and conversion to a stable predictor.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "silk/nlsf.h"
#include "silk/pulses.h"
#include "silk/range_coder.h"
#include "silk/tables.h"

namespace {

// Pulses of a typical 20 ms frame at the given length: mostly small values, a few larger ones.
std::vector<int8_t> speech_like_pulses(int32_t length, unsigned seed)
{
    // Fixed seed, so each call with the same seed gives the same frame. Of every 100 draws about
    // 55 give 0, 30 give ±1, 12 give -3..3 and 3 give -20..20.
    std::mt19937 rng(seed);
    std::vector<int8_t> p(length);
    for (auto &v : p) {
        const unsigned r = rng() % 100;
        v = static_cast<int8_t>(r < 55   ? 0
                                : r < 85 ? (rng() % 2 ? 1 : -1)
                                : r < 97 ? static_cast<int>(rng() % 7) - 3
                                         : static_cast<int>(rng() % 41) - 20);
    }
    return p;
}

void BM_RangeDecodeSymbols(benchmark::State &state)
{
    std::mt19937 rng(1);
    auto enc = std::make_unique<RangeCoder>();
    range_encoder_init(enc.get());
    // 600 symbols from 0 to 19, all coded with the fifth pulse count table, are encoded once,
    // before timing.
    std::vector<int> symbols(600);  // well inside one 1024-byte payload
    for (int &s : symbols) {
        s = static_cast<int>(rng() % 20);
        range_encode_symbol(enc.get(), s, pulse_count_cdf[4]);
    }
    // If the encoder reports an error, the benchmark stops before any decoding.
    if (enc->error != 0) {
        state.SkipWithError("encoding failed");
        return;
    }
    const int32_t bytes = range_coder_bytes(enc.get());
    range_encoder_finish(enc.get());
    auto dec = std::make_unique<RangeCoder>();
    for (auto _ : state) {
        // The decoder is reloaded with the same bytes on each pass, so every iteration decodes the
        // whole stream from its start.
        range_decoder_load(dec.get(), enc->buffer, bytes);
        int32_t sum = 0;
        for (size_t i = 0; i < symbols.size(); ++i)
            sum += range_decode_symbol(dec.get(), pulse_count_cdf[4], pulse_count_cdf_start);
        benchmark::DoNotOptimize(sum);
        // The error flag is checked once, after all 600 symbols of the pass are read.
        if (dec->error != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
    }
    // Items are symbols, so the rate is symbols per second rather than passes.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(symbols.size()));
}
BENCHMARK(BM_RangeDecodeSymbols);

// The lengths 160, 320 and 480 are 20 ms at 8, 16 and 24 kHz. The encoder is reinitialised every
// iteration, so each pass writes one frame into an empty buffer.
void BM_WritePulses(benchmark::State &state)
{
    const auto length = static_cast<int32_t>(state.range(0));
    const std::vector<int8_t> pulses = speech_like_pulses(length, 2);
    auto enc = std::make_unique<RangeCoder>();
    for (auto _ : state) {
        range_encoder_init(enc.get());
        write_pulses(enc.get(), 0, 0, pulses.data(), length);
        benchmark::DoNotOptimize(enc->buffer_index);
    }
    state.SetItemsProcessed(state.iterations());  // frames
}
BENCHMARK(BM_WritePulses)->Arg(160)->Arg(320)->Arg(480);

void BM_ReadPulses(benchmark::State &state)
{
    const auto length = static_cast<int32_t>(state.range(0));
    const std::vector<int8_t> pulses = speech_like_pulses(length, 3);
    // The pulses are encoded once, with their own seed, and each iteration only reads them back;
    // the level read_pulses returns is not checked.
    auto enc = std::make_unique<RangeCoder>();
    range_encoder_init(enc.get());
    write_pulses(enc.get(), 0, 0, pulses.data(), length);
    const int32_t bytes = range_coder_bytes(enc.get());
    range_encoder_finish(enc.get());
    auto dec = std::make_unique<RangeCoder>();
    std::vector<int32_t> out(length);
    for (auto _ : state) {
        range_decoder_load(dec.get(), enc->buffer, bytes);
        int32_t level = 0;
        read_pulses(dec.get(), 0, 0, &level, out.data(), length);
        benchmark::DoNotOptimize(out.data());
        if (dec->error != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());  // frames
}
BENCHMARK(BM_ReadPulses)->Arg(160)->Arg(320)->Arg(480);

void BM_NlsfDecodeToStableLpc(benchmark::State &state)
{
    // An argument of 16 selects the 16-order voiced codebook, any other value the 10-order one.
    const NlsfCodebook *cb = state.range(0) == 16 ? &nlsf_codebook_16_voiced : &nlsf_codebook_10_voiced;
    const auto order = static_cast<int32_t>(state.range(0));
    std::mt19937 rng(4);
    // There is room for 10 stage indices, so this relies on the codebook having at most 10 stages.
    int32_t idx[10];
    for (int32_t s = 0; s < cb->stage_count; ++s)
        idx[s] = static_cast<int32_t>(rng() % static_cast<unsigned>(cb->stages[s].vector_count));
    for (auto _ : state) {
        // 16 entries cover both orders.
        int32_t nlsf[16];
        int16_t a[16];
        nlsf_decode(nlsf, cb, idx, order);
        nlsf_to_stable_lpc(a, nlsf, order);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());  // frames
}
BENCHMARK(BM_NlsfDecodeToStableLpc)->Arg(10)->Arg(16);

}  // namespace
