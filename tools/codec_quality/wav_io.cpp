// RIFF/WAVE parsing: walks the chunks, takes the format and data chunks, rejects anything but
// mono 16-bit PCM.
#include "wav_io.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace codec_quality {

namespace {

// Assembles a little-endian value; the top byte is widened to unsigned before its shift by 24, so
// a high bit of 1 does not pass through a signed int.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Appends v low byte first, matching the little-endian order le32 reads back.
void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string &s, uint16_t v)
{
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}

}  // namespace

bool read_wav(const std::string &path, Wav &wav, std::string &error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    // The whole file is read into memory, and every offset below is checked against b.size().
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = path + ": not a RIFF/WAVE file";
        return false;
    }
    bool have_format = false;
    size_t pos = 12;
    // Each chunk is a 4-byte id, a 4-byte little-endian length, then its body; the loop stops when
    // fewer than 8 header bytes remain.
    while (pos + 8 <= b.size()) {
        const uint32_t len = le32(b.data() + pos + 4);
        const size_t body = pos + 8;
        const size_t avail = b.size() - body;
        const size_t n = len < avail ? len : avail;  // a truncated last chunk is read as far as it goes
        if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
            if (n < 16) {
                error = path + ": short format chunk";
                return false;
            }
            // The format body holds the format tag at offset 0, the channel count at 2, the rate
            // at 4 and the bits per sample at 14.
            const uint16_t format = le16(b.data() + body), channels = le16(b.data() + body + 2);
            const uint16_t bits = le16(b.data() + body + 14);
            wav.rate_hz = static_cast<int32_t>(le32(b.data() + body + 4));
            if ((format != 1 && format != 0xfffe) || channels != 1 || bits != 16 || wav.rate_hz <= 0) {
                error = path + ": only mono 16-bit PCM is supported";
                return false;
            }
            have_format = true;
        } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
            if (!have_format) {
                error = path + ": data before format";
                return false;
            }
            // An odd trailing byte is dropped: n = 7 gives 3 samples.
            wav.samples.resize(n / 2);
            for (size_t i = 0; i < wav.samples.size(); ++i)
                wav.samples[i] = static_cast<int16_t>(le16(b.data() + body + 2 * i));
            // The first data chunk ends the walk; any chunks after it are ignored.
            return true;
        }
        // Bodies of odd length carry a pad byte: with len = 5, the next chunk starts at body + 6.
        pos = body + len + (len & 1);
        if (pos < body)  // length overflow
            break;
    }
    error = path + ": no data chunk";
    return false;
}

bool write_wav(const std::string &path, const Wav &wav)
{
    std::string s = "RIFF";
    const uint32_t data_bytes = static_cast<uint32_t>(wav.samples.size() * 2);
    // The RIFF size counts the 36 header bytes after this field (4 for WAVE, 8 + 16 for the format
    // chunk, 8 for the data header) plus the data.
    put32(s, 36 + data_bytes);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 1);
    put32(s, static_cast<uint32_t>(wav.rate_hz));
    // Byte rate is rate × 2 and block align is 2, because there is one channel of 2-byte samples.
    put32(s, static_cast<uint32_t>(wav.rate_hz) * 2);
    put16(s, 2);
    put16(s, 16);
    s += "data";
    put32(s, data_bytes);
    for (int16_t x : wav.samples)
        put16(s, static_cast<uint16_t>(x));
    std::ofstream f(path, std::ios::binary);
    f.write(s.data(), static_cast<std::streamsize>(s.size()));
    // Is false if the open or the write failed.
    return static_cast<bool>(f);
}

}  // namespace codec_quality
