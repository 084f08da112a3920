// The settings document holder: parse, move an unreadable file aside, serialise in the declared
// encoding and replace the file atomically with a private (0600) copy. A config.xml that is a
// symbolic link is written through to its target; temporary files a crashed save left behind are
// removed when the file is next opened.
#include "core/ConfigXmlFile.h"

#include <QDir>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kDeclarationData = QStringLiteral(R"(version="1.0" encoding="UTF-8" standalone="no")");

QDomProcessingInstruction Declaration(const QDomDocument &doc)
{
    const QDomNode first = doc.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml"))
        return first.toProcessingInstruction();
    return {};
}

// The value of a pseudo-attribute of the declaration ("version", "encoding", "standalone").
QString DeclarationValue(const QString &data, const char *name)
{
    const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(R"(\s*=\s*["']([^"']*)["'])"));
    return re.match(data).captured(1).trimmed();
}

// The declaration in the one form this system writes: double quotes, all three pseudo-attributes.
QString DeclarationLine(const QString &data, const QString &encoding)
{
    QString version = DeclarationValue(data, "version");
    if (version.isEmpty())
        version = QStringLiteral("1.0");
    QString standalone = DeclarationValue(data, "standalone");
    if (standalone.isEmpty())
        standalone = QStringLiteral("no");
    return QStringLiteral(R"(<?xml version="%1" encoding="%2" standalone="%3"?>)").arg(version, encoding, standalone) +
           QLatin1Char('\n');
}

bool IsUtf8(const QString &name)
{
    return name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

// Encodes text in the named encoding; characters it lacks become character references so that
// nothing is lost. False when the encoding is unknown.
bool EncodeAs(const QString &encoding, const QString &text, QByteArray &out)
{
    if (IsUtf8(encoding)) {
        out = text.toUtf8();
        return true;
    }
    const QByteArray name = encoding.toLatin1();
    QStringEncoder probe(name.constData());
    if (!probe.isValid())
        return false;
    auto roundTrips = [&](const QString &s, QByteArray &bytes) {
        QStringEncoder enc(name.constData());
        QStringDecoder dec(name.constData());
        bytes = enc.encode(s);
        const QString back = dec.decode(bytes);
        return !enc.hasError() && !dec.hasError() && back == s;
    };
    if (roundTrips(text, out))
        return true;
    QString escaped;
    escaped.reserve(text.size());
    QByteArray scratch;
    for (char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (roundTrips(one, scratch))
            escaped += one;
        else
            escaped += QStringLiteral("&#x%1;").arg(static_cast<uint>(c), 0, 16);
    }
    QStringEncoder enc(name.constData());
    out = enc.encode(escaped);
    return true;
}

// Deeper than any settings file: the DOM takes time quadratic in the depth to build such a tree
// and recurses once per level to write it, so a few thousand levels would crash the next save.
constexpr int kMaxDepth = 256;

// Whether the elements nest no deeper than kMaxDepth; a linear scan that stops at the first level
// too deep. Syntax errors are left to the DOM parser.
bool NestsShallowly(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxDepth)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return true;
}

bool Parses(const QByteArray &bytes)
{
    QDomDocument check;
    return static_cast<bool>(check.setContent(bytes));
}

// A free name next to path for the unreadable file: path.bad, path.bad1, path.bad2, ...
bool MoveAside(const QString &path, QString &movedTo)
{
    for (int i = 0; i < 1000; ++i) {
        const QString target = path + QStringLiteral(".bad") + (i ? QString::number(i) : QString());
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (QFile::rename(path, target)) {
            movedTo = target;
            return true;
        }
        return false;
    }
    return false;
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The suffix of the temporary file a save writes beside its target: "<name>.tmp-" and six characters.
const QString kTempInfix = QStringLiteral(".tmp-");
constexpr int kTempRandomChars = 6;

// The file a save replaces: path itself, or the file a symbolic link at path finally points to (so
// a dotfiles set-up keeps its link and the target gets the new settings).
QString WriteTarget(const QString &path)
{
    QFileInfo info(path);
    for (int hops = 0; hops < 40 && info.isSymLink(); ++hops) {
        QString next = info.symLinkTarget();  // absolute, also for a link that dangles
        if (next.isEmpty())
            break;
        info = QFileInfo(next);
    }
    return info.absoluteFilePath();
}

// Removes "<name>.tmp-XXXXXX" files of ours beside path: a save killed between writing its temporary
// file and the rename leaves one behind, holding the SIP password.
void RemoveStaleTemporaries(const QString &path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + kTempInfix;
    const QDir dir = info.absoluteDir();
    const QStringList names = dir.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.size() != prefix.size() + kTempRandomChars)
            continue;
        const QByteArray file = QFile::encodeName(dir.absoluteFilePath(name));
        struct stat st {};
        // Only a plain file of this user: never follow a link someone else planted.
        if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
            ::unlink(file.constData());
    }
}

// Writes bytes to a new private file beside the target, flushes it and renames it over the target;
// on any failure the temporary file is removed, the target is left as it was and error says why.
bool ReplaceFileAtomically(const QString &path, const QByteArray &bytes, QString &error)
{
    if (path.isEmpty()) {
        error = QStringLiteral("no file name");
        return false;
    }
    const QFileInfo info(WriteTarget(path));
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + info.fileName() + kTempInfix +
                                        QString(kTempRandomChars, QLatin1Char('X')));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int savedErrno = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tmpl.constData());
        error = QString::fromLocal8Bit(std::strerror(savedErrno));
        return false;
    }
    const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
}  // namespace

bool ConfigXmlFile::Open(const QString &path)
{
    m_document = QDomDocument();
    m_hasDocument = true;
    m_path = path;
    m_setAsidePath.clear();
    m_lastError.clear();

    RemoveStaleTemporaries(path);
    if (const QString target = WriteTarget(path); target != QFileInfo(path).absoluteFilePath())
        RemoveStaleTemporaries(target);

    if (FileExists(path)) {
        QFile file(path);
        bool parsed = false;
        if (file.open(QIODevice::ReadOnly)) {
            // A settings file is a few kilobytes: anything over the limit is not read into memory.
            const QByteArray bytes = file.read(kMaxFileBytes + 1);
            parsed = file.error() == QFileDevice::NoError && bytes.size() <= kMaxFileBytes && NestsShallowly(bytes) &&
                     static_cast<bool>(m_document.setContent(bytes));
        }
        if (parsed)
            return true;
        // Keep the unreadable file: the next save would otherwise replace it with defaults.
        m_document = QDomDocument();
        MoveAside(path, m_setAsidePath);
        return false;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // There is a file, but it cannot be read: keep it rather than replace it on the next save.
        MoveAside(path, m_setAsidePath);
        return false;
    }
    m_document.appendChild(m_document.createProcessingInstruction(QStringLiteral("xml"), kDeclarationData));
    return true;
}

QDomNode ConfigXmlFile::GetRootElement()
{
    if (!m_hasDocument)
        throw XmlError("no settings document");
    QDomElement root = m_document.documentElement();
    if (root.isNull()) {
        root = m_document.createElement(QStringLiteral("dialer"));
        m_document.appendChild(root);
    }
    return root;
}

QString ConfigXmlFile::GetDeclaredEncoding() const
{
    const QDomProcessingInstruction decl = Declaration(m_document);
    const QString encoding = decl.isNull() ? QString() : DeclarationValue(decl.data(), "encoding");
    return encoding.isEmpty() ? QStringLiteral("UTF-8") : encoding;
}

QByteArray ConfigXmlFile::Serialize() const
{
    // QtXml would write UTF-8 under any declaration; the declaration is written here and the
    // body encoded to match it.
    QDomDocument doc = m_document;  // shares the tree; the declaration is put back below
    QDomProcessingInstruction decl = Declaration(doc);
    QString declData;
    QDomNode afterDecl;
    if (!decl.isNull()) {
        declData = decl.data();
        afterDecl = decl.nextSibling();
        doc.removeChild(decl);
    }
    const QString body = doc.toString(2);
    if (decl.isNull())
        return body.toUtf8();
    doc.insertBefore(decl, afterDecl);

    QByteArray bytes;
    const QString encoding = GetDeclaredEncoding();
    if (EncodeAs(encoding, DeclarationLine(declData, encoding) + body, bytes) && Parses(bytes))
        return bytes;
    // An encoding this system cannot write: UTF-8, and the declaration says so.
    return (DeclarationLine(declData, QStringLiteral("UTF-8")) + body).toUtf8();
}

bool ConfigXmlFile::Save(const QString &path)
{
    if (!m_hasDocument) {
        m_lastError = QStringLiteral("no settings document");
        return false;
    }
    const QByteArray bytes = Serialize();
    if (!Parses(bytes)) {
        m_lastError = QStringLiteral("the settings could not be written as XML");
        return false;  // never replace a readable file with one that cannot be read back
    }
    if (!ReplaceFileAtomically(path, bytes, m_lastError))
        return false;
    m_lastError.clear();
    m_path = path;
    return true;
}
