// Load and save of "config.xml": root "dialer", element "conf" with one element per setting and
// the lists "disposition", "greetinglist" and "transferlist" (items item0, item1, ...).
#include "core/AgentSettings.h"
#include "core/DispositionList.h"
#include "core/SettingsNotice.h"
#include "core/StringPairList.h"

namespace {
enum class Kind { Bool, Int, Text };

struct SettingKey {
    const char *name;
    Kind kind;
    bool AgentSettingsValues::*flag;
    int AgentSettingsValues::*number;
    QString AgentSettingsValues::*text;
    int defaultValue;  // Booleans and integers: the default written back when missing
    bool keepsMemoryValue;  // text: the value in memory serves as default ("acodecs")
};

// Fills only the member pointer that matches Kind::Bool and stores the default as 1 or 0, so Load
// can compare it with zero; the other two pointers stay nullptr.
constexpr SettingKey B(const char *n, bool AgentSettingsValues::*f, bool def)
{
    return {n, Kind::Bool, f, nullptr, nullptr, def ? 1 : 0, false};
}
constexpr SettingKey I(const char *n, int AgentSettingsValues::*f, int def)
{
    return {n, Kind::Int, nullptr, f, nullptr, def, false};
}
// keep is true only for "acodecs": its default is then whatever the settings object already holds,
// not a fixed value.
constexpr SettingKey T(const char *n, QString AgentSettingsValues::*f, bool keep = false)
{
    return {n, Kind::Text, nullptr, nullptr, f, 0, keep};
}

// The settings in file order.
const SettingKey kKeys[] = {
    B("autostart", &AgentSettingsValues::autostart, false),
    B("autoanswer", &AgentSettingsValues::autoanswer, false),
    B("ringing", &AgentSettingsValues::ringing, true),
    B("msgpercent", &AgentSettingsValues::msgpercent, true),
    T("notes", &AgentSettingsValues::notes),
    T("pos", &AgentSettingsValues::pos),
    T("sipdomain", &AgentSettingsValues::sipdomain),
    T("sipauthoruser", &AgentSettingsValues::sipauthoruser),
    T("sippsd", &AgentSettingsValues::sippsd),
    T("sipproxy", &AgentSettingsValues::sipproxy),
    I("sippxtype", &AgentSettingsValues::sippxtype, 0),
    I("sipport", &AgentSettingsValues::sipport, 5060),
    T("acodecs", &AgentSettingsValues::acodecs, true),
    T("sipmic", &AgentSettingsValues::sipmic),
    T("sipspk", &AgentSettingsValues::sipspk),
    T("stunserver", &AgentSettingsValues::stunserver),
    B("ice", &AgentSettingsValues::ice, false),
    B("enscript", &AgentSettingsValues::enscript, false),
    T("callscript", &AgentSettingsValues::callscript),
};

// One built-in disposition, used only when the file's disposition list has no items at all.
struct DefaultDisposition {
    int status;
    const char *sfield;
    const char *sdesc;
};

const DefaultDisposition kDefaultDispositions[] = {
    {0, "DNC Number", "Do Not Call phone number"},
    {1, "Call Transfering", "Call Transfering"},
    {2, "Answering Transfered Call", "The call is in progress or call is answered by human"},
    {3, "Call Transfer Successed", "Call Transfer Successed"},
    {4, "Call Transfer Failed", "Call Transfer Failed"},
    {5, "Call Distributing", "Call Distributing"},
    {6, "Answering Distributed Call", "Answering Distributed Call"},
    {7, "Call Distribute Successed", "Call Distribute Successed"},
    {8, "Call Distribute Failed", "Call Distribute Failed"},
};

// Keys are ASCII literals, so the Latin-1 conversion gives the element name exactly.
QString Name(const char *key) { return QString::fromLatin1(key); }

QString ItemName(int index) { return QStringLiteral("item") + QString::number(index); }

QString ReadText(const QDomNode &item, const char *key) { return XmlGetTextOr(XmlChildElement(item, Name(key))); }

// Every element child of a list element is one item, in document order, whatever its name;
// comments, processing instructions and stray text between items are skipped.
template <typename Fn> int ForEachItem(const QDomNode &list, Fn &&fn)
{
    // The count lets Load tell an empty list from a filled one, since a list of comments or text
    // only counts as zero.
    int items = 0;
    for (QDomNode node = list.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        fn(node);
        ++items;
    }
    return items;
}

void LoadPairs(const QDomNode &conf, const char *listKey, const char *firstKey, const char *secondKey,
               StringPairList &pairs)
{
    // An item that lacks either child still adds a pair, holding whatever ReadText gives for the
    // missing part.
    ForEachItem(XmlChildElement(conf, Name(listKey)), [&](const QDomNode &item) {
        const QString first = ReadText(item, firstKey);
        const QString second = ReadText(item, secondKey);
        pairs.Add(first, second);
    });
}

void SavePairs(const QDomNode &conf, const char *listKey, const char *firstKey, const char *secondKey,
               const StringPairList &pairs)
{
    const int n = pairs.GetCount();
    // An empty list leaves the file's items in place, so they are read again on the next Load.
    if (n <= 0)
        return;  // an empty list leaves the file's element as it is
    const QDomNode list = XmlChildElement(conf, Name(listKey));
    // Clearing first drops old items past the new count. For example, five saved greetings then
    // three in memory leave only item0 to item2.
    XmlRemoveElementChildren(list);
    for (int i = 0; i < n; ++i) {
        StringPair pair;
        // Writing stops at the first index GetAt refuses, so the file never gets a gap in its item
        // numbers.
        if (!pairs.GetAt(i, pair))
            break;
        const QString name = ItemName(i);
        XmlSetString(XmlChildElement(XmlChildElement(list, name), Name(firstKey)), pair.first);
        XmlSetString(XmlChildElement(XmlChildElement(list, name), Name(secondKey)), pair.second);
    }
}
}  // namespace

bool AgentSettings::Load()
{
    QMutexLocker lock(&m_lock);
    // GetRootElement throws when no document was opened; the catch turns that, or any other
    // exception, into false, and the settings already set stay as they are.
    try {
        const QDomNode root = m_xmlFile.GetRootElement();
        const QDomNode conf = XmlChildElement(root, QStringLiteral("conf"));

        for (const SettingKey &key : kKeys) {
            const QDomNode node = XmlChildElement(conf, Name(key.name));
            switch (key.kind) {
            case Kind::Bool:
                // The lookup runs by key name, so the order of elements in the file does not
                // matter.
                Set(key.flag, XmlGetBool(node, key.defaultValue != 0));
                break;
            case Kind::Int:
                Set(key.number, XmlGetInt(node, key.defaultValue));
                break;
            case Kind::Text:
                // Get runs while the argument is evaluated, before Set takes the non-recursive
                // value lock, so the two never hold it at once. Only "acodecs" falls back to its
                // value in memory; the other text settings take XmlGetTextOr's own fallback.
                Set(key.text, key.keepsMemoryValue ? XmlGetTextOr(node, Get(key.text)) : XmlGetTextOr(node));
                break;
            }
        }

        DispositionList &dispositions = *DispositionList::Instance();
        // The entries are added to the process-wide list. A missing status reads as 0.
        const int items = ForEachItem(XmlChildElement(conf, QStringLiteral("disposition")), [&](const QDomNode &item) {
            const int status = XmlGetInt(XmlChildElement(item, QStringLiteral("status")), 0);
            const QString sfield = ReadText(item, "sfield");
            const QString sdesc = ReadText(item, "sdesc");
            dispositions.Add(status, sfield, sdesc);
        });
        // With no items, the nine defaults with statuses 0 to 8 are added, so a new file still
        // offers dispositions, and the next Save writes them.
        if (items == 0) {
            for (const DefaultDisposition &d : kDefaultDispositions)
                dispositions.Add(d.status, Name(d.sfield), Name(d.sdesc));
        }

        // Both pair lists load after the dispositions from the same "conf" element. Item names are
        // ignored, and order follows the document.
        LoadPairs(conf, "greetinglist", "fdesc", "fpath", *StringPairList::GreetingList());
        LoadPairs(conf, "transferlist", "key", "agents", *StringPairList::TransferList());
        return true;
    } catch (...) {
        return false;
    }
}

bool AgentSettings::Save()
{
    // The user hears of a file that cannot be written once the lock is released: the desktop's
    // message box must not hold up a load or save on another thread.
    QString failedPath, reason;
    // SaveLocked's locker is destroyed when it returns, so m_lock is already free when the report
    // runs.
    const bool saved = SaveLocked(failedPath, reason);
    if (saved)
        ReportSettingsSaveSuccess();
    else if (!failedPath.isEmpty())
        ReportSettingsSaveFailure(failedPath, reason);
    return saved;
}

bool AgentSettings::SaveLocked(QString &failedPath, QString &reason)
{
    QMutexLocker lock(&m_lock);
    try {
        // One snapshot under the value lock, so a setter on another thread during the save cannot
        // give a file that mixes old and new values.
        const AgentSettingsValues values = GetValues();
        const QDomNode root = m_xmlFile.GetRootElement();
        const QDomNode conf = XmlChildElement(root, QStringLiteral("conf"));

        // Every key in kKeys is written on every save, including those at their defaults.
        for (const SettingKey &key : kKeys) {
            const QDomNode node = XmlChildElement(conf, Name(key.name));
            switch (key.kind) {
            case Kind::Bool:
                XmlSetBool(node, values.*key.flag);
                break;
            case Kind::Int:
                XmlSetInt(node, values.*key.number);
                break;
            case Kind::Text:
                XmlSetString(node, values.*key.text);
                break;
            }
        }

        const DispositionList &dispositions = *DispositionList::Instance();
        const int n = dispositions.GetCount();
        // The same rule as SavePairs applies: an empty disposition list leaves the file's element
        // untouched.
        if (n > 0) {
            const QDomNode list = XmlChildElement(conf, QStringLiteral("disposition"));
            XmlRemoveElementChildren(list);
            for (int i = 0; i < n; ++i) {
                DispositionEntry entry;
                if (!dispositions.GetAt(i, entry))
                    break;
                const QString name = ItemName(i);
                XmlSetInt(XmlChildElement(XmlChildElement(list, name), QStringLiteral("status")), entry.status);
                XmlSetString(XmlChildElement(XmlChildElement(list, name), QStringLiteral("sfield")), entry.sfield);
                XmlSetString(XmlChildElement(XmlChildElement(list, name), QStringLiteral("sdesc")), entry.sdesc);
            }
        }
        SavePairs(conf, "greetinglist", "fdesc", "fpath", *StringPairList::GreetingList());
        SavePairs(conf, "transferlist", "key", "agents", *StringPairList::TransferList());

        // The path goes into failedPath only if the write fails, and the reason is ConfigXmlFile's
        // last error.
        const QString path = GetConfigPath();
        if (m_xmlFile.Save(path))
            return true;
        failedPath = path;
        reason = m_xmlFile.GetLastError();
        return false;
    } catch (...) {
        return false;
    }
}
