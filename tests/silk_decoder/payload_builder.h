// Test helper: builds valid SILK payloads from random (seeded) frame parameters through the
// bitstream writer, and remembers what it wrote so tests can compare with what is read back.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "silk/encoder_frame.h"
#include "silk/frame_params.h"
#include "silk/range_coder.h"
#include "silk/tables.h"

namespace silk_test {

// The fields written for one frame. pulses holds one value per sample (20 * rate_khz), and
// termination is filled in by write_payload.
struct BuiltFrame {
    EncoderFrameParams params;
    std::vector<int8_t> pulses;
    int32_t vad_flag = 0;
    int32_t termination = 0;
};

// bytes is left empty when the frames do not fit into one payload.
struct BuiltPayload {
    int32_t rate_khz = 16;
    std::vector<BuiltFrame> frames;
    std::vector<uint8_t> bytes;
};

struct FrameOptions {
    int signal_type = -1;  // -1 random, else 0 voiced / 1 unvoiced
    int max_pulse = 3;  // magnitude bound of random pulses (larger values exercise escapes)
    double pulse_density = 0.3;  // fraction of non-zero pulses
};

// At 8 kHz the 10-coefficient codebooks are used, otherwise the 16-coefficient ones; voiced (0)
// and unvoiced are chosen separately.
inline const NlsfCodebook *codebook_for_rate(int32_t rate_khz, int32_t signal_type)
{
    if (rate_khz == 8)
        return signal_type == 0 ? &nlsf_codebook_10_voiced : &nlsf_codebook_10_unvoiced;
    return signal_type == 0 ? &nlsf_codebook_16_voiced : &nlsf_codebook_16_unvoiced;
}

// The memset leaves the long-term fields zero for unvoiced frames. Only the first frame may use
// gain indices up to 63; later frames stay within 0..44.
inline BuiltFrame random_frame(std::mt19937 &rng, int32_t rate_khz, bool first, const FrameOptions &opt)
{
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    BuiltFrame f;
    std::memset(&f.params, 0, sizeof(f.params));
    EncoderFrameParams &p = f.params;
    p.signal_type = opt.signal_type >= 0 ? opt.signal_type : pick(0, 1);
    p.quant_offset_type = pick(0, 1);
    p.gain_indices[0] = first ? pick(0, 63) : pick(0, 44);
    for (int k = 1; k < 4; ++k)
        p.gain_indices[k] = pick(0, 44);
    const NlsfCodebook *cb = codebook_for_rate(rate_khz, p.signal_type);
    for (int s = 0; s < cb->stage_count; ++s)
        p.nlsf_indices[s] = pick(0, cb->stages[s].vector_count - 1);
    p.nlsf_interp_q2 = pick(0, 4);
    if (p.signal_type == 0) {
        // The lag index runs from 0 to 16 * rate_khz, for example 0..256 at 16 kHz.
        p.lag_index = pick(0, 16 * rate_khz);
        p.contour_index = rate_khz == 8 ? pick(0, 10) : pick(0, 33);
        p.periodicity_index = pick(0, 2);
        for (int k = 0; k < 4; ++k)
            p.ltp_indices[k] = pick(0, ltp_codebook_sizes[p.periodicity_index] - 1);
        p.ltp_scale_index = pick(0, 2);
    }
    p.seed = pick(0, 3);
    f.pulses.assign(static_cast<size_t>(20 * rate_khz), 0);
    std::bernoulli_distribution nonzero(opt.pulse_density);
    for (auto &q : f.pulses) {
        if (nonzero(rng)) {
            const int m = pick(1, opt.max_pulse);
            q = static_cast<int8_t>(pick(0, 1) ? m : -m);
        }
    }
    f.vad_flag = pick(0, 1);
    return f;
}

// Writes the frames into one payload; terminations: 1 between frames, last_termination at the end.
inline void write_payload(BuiltPayload &out, int32_t last_termination)
{
    RangeCoder rc;
    range_encoder_init(&rc);
    // frames_in_payload is advanced after each frame, so the writer knows which frame of the
    // payload it is encoding.
    FrameWriterState w{out.rate_khz, 0, 0, 0};
    for (size_t i = 0; i < out.frames.size(); ++i) {
        BuiltFrame &f = out.frames[i];
        // Every frame except the last gets termination 1, and the last one gets last_termination.
        f.termination = i + 1 < out.frames.size() ? 1 : last_termination;
        w.vad_flag = f.vad_flag;
        write_frame_params(&w, &rc, &f.params, f.pulses.data());
        range_encode_symbol(&rc, f.termination, termination_cdf);
        ++w.frames_in_payload;
    }
    const int32_t bytes = range_coder_bytes(&rc);
    range_encoder_finish(&rc);
    // The payload is rejected on an encoder error or when it exceeds kRangeCoderBufferSize bytes.
    if (rc.error != 0 || bytes > kRangeCoderBufferSize) {
        out.bytes.clear();  // does not fit one payload: callers use smaller frames
        return;
    }
    out.bytes.assign(rc.buffer, rc.buffer + bytes);
}

// Only the first frame is generated with first set, matching how the reader chains gains.
inline BuiltPayload random_payload(std::mt19937 &rng, int32_t rate_khz, int frames, int32_t last_termination = 0,
                                   const FrameOptions &opt = FrameOptions())
{
    BuiltPayload out;
    out.rate_khz = rate_khz;
    for (int i = 0; i < frames; ++i)
        out.frames.push_back(random_frame(rng, rate_khz, i == 0, opt));
    write_payload(out, last_termination);
    return out;
}

}  // namespace silk_test
