// Tests of the text conversions between wide texts and the SIP stack's and dialer's byte texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/TextConversionDetail.h"
#include "platform/CodePage.h"

namespace {

// Two CJK characters used as the sample text for the Chinese conversions below.
const QString kNiHao = QString::fromUtf8("你好");  // U+4F60 U+597D
// The code page 936 bytes of kNiHao, as the WideToGbk test below confirms.
const char kNiHaoGbk[] = "\xC4\xE3\xBA\xC3";

// The table shows the decoding rule. Text that is valid UTF-8 is read as UTF-8, except that the
// Greek and Hebrew cases here come out in their code page 936 reading. Bytes that are not valid
// UTF-8 are read as 936, and bytes invalid in both become U+FFFD. A UTF-8 byte-order mark stays as
// U+FEFF. Empty input gives an empty string.
TEST(DecodeReceivedText, Table)
{
    struct Case {
        const char *bytes;
        QString expected;
    };
    const Case cases[] = {
        {"TARVOACDCALL=+|*0-2f+|*", QStringLiteral("TARVOACDCALL=+|*0-2f+|*")},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", kNiHao},  // UTF-8 Chinese
        {kNiHaoGbk, kNiHao},  // code page 936 Chinese
        {"Name:\xC4\xE3\xBA\xC3;", QStringLiteral("Name:") + kNiHao + u';'},
        {"caf\xC3\xA9", QString::fromUtf8("café")},  // UTF-8 Latin
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", QString::fromUtf8("砖诇讜诐")},  // Hebrew in UTF-8, read as 936
        {"\xCE\xB1\xCE\xB2", QString::fromUtf8("伪尾")},  // Greek bytes that are Chinese in 936
        {"\xFF", QString(QChar(0xFFFD))},  // invalid in both: substituted
        {"a\x81", QStringLiteral("a") + QChar(0xFFFD)},  // lead byte cut off at the end
        {"\x80", QString(QChar(0x20AC))},
        {"\xEF\xBB\xBF"
         "AGENTSTS=",
         QChar(0xFEFF) +
             QStringLiteral("AGENTSTS=")},  // a byte-order mark stays                               // 936's euro sign
        {"", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeReceivedText(c.bytes), c.expected) << c.bytes;
    // A null pointer is accepted and gives an empty string.
    EXPECT_EQ(DecodeReceivedText(nullptr), QString());
    // Greek in UTF-8 whose 936 reading is too long to decode stays UTF-8.
    const std::string greek = std::string(9000, 'a') + "\xCE\xB1";
    // The 936 path handles at most 8191 characters (next test). Here the 936 reading is too long
    // to decode, so the Greek text keeps its UTF-8 reading.
    EXPECT_EQ(DecodeReceivedText(greek.c_str()), QString(9000, u'a') + QChar(0x03B1));
}

// The 936 path takes 8191 characters at most: 8189 'a' plus the two CJK characters make 8191 and
// decode. One more 'a' makes 8192, and the whole result is then empty, not cut short.
TEST(DecodeReceivedText, LengthLimitOfCodePage936Path)
{
    // 8191 characters in 936 (not UTF-8) decode; 8192 do not.
    std::string ok;
    for (int i = 0; i < 8189; ++i)
        ok += 'a';
    ok += kNiHaoGbk;  // 8191 characters
    const QString decoded = DecodeReceivedText(ok.c_str());
    EXPECT_EQ(decoded.size(), 8191);
    EXPECT_TRUE(decoded.endsWith(kNiHao));
    const std::string tooLong = "a" + ok;
    EXPECT_EQ(DecodeReceivedText(tooLong.c_str()), QString());
    // UTF-8 has no such limit.
    std::string longUtf8(20000, 'b');
    longUtf8 += "\xE4\xBD\xA0";
    // 20000 'b' plus one three-byte character decode to 20001 UTF-16 units, well past the 936
    // limit.
    EXPECT_EQ(DecodeReceivedText(longUtf8.c_str()).size(), 20001);
}

TEST(WideToGbk, BoundariesAndContent)
{
    // Pre-filled with 'X' so that a missing terminator or leftover bytes would show in the checks.
    std::vector<char> buffer(kGbkTextBytes, 'X');
    ASSERT_TRUE(WideToGbk(buffer.data(), kNiHao));
    EXPECT_STREQ(buffer.data(), kNiHaoGbk);

    // The limit counts output bytes: 8191 ASCII characters fill the buffer exactly, leaving the
    // last byte for the terminator.
    EXPECT_TRUE(WideToGbk(buffer.data(), QString(8191, u'a')));
    EXPECT_EQ(std::strlen(buffer.data()), 8191u);
    // 8189 + 2 bytes = 8191 passes; 8190 + 2 = 8192 fails.
    EXPECT_TRUE(WideToGbk(buffer.data(), QString(8189, u'a') + QChar(0x4F60)));
    EXPECT_EQ(std::strlen(buffer.data()), 8191u);
    std::memset(buffer.data(), 'X', buffer.size());
    EXPECT_FALSE(WideToGbk(buffer.data(), QString(8190, u'a') + QChar(0x4F60)));
    // On overflow the function returns false and still writes an empty string at the start of the
    // buffer.
    EXPECT_EQ(buffer[0], '\0');
    std::memset(buffer.data(), 'X', buffer.size());
    EXPECT_FALSE(WideToGbk(buffer.data(), QString(8192, u'a')));
    EXPECT_EQ(buffer[0], '\0');
    buffer[0] = 'X';
    // Empty input also returns false and clears the buffer.
    EXPECT_FALSE(WideToGbk(buffer.data(), QString()));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_FALSE(WideToGbk(nullptr, QStringLiteral("a")));

    // Characters 936 lacks become "?", one per character (a surrogate pair included); a lone
    // surrogate too.
    ASSERT_TRUE(WideToGbk(buffer.data(), QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                           "b") +
                                             QChar(0xD800) + u'c'));
    // Each character 936 lacks becomes one '?': the emoji's surrogate pair gives one, and so does
    // the lone surrogate.
    EXPECT_STREQ(buffer.data(), "a?b?c");
}

// The output holds at most 259 bytes plus the terminator. Unlike WideToGbk, a failed conversion
// leaves the buffer untouched. The expected bytes at the end show the output is UTF-8, so é counts
// 2 bytes and a CJK character counts 3.
TEST(WideToOem, Boundaries)
{
    char buffer[kOemTextBytes];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_TRUE(WideToOem(QString(259, u'a'), buffer));
    EXPECT_EQ(std::strlen(buffer), 259u);
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_FALSE(WideToOem(QString(260, u'a'), buffer));
    EXPECT_EQ(buffer[0], 'X');  // untouched
    // Multi-byte characters count in bytes: 257 + 2 = 259 passes; 258 + 3 = 261 fails.
    EXPECT_TRUE(WideToOem(QString(257, u'a') + QChar(0xE9), buffer));
    EXPECT_EQ(std::strlen(buffer), 259u);
    EXPECT_FALSE(WideToOem(QString(258, u'a') + QChar(0x4F60), buffer));
    EXPECT_TRUE(WideToOem(QString(), buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(WideToOem(QStringLiteral("sip:") + kNiHao + QStringLiteral("@example.org"), buffer));
    EXPECT_STREQ(buffer, "sip:\xE4\xBD\xA0\xE5\xA5\xBD@example.org");
}

// Texts shorter than 260 bytes take a path that replaces an invalid byte with U+FFFD. Texts of 260
// bytes or more are decoded as strict UTF-8, and any invalid sequence empties the whole result:
// 258 'a' plus 0xFF keeps the 'a's and adds U+FFFD, while 260 'a' plus 0xFF gives nothing.
TEST(StackTextToWide, AnsiOrUtf8ByLength)
{
    const std::string short259(259, 'a');
    EXPECT_EQ(StackTextToWide(short259.c_str()), QString(259, u'a'));
    const std::string long260(260, 'a');
    EXPECT_EQ(StackTextToWide(long260.c_str()), QString(260, u'a'));
    // The long path is strict: an invalid sequence makes it empty, where the short path substitutes.
    EXPECT_EQ(StackTextToWide((std::string(258, 'a') + "\xFF").c_str()), QString(258, u'a') + QChar(0xFFFD));
    EXPECT_EQ(StackTextToWide((std::string(260, 'a') + "\xFF").c_str()), QString());
    const std::string chinese = std::string(300, 'a') + "\xE4\xBD\xA0";
    EXPECT_EQ(StackTextToWide(chinese.c_str()), QString(300, u'a') + QChar(0x4F60));
    EXPECT_EQ(StackTextToWide("\"Ann\" <sip:ann@example.org>"), QStringLiteral("\"Ann\" <sip:ann@example.org>"));
    EXPECT_EQ(StackTextToWide(nullptr), QString());
    EXPECT_EQ(StackTextToWide(""), QString());
}

// Both edges of each range are tested: Greek and Coptic 0370–03FF, Hebrew 0590–05FF, CJK Extension
// A 3400–4DBF and CJK Unified Ideographs 4E00–9FFF. The gap 4DC0–4DFF between the two CJK ranges
// counts as neither.
TEST(CharacterRanges, GreekHebrewCjk)
{
    struct Case {
        char16_t unit;
        bool greekOrHebrew;
        bool cjk;
    };
    const Case cases[] = {
        {0x036F, false, false}, {0x0370, true, false}, {0x03FF, true, false}, {0x0400, false, false},
        {0x058F, false, false}, {0x0590, true, false}, {0x05FF, true, false}, {0x0600, false, false},
        {0x33FF, false, false}, {0x3400, false, true}, {0x4DBF, false, true}, {0x4DC0, false, false},
        {0x4DFF, false, false}, {0x4E00, false, true}, {0x9FFF, false, true}, {0xA000, false, false},
        {u'a', false, false},
    };
    for (const Case &c : cases) {
        // The unit sits between other characters, so the check must scan the whole text, not just
        // its first character.
        const QString text = QStringLiteral("x") + QChar(c.unit) + QStringLiteral("y");
        EXPECT_EQ(ContainsGreekOrHebrew(text), c.greekOrHebrew) << std::hex << static_cast<int>(c.unit);
        EXPECT_EQ(ContainsCjk(text), c.cjk) << std::hex << static_cast<int>(c.unit);
    }
    EXPECT_FALSE(ContainsGreekOrHebrew(QString()));
    EXPECT_FALSE(ContainsCjk(QString()));
}

// The input may hold at most 8191 bytes, and the terminator lands at index 8191. Empty input
// succeeds with only a terminator, and a null pointer for either argument fails.
TEST(GbkToWideTest, LimitAndArguments)
{
    std::vector<char16_t> buffer(kGbkWideUnits);
    ASSERT_TRUE(GbkToWide(kNiHaoGbk, buffer.data()));
    EXPECT_EQ(QString::fromUtf16(buffer.data()), kNiHao);
    EXPECT_TRUE(GbkToWide(std::string(8191, 'a').c_str(), buffer.data()));
    EXPECT_EQ(buffer[8191], 0);
    EXPECT_FALSE(GbkToWide(std::string(8192, 'a').c_str(), buffer.data()));
    EXPECT_TRUE(GbkToWide("", buffer.data()));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_FALSE(GbkToWide(nullptr, buffer.data()));
    EXPECT_FALSE(GbkToWide("a", nullptr));
}

// The table shows that only the lead and continuation byte pattern is checked: an overlong form,
// an encoded surrogate and a lead past U+10FFFF all pass. A truncated sequence, a lone
// continuation byte, a five-byte lead, 0xFF and a NUL in continuation position all fail.
TEST(IsValidUtf8Test, Table)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA9", true},
        {"\xE4\xBD\xA0", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC0\x80", true},  // overlong form: the pattern is right
        {"\xED\xA0\x80", true},  // encoded surrogate
        {"\xF7\xBF\xBF\xBF", true},  // lead beyond the last code point
        {"a\xC3", false},  // lead as the last byte
        {"\x80", false},
        {"a\xBF"
         "b",
         false},  // lone continuation
        {"\xC3"
         "a",
         false},
        {"\xE4\xBD", false},
        {"\xE4\xBD"
         "a",
         false},
        {"\xF8\x80\x80\x80\x80", false},
        {"\xFF", false},
        {std::string("\xC3\x00", 2), false},
    };
    // The length is passed explicitly, so the embedded NUL case is checked and does not end the
    // text.
    for (const Case &c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
}

// The caller passes the lead byte by value and a pointer to the byte after it, and the pointer is
// moved past the continuation bytes. The function is stricter than IsValidUtf8: overlong forms,
// leads 0xF5 and above, and lone continuations give -1. Surrogates pass, and so does 0x110000 from
// F4 90 80 80.
TEST(Utf8DecodeSequenceTest, Table)
{
    struct Case {
        std::string bytes;
        int value;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"\xC3\xA9", 0xE9, 2},
        {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xE4\xBD\xA0", 0x4F60, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xED\xA0\x80", 0xD800, 3},  // surrogates pass
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xF4\x90\x80\x80", 0x110000, 4},  // one beyond; callers reject it
        {"\xC0\x80", -1, 0},
        {"\xC1\xBF", -1, 0},
        {"\xE0\x80\x80", -1, 0},
        {"\xF0\x80\x80\x80", -1, 0},
        {"\x80", -1, 0},
        {"\xBF", -1, 0},
        {"\xF5\x80\x80\x80", -1, 0},
        {"\xFF", -1, 0},
        {"\xE4\xBD", -1, 0},
        {"\xC3", -1, 0},
        {"\xC3"
         "a",
         -1, 0},
        {"\xE4\xBD\xC0", -1, 0},
    };
    for (const Case &c : cases) {
        const auto *data = reinterpret_cast<const unsigned char *>(c.bytes.data());
        const unsigned char *pos = data + 1;
        EXPECT_EQ(Utf8DecodeSequence(data[0], &pos, data + c.bytes.size()), c.value) << c.bytes;
        if (c.value >= 0) {
            // The consumed count includes the lead byte, so pos - data is the whole sequence
            // length.
            EXPECT_EQ(static_cast<std::size_t>(pos - data), c.consumed) << c.bytes;
        }
    }
}

// Utf8ToUtf16Length returns the UTF-16 units needed, or -2 for invalid input, which includes
// overlong forms and code points past U+10FFFF. Utf8ToUtf16 returns the same value, or -1 when the
// output has too little room. Characters past U+FFFF take two units, and an embedded NUL is
// converted like any other character.
TEST(Utf8ToUtf16Test, LengthAndConversion)
{
    struct Case {
        std::string bytes;
        std::ptrdiff_t length;
        std::u16string units;
    };
    const Case cases[] = {
        {"", 0, u""},
        {"abc", 3, u"abc"},
        {"caf\xC3\xA9", 4, u"caf\u00E9"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", 2, u"\u4F60\u597D"},
        {"\xF0\x9F\x98\x80", 2, u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", 2, u"\U0010FFFF"},
        {"\xF4\x90\x80\x80", -2, u""},
        {"a\xC0\x80", -2, u""},
        {"\xE4\xBD", -2, u""},
        {"\xFF", -2, u""},
        {std::string("a\0b", 3), 3, std::u16string(u"a\0b", 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utf8ToUtf16Length(c.bytes.data(), c.bytes.size()), c.length) << c.bytes;
        // Sixteen units are more than any case in the table needs.
        std::vector<char16_t> out(16);
        const std::ptrdiff_t r = Utf8ToUtf16(out.data(), out.size(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r, c.length) << c.bytes;
        if (r >= 0) {
            EXPECT_EQ(std::u16string(out.data(), static_cast<std::size_t>(r)), c.units) << c.bytes;
        }
        if (c.length > 0) {
            // Room for exactly the text.
            std::vector<char16_t> exact(static_cast<std::size_t>(c.length));
            EXPECT_EQ(Utf8ToUtf16(exact.data(), exact.size(), c.bytes.data(), c.bytes.size()), c.length) << c.bytes;
            // One unit short.
            EXPECT_EQ(Utf8ToUtf16(exact.data(), exact.size() - 1, c.bytes.data(), c.bytes.size()), -1) << c.bytes;
        }
    }
    char16_t one[1];
    // A character past U+FFFF needs two units, so a single unit is never enough.
    EXPECT_EQ(Utf8ToUtf16(one, 1, "\xF0\x9F\x98\x80", 4), -1);  // a pair does not fit in one unit
}

// Utf8ToAnsiInPlace rewrites the buffer in the ANSI code page and returns it. Invalid UTF-8 gives
// nullptr, leaves the buffer as it was and empties the optional copy. When a copy is requested, it
// receives the UTF-16 form. Utf8ToWideViaAnsi gives an empty string for truncated, out-of-range,
// empty or null input.
TEST(Utf8ToAnsi, InPlaceAndViaAnsi)
{
    char text[] = "caf\xC3\xA9";
    std::optional<std::u16string> copy = u"stale";
    EXPECT_EQ(Utf8ToAnsiInPlace(text, &copy), text);
    EXPECT_STREQ(text, "caf\xC3\xA9");  // the ANSI page is UTF-8 here
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, u"caf\u00E9");

    char surrogate[] = "a\xED\xA0\x80z";  // passes our decoder, has no ANSI form
    EXPECT_EQ(Utf8ToAnsiInPlace(surrogate, nullptr), surrogate);
    // The encoded surrogate passes the decoder but has no ANSI form, so its three bytes become one
    // '?'.
    EXPECT_STREQ(surrogate, "a?z");

    char invalid[] = "ab\xC0\x80";
    copy = u"stale";
    EXPECT_EQ(Utf8ToAnsiInPlace(invalid, &copy), nullptr);
    EXPECT_FALSE(copy.has_value());
    EXPECT_STREQ(invalid, "ab\xC0\x80");
    EXPECT_EQ(Utf8ToAnsiInPlace(nullptr, &copy), nullptr);

    char single[] = "\xE9";
    EXPECT_EQ(Utf8ToAnsiInPlace(single, &copy), single);
    ASSERT_TRUE(copy.has_value());
    // A lone 0xE9 byte is accepted, and the copy holds its ANSI reading, U+FFFD.
    EXPECT_EQ(*copy, std::u16string(1, char16_t(0xFFFD)));  // its ANSI reading

    EXPECT_EQ(Utf8ToWideViaAnsi("\xE4\xBD\xA0\xE5\xA5\xBD"), kNiHao);
    EXPECT_EQ(Utf8ToWideViaAnsi("ok\xF0\x9F\x98\x80"), QString::fromUtf8("ok\xF0\x9F\x98\x80"));
    EXPECT_EQ(Utf8ToWideViaAnsi("abc\xC3"), QString());
    EXPECT_EQ(Utf8ToWideViaAnsi("a\xF4\x90\x80\x80"), QString());
    EXPECT_EQ(Utf8ToWideViaAnsi("x"), QStringLiteral("x"));
    EXPECT_EQ(Utf8ToWideViaAnsi(""), QString());
    EXPECT_EQ(Utf8ToWideViaAnsi(nullptr), QString());
}

// Encode replaces characters the page lacks with the given character. Decode replaces each invalid
// byte and goes on. An unknown page name or a null name gives an empty result and sets ok to
// false.
TEST(CodePageTest, SubstitutesAndReportsUnknownPages)
{
    bool ok = false;
    EXPECT_EQ(CodePage::Encode(kNiHao, CodePage::kChinese936, '?', &ok), QByteArray(kNiHaoGbk));
    EXPECT_TRUE(ok);
    EXPECT_EQ(CodePage::Decode(QByteArrayView(kNiHaoGbk), CodePage::kChinese936, &ok), kNiHao);
    EXPECT_TRUE(ok);
    // Under ASCII, ñ has no byte, so the substitute '#' is written in its place.
    EXPECT_EQ(CodePage::Encode(QString::fromUtf8("añb"), "ASCII", '#'), QByteArray("a#b"));
    // Invalid bytes in the middle are replaced one by one and decoding goes on.
    EXPECT_EQ(CodePage::Decode(QByteArrayView("a\xFF\xC4\xE3"
                                              "b"),
                               CodePage::kChinese936),
              QStringLiteral("a") + QChar(0xFFFD) + QChar(0x4F60) + u'b');
    EXPECT_EQ(CodePage::Decode(QByteArrayView("a\xC3(b"), CodePage::kUtf8),
              QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("(b"));
    // Long texts go through in pieces.
    const QString big = QString(50000, QChar(0x4F60));
    // Fifty thousand CJK characters survive encoding and decoding, so long texts come through
    // whole.
    EXPECT_EQ(CodePage::Decode(CodePage::Encode(big, CodePage::kChinese936), CodePage::kChinese936), big);

    EXPECT_TRUE(CodePage::Encode(QStringLiteral("x"), "NO-SUCH-PAGE", '?', &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CodePage::Decode(QByteArrayView("x"), "NO-SUCH-PAGE", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CodePage::Encode(QStringLiteral("x"), nullptr, '?', &ok).isEmpty());
    EXPECT_FALSE(ok);
}

}  // namespace
