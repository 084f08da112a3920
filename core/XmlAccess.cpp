// Node operations over the QtXml DOM used by the settings load and save. QtXml accepts some
// operations the settings file must refuse (a child appended to a comment or text node is
// silently dropped on output), so node types are checked here.
#include "core/XmlAccess.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {
// The node types XmlChildElement accepts as a parent; any other type (text, comment, processing
// instruction) makes it throw.
bool CanHoldElements(const QDomNode &node)
{
    return node.isElement() || node.isDocument() || node.isDocumentFragment();
}

// Characters XML 1.0 cannot carry, not even as character references.
bool IsXmlChar(char32_t c)
{
    // True only for characters XML 1.0 allows: 0x1 and 0xFFFE give false, while tab and 0x10000
    // give true.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The text without the characters no XML file can hold (control characters, lone surrogates),
// so a saved file always reads back.
QString XmlSafe(const QString &text)
{
    // out stays empty until the first dropped unit, so text with nothing to drop is returned as it
    // came; "a\x01b" copies "a" at index 1, then appends "b", giving "ab".
    QString out;
    bool changed = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A well-formed surrogate pair is kept before the per-unit test, which would drop each
        // half as a surrogate; ++i then skips the low half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (changed) {
                out += c;
                out += text[i + 1];
            }
            ++i;
            continue;
        }
        const bool keep = !c.isSurrogate() && IsXmlChar(c.unicode());
        if (!keep && !changed) {
            out = text.left(i);
            changed = true;
        }
        if (keep && changed)
            out += c;
    }
    return changed ? out : text;
}
}  // namespace

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; fstat on the same
    // descriptor then admits only regular files, so a directory, device or FIFO gives false.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

QDomNode XmlChildElement(QDomNode parent, const QString &name)
{
    if (parent.isNull())
        throw XmlError("no parent node");
    if (!CanHoldElements(parent))
        throw XmlError("node cannot hold child elements");
    // Only elements are matched, by name; when several share the name the first one wins.
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.nodeName() == name)
            return n;
    }
    // Reached only when no child matched, so a document whose root element has another name cannot
    // take a second root and throws instead.
    if (parent.isDocument() && !parent.toDocument().documentElement().isNull())
        throw XmlError("a document holds one root element");
    QDomDocument doc = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    if (doc.isNull())
        throw XmlError("node has no document");
    QDomElement child = doc.createElement(name);
    // A null result from appendChild means QtXml refused the child.
    if (parent.appendChild(child).isNull())
        throw XmlError("child element not appended");
    return child;
}

bool XmlGetText(const QDomNode &node, QString &out)
{
    out.clear();
    if (node.isNull())
        return false;
    // An element gives all its descendant text joined, a document its root element's text, any
    // other node its nodeValue; every non-null node returns true, even with empty text.
    if (node.isElement())
        out = node.toElement().text();
    else if (node.isDocument())
        out = node.toDocument().documentElement().text();
    else
        out = node.nodeValue();
    return true;
}

bool XmlSetText(QDomNode node, const QString &text)
{
    if (node.isNull())
        return false;
    const QString safe = XmlSafe(text);
    // Every child, element children included, is removed before the one text node goes in; empty
    // text, or text whose characters were all dropped, leaves the element with no children.
    if (node.isElement()) {
        while (!node.firstChild().isNull())
            node.removeChild(node.firstChild());
        if (!safe.isEmpty())
            node.appendChild(node.ownerDocument().createTextNode(safe));
        return true;
    }
    // Text and CDATA nodes take the value directly; any other node type gives false.
    if (node.isText() || node.isCDATASection()) {
        node.setNodeValue(safe);
        return true;
    }
    return false;
}

QString XmlGetTextOr(QDomNode node, const std::optional<QString> &def)
{
    QString text;
    XmlGetText(node, text);
    // On a null node the default is still returned, though XmlSetText fails and nothing is
    // written.
    if (text.isEmpty() && def) {
        text = *def;
        XmlSetText(node, *def);
    }
    return text;
}

bool XmlGetBool(QDomNode node, bool def)
{
    QString text;
    XmlGetText(node, text);
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Text that is neither word, such as "1" or "", is overwritten by the default's lower-case
    // word: "1" with def false becomes "false".
    XmlSetBool(node, def);
    return def;
}

int ParseDecimalPrefix(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isSpace = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    while (i < n && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    // With a minus sign the limit is 2147483648, so "-2147483648" gives INT_MIN; otherwise
    // 2147483647, so "3000000000" gives INT_MAX. Saturating keeps value * 10 + 9 within long long.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > limit)
            value = limit;  // saturate; further digits cannot bring it back
    }
    return static_cast<int>(negative ? -value : value);
}

int XmlGetInt(QDomNode node, int def)
{
    QString text;
    XmlGetText(node, text);
    // Only empty text takes the default, which is written back and parses to itself; text such as
    // "abc" gives 0 and stays in the node.
    if (text.isEmpty()) {
        text = QString::number(def);
        XmlSetText(node, text);
    }
    return ParseDecimalPrefix(text);
}

bool XmlSetString(QDomNode node, const QString &text) { return XmlSetText(node, text); }

bool XmlSetBool(QDomNode node, bool value)
{
    return XmlSetText(node, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool XmlSetInt(QDomNode node, int value) { return XmlSetText(node, QString::number(value)); }

XmlChildList XmlGetChildNodes(const QDomNode &node)
{
    // A null node gives a list whose IsNull is true, so XmlGetChildCount gives -1 and
    // XmlGetChildAt throws.
    if (node.isNull())
        return {};
    return XmlChildList(node);
}

int XmlGetChildCount(const XmlChildList &list)
{
    if (list.IsNull())
        return -1;
    // Counted anew from the document on each call, every node type included.
    return static_cast<int>(list.Parent().childNodes().count());
}

QDomNode XmlGetChildAt(const XmlChildList &list, int index)
{
    if (list.IsNull())
        throw XmlError("no child list");
    // A negative index gives a null node, as an index past the end does.
    if (index < 0)
        return {};
    // Walk the siblings: the list is read live, as the document stands now.
    QDomNode n = list.Parent().firstChild();
    for (int i = 0; i < index && !n.isNull(); ++i)
        n = n.nextSibling();
    return n;
}

bool XmlHasElementChildren(const QDomNode &node)
{
    if (node.isNull())
        throw XmlError("no node");
    // Text, comment and other non-element children do not count.
    for (QDomNode n = node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            return true;
    }
    return false;
}

bool XmlRemoveElementChildren(QDomNode node)
{
    // Throws on a null node before anything is removed.
    if (!XmlHasElementChildren(node))
        return false;
    QDomNode n = node.firstChild();
    while (!n.isNull()) {
        // The next sibling is taken before removal, since a removed node has none and the walk
        // would stop early.
        QDomNode next = n.nextSibling();
        if (n.isElement())
            node.removeChild(n);
        n = next;
    }
    return true;
}
