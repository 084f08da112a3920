// Fuzz target for loading config.xml: any bytes as the settings file. The load must not crash;
// an unreadable file must be kept byte for byte; a saved file must load back to the same
// settings and lists; a refused save must leave the previous file untouched.
#include "core/AgentSettings.h"
#include "core/DispositionList.h"
#include "core/StringPairList.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

namespace {
// Everything one load produces. The defaulted == compares it field by field, so the second load
// must give the same values and the same list entries in the same order.
struct Snapshot {
    AgentSettingsValues values;
    std::vector<std::tuple<int, QString, QString>> dispositions;
    std::vector<std::pair<QString, QString>> greetings;
    std::vector<std::pair<QString, QString>> transfers;
    bool operator==(const Snapshot &) const = default;
};

// Copies the entries in index order, so two lists compare equal only when they hold the same pairs
// in the same order.
std::vector<std::pair<QString, QString>> Pairs(const StringPairList &list)
{
    std::vector<std::pair<QString, QString>> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const StringPair p = list.GetEntry(i);
        out.emplace_back(p.first, p.second);
    }
    return out;
}

// Deletes the three process-wide lists, so entries left by an earlier input, or by the first load
// of this input, cannot carry into the next load.
void ResetLists()
{
    DispositionList::DeleteInstance();
    StringPairList::DeleteGreetingList();
    StringPairList::DeleteTransferList();
}

// The lists are read through their global accessors, not through s, so Take must run before
// ResetLists deletes them.
Snapshot Take(const AgentSettings &s)
{
    Snapshot snap;
    snap.values = s.GetValues();
    const DispositionList &d = *DispositionList::Instance();
    for (int i = 0; i < d.GetCount(); ++i) {
        const DispositionEntry e = d.GetEntry(i);
        snap.dispositions.emplace_back(e.status, e.sfield, e.sdesc);
    }
    snap.greetings = Pairs(*StringPairList::GreetingList());
    snap.transfers = Pairs(*StringPairList::TransferList());
    return snap;
}

// A file that is missing or cannot be opened reads as an empty array. The checks below use the
// same value for "no file", so a missing file and an empty file compare equal.
QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Aborts instead of returning, because the fuzzing engine reports an abort as a crash together
// with the input that caused it.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static: one directory serves the whole run and is reused by every input. If it could not be
    // made, every input is skipped.
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Empties the directory, hidden files included, so a set-aside copy left by the previous input
    // cannot satisfy this input's checks.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    {
        QFile f(path);
        // A failed or short write skips the input, because the checks below compare against the
        // full input bytes.
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
            return 0;
    }

    ResetLists();
    Snapshot first;
    {
        auto s = std::make_unique<AgentSettings>();
        s->SetConfigPath(path);
        // When the bytes do not parse, the original must still exist byte for byte at the
        // set-aside path.
        const bool parsed = s->OpenXmlFile();
        if (!parsed) {
            // The unreadable file is kept aside unchanged.
            Check(!s->GetSetAsidePath().isEmpty() && Read(s->GetSetAsidePath()) == input);
        }
        // Load must succeed whether or not the file parsed.
        Check(s->Load());
        first = Take(*s);
        // Captures the file as it stands after loading, which may have moved it aside, so a
        // refused save is compared against exactly this.
        const QByteArray before = QFile::exists(path) ? Read(path) : QByteArray();
        // A refused save must leave the file unchanged, or still absent. The round trip is then
        // skipped, since nothing new was written.
        if (!s->Save()) {
            Check((QFile::exists(path) ? Read(path) : QByteArray()) == before);
            ResetLists();
            return 0;
        }
    }

    // Second pass: a new settings object and new lists must parse the saved file and give a
    // snapshot equal to the first.
    ResetLists();
    {
        auto s = std::make_unique<AgentSettings>();
        s->SetConfigPath(path);
        Check(s->OpenXmlFile());
        Check(s->Load());
        Check(Take(*s) == first);
    }
    ResetLists();
    return 0;
}
