// Codecs and sound devices of the agent's engine on the real stack: the names the agent sees, the
// codec order as the dialer receives it in the agent's offer, and sound devices chosen by name.
#include "core/AgentSettings.h"
#include "peers/AgentUnderTest.h"
#include "support/FreePort.h"
#include "peers/SippPeer.h"
#include "peers/TestPulseAudio.h"
#include "peers/TestRegistrar.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <sstream>

using namespace peers;
using namespace std::chrono_literals;

namespace {

// The payload numbers of the first audio line of an SDP body, and the rtpmap name of each.
struct AudioOffer {
    std::vector<std::string> payloads;
    std::map<std::string, std::string> names;
};

AudioOffer ParseAudioOffer(const std::string &sdp)
{
    AudioOffer offer;
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("m=audio ", 0) == 0 && offer.payloads.empty()) {
            std::istringstream m(line);
            std::string tok;
            m >> tok >> tok >> tok;  // m=audio, port, profile
            while (m >> tok)
                offer.payloads.push_back(tok);
        } else if (line.rfind("a=rtpmap:", 0) == 0) {
            size_t sp = line.find(' ');
            offer.names[line.substr(9, sp - 9)] = line.substr(sp + 1);
        }
    }
    return offer;
}

// The codecs of the agent's offer, as the dialer received it in the agent's answer to an INVITE
// without an offer, telephone events left out.
std::vector<std::string> OfferedCodecs(const TestRegistrar &reg, AgentUnderTest &agent, std::string *sdpOut = nullptr)
{
    SippPeer sipp("offer");
    EXPECT_TRUE(sipp.Start(SippScenario("call_delayed_offer.xml"), reg.Port(), testsupport::FreePort(1, false),
                           {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}},
                           {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))}));
    if (!agent.WaitUntil([&] { return !agent.IncomingCalls().empty(); }, 15s)) {
        ADD_FAILURE() << "no incoming call\n" << sipp.Output();
        return {};
    }
    agent.Engine().Answer(agent.IncomingCalls().back().callId);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Output();
    std::vector<std::string> codecs;
    for (const auto &m : sipp.Received()) {
        if (m.status != 200 || m.Header("CSeq") != "1 INVITE")
            continue;
        if (sdpOut)
            *sdpOut = m.body;
        AudioOffer offer = ParseAudioOffer(m.body);
        for (const auto &pt : offer.payloads) {
            static const std::map<std::string, std::string> kStatic = {
                {"0", "PCMU/8000"}, {"3", "GSM/8000"}, {"8", "PCMA/8000"}, {"9", "G722/8000"}, {"18", "G729/8000"}};
            std::string name = offer.names.count(pt) ? offer.names[pt] : kStatic.count(pt) ? kStatic.at(pt) : pt;
            if (name.rfind("telephone-event/", 0) != 0)
                codecs.push_back(name);
        }
        break;
    }
    return codecs;
}

}  // namespace

TEST(CodecsPeers, CodecListShowsTheG711DisplayNames)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start());
    AgentUnderTest agent(reg);
    agent.Engine().Start();
    ASSERT_TRUE(agent.Engine().m_bStarted);
    QString list;
    ASSERT_TRUE(agent.Engine().GetCodecList(list));
    const QStringList names = list.split(QLatin1Char(';'));
    EXPECT_FALSE(list.endsWith(QLatin1Char(';'))) << list.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("G711 uLaw/8000/1"))) << list.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("G711 aLaw/8000/1"))) << list.toStdString();
    EXPECT_FALSE(list.contains(QStringLiteral("PCMU/"))) << list.toStdString();
    EXPECT_FALSE(list.contains(QStringLiteral("PCMA/"))) << list.toStdString();
    for (const QString &n : names)
        EXPECT_EQ(n.count(QLatin1Char('/')), 2) << n.toStdString();
    // Our SILK codec's four modes, under the stack's naming.
    for (const char *silk : {"SILK/8000/1", "SILK/12000/1", "SILK/16000/1", "SILK/24000/1"})
        EXPECT_TRUE(names.contains(QLatin1String(silk))) << silk << " in " << list.toStdString();
}

TEST(CodecsPeers, DefaultCodecSettingOffersPcmuThenPcmaOnly)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start());
    AgentUnderTest agent(reg);
    agent.Engine().Register();  // applies the default "acodecs"
    ASSERT_EQ(agent.WaitReg(true, 10s).code, 200);
    std::string sdp;
    auto codecs = OfferedCodecs(reg, agent, &sdp);
    EXPECT_EQ(codecs, (std::vector<std::string>{"PCMU/8000", "PCMA/8000"})) << sdp;
}

TEST(CodecsPeers, CodecOrderFollowsTheSettingWhateverTheLetterCase)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start());
    AgentUnderTest agent(reg);
    AgentSettings::Instance()->SetAudioCodecs(QStringLiteral("g711 ALAW/8000/1;;NoSuchCodec/8000/1;G711 ulaw/8000/1;"));
    agent.Engine().Register();
    ASSERT_EQ(agent.WaitReg(true, 10s).code, 200);
    std::string sdp;
    auto codecs = OfferedCodecs(reg, agent, &sdp);
    EXPECT_EQ(codecs, (std::vector<std::string>{"PCMA/8000", "PCMU/8000"})) << sdp;
}

TEST(CodecsPeers, SilkIsOfferedWhenTheSettingNamesIt)
{
    // (The default setting, without SILK, offers none: DefaultCodecSettingOffersPcmuThenPcmaOnly.)
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start());
    AgentUnderTest agent(reg);
    AgentSettings::Instance()->SetAudioCodecs(QStringLiteral("silk/8000/1;G711 uLaw/8000/1;SILK/16000/1"));
    agent.Engine().Register();
    ASSERT_EQ(agent.WaitReg(true, 10s).code, 200);
    std::string sdp;
    auto codecs = OfferedCodecs(reg, agent, &sdp);
    EXPECT_EQ(codecs, (std::vector<std::string>{"SILK/8000", "PCMU/8000", "SILK/16000"})) << sdp;
    EXPECT_NE(sdp.find("a=rtpmap:100 SILK/8000"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=rtpmap:102 SILK/16000"), std::string::npos) << sdp;
}

TEST(CodecsPeers, SoundDevicesAreListedAndChosenByName)
{
    TestPulseAudio pulse;
    ASSERT_TRUE(pulse.Start()) << pulse.Log();
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start());
    AgentUnderTest agent(reg);
    agent.Engine().m_epConfig.medConfig.playFile.clear();  // real devices, not the headless files
    agent.Engine().m_epConfig.medConfig.recordFile.clear();
    agent.Engine().Start();
    ASSERT_TRUE(agent.Engine().m_bStarted);

    QString mics, speakers;
    ASSERT_TRUE(agent.Engine().GetSoundDevices(mics, speakers));
    ASSERT_FALSE(mics.isEmpty()) << pulse.Log();
    ASSERT_FALSE(speakers.isEmpty());
    EXPECT_TRUE(mics.endsWith(QLatin1Char(';')));
    EXPECT_TRUE(speakers.endsWith(QLatin1Char(';')));

    // Every device of the stack is offered on each side it can serve, under its own name.
    auto devices = agent.Engine().m_endpoint.audDevManager().enumDev();
    for (const auto &d : devices) {
        const QString entry = QString::fromStdString(d.name) + QLatin1Char(';');
        EXPECT_EQ(mics.contains(entry), d.inputCount > 0) << d.name;
        EXPECT_EQ(speakers.contains(entry), d.outputCount > 0) << d.name;
    }

    // Choosing a microphone and a speaker by name selects their indices.
    const QString mic = mics.split(QLatin1Char(';'), Qt::SkipEmptyParts).last();
    const QString spk = speakers.split(QLatin1Char(';'), Qt::SkipEmptyParts).last();
    agent.Engine().SetSoundDevices(mic, spk);
    int capture = 0, playback = 0;
    ASSERT_EQ(agent.Engine().m_endpoint.audDevManager().getSndDev(capture, playback), 0);
    ASSERT_GE(capture, 0);
    ASSERT_GE(playback, 0);
    EXPECT_EQ(QString::fromStdString(devices.at(static_cast<size_t>(capture)).name), mic);
    EXPECT_EQ(QString::fromStdString(devices.at(static_cast<size_t>(playback)).name), spk);

    // A name that differs only in letter case chooses nothing: the defaults are used.
    ASSERT_NE(mic.toUpper(), mic);
    ASSERT_NE(spk.toUpper(), spk);
    agent.Engine().SetSoundDevices(mic.toUpper(), spk.toUpper());
    ASSERT_EQ(agent.Engine().m_endpoint.audDevManager().getSndDev(capture, playback), 0);
    EXPECT_EQ(capture, -1);
    EXPECT_EQ(playback, -2);
}
