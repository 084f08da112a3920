// Holder of the settings XML document: opens or creates it, hands out its root element and writes
// it back to disk. Writing is atomic (temporary file, flush, rename), readable by the user only,
// and in the encoding the document's declaration names. A file that cannot be parsed is moved
// aside ("config.xml.bad") so a later save never destroys it.
#pragma once

#include "core/XmlAccess.h"

#include <QDomDocument>
#include <QString>

class ConfigXmlFile {
public:
    // Creates the document. An existing file is parsed (false when it does not parse: the
    // document stays empty and the file is moved aside); a missing file gives a new document
    // holding only the declaration (true). Nothing is written to disk.
    bool Open(const QString &path);

    // The document's root element, whatever its name; "dialer" is created when there is none.
    // Throws XmlError when no document was opened.
    QDomNode GetRootElement();

    // Writes the whole document to path. On success the holder's path becomes path; on failure
    // nothing changes and the previous file stays as it was.
    bool Save(const QString &path);

    bool HasDocument() const { return m_hasDocument; }
    QString GetPath() const { return m_path; }
    // Where an unparsable file was moved by the last Open; empty when nothing was moved.
    QString GetSetAsidePath() const { return m_setAsidePath; }
    // The encoding named by the document's declaration ("UTF-8" when none).
    QString GetDeclaredEncoding() const;
    // The bytes Save would write.
    QByteArray Serialize() const;

private:
    QDomDocument m_document;
    bool m_hasDocument = false;
    QString m_path;
    QString m_setAsidePath;
};
