// The lockstep oracle: runs the encoder through the public interface, decodes every payload with
// the project's decoder and compares the decoder's synthesis of each frame (and of each redundant
// copy) with the encoder's own quantiser output for that frame, sample for sample.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "silk/codec_api.h"
#include "silk/decoder_state.h"
#include "silk/encoder_state.h"
#include "silk/tables.h"

namespace silk_test {

struct Combo {
    int32_t api_hz = 16000;
    int32_t max_khz = 16;
    int32_t bitrate = 36000;
    int32_t complexity = 2;
    int32_t packet_ms = 20;
    int32_t fec = 0;
    int32_t dtx = 0;
    int32_t loss = 10;
    int32_t call_ms = 20;
    int32_t later_bitrate = 0;  // when set: the bitrate from later_at_ms on
    int32_t later_at_ms = 0;

    std::string name() const
    {
        std::ostringstream s;
        s << "api " << api_hz << " max " << max_khz << " kHz " << bitrate << " bit/s c" << complexity << " "
          << packet_ms << " ms fec " << fec << " dtx " << dtx << " calls of " << call_ms << " ms";
        return s.str();
    }
};

struct LockstepResult {
    int frames_compared = 0;
    int redundant_frames_compared = 0;
    std::vector<int32_t> rates;  // internal rates the payloads were coded at, in order of change
    int payloads = 0;
    int suppressed = 0;  // packets completed without a payload (DTX)
    std::string failure;  // empty when every comparison matched
};

class Codec {
public:
    Codec()
    {
        int32_t size = 0;
        codec_encoder_state_size(&size);
        enc_mem_.assign(static_cast<size_t>(size), 0xA5);
        codec_decoder_state_size(&size);
        dec_mem_.assign(static_cast<size_t>(size), 0);
        EncoderControl ctl;
        codec_encoder_init(enc(), &ctl);
        codec_decoder_init(dec());
    }
    EncoderState *enc() { return reinterpret_cast<EncoderState *>(enc_mem_.data()); }
    DecoderState *dec() { return reinterpret_cast<DecoderState *>(dec_mem_.data()); }
    std::vector<uint8_t> &dec_bytes() { return dec_mem_; }

private:
    std::vector<uint8_t> enc_mem_;
    std::vector<uint8_t> dec_mem_;
};

inline EncoderControl control_for(const Combo &c)
{
    EncoderControl ctl;
    ctl.api_rate_hz = c.api_hz;
    ctl.max_internal_rate_hz = c.max_khz * 1000;
    ctl.packet_samples = c.packet_ms * c.api_hz / 1000;
    ctl.bitrate_bps = c.bitrate;
    ctl.loss_percent = c.loss;
    ctl.complexity = c.complexity;
    ctl.inband_fec = c.fec;
    ctl.dtx = c.dtx;
    return ctl;
}

// Decodes one payload on the given decoder state frame by frame; calls check(frame index) after each
// frame. Returns the bytes left after the last frame (the appended redundant copy), or -1 on error.
template <typename Check> int32_t decode_payload(DecoderState *dec, const uint8_t *payload, int32_t length, Check check)
{
    DecoderControl ctl{48000, 0, 0, 0, 0};
    int16_t out[960];
    int frame = 0;
    do {
        int16_t n = 0;
        if (codec_decode(dec, &ctl, 0, payload, length, out, &n) != 0)
            return -1;
        if (!check(frame))
            return -1;
        ++frame;
    } while (ctl.more_frames == 1 && frame < 5);
    return dec->bytes_left;
}

inline LockstepResult run_lockstep(const Combo &c, const std::vector<int16_t> &input)
{
    LockstepResult r;
    Codec codec;
    EncoderState *enc = codec.enc();
    EncoderControl ctl = control_for(c);
    const int32_t call = c.call_ms * c.api_hz / 1000;

    std::vector<std::vector<int16_t>> main_frames;  // quantiser output of the frames of the packet in progress
    std::vector<std::vector<int16_t>> redundant_frames;  // redundant quantiser output, same frames
    bool redundant_quantized = true;
    std::vector<std::vector<int16_t>> prev_redundant;  // of the previous packet
    bool prev_redundant_quantized = false;
    std::vector<uint8_t> dec_before_prev;  // decoder state before the previous packet
    bool in_sync = true;
    int32_t rate = 0;
    std::ostringstream why;

    for (size_t pos = 0; pos + static_cast<size_t>(call) <= input.size() && r.failure.empty(); pos += call) {
        if (c.later_bitrate > 0 && pos >= static_cast<size_t>(c.later_at_ms) * static_cast<size_t>(c.api_hz) / 1000)
            ctl.bitrate_bps = c.later_bitrate;
        const int32_t counter = enc->frame_counter;
        uint8_t payload[1024];
        int16_t n_bytes = 1024;
        const int32_t ret = codec_encode(enc, &ctl, input.data() + pos, call, payload, &n_bytes);
        if (ret != 0) {
            why << "codec_encode returned " << ret << " at sample " << pos << " (range coder errors "
                << enc->range.error << ", redundant " << enc->redundant_range.error << ")";
            r.failure = why.str();
            break;
        }
        if (enc->internal_rate_khz != rate) {
            // A new internal rate drops the packet in progress; the decoder follows at the next payload.
            rate = enc->internal_rate_khz;
            r.rates.push_back(rate);
            main_frames.clear();
            redundant_frames.clear();
        }
        if (enc->frame_counter == counter)
            continue;
        const int32_t L = enc->frame_length;
        const int16_t *q = quantizer_output_history(&enc->quantizer);
        main_frames.emplace_back(q, q + L);
        const int16_t *rq = quantizer_output_history(&enc->redundant_quantizer);
        redundant_frames.emplace_back(rq, rq + L);
        const int32_t idx = rate == 8 ? 0 : (rate == 12 ? 1 : (rate == 16 ? 2 : 3));
        redundant_quantized = redundant_quantized && enc->fec_active != 0 && enc->complexity > 0 &&
                              enc->target_bitrate_bps > redundant_rate_threshold_bps[idx];
        if (enc->frames_in_payload != 0)
            continue;

        // A packet is complete.
        if (n_bytes == 0) {
            ++r.suppressed;
            in_sync = false;  // the decoder cannot follow past a payload it never gets
        } else if (in_sync) {
            ++r.payloads;
            std::vector<uint8_t> before = codec.dec_bytes();
            std::string mismatch;
            const int32_t extra = decode_payload(codec.dec(), payload, n_bytes, [&](int f) {
                if (f >= static_cast<int>(main_frames.size())) {
                    mismatch = "more frames decoded than encoded";
                    return false;
                }
                const int16_t *d = decoder_out_history(codec.dec());
                for (int32_t i = 0; i < L; ++i) {
                    if (d[i] != main_frames[static_cast<size_t>(f)][static_cast<size_t>(i)]) {
                        std::ostringstream m;
                        m << "payload " << r.payloads << " frame " << f << " sample " << i << ": decoder " << d[i]
                          << " quantiser " << main_frames[static_cast<size_t>(f)][static_cast<size_t>(i)];
                        mismatch = m.str();
                        return false;
                    }
                }
                ++r.frames_compared;
                return true;
            });
            if (extra < 0) {
                r.failure = mismatch.empty() ? "payload did not decode" : mismatch;
                break;
            }
            if (extra > 0 && !dec_before_prev.empty()) {
                // The previous packet's redundant copy, decoded as that packet would have been.
                std::vector<uint8_t> fec_state = dec_before_prev;
                DecoderState *fd = reinterpret_cast<DecoderState *>(fec_state.data());
                const int32_t left = decode_payload(fd, payload + n_bytes - extra, extra, [&](int f) {
                    if (!prev_redundant_quantized)
                        return true;
                    if (f >= static_cast<int>(prev_redundant.size()))
                        return false;
                    const int16_t *d = decoder_out_history(fd);
                    for (int32_t i = 0; i < L; ++i) {
                        if (d[i] != prev_redundant[static_cast<size_t>(f)][static_cast<size_t>(i)]) {
                            std::ostringstream m;
                            m << "redundant copy in payload " << r.payloads << " frame " << f << " sample " << i
                              << ": decoder " << d[i] << " quantiser "
                              << prev_redundant[static_cast<size_t>(f)][static_cast<size_t>(i)];
                            mismatch = m.str();
                            return false;
                        }
                    }
                    ++r.redundant_frames_compared;
                    return true;
                });
                if (left != 0) {
                    r.failure = mismatch.empty() ? "redundant copy did not decode to its end" : mismatch;
                    break;
                }
            }
            dec_before_prev = before;
        }
        prev_redundant = redundant_frames;
        prev_redundant_quantized = redundant_quantized;
        main_frames.clear();
        redundant_frames.clear();
        redundant_quantized = true;
    }
    if (!r.failure.empty())
        r.failure = c.name() + ": " + r.failure;
    return r;
}

}  // namespace silk_test
