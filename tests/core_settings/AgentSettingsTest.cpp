// The settings object: constructor defaults, the process-wide instance, independent copies, the
// agent status, and safe reads while another thread writes.
#include "SettingsTestSupport.h"

#include <atomic>
#include <thread>

namespace {
class AgentSettingsTest : public SettingsTest {};
}  // namespace

TEST_F(AgentSettingsTest, ConstructorDefaults)
{
    AgentSettings s;
    const AgentSettingsValues v = s.GetValues();
    EXPECT_FALSE(v.autostart);
    EXPECT_FALSE(v.autoanswer);
    EXPECT_TRUE(v.ringing);
    EXPECT_TRUE(v.msgpercent);
    EXPECT_FALSE(v.ice);
    EXPECT_FALSE(v.enscript);
    EXPECT_EQ(v.sipport, 5062);
    EXPECT_EQ(v.sippxtype, 0);
    EXPECT_EQ(s.GetAudioCodecs(), QStringLiteral("G711 uLaw/8000/1;G711 aLaw/8000/1;"));
    EXPECT_EQ(s.GetAudioCodecs().size(), 34);
    for (const QString &text : {v.notes, v.pos, v.sipdomain, v.sipauthoruser, v.sippsd, v.sipproxy, v.sipmic, v.sipspk,
                                v.stunserver, v.callscript})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(s.GetAgentStatus(), 0);
    EXPECT_TRUE(s.GetConfigPath().isEmpty());
}

TEST_F(AgentSettingsTest, LoadWithoutDocumentKeepsConstructorDefaults)
{
    AgentSettings &s = *AgentSettings::Instance();
    EXPECT_FALSE(s.OpenXmlFile());  // no path: nothing opened
    EXPECT_FALSE(s.Load());
    EXPECT_EQ(s.GetValues(), AgentSettingsValues());
    EXPECT_EQ(s.GetSipPort(), 5062);
    EXPECT_FALSE(s.Save());
}

TEST_F(AgentSettingsTest, InstanceIsOneObjectUntilDeleted)
{
    EXPECT_EQ(AgentSettings::Existing(), nullptr);
    AgentSettings *a = AgentSettings::Instance();
    EXPECT_EQ(AgentSettings::Instance(), a);
    EXPECT_EQ(AgentSettings::Existing(), a);
    a->SetAgentStatus(AgentSettings::StatusBusy);
    a->SetSipUser(QStringLiteral("agent7"));
    AgentSettings::DeleteInstance();
    EXPECT_EQ(AgentSettings::Existing(), nullptr);
    AgentSettings *b = AgentSettings::Instance();
    EXPECT_EQ(b->GetAgentStatus(), 0);
    EXPECT_TRUE(b->GetSipUser().isEmpty());
}

TEST_F(AgentSettingsTest, AccessorCopiesAreIndependent)
{
    AgentSettings s;
    s.SetSipDomain(QStringLiteral("pbx.example"));
    QString copy = s.GetSipDomain();
    const AgentSettingsValues snapshot = s.GetValues();
    s.SetSipDomain(QStringLiteral("other.example"));
    copy += QStringLiteral("-changed");
    EXPECT_EQ(copy, QStringLiteral("pbx.example-changed"));
    EXPECT_EQ(snapshot.sipdomain, QStringLiteral("pbx.example"));
    EXPECT_EQ(s.GetSipDomain(), QStringLiteral("other.example"));
}

TEST_F(AgentSettingsTest, EveryAccessorReachesItsOwnField)
{
    AgentSettings s;
    s.SetAutoStart(true);
    s.SetAutoAnswer(true);
    s.SetRinging(false);
    s.SetMsgPercent(false);
    s.SetNotes(QStringLiteral("n"));
    s.SetPos(QStringLiteral("p"));
    s.SetSipDomain(QStringLiteral("d"));
    s.SetSipUser(QStringLiteral("u"));
    s.SetSipPassword(QStringLiteral("w"));
    s.SetSipProxy(QStringLiteral("x"));
    s.SetSipProxyType(1);
    s.SetSipPort(5070);
    s.SetAudioCodecs(QStringLiteral("c;"));
    s.SetSipMic(QStringLiteral("m"));
    s.SetSipSpeaker(QStringLiteral("k"));
    s.SetStunServer(QStringLiteral("s"));
    s.SetIce(true);
    s.SetEnScript(true);
    s.SetCallScript(QStringLiteral("cs"));
    AgentSettingsValues e;
    e.autostart = e.autoanswer = true;
    e.ringing = e.msgpercent = false;
    e.notes = QStringLiteral("n");
    e.pos = QStringLiteral("p");
    e.sipdomain = QStringLiteral("d");
    e.sipauthoruser = QStringLiteral("u");
    e.sippsd = QStringLiteral("w");
    e.sipproxy = QStringLiteral("x");
    e.sippxtype = 1;
    e.sipport = 5070;
    e.acodecs = QStringLiteral("c;");
    e.sipmic = QStringLiteral("m");
    e.sipspk = QStringLiteral("k");
    e.stunserver = QStringLiteral("s");
    e.ice = e.enscript = true;
    e.callscript = QStringLiteral("cs");
    EXPECT_EQ(s.GetValues(), e);
    EXPECT_EQ(s.GetSipPassword(), QStringLiteral("w"));
    EXPECT_EQ(s.GetSipSpeaker(), QStringLiteral("k"));
    EXPECT_EQ(s.GetCallScript(), QStringLiteral("cs"));
}

TEST_F(AgentSettingsTest, StatusIsNeverSaved)
{
    AgentSettings &s = *AgentSettings::Instance();
    s.SetConfigPath(m_path);
    ASSERT_TRUE(s.OpenXmlFile());
    ASSERT_TRUE(s.Load());
    ASSERT_TRUE(s.Save());
    const QByteArray offline = ReadBytes(m_path);
    s.SetAgentStatus(AgentSettings::StatusBusy);
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadBytes(m_path), offline);
    EXPECT_EQ(LoadFresh().GetAgentStatus(), 0);
}

// A reader's copy of the account shares its strings with the settings document. When the reader
// drops its copy after the writer has changed the account, the old strings' last reference goes
// with the next save, inside the XML library. The steps are handed over with relaxed atomics (they
// order nothing, as two threads' unrelated moments would not), so that this order happens every
// time; under ThreadSanitizer it is no race.
TEST_F(AgentSettingsTest, ReaderDroppingItsCopyBeforeTheSaveThatFreesIt)
{
    AgentSettings &s = *AgentSettings::Instance();
    s.SetConfigPath(m_path);
    ASSERT_TRUE(s.OpenXmlFile());
    ASSERT_TRUE(s.Load());
    s.UpdateValues([](AgentSettingsValues &v) {  // strings made at run time, as the agent's are
        v.sipdomain = QString::fromLatin1("first.example");
        v.sipauthoruser = QString::fromLatin1("first");
    });
    ASSERT_TRUE(s.Save());  // the document keeps these strings too

    std::atomic<int> step{0};
    const auto waitFor = [&step](int value) {
        while (step.load(std::memory_order_relaxed) != value)
            std::this_thread::yield();
    };
    QString seen;
    std::thread reader([&] {
        AgentSettingsValues copy = s.GetValues();
        step.store(1, std::memory_order_relaxed);
        waitFor(2);
        seen = copy.sipdomain + QLatin1Char('/') + copy.sipauthoruser;
        copy = AgentSettingsValues();
        step.store(3, std::memory_order_relaxed);
    });
    waitFor(1);
    s.UpdateValues([](AgentSettingsValues &v) {
        v.sipdomain = QStringLiteral("second.example");
        v.sipauthoruser = QStringLiteral("second");
    });
    step.store(2, std::memory_order_relaxed);
    waitFor(3);
    EXPECT_TRUE(s.Save());
    reader.join();
    EXPECT_EQ(seen, QStringLiteral("first.example/first"));
    EXPECT_EQ(LoadFresh().GetSipDomain(), QStringLiteral("second.example"));
}

// Readers on another thread see either the old or the new account, never a torn mix, while a
// writer changes the fields together and saves.
TEST_F(AgentSettingsTest, ReadersOnOtherThreadsSeeConsistentValues)
{
    AgentSettings &s = *AgentSettings::Instance();
    s.SetConfigPath(m_path);
    ASSERT_TRUE(s.OpenXmlFile());
    ASSERT_TRUE(s.Load());
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const AgentSettingsValues v = s.GetValues();
            if (v.sipdomain.isEmpty() != v.sipauthoruser.isEmpty() ||
                (!v.sipdomain.isEmpty() && v.sipdomain.mid(1) != v.sipauthoruser.mid(1)))
                torn.fetch_add(1);
            (void)s.GetSipPassword();
            (void)s.GetAgentStatus();
        }
    });
    for (int i = 0; i < 200; ++i) {
        s.UpdateValues([i](AgentSettingsValues &v) {
            v.sipdomain = QStringLiteral("d%1").arg(i);
            v.sipauthoruser = QStringLiteral("u%1").arg(i);
        });
        s.SetAgentStatus(i % 3);
        if (i % 50 == 0)
            s.Save();
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(s.GetSipUser(), QStringLiteral("u199"));
}
