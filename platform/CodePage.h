// Conversion between QString and byte texts in a named code page (through iconv).
// Never fails on content: characters the code page lacks become its default character and invalid
// input bytes become U+FFFD. Only an unknown code page is an error.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace CodePage {

// The system code pages on Linux: UTF-8 stands for the "ANSI" and "OEM" pages.
inline constexpr char kAnsi[] = "UTF-8";
inline constexpr char kOem[] = "UTF-8";
inline constexpr char kUtf8[] = "UTF-8";
inline constexpr char kChinese936[] = "CP936";

// Encodes text in codePage; characters it lacks (and lone surrogates) become defaultChar.
// ok (optional) is false only when the code page is unknown; the result is then empty.
QByteArray Encode(const QString &text, const char *codePage, char defaultChar = '?', bool *ok = nullptr);

// Decodes bytes in codePage; invalid or incomplete sequences become U+FFFD.
// ok (optional) is false only when the code page is unknown; the result is then empty.
QString Decode(QByteArrayView bytes, const char *codePage, bool *ok = nullptr);

}  // namespace CodePage
