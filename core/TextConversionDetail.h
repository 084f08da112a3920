// The building blocks of TextConversion.cpp: code page 936 decoding into a fixed buffer,
// character-range tests, and a strict UTF-8 decoder of our own. Declared for the conversion's tests
// and fuzz target only; everything else uses TextConversion.h.
#pragma once

#include "core/TextConversion.h"

#include <cstddef>
#include <optional>
#include <string>

constexpr std::size_t kGbkWideUnits = 8192;  // GbkToWide (8191 characters)

// Byte-pattern test for UTF-8 (accepts overlong forms, surrogates and leads up to 0xF7).
bool IsValidUtf8(const char *bytes, std::size_t length);

// Any unit in U+0370..U+03FF or U+0590..U+05FF.
bool ContainsGreekOrHebrew(const QString &text);
// Any unit in U+4E00..U+9FFF or U+3400..U+4DBF.
bool ContainsCjk(const QString &text);

// Decodes a zero-terminated code page 936 text into buffer (kGbkWideUnits units), terminator
// included. False when either is missing or the text needs more than kGbkWideUnits units.
bool GbkToWide(const char *text, char16_t *buffer);

// Decodes one UTF-8 sequence whose lead byte (>= 0x80) has been read; *pos stands just after the
// lead and is moved past the sequence. Returns the code point, or -1 (invalid, overlong, cut short).
int Utf8DecodeSequence(unsigned char lead, const unsigned char **pos, const unsigned char *end);

// Number of UTF-16 units for the UTF-8 bytes, or -2 on any invalid sequence or value > U+10FFFF.
std::ptrdiff_t Utf8ToUtf16Length(const char *bytes, std::size_t length);

// Converts UTF-8 into out (capacity units, no terminator written). Returns the units written,
// -1 when out is too small, -2 on an invalid sequence or a value > U+10FFFF.
std::ptrdiff_t Utf8ToUtf16(char16_t *out, std::size_t capacity, const char *bytes, std::size_t length);

// Rewrites a zero-terminated UTF-8 text in place in the ANSI code page ("?" for what it lacks).
// copy (optional) receives the UTF-16 reading, or nullopt. Returns text, or nullptr when text is
// nullptr or not strictly valid UTF-8 (text unchanged then). Texts under two bytes are not changed;
// their copy is their ANSI reading.
char *Utf8ToAnsiInPlace(char *text, std::optional<std::u16string> *copy = nullptr);

// Strict UTF-8 decoding of a zero-terminated text by our own decoder: "" on any invalid sequence;
// texts under two bytes are read with the ANSI code page.
QString Utf8ToWideViaAnsi(const char *text);
