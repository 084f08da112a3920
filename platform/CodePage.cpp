// Code-page conversion through iconv, substituting instead of failing on unmappable or invalid text.
#include "platform/CodePage.h"

#include <QSysInfo>
#include <cerrno>
#include <iconv.h>

namespace {

const char *Utf16Name() { return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE"; }

// One iconv descriptor for the length of a conversion.
class Converter {
public:
    // An empty or missing name would mean the locale's code page; it is refused instead.
    Converter(const char *to, const char *from)
        : m_cd(to && *to && from && *from ? iconv_open(to, from) : reinterpret_cast<iconv_t>(-1))
    {
    }
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of [*in, *in + *inLeft) as possible into out (appended). Returns 0 when all
    // input was taken, otherwise the errno that stopped the conversion (EILSEQ or EINVAL).
    int run(const char **in, size_t *inLeft, QByteArray &out)
    {
        char buf[4096];
        for (;;) {
            char *src = const_cast<char *>(*in);
            char *dst = buf;
            size_t dstLeft = sizeof buf;
            const size_t r = iconv(m_cd, *inLeft ? &src : nullptr, inLeft, &dst, &dstLeft);
            const int err = r == static_cast<size_t>(-1) ? errno : 0;
            out.append(buf, static_cast<qsizetype>(dst - buf));
            *in = src;
            if (err == E2BIG)
                continue;
            if (err != 0)
                return err;
            if (*inLeft == 0) {
                // Flush any shift state.
                dst = buf;
                dstLeft = sizeof buf;
                iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
                out.append(buf, static_cast<qsizetype>(dst - buf));
                return 0;
            }
        }
    }

    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

}  // namespace

namespace CodePage {

QByteArray Encode(const QString &text, const char *codePage, char defaultChar, bool *ok)
{
    Converter conv(codePage, Utf16Name());
    if (ok)
        *ok = conv.valid();
    if (!conv.valid())
        return {};
    QByteArray out;
    out.reserve(text.size());
    const char *in = reinterpret_cast<const char *>(text.constData());
    size_t left = static_cast<size_t>(text.size()) * sizeof(char16_t);
    while (left > 0) {
        if (conv.run(&in, &left, out) == 0)
            break;
        // The unit at in cannot be converted: a character the code page lacks (skip it whole, a
        // surrogate pair included), a lone surrogate, or a high surrogate cut off at the end.
        const auto *unit = reinterpret_cast<const char16_t *>(in);
        size_t skip = sizeof(char16_t);
        if (QChar::isHighSurrogate(unit[0]) && left >= 2 * sizeof(char16_t) && QChar::isLowSurrogate(unit[1]))
            skip = 2 * sizeof(char16_t);
        out.append(defaultChar);
        in += skip;
        left -= skip;
        conv.reset();
    }
    return out;
}

QString Decode(QByteArrayView bytes, const char *codePage, bool *ok)
{
    Converter conv(Utf16Name(), codePage);
    if (ok)
        *ok = conv.valid();
    if (!conv.valid())
        return {};
    QByteArray out;
    out.reserve(bytes.size() * 2);
    const char *in = bytes.data();
    size_t left = static_cast<size_t>(bytes.size());
    static const char16_t replacement = 0xFFFD;
    while (left > 0) {
        const int err = conv.run(&in, &left, out);
        if (err == 0)
            break;
        out.append(reinterpret_cast<const char *>(&replacement), sizeof replacement);
        if (err == EINVAL)  // an incomplete sequence at the end
            break;
        ++in;
        --left;
        conv.reset();
    }
    return QString(reinterpret_cast<const QChar *>(out.constData()), out.size() / 2);
}

}  // namespace CodePage
