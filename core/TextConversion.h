// Text conversion between the system's wide texts (QString) and the byte texts of the SIP stack and
// the dialer: OEM/ANSI code pages (UTF-8 on Linux) and code page 936 for message bodies. Stateless;
// safe on any thread. The building blocks (a strict UTF-8 decoder of our own, character-range tests)
// are in TextConversionDetail.h, for the conversion's own tests.
#pragma once

#include <QString>
#include <cstddef>

// Buffer sizes; every limit counts the terminating zero.
constexpr std::size_t kOemTextBytes = 260;  // WideToOem
constexpr std::size_t kStackTextUnits = 260;  // StackTextToWide, ANSI path
constexpr std::size_t kGbkTextBytes = 8192;  // WideToGbk (8191 bytes of text)

// Narrows text to the OEM code page into buffer (kOemTextBytes bytes), zero-terminated.
// False when the text needs more than kOemTextBytes with the terminator; buffer untouched then.
bool WideToOem(const QString &text, char *buffer);

// Widens a zero-terminated text from the SIP stack: with the ANSI code page when it fits in
// kStackTextUnits units with the terminator, otherwise by Utf8ToWideViaAnsi. nullptr gives "".
QString StackTextToWide(const char *text);

// Decodes a received instant-message body (zero-terminated) as UTF-8 or code page 936.
// nullptr, empty or undecodable: "".
QString DecodeReceivedText(const char *text);
// The same over exactly length bytes: a NUL inside the body is decoded as a character.
QString DecodeReceivedText(const char *text, std::size_t length);

// Encodes text in code page 936 into buffer (kGbkTextBytes bytes), zero-terminated. False (and an
// empty buffer) when buffer is missing, the text is empty or it needs kGbkTextBytes bytes or more.
bool WideToGbk(char *buffer, const QString &text);
