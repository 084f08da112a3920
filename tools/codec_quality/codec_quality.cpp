// codec_quality: encodes and decodes mono 16-bit WAV files with our codec and with Speex (Debian's
// libspeex: narrowband at 8 kHz, wideband at 16 kHz, ultra-wideband at 32 kHz) and prints for each
// the actual bitrate, the segmental SNR and the log-spectral distance of the decoded speech against
// the input, so the two can be compared at the same rate.
//
//   codec_quality [--bitrate BPS] [--complexity 0|1|2] [--speex-quality 0..10] FILE.wav...
//
// Defaults: 22 kbit/s at 8 kHz and 36 kbit/s above; Speex quality 10 narrowband, 9 wideband,
// 8 ultra-wideband, at its default complexity. Exit status 1 when a file cannot be used.
#include <speex/speex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quality_metrics.h"
#include "silk/codec_api.h"
#include "wav_io.h"

namespace {

using codec_quality::Wav;

// The decoded samples and the bitrate, taken from payload bytes over the padded input's duration.
struct Result {
    std::vector<int16_t> decoded;
    double kbps = 0;
};

// Only these rates are passed to our encoder; any other is reported as n/a without a run.
bool our_api_rate(int32_t hz)
{
    return hz == 8000 || hz == 12000 || hz == 16000 || hz == 24000 || hz == 32000 || hz == 44100 || hz == 48000;
}

// Our codec at 20 ms packets; the input is padded with silence so the delayed tail comes out.
bool run_ours(const Wav &wav, int32_t bitrate, int32_t complexity, Result &r, std::string &error)
{
    const int32_t rate = wav.rate_hz;
    // 20 ms of samples: 160 at 8 kHz, 882 at 44.1 kHz.
    const size_t frame = static_cast<size_t>(rate / 50);
    int32_t size = 0;
    codec_encoder_state_size(&size);
    // Both states live in byte buffers of the sizes the library reports.
    std::vector<uint8_t> enc_mem(static_cast<size_t>(size));
    codec_decoder_state_size(&size);
    std::vector<uint8_t> dec_mem(static_cast<size_t>(size));
    auto *enc = reinterpret_cast<EncoderState *>(enc_mem.data());
    auto *dec = reinterpret_cast<DecoderState *>(dec_mem.data());
    EncoderControl ctl;
    codec_encoder_init(enc, &ctl);
    codec_decoder_init(dec);
    ctl.api_rate_hz = rate;
    // The internal rate is the largest of 24, 16, 12 or 8 kHz not above the input's: 44100 gives
    // 24000, 16000 gives 16000.
    ctl.max_internal_rate_hz = rate >= 24000 ? 24000 : (rate >= 16000 ? 16000 : (rate >= 12000 ? 12000 : 8000));
    ctl.packet_samples = static_cast<int32_t>(frame);
    ctl.bitrate_bps = bitrate;
    ctl.complexity = complexity;
    DecoderControl dctl{rate, 0, 0, 0, 0};

    std::vector<int16_t> in = wav.samples;
    // Rounds up to whole frames and adds two frames of silence: 1000 samples at 8 kHz become 1120
    // + 320 = 1440.
    in.resize((in.size() + frame - 1) / frame * frame + 2 * frame, 0);
    size_t bytes = 0;
    std::vector<int16_t> pcm(frame);
    for (size_t f = 0; f < in.size(); f += frame) {
        uint8_t payload[1024];
        // In: the payload's capacity; out: the bytes written.
        int16_t n = sizeof payload;
        const int32_t res = codec_encode(enc, &ctl, in.data() + f, static_cast<int32_t>(frame), payload, &n);
        if (res != 0) {
            error = "our encoder failed with " + std::to_string(res);
            return false;
        }
        bytes += static_cast<size_t>(n);
        int16_t n_out = 0;
        const int32_t dres = codec_decode(dec, &dctl, n == 0 ? 1 : 0, payload, n, pcm.data(), &n_out);
        if (dres != 0) {
            error = "our decoder failed with " + std::to_string(dres);
            return false;
        }
        // Only the n_out samples the decoder gave are kept, so the decoded length follows the
        // decoder.
        r.decoded.insert(r.decoded.end(), pcm.begin(), pcm.begin() + n_out);
    }
    // Bits per second of padded input: 495 bytes for 1440 samples at 8 kHz are 3960 bits in 0.18
    // s, or 22 kbit/s.
    r.kbps = static_cast<double>(bytes) * 8 * rate / static_cast<double>(in.size()) / 1000;
    return true;
}

bool run_speex(const Wav &wav, int quality, Result &r, std::string &error)
{
    const int32_t rate = wav.rate_hz;
    // Any rate but 8000 or 16000 maps to ultra-wideband, and the check below then leaves only
    // 32000.
    const int mode_id = rate == 8000 ? SPEEX_MODEID_NB : (rate == 16000 ? SPEEX_MODEID_WB : SPEEX_MODEID_UWB);
    if (rate != 8000 && rate != 16000 && rate != 32000) {
        error = "Speex runs at 8, 16 or 32 kHz only";
        return false;
    }
    const SpeexMode *mode = speex_lib_get_mode(mode_id);
    void *enc = speex_encoder_init(mode);
    void *dec = speex_decoder_init(mode);
    // Negative means --speex-quality was not given.
    if (quality < 0)
        quality = rate == 8000 ? 10 : (rate == 16000 ? 9 : 8);
    speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &quality);
    int frame = 0;
    // The padding follows the mode's own frame size.
    speex_encoder_ctl(enc, SPEEX_GET_FRAME_SIZE, &frame);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<int16_t> in = wav.samples;
    const size_t fs = static_cast<size_t>(frame);
    in.resize((in.size() + fs - 1) / fs * fs + 2 * fs, 0);
    size_t bytes = 0;
    std::vector<int16_t> pcm(fs);
    bool ok = true;
    for (size_t f = 0; f < in.size() && ok; f += fs) {
        char payload[1024];
        // One frame per packet: the bits are written out to bytes, counted and read back before
        // decoding.
        speex_bits_reset(&bits);
        speex_encode_int(enc, in.data() + f, &bits);
        const int n = speex_bits_write(&bits, payload, sizeof payload);
        bytes += static_cast<size_t>(n);
        speex_bits_read_from(&bits, payload, n);
        // A decoder failure ends the loop after this frame, but the states are still freed below.
        if (speex_decode_int(dec, &bits, pcm.data()) != 0) {
            error = "Speex decoder failed";
            ok = false;
        }
        r.decoded.insert(r.decoded.end(), pcm.begin(), pcm.end());
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(enc);
    speex_decoder_destroy(dec);
    r.kbps = static_cast<double>(bytes) * 8 * rate / static_cast<double>(in.size()) / 1000;
    return ok;
}

void print(const char *codec, const Result &r, const Wav &wav)
{
    // Measured against the unpadded input; measure finds the decoder's delay itself.
    const auto q = codec_quality::measure(wav.samples, r.decoded, wav.rate_hz);
    std::printf("  %-6s %7.2f kbit/s  segSNR %6.2f dB  LSD %5.2f dB  (delay %d samples, %d active frames)\n", codec,
                r.kbps, q.segmental_snr_db, q.log_spectral_distance_db, q.delay_samples, q.frames);
}

int usage()
{
    std::fprintf(stderr, "usage: codec_quality [--bitrate BPS] [--complexity 0|1|2] [--speex-quality 0..10] "
                         "FILE.wav...\n");
    // 2 marks a usage error, apart from 1 for an unusable file.
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    // A bitrate of 0 lets each file's rate choose it.
    int32_t bitrate = 0, complexity = 2;
    int speex_quality = -1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A value option must have an argument after it; given last, it falls to the
        // unknown-option branch.
        if ((a == "--bitrate" || a == "--complexity" || a == "--speex-quality") && i + 1 < argc) {
            char *end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // Rejects values with trailing characters, such as "22k".
            if (*end != '\0')
                return usage();
            if (a == "--bitrate")
                bitrate = static_cast<int32_t>(v);
            else if (a == "--complexity")
                complexity = static_cast<int32_t>(v);
            else
                speex_quality = static_cast<int>(v);
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty())
        return usage();
    int status = 0;
    // Each file is handled on its own; one that cannot be read sets status 1 and the rest still
    // run.
    for (const auto &path : files) {
        Wav wav;
        std::string error;
        if (!codec_quality::read_wav(path, wav, error)) {
            std::fprintf(stderr, "codec_quality: %s\n", error.c_str());
            status = 1;
            continue;
        }
        // --bitrate takes effect only above 0; otherwise 22000 at 8 kHz or below, 36000 above.
        const int32_t rate_bitrate = bitrate > 0 ? bitrate : (wav.rate_hz <= 8000 ? 22000 : 36000);
        std::printf("%s: %d Hz, %.2f s, ours at %d bit/s complexity %d\n", path.c_str(), wav.rate_hz,
                    static_cast<double>(wav.samples.size()) / wav.rate_hz, rate_bitrate, complexity);
        Result ours, speex;
        // An unsupported rate only prints n/a; a failure of our codec sets status 1.
        if (!our_api_rate(wav.rate_hz))
            std::printf("  ours   n/a: rate not supported by the codec\n");
        else if (run_ours(wav, rate_bitrate, complexity, ours, error))
            print("ours", ours, wav);
        else {
            std::printf("  ours   failed: %s\n", error.c_str());
            status = 1;
        }
        // Speex problems, an unsupported rate included, print n/a and never change the status.
        if (run_speex(wav, speex_quality, speex, error))
            print("speex", speex, wav);
        else
            std::printf("  speex  n/a: %s\n", error.c_str());
    }
    // 1 when any file could not be read or our codec failed on one.
    return status;
}
