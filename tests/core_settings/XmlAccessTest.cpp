// Node operations: child lookup and creation, typed reads with defaults written back, the
// decimal prefix parse, child walking and removal of element children.
#include "core/XmlAccess.h"

#include <QDomDocument>
#include <QDomElement>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {
// Parses xml, counting a parse failure as a test failure but still returning the document.
QDomDocument Parse(const char *xml)
{
    QDomDocument doc;
    EXPECT_TRUE(static_cast<bool>(doc.setContent(QByteArray(xml))));
    return doc;
}

// Serialises with indent -1, which adds no whitespace, so expected output fits on one line.
QString Compact(const QDomNode &node)
{
    QString s;
    QTextStream ts(&s);
    node.save(ts, -1);
    return s.remove(QLatin1Char('\n'));  // QtXml ends comments with a line break even unindented
}
}  // namespace

// XmlChildElement returns the first child element of that name (the one holding "1", not "2"), or
// appends a new empty one as the last child; a second call finds that one.
TEST(XmlAccessTest, ChildElementFindsFirstOrAppendsLast)
{
    QDomDocument doc = Parse("<r><a>1</a><b/><a>2</a></r>");
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(XmlChildElement(root, QStringLiteral("a")).toElement().text(), QStringLiteral("1"));
    const QDomNode c = XmlChildElement(root, QStringLiteral("c"));
    EXPECT_EQ(root.lastChild(), c);
    EXPECT_EQ(XmlChildElement(root, QStringLiteral("c")), c);  // found, not created twice
    EXPECT_EQ(Compact(root), QStringLiteral("<r><a>1</a><b/><a>2</a><c/></r>"));
}

// Comments, text nodes and a null node cannot take child elements: XmlChildElement throws XmlError
// and the tree stays unchanged.
TEST(XmlAccessTest, ChildElementRefusesNodesThatCannotHoldElements)
{
    QDomDocument doc = Parse("<r><!-- note -->text</r>");
    const QDomNode comment = doc.documentElement().firstChild();
    const QDomNode text = comment.nextSibling();
    ASSERT_TRUE(comment.isComment());
    ASSERT_TRUE(text.isText());
    EXPECT_THROW(XmlChildElement(comment, QStringLiteral("x")), XmlError);
    EXPECT_THROW(XmlChildElement(text, QStringLiteral("x")), XmlError);
    EXPECT_THROW(XmlChildElement(QDomNode(), QStringLiteral("x")), XmlError);
    EXPECT_EQ(Compact(doc.documentElement()), QStringLiteral("<r><!-- note -->text</r>"));
}

// XmlGetBool matches true and false case-insensitively and exactly; any other text, including "1"
// and " true", gives the default and is replaced by it as "true" or "false", while recognised text
// keeps its spelling.
TEST(XmlAccessTest, GetBool)
{
    struct Case {
        const char *text;
        bool def;
        bool expected;
        const char *after;  // element text after the read
    } cases[] = {
        {"true", false, true, "true"}, {"TRUE", false, true, "TRUE"},    {"fAlSe", true, false, "fAlSe"},
        {"1", false, false, "false"},  {"yes", true, true, "true"},      {"", true, true, "true"},
        {"", false, false, "false"},   {" true", false, false, "false"},
    };
    for (const Case &c : cases) {
        QDomDocument doc = Parse("<r><v/></r>");
        QDomNode v = doc.documentElement().firstChild();
        XmlSetText(v, QString::fromLatin1(c.text));
        EXPECT_EQ(XmlGetBool(v, c.def), c.expected) << c.text;
        EXPECT_EQ(v.toElement().text(), QString::fromLatin1(c.after)) << c.text;
    }
    EXPECT_TRUE(XmlGetBool(QDomNode(), true));  // an empty handle gives the default, no error
}

// XmlGetInt takes leading whitespace, an optional sign and ASCII digits up to the first other
// character, clamping to the int range, so "abc" and "- 5" give 0, not the default; only empty
// text is rewritten, with the default 5060.
TEST(XmlAccessTest, GetIntParsesDecimalPrefixAndWritesOnlyEmpty)
{
    struct Case {
        const char *text;
        int expected;
        const char *after;
    } cases[] = {
        {"", 5060, "5060"},
        {" 42abc", 42, " 42abc"},
        {"abc", 0, "abc"},
        {"99999999999", 2147483647, "99999999999"},
        {"-99999999999", -2147483647 - 1, "-99999999999"},
        {"-2147483648", -2147483647 - 1, "-2147483648"},
        {"+17", 17, "+17"},
        {"\t-5x", -5, "\t-5x"},
        {"- 5", 0, "- 5"},
        {"007", 7, "007"},
        {"\xd9\xa3", 0, "\xd9\xa3"},  // a non-ASCII digit is not a digit here
    };
    for (const Case &c : cases) {
        QDomDocument doc = Parse("<r><v/></r>");
        QDomNode v = doc.documentElement().firstChild();
        XmlSetText(v, QString::fromUtf8(c.text));
        EXPECT_EQ(XmlGetInt(v, 5060), c.expected) << c.text;
        EXPECT_EQ(v.toElement().text(), QString::fromUtf8(c.after)) << c.text;
    }
}

// XmlGetTextOr writes a default into an empty element only when one is passed; without it the
// element stays empty, and existing text is returned as it is.
TEST(XmlAccessTest, GetTextOrWritesDefaultOnlyWhenGiven)
{
    QDomDocument doc = Parse("<r><a/><b/><c>kept</c></r>");
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(XmlGetTextOr(XmlChildElement(root, QStringLiteral("a")), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(XmlGetTextOr(XmlChildElement(root, QStringLiteral("b"))), QString());
    EXPECT_EQ(XmlGetTextOr(XmlChildElement(root, QStringLiteral("c")), QStringLiteral("dflt")), QStringLiteral("kept"));
    EXPECT_EQ(Compact(root), QStringLiteral("<r><a>dflt</a><b/><c>kept</c></r>"));
}

// XmlSetString replaces all content, child elements included, escapes on output, and drops
// characters XML cannot hold: control characters, unpaired surrogates and U+FFFE, while a valid
// surrogate pair is kept.
TEST(XmlAccessTest, SetTextReplacesContentAndDropsCharactersXmlCannotHold)
{
    QDomDocument doc = Parse("<r><v>old<x>inner</x>more</v></r>");
    QDomNode v = doc.documentElement().firstChild();
    EXPECT_TRUE(XmlSetString(v, QStringLiteral("a&b<c")));
    EXPECT_EQ(Compact(v), QStringLiteral("<v>a&amp;b&lt;c</v>"));
    // The literal is split so that \x1f is not read together with the following d as one hex
    // escape.
    EXPECT_TRUE(XmlSetString(v, QStringLiteral("p\x01w\x1f"
                                               "d")));
    EXPECT_EQ(v.toElement().text(), QStringLiteral("pwd"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_TRUE(XmlSetString(v, QStringLiteral("a") + QChar(0xD800) + emoji + QChar(0xDC00) + QChar(0xFFFE)));
    EXPECT_EQ(v.toElement().text(), QStringLiteral("a") + emoji);
    EXPECT_TRUE(XmlSetInt(v, -12));
    EXPECT_EQ(v.toElement().text(), QStringLiteral("-12"));
    EXPECT_TRUE(XmlSetBool(v, false));
    EXPECT_EQ(v.toElement().text(), QStringLiteral("false"));
    // A null node cannot be written, and reading text from one returns false and clears out.
    EXPECT_FALSE(XmlSetText(QDomNode(), QStringLiteral("x")));
    QString out = QStringLiteral("junk");
    EXPECT_FALSE(XmlGetText(QDomNode(), out));
    EXPECT_TRUE(out.isEmpty());
}

// XmlGetChildNodes counts every node type, here element, comment, text and element for 4, and an
// index outside 0..count-1 gives a null node.
TEST(XmlAccessTest, ChildListCountsAllNodeTypesAndIsLive)
{
    QDomDocument doc = Parse("<r><a/><!--c-->t<b/></r>");
    const QDomElement root = doc.documentElement();
    const XmlChildList list = XmlGetChildNodes(root);
    ASSERT_EQ(XmlGetChildCount(list), 4);
    EXPECT_TRUE(XmlGetChildAt(list, 1).isComment());
    EXPECT_TRUE(XmlGetChildAt(list, 2).isText());
    EXPECT_TRUE(XmlGetChildAt(list, 4).isNull());
    EXPECT_TRUE(XmlGetChildAt(list, -1).isNull());
    QDomNode first = XmlGetChildAt(list, 0);
    // root is const, so a copy sharing the same node does the removal; the list shows it without
    // being fetched again.
    QDomElement(root).removeChild(first);
    EXPECT_EQ(XmlGetChildCount(list), 3);
    EXPECT_TRUE(XmlGetChildAt(list, 0).isComment());

    // A childless element gives 0, while a null node or a default-constructed list gives -1, and
    // indexing a default list throws.
    EXPECT_EQ(XmlGetChildCount(XmlGetChildNodes(XmlChildElement(root, QStringLiteral("b")))), 0);
    EXPECT_EQ(XmlGetChildCount(XmlGetChildNodes(QDomNode())), -1);
    EXPECT_EQ(XmlGetChildCount(XmlChildList()), -1);
    EXPECT_THROW(XmlGetChildAt(XmlChildList(), 0), XmlError);
}

// Only element children are removed, comments and text stay; the call returns true only when it
// removed something, and a null node throws.
TEST(XmlAccessTest, RemoveElementChildrenKeepsOtherNodes)
{
    QDomDocument doc = Parse("<r><a/><b/><!--keep--><c/><d/></r>");
    QDomNode root = doc.documentElement();
    EXPECT_TRUE(XmlHasElementChildren(root));
    EXPECT_TRUE(XmlRemoveElementChildren(root));
    EXPECT_EQ(Compact(root), QStringLiteral("<r><!--keep--></r>"));
    EXPECT_FALSE(XmlHasElementChildren(root));
    EXPECT_FALSE(XmlRemoveElementChildren(root));

    QDomDocument textOnly = Parse("<r>words<!--c--></r>");
    EXPECT_FALSE(XmlRemoveElementChildren(textOnly.documentElement()));
    EXPECT_EQ(Compact(textOnly.documentElement()), QStringLiteral("<r>words<!--c--></r>"));
    EXPECT_THROW(XmlHasElementChildren(QDomNode()), XmlError);
    EXPECT_THROW(XmlRemoveElementChildren(QDomNode()), XmlError);
}

TEST(XmlAccessTest, FileExistsOnlyForReadableFiles)
{
    // FileExists is false for an empty path, a missing file and a directory.
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_FALSE(FileExists(QStringLiteral("/nonexistent/dir/config.xml")));
    EXPECT_FALSE(FileExists(QStringLiteral("/")));  // a folder is not a settings file
}
