// config.xml load and save against golden files: the tree a fresh start writes, lists with
// comments and odd item names, untouched lists, typed reads with write-back, unknown elements,
// stable output, GBK files and unreadable files.
#include "SettingsTestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <tuple>
#include <vector>

namespace {
using Dispositions = std::vector<std::tuple<int, QString, QString>>;
using Pairs = std::vector<std::pair<QString, QString>>;

// Snapshots the process-wide disposition list as (status, field, description) tuples so whole
// lists compare in one EXPECT_EQ.
Dispositions CurrentDispositions()
{
    Dispositions out;
    const DispositionList &list = *DispositionList::Instance();
    for (int i = 0; i < list.GetCount(); ++i) {
        const DispositionEntry e = list.GetEntry(i);
        out.emplace_back(e.status, e.sfield, e.sdesc);
    }
    return out;
}

// The same snapshot for a greeting or transfer list, as (first, second) pairs.
Pairs CurrentPairs(StringPairList &list)
{
    Pairs out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const StringPair p = list.GetEntry(i);
        out.emplace_back(p.first, p.second);
    }
    return out;
}

// Compares bytes with a golden file. With TARVO_GOLDEN_OUT set, a mismatch also writes the actual
// bytes there for review.
void ExpectGolden(const QByteArray &actual, const QString &name)
{
    const QByteArray expected = ReadBytes(TestDataPath(name));
    // On a mismatch, and only when TARVO_GOLDEN_OUT is set, the actual bytes are written to that
    // folder under the same name; the write result is ignored and the test still fails below.
    if (actual != expected) {
        if (const char *out = std::getenv("TARVO_GOLDEN_OUT"))
            WriteBytes(QString::fromLocal8Bit(out) + QLatin1Char('/') + name, actual);
    }
    // A golden file that cannot be opened reads as empty, since ReadBytes returns {} then, so it
    // is reported here and not taken for an empty expected output.
    EXPECT_FALSE(expected.isEmpty()) << "missing golden file " << name.toStdString();
    // Compared as std::string so a failure prints both contents as text.
    EXPECT_EQ(actual.toStdString(), expected.toStdString()) << "golden file " << name.toStdString();
}

// Text of the child key of the root's conf element; a missing element or unparsable input gives an
// empty string, as null QDom nodes have empty text.
QString ElementText(const QByteArray &xml, const QString &key)
{
    QDomDocument doc;
    doc.setContent(xml);
    return doc.documentElement().firstChildElement(QStringLiteral("conf")).firstChildElement(key).text();
}

class SettingsFileTest : public SettingsTest {
protected:
    // Copies a file from the test data folder to config.xml, then loads it into fresh objects.
    AgentSettings &LoadFrom(const QString &dataFile)
    {
        EXPECT_TRUE(WriteBytes(m_path, ReadBytes(TestDataPath(dataFile))));
        return LoadFresh();
    }
    AgentSettings &LoadFromText(const QByteArray &xml)
    {
        EXPECT_TRUE(WriteBytes(m_path, xml));
        return LoadFresh();
    }
};
}  // namespace

// With no config.xml: defaults in memory, the nine default dispositions, empty greeting and
// transfer lists, no file until Save, and then the full tree matching the golden file.
TEST_F(SettingsFileTest, NoFileGivesDefaultsAndTheFullTreeOnFirstSave)
{
    AgentSettings &s = LoadFresh();
    // All values equal a default-constructed AgentSettingsValues except sipport, which a fresh
    // load sets to 5060.
    AgentSettingsValues expected;
    expected.sipport = 5060;
    EXPECT_EQ(s.GetValues(), expected);
    const Dispositions defaults = {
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
    EXPECT_EQ(CurrentDispositions(), defaults);
    EXPECT_EQ(StringPairList::GreetingList()->GetCount(), 0);
    EXPECT_EQ(StringPairList::TransferList()->GetCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(m_path)) << "nothing is written before the first save";

    ASSERT_TRUE(s.Save());
    const QByteArray written = ReadBytes(m_path);
    ExpectGolden(written, QStringLiteral("fresh_save.golden.xml"));

    // The structure, independently of layout: nineteen settings in order, then the three lists.
    QDomDocument doc;
    ASSERT_TRUE(static_cast<bool>(doc.setContent(written)));
    // Element names are collected in document order and joined, so a missing, extra or misplaced
    // element shows up in one string.
    QStringList names;
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("conf")).firstChildElement();
         !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("autostart,autoanswer,ringing,msgpercent,notes,pos,sipdomain,sipauthoruser,sippsd,"
                             "sipproxy,sippxtype,sipport,acodecs,sipmic,sipspk,stunserver,ice,enscript,callscript,"
                             "disposition,greetinglist,transferlist"));
}

// Round trip: load a full file, save twice and compare, reload and compare values and lists, then
// save once more and compare with the first save's bytes.
TEST_F(SettingsFileTest, WrittenFileLoadsBackToTheSameSettingsAndStableBytes)
{
    AgentSettings &s = LoadFrom(QStringLiteral("full_config.xml"));
    const AgentSettingsValues loaded = s.GetValues();
    // The password holds &, < and >, so escaping on save and unescaping on load are both
    // exercised.
    EXPECT_EQ(loaded.sippsd, QStringLiteral("s3cr&t<pw>"));
    EXPECT_EQ(loaded.sipport, 5064);
    EXPECT_EQ(loaded.sippxtype, 1);
    EXPECT_FALSE(loaded.msgpercent);
    EXPECT_EQ(loaded.pos, QStringLiteral("120,80"));
    EXPECT_TRUE(loaded.enscript);
    EXPECT_EQ(loaded.callscript, QStringLiteral("https://crm.example.net/script?id=7"));
    const Dispositions dispositions = CurrentDispositions();
    ASSERT_EQ(dispositions.size(), 3u);
    // The third disposition has non-ASCII text in both field and description, which must survive
    // saving and reloading.
    EXPECT_EQ(dispositions[2], std::make_tuple(8, QStringLiteral("Ne répond pas"), QString::fromUtf8("没有人接")));
    const Pairs greetings = CurrentPairs(*StringPairList::GreetingList());
    const Pairs transfers = CurrentPairs(*StringPairList::TransferList());
    ASSERT_EQ(greetings.size(), 2u);
    ASSERT_EQ(transfers.size(), 1u);

    ASSERT_TRUE(s.Save());
    const QByteArray first = ReadBytes(m_path);
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadBytes(m_path), first) << "two saves without changes write the same file";

    // LoadFresh first drops every process-wide object, so these values come from the saved file
    // alone.
    AgentSettings &again = LoadFresh();
    EXPECT_EQ(again.GetValues(), loaded);
    EXPECT_EQ(CurrentDispositions(), dispositions);
    EXPECT_EQ(CurrentPairs(*StringPairList::GreetingList()), greetings);
    EXPECT_EQ(CurrentPairs(*StringPairList::TransferList()), transfers);
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(ReadBytes(m_path), first) << "load and save of a written file change nothing";
}

// Comment nodes between list items are skipped when reading and are still in the file after
// saving, as the golden file shows.
TEST_F(SettingsFileTest, CommentsBetweenItemsAreSkippedAndKept)
{
    AgentSettings &s = LoadFrom(QStringLiteral("comment_between_items.xml"));
    EXPECT_EQ(CurrentDispositions(), (Dispositions{{5, "First", "one"}, {6, "Second", "two"}}));
    EXPECT_EQ(CurrentPairs(*StringPairList::GreetingList()), (Pairs{{"Hello", "/tmp/hello.wav"}}));
    EXPECT_EQ(CurrentPairs(*StringPairList::TransferList()), (Pairs{{"k", "a"}}));
    ASSERT_TRUE(s.Save());
    ExpectGolden(ReadBytes(m_path), QStringLiteral("comment_between_items.golden.xml"));
}

TEST_F(SettingsFileTest, ListHoldingOnlyACommentGetsTheDefaults)
{
    // A list element holding no item elements counts as empty, so the nine defaults are filled in
    // as if the element were absent.
    LoadFromText("<dialer><conf><disposition><!-- none --></disposition></conf></dialer>");
    EXPECT_EQ(DispositionList::Instance()->GetCount(), 9);
}

// Items are read by position, not by element name; the second one reads as status 0 with an empty
// description.
TEST_F(SettingsFileTest, ItemsAreTakenInDocumentOrderWhateverTheirNames)
{
    AgentSettings &s = LoadFrom(QStringLiteral("item_names.xml"));
    EXPECT_EQ(CurrentDispositions(), (Dispositions{{7, "seven", "s7"}, {0, "no status", ""}, {1, "one", "s1"}}));
    ASSERT_TRUE(s.Save());
    ExpectGolden(ReadBytes(m_path), QStringLiteral("item_names.golden.xml"));
}

// Emptying the greeting list in memory before saving leaves the greeting element exactly as it was
// loaded instead of clearing it.
TEST_F(SettingsFileTest, EmptyGreetingListLeavesTheElementAsItWas)
{
    AgentSettings &s = LoadFrom(QStringLiteral("greeting_untouched.xml"));
    EXPECT_EQ(CurrentPairs(*StringPairList::GreetingList()), (Pairs{{"Hi", "/a.wav"}, {"Yo", ""}}));
    StringPairList::GreetingList()->RemoveAll();
    ASSERT_TRUE(s.Save());
    // item3 keeps its name and its extra element, "greeting" stays: nothing in the list was touched.
    ExpectGolden(ReadBytes(m_path), QStringLiteral("greeting_untouched.golden.xml"));
}

// Elements the settings do not know are kept and written back with the rest.
TEST_F(SettingsFileTest, UnknownElementsAreCarriedAlong)
{
    AgentSettings &s = LoadFrom(QStringLiteral("unknown_elements.xml"));
    EXPECT_EQ(s.GetSipDomain(), QStringLiteral("pbx.example.net"));
    ASSERT_TRUE(s.Save());
    ExpectGolden(ReadBytes(m_path), QStringLiteral("unknown_elements.golden.xml"));
}

// Each case writes one element or none, loads, checks the typed getter, saves, and checks the
// element text written back.
TEST_F(SettingsFileTest, TypedValuesReadAndWriteBack)
{
    struct Case {
        const char *key;
        const char *text;  // nullptr: element missing
        const char *saved;  // element text after load and save
        int (*read)(const AgentSettings &);
        int expected;
    };
    auto port = [](const AgentSettings &s) { return s.GetSipPort(); };
    auto pxtype = [](const AgentSettings &s) { return s.GetSipProxyType(); };
    auto ringing = [](const AgentSettings &s) { return int(s.GetRinging()); };
    auto autostart = [](const AgentSettings &s) { return int(s.GetAutoStart()); };
    auto ice = [](const AgentSettings &s) { return int(s.GetIce()); };
    // Missing or empty sipport gives 5060, "letters" gives 0, "5070abc" keeps its prefix 5070,
    // "99999999999" clamps to 2147483647 and " -12" skips the space; a boolean is matched
    // case-insensitively against true and false, and any other text takes the default, true for
    // ringing and false for autostart and ice.
    const Case cases[] = {
        {"sipport", "", "5060", port, 5060},
        {"sipport", nullptr, "5060", port, 5060},
        {"sipport", "letters", "0", port, 0},
        {"sipport", "5070abc", "5070", port, 5070},
        {"sipport", "99999999999", "2147483647", port, 2147483647},
        {"sipport", " -12", "-12", port, -12},
        {"sippxtype", "", "0", pxtype, 0},
        {"ringing", "TRUE", "true", ringing, 1},
        {"ringing", "False", "false", ringing, 0},
        {"ringing", "maybe", "true", ringing, 1},
        {"ringing", "0", "true", ringing, 1},
        {"autostart", "tRuE", "true", autostart, 1},
        {"autostart", "yes", "false", autostart, 0},
        {"ice", "", "false", ice, 0},
    };
    // LoadFromText starts each case from fresh objects, so no case sees another's values.
    for (const Case &c : cases) {
        QByteArray xml = "<dialer><conf>";
        if (c.text)
            xml += QByteArray("<") + c.key + ">" + c.text + "</" + c.key + ">";
        xml += "</conf></dialer>";
        AgentSettings &s = LoadFromText(xml);
        EXPECT_EQ(c.read(s), c.expected) << c.key << "=" << (c.text ? c.text : "(missing)");
        ASSERT_TRUE(s.Save());
        EXPECT_EQ(ElementText(ReadBytes(m_path), QString::fromLatin1(c.key)), QString::fromLatin1(c.saved))
            << c.key << "=" << (c.text ? c.text : "(missing)");
    }
}

// An empty acodecs element takes the codec string held in memory, whereas an empty notes element
// stays empty.
TEST_F(SettingsFileTest, EmptyCodecListTakesTheValueInMemory)
{
    AgentSettings &s = LoadFromText("<dialer><conf><acodecs/><notes/></conf></dialer>");
    EXPECT_EQ(s.GetAudioCodecs(), QStringLiteral("G711 uLaw/8000/1;G711 aLaw/8000/1;"));
    EXPECT_TRUE(s.GetNotes().isEmpty());
}

// A GBK file decodes on load, is saved back in GBK with the declaration shown below, and reloads
// unchanged together with the newly set sip user.
TEST_F(SettingsFileTest, GbkFileSurvivesLoadSaveLoad)
{
    AgentSettings &s = LoadFrom(QStringLiteral("gbk_config.xml"));
    EXPECT_EQ(s.GetNotes(), QString::fromUtf8("你好;再见"));
    EXPECT_EQ(CurrentDispositions(), (Dispositions{{3, QString::fromUtf8("成功"), "ok"}}));
    EXPECT_EQ(CurrentPairs(*StringPairList::GreetingList()), (Pairs{{QString::fromUtf8("你好"), "/tmp/a.wav"}}));
    s.SetSipUser(QString::fromUtf8("坐席"));
    ASSERT_TRUE(s.Save());
    const QByteArray bytes = ReadBytes(m_path);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"GBK\" standalone=\"no\"?>")) << bytes.constData();
    // Checked as raw bytes, so a save in any other encoding would fail here.
    EXPECT_TRUE(bytes.contains("<notes>\xc4\xe3\xba\xc3;\xd4\xd9\xbc\xfb</notes>"));
    EXPECT_TRUE(bytes.contains("<sipauthoruser>\xd7\xf8\xcf\xaf</sipauthoruser>"));

    AgentSettings &again = LoadFresh();
    EXPECT_EQ(again.GetNotes(), QString::fromUtf8("你好;再见"));
    EXPECT_EQ(again.GetSipUser(), QString::fromUtf8("坐席"));
    EXPECT_EQ(CurrentDispositions(), (Dispositions{{3, QString::fromUtf8("成功"), "ok"}}));
}

// Files in other declared encodings are written back in that encoding; characters it lacks
// become character references, so every value reads back unchanged.
TEST_F(SettingsFileTest, DeclaredEncodingsAreKeptAndNothingIsLost)
{
    // The file gives the notes as character references, so the expected value is the same whatever
    // the file's encoding.
    const QString notes = QString::fromUtf8("你好 café €");
    struct Case {
        const char *encoding;
        const char *nativeE9;  // bytes of "é" when the encoding has it, else nullptr
    } cases[] = {
        {"ISO-8859-1", "\xe9"}, {"US-ASCII", nullptr},  {"windows-1252", "\xe9"},
        {"UTF-16", nullptr},    {"Shift_JIS", nullptr}, {"GB18030", "\xa8\xa6"},
    };
    for (const Case &c : cases) {
        const QString text =
            QStringLiteral(R"(<?xml version="1.0" encoding="%1"?>)"
                           "<dialer><conf><notes>&#x4F60;&#x597D; caf&#xE9; &#x20AC;</notes></conf></dialer>")
                .arg(QString::fromLatin1(c.encoding));
        // WriteBom adds a byte order mark for encodings that have one, such as UTF-16, so the
        // loader has to accept it.
        QStringEncoder encoder(c.encoding, QStringConverter::Flag::WriteBom);
        ASSERT_TRUE(encoder.isValid()) << c.encoding;
        AgentSettings &s = LoadFromText(encoder.encode(text));
        EXPECT_EQ(s.GetNotes(), notes) << c.encoding;
        ASSERT_TRUE(s.Save()) << c.encoding;
        const QByteArray bytes = ReadBytes(m_path);
        QStringDecoder decoder(c.encoding);
        const QString saved = decoder.decode(bytes);
        // A clean decode shows that characters missing from the encoding were written as
        // references and not as bytes it cannot hold.
        EXPECT_FALSE(decoder.hasError()) << c.encoding;
        EXPECT_TRUE(saved.contains(QStringLiteral(R"(encoding="%1")").arg(QString::fromLatin1(c.encoding))))
            << c.encoding;
        // Where the encoding has é, it must be written natively, not as a reference.
        if (c.nativeE9) {
            EXPECT_TRUE(bytes.contains(QByteArray("caf") + c.nativeE9)) << c.encoding;
        }
        // Reloading the saved file must give back the same notes for every encoding.
        EXPECT_EQ(LoadFresh().GetNotes(), notes) << c.encoding;
    }
}

// A malformed file (no closing dialer tag) is kept byte for byte as config.xml.bad, defaults load,
// the save writes a new config.xml without touching .bad, and the next load sets nothing aside.
TEST_F(SettingsFileTest, UnreadableFileIsKeptAndDefaultsLoad)
{
    const QByteArray broken("<dialer><conf><sipdomain>pbx</sipdomain><sippsd>pw</sippsd></conf>");
    AgentSettings &s = LoadFromText(broken);
    EXPECT_EQ(s.GetSetAsidePath(), m_path + QStringLiteral(".bad"));
    EXPECT_EQ(ReadBytes(m_path + QStringLiteral(".bad")), broken);
    EXPECT_EQ(s.GetSipPort(), 5060);
    EXPECT_EQ(DispositionList::Instance()->GetCount(), 9);
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadBytes(m_path + QStringLiteral(".bad")), broken);
    EXPECT_TRUE(LoadFresh().GetSetAsidePath().isEmpty()) << "the file written after it reads normally";
}
