// Holder of the settings XML document: opens or creates it, hands out its root element and writes
// it back to disk. Writing is atomic (temporary file, flush, rename), readable by the user only,
// and in the encoding the document's declaration names. A file that cannot be parsed, or that is
// larger than kMaxFileBytes, is moved aside ("config.xml.bad") so a later save never destroys it.
// A path that is a symbolic link is saved through to the link's final target (the temporary file
// beside the target, so the rename stays atomic); the link itself stays.
#pragma once

#include "core/XmlAccess.h"

#include <QDomDocument>
#include <QString>

class ConfigXmlFile {
public:
    // Larger files are not settings files: they are treated as unreadable and not read whole.
    static constexpr qsizetype kMaxFileBytes = 16 * 1024 * 1024;

    // Creates the document. An existing file is parsed (false when it does not parse: the
    // document stays empty and the file is moved aside); a missing file gives a new document
    // holding only the declaration (true). Nothing is written to disk. Temporary files that a save
    // killed midway left beside the file (or beside a symbolic link's target) are removed.
    bool Open(const QString &path);

    // The document's root element, whatever its name; "dialer" is created when there is none.
    // Throws XmlError when no document was opened.
    QDomNode GetRootElement();

    // Writes the whole document to path. On success the holder's path becomes path; on failure
    // nothing changes, the previous file stays as it was and GetLastError says why.
    bool Save(const QString &path);
    // Why the last Save failed (the system's error text); empty after a successful one.
    QString GetLastError() const { return m_lastError; }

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
    QString m_lastError;
};
