// The node operations the settings load and save are written in: get-or-create a child element,
// read and write an element's text (plain, Boolean, integer, with defaults written back), walk a
// node's children by index, test for and remove element children.
//
// Errors: XmlGetText, XmlSetText, XmlGetChildCount and the typed reads/writes built on them report
// failure by result (false, empty text, -1). XmlChildElement, XmlGetChildAt, XmlHasElementChildren
// and XmlRemoveElementChildren throw XmlError (a null node or an empty list, or a node that cannot
// hold children such as a comment or text node); the settings load and save catch it.
#pragma once

#include <QDomNode>
#include <QString>
#include <QStringView>
#include <optional>
#include <stdexcept>

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Nodes are QDomNode values: a node of any type (element, text, comment, processing instruction), or
// none (isNull()); copies share the node.

// A node's list of children, read live: removing a child moves every later child one index down.
// A default-constructed list is empty (XmlGetChildCount gives -1).
class XmlChildList {
public:
    XmlChildList() = default;
    explicit XmlChildList(const QDomNode &parent) : m_parent(parent), m_valid(!parent.isNull()) {}
    bool IsNull() const { return !m_valid; }
    QDomNode Parent() const { return m_parent; }

private:
    QDomNode m_parent;
    bool m_valid = false;
};

// True when the file exists and can be opened for reading.
bool FileExists(const QString &path);

// First child element of that name, created (appended last) when missing. Throws XmlError.
QDomNode XmlChildElement(QDomNode parent, const QString &name);

// The node's text content; false and empty text on failure.
bool XmlGetText(const QDomNode &node, QString &out);
// Replaces the node's content by one text node; false on failure.
bool XmlSetText(QDomNode node, const QString &text);

// The text; when empty and a default is given, the default is written into the node and returned.
QString XmlGetTextOr(QDomNode node, const std::optional<QString> &def = std::nullopt);
// "true"/"false" in any case; other or empty text is replaced by the default's text.
bool XmlGetBool(QDomNode node, bool def);
// Decimal prefix of the text, clamped to 32 bits; empty text is replaced by the default.
int XmlGetInt(QDomNode node, int def);

bool XmlSetString(QDomNode node, const QString &text);
bool XmlSetBool(QDomNode node, bool value);
bool XmlSetInt(QDomNode node, int value);

// Decimal value of the leading number in text: white space skipped, optional sign, digits up to
// the first non-digit; 0 without digits; clamped to the 32-bit signed range.
int ParseDecimalPrefix(QStringView text);

XmlChildList XmlGetChildNodes(const QDomNode &node);
// Number of children, or -1 for an empty list.
int XmlGetChildCount(const XmlChildList &list);
// The child at index (any type); an empty node past the end. Throws XmlError on an empty list.
QDomNode XmlGetChildAt(const XmlChildList &list, int index);

// True when at least one child is an element. Throws XmlError on a null node.
bool XmlHasElementChildren(const QDomNode &node);
// Removes every element child, keeping the others in order; false when there was none.
bool XmlRemoveElementChildren(QDomNode node);
