// Text conversion between wide texts and the byte texts of the SIP stack and the dialer, and its
// building blocks.
#include "core/TextConversionDetail.h"

#include <cstring>
#include <memory>

#include "platform/CodePage.h"

namespace {

// Every caller checks for null before calling, because strlen needs a terminated, non-null text.
std::size_t ByteLength(const char *text) { return std::strlen(text); }

// UTF-8 sequence table of our own decoder, by lead byte (0x80 and up).
struct SequenceRule {
    // Number of continuation bytes after the lead; mask keeps the lead's payload bits; smallest is
    // the least value that needs this length, so shorter (overlong) encodings are refused.
    int continuation;  // 0 = invalid lead
    unsigned mask;
    int smallest;
};

// For example, lead 0xC3 gives one continuation byte and payload 0xC3 & 0x1F = 3; leads 0x80–0xC1
// and 0xF5 and up get continuation 0, meaning invalid.
SequenceRule RuleForLead(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x1F, 0x80};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {2, 0x0F, 0x800};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {3, 0x07, 0x10000};
    return {0, 0, 0};
}

}  // namespace

// The encoded bytes plus the terminator must fit kOemTextBytes; on false the buffer is left as it
// was.
bool WideToOem(const QString &text, char *buffer)
{
    if (!buffer)
        return false;
    const QByteArray bytes = CodePage::Encode(text, CodePage::kOem);
    if (static_cast<std::size_t>(bytes.size()) + 1 > kOemTextBytes)
        return false;
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    buffer[bytes.size()] = '\0';
    return true;
}

// Read as the ANSI code page first; only when that reading does not fit kStackTextUnits with its
// terminator is the text read again as UTF-8.
QString StackTextToWide(const char *text)
{
    if (!text)
        return {};
    const QString wide =
        CodePage::Decode(QByteArrayView(text, static_cast<qsizetype>(ByteLength(text))), CodePage::kAnsi);
    if (static_cast<std::size_t>(wide.size()) + 1 <= kStackTextUnits)
        return wide;
    return Utf8ToWideViaAnsi(text);
}

// Only the bit patterns are checked: the lead's form, each continuation byte in 0x80–0xBF, and
// that the sequence is complete. The decoded value is not checked.
bool IsValidUtf8(const char *bytes, std::size_t length)
{
    if (!bytes)
        return length == 0;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    std::size_t i = 0;
    while (i < length) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t k;
        if ((b[i] & 0xE0) == 0xC0)
            k = 1;
        else if ((b[i] & 0xF0) == 0xE0)
            k = 2;
        else if ((b[i] & 0xF8) == 0xF0)
            k = 3;
        else
            return false;
        // A sequence at i occupies bytes i through i+k. For example, with length 2 and lead 0xE2
        // at i = 0 (k = 2), 0+2 >= 2 fails as truncated.
        if (i + k >= length)
            return false;
        for (std::size_t j = 1; j <= k; ++j) {
            if (b[i + j] < 0x80 || b[i + j] > 0xBF)
                return false;
        }
        i += k + 1;
    }
    return true;
}

// Unicode's Greek and Coptic block and Hebrew block.
bool ContainsGreekOrHebrew(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0370 && u <= 0x03FF) || (u >= 0x0590 && u <= 0x05FF))
            return true;
    }
    return false;
}

// CJK Unified Ideographs and Extension A.
bool ContainsCjk(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF))
            return true;
    }
    return false;
}

// The buffer must hold kGbkWideUnits; the decoded text plus its terminator must fit, otherwise
// false is returned and the buffer is left untouched.
bool GbkToWide(const char *text, char16_t *buffer)
{
    if (!text || !buffer)
        return false;
    const QString wide =
        CodePage::Decode(QByteArrayView(text, static_cast<qsizetype>(ByteLength(text))), CodePage::kChinese936);
    const std::size_t needed = static_cast<std::size_t>(wide.size()) + 1;
    if (needed > kGbkWideUnits)
        return false;
    std::memcpy(buffer, wide.utf16(), (needed - 1) * sizeof(char16_t));
    buffer[needed - 1] = 0;
    return true;
}

// Code-page-936 pairs with lead 0xCE–0xCF or 0xD6–0xD7 and trail 0x80–0xBF are also valid UTF-8,
// decoding into U+0380–U+03FF or U+0580–U+05FF. Greek or Hebrew in the UTF-8 reading therefore
// gives way to the 936 reading, but only when that reading contains CJK ideographs.
QString DecodeReceivedText(const char *text, std::size_t length)
{
    if (!text || length == 0)
        return {};
    const QByteArrayView bytes(text, static_cast<qsizetype>(length));
    // Code page 936 as GbkToWide reads it, over every byte (a NUL inside is a character, not the end).
    auto chinese = [&]() -> std::optional<QString> {
        QString wide = CodePage::Decode(bytes, CodePage::kChinese936);
        // length is already above zero here, so an empty decoding counts as a failure, the same as
        // one too long for kGbkWideUnits.
        if (static_cast<std::size_t>(wide.size()) + 1 > kGbkWideUnits || (wide.isEmpty() && length > 0))
            return std::nullopt;
        return wide;
    };
    if (IsValidUtf8(text, length)) {
        const QString utf8 = CodePage::Decode(bytes, CodePage::kUtf8);
        if (!utf8.isEmpty()) {
            if (!ContainsGreekOrHebrew(utf8))
                return utf8;
            if (const auto other = chinese(); other && ContainsCjk(*other))
                return *other;
            return utf8;
        }
    }
    // Not UTF-8, or an empty UTF-8 decoding: the 936 reading, or an empty text when that fails
    // too.
    if (const auto other = chinese())
        return *other;
    return {};
}

QString DecodeReceivedText(const char *text) { return text ? DecodeReceivedText(text, ByteLength(text)) : QString(); }

// Empty text also fails; on every failure the buffer is emptied. The bytes must stay below
// kGbkTextBytes to leave room for the terminator.
bool WideToGbk(char *buffer, const QString &text)
{
    if (!buffer)
        return false;
    const QByteArray bytes = CodePage::Encode(text, CodePage::kChinese936);
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) >= kGbkTextBytes) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    buffer[bytes.size()] = '\0';
    return true;
}

// *pos points just past the lead and moves only on success. For example, E2 82 AC gives 2, then
// 0x82, then 0x20AC, which is at least 0x800, so it is accepted with *pos advanced by 2.
int Utf8DecodeSequence(unsigned char lead, const unsigned char **pos, const unsigned char *end)
{
    const SequenceRule rule = RuleForLead(lead);
    if (rule.continuation == 0 || !pos || !*pos)
        return -1;
    const unsigned char *p = *pos;
    if (end < p || end - p < rule.continuation)
        return -1;
    int v = static_cast<int>(lead & rule.mask);
    for (int i = 0; i < rule.continuation; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return -1;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
    if (v < rule.smallest)
        return -1;
    *pos = p + rule.continuation;
    return v;
}

// Returns the UTF-16 unit count with two units above U+FFFF, or -2 for invalid input or a null
// text of nonzero length.
std::ptrdiff_t Utf8ToUtf16Length(const char *bytes, std::size_t length)
{
    if (!bytes)
        return length == 0 ? 0 : -2;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *end = p + length;
    std::ptrdiff_t units = 0;
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            ++units;
            continue;
        }
        const int v = Utf8DecodeSequence(lead, &p, end);
        if (v < 0 || v > 0x10FFFF)
            return -2;
        units += v > 0xFFFF ? 2 : 1;
    }
    return units;
}

// Writes no terminator. Returns -2 for invalid input, -1 when capacity runs out before the input
// does, otherwise the number of units written.
std::ptrdiff_t Utf8ToUtf16(char16_t *out, std::size_t capacity, const char *bytes, std::size_t length)
{
    if (!bytes)
        length = 0;
    if (!out)
        capacity = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *end = p + length;
    std::size_t written = 0;
    while (written < capacity && p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            out[written++] = lead;
            continue;
        }
        const int v = Utf8DecodeSequence(lead, &p, end);
        if (v < 0 || v > 0x10FFFF)
            return -2;
        if (v <= 0xFFFF) {
            out[written++] = static_cast<char16_t>(v);
        } else {
            if (capacity - written < 2)
                return -1;
            // For example, v = 0x1F600: (0xF600 >> 10) = 0x3D gives 0xD83D, and 0x1F600 & 0x3FF =
            // 0x200 gives 0xDE00.
            out[written++] = static_cast<char16_t>(0xD800 | ((v - 0x10000) >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 | (v & 0x3FF));
        }
    }
    if (p < end)
        return -1;
    return static_cast<std::ptrdiff_t>(written);
}

// Rewrites a UTF-8 text as ANSI in its own storage and gives its UTF-16 form in copy. It returns
// nullptr, with text unchanged and copy empty, when the text is not valid UTF-8.
char *Utf8ToAnsiInPlace(char *text, std::optional<std::u16string> *copy)
{
    if (copy)
        copy->reset();
    if (!text)
        return nullptr;
    const std::size_t n = ByteLength(text);
    // A text of 0 or 1 byte is left as it is, and copy gets its ANSI reading.
    if (n < 2) {
        if (copy) {
            const QString wide = CodePage::Decode(QByteArrayView(text, static_cast<qsizetype>(n)), CodePage::kAnsi);
            *copy = wide.toStdU16String();
        }
        return text;
    }
    const std::ptrdiff_t m = Utf8ToUtf16Length(text, n);
    if (m < 0)
        return nullptr;
    std::u16string wide(static_cast<std::size_t>(m), u'\0');
    if (Utf8ToUtf16(wide.data(), wide.size(), text, n) != m)
        return nullptr;
    // Back into the text's own bytes, at most n bytes plus the terminator.
    QByteArray ansi = CodePage::Encode(QString::fromStdU16String(wide), CodePage::kAnsi, '?');
    // Truncating to n keeps the result within the original storage, whose terminator slot sits at
    // n.
    if (static_cast<std::size_t>(ansi.size()) > n)
        ansi.truncate(static_cast<qsizetype>(n));
    std::memcpy(text, ansi.constData(), static_cast<std::size_t>(ansi.size()));
    text[ansi.size()] = '\0';
    if (copy)
        *copy = std::move(wide);
    return text;
}

// Works on a copy, so the caller's text is untouched. The result is empty when the text is not
// valid UTF-8.
QString Utf8ToWideViaAnsi(const char *text)
{
    if (!text)
        return {};
    std::string buffer(text);
    std::optional<std::u16string> copy;
    Utf8ToAnsiInPlace(buffer.data(), &copy);
    return copy ? QString::fromStdU16String(*copy) : QString();
}
