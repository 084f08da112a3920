// SILK in real calls: a second stack with our plug-in calls the agent's engine through the test
// registrar; what one side says is recorded on the other and compared with what was said.
#include "core/AgentSettings.h"
#include "peers/AgentUnderTest.h"
#include "peers/SilkPeer.h"
#include "peers/TestRegistrar.h"
#include "sipstack/SilkCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace peers;
using namespace std::chrono_literals;

namespace {

const char kSpeech[] = "Hello, this is the call centre. Your appointment is on Tuesday at nine thirty.";

// Figures of one call from the peer (who speaks) to the agent (who records).
struct CallResult {
    std::string codec;
    int payloadNumber = -1;
    double match = 0;  // SpeechMatch of the agent's recording against the spoken file
    double reversedMatch = 0;  // the same measure against the recording played backwards
    sipstack::SilkCodecStats stats;
    std::string agentLog;
};

class SilkCallPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registrar.Start());
        m_agent = std::make_unique<AgentUnderTest>(m_registrar);
    }

    // The peer calls the agent, which answers; once the agent's media runs, the peer speaks for the
    // length of the speech file.
    CallResult SpeakToAgent(int clockRate, float lossPercent)
    {
        CallResult r;
        const std::string speech = m_agent->Dir().File("speech.wav");
        EXPECT_TRUE(WriteSpeechWav(speech, clockRate, kSpeech));
        const Pcm said = ReadWav(speech);
        EXPECT_GT(said.samples.size(), static_cast<size_t>(clockRate * 2));

        AgentSettings::Instance()->SetAudioCodecs(QString("SILK/%1/1").arg(clockRate));
        m_agent->Engine().Register();
        EXPECT_EQ(m_agent->WaitReg(true, 10s).code, 200);

        SilkPeer peer(m_registrar, "1002", "agent-pw", "");
        peer.OfferOnly(clockRate);
        if (lossPercent > 0)
            peer.SetSendLoss(lossPercent);
        EXPECT_TRUE(peer.Register());
        sipstack::ResetSilkCodecStats();
        EXPECT_TRUE(peer.Call("1001"));
        if (!peer.Pump([&] { return !m_agent->IncomingCalls().empty(); }, 10s)) {
            ADD_FAILURE() << "the agent got no call";
            return r;
        }
        EXPECT_TRUE(m_agent->Engine().Answer(m_agent->IncomingCalls().back().callId));
        EXPECT_TRUE(peer.WaitStreamsRunning(10s));
        r.codec = peer.UsedCodec();
        r.payloadNumber = peer.UsedPayloadNumber();
        // The agent records on its media thread, which a loaded machine may start well after the
        // answer (half a second and more was seen): what came before is never recorded, and the
        // recording would start inside the sentence. Its packets reaching the peer show it runs.
        EXPECT_TRUE(peer.Pump([&] { return peer.PayloadBytesReceived() > 0; }, 10s));
        EXPECT_TRUE(peer.Speak(speech));
        peer.Run(std::chrono::milliseconds(said.samples.size() * 1000 / static_cast<size_t>(clockRate)) + 1500ms);
        peer.Hangup();
        EXPECT_TRUE(m_agent->WaitCallState(6, 10s));
        r.stats = sipstack::GetSilkCodecStats();

        Pcm heard = ReadWav(m_agent->Dir().File("record.wav"));
        r.match = SpeechMatch(said, heard);
        std::reverse(heard.samples.begin(), heard.samples.end());
        r.reversedMatch = SpeechMatch(said, heard);
        r.agentLog = ReadFile(m_agent->Dir().File("stack.log"));
        std::cout << r.codec << " loss " << lossPercent << "%: match " << r.match << ", reversed " << r.reversedMatch
                  << "; packets " << r.stats.packetsReceived << ", with redundancy " << r.stats.packetsWithRedundancy
                  << ", recovered " << r.stats.recovered << ", concealed " << r.stats.concealed << ", discarded "
                  << r.stats.discarded << "\n";
        return r;
    }

    TestRegistrar m_registrar;
    std::unique_ptr<AgentUnderTest> m_agent;
};

// The bound for a call without loss: SILK at these rates keeps the waveform (matches of 0.8 and
// more were seen); the same measure gives below 0.5 against the received speech played backwards,
// which is what an unrelated signal of the same kind scores, and 0 against silence.
constexpr double kCleanMatch = 0.7;
constexpr double kUnrelatedMatch = 0.5;

TEST_F(SilkCallPeers, SpeechCrossesAWidebandCall)
{
    const CallResult r = SpeakToAgent(16000, 0);
    EXPECT_EQ(r.codec, "SILK/16000");
    EXPECT_EQ(r.payloadNumber, 102);
    EXPECT_NE(r.agentLog.find("SILK codec version 1.0.9 initialized"), std::string::npos);
    EXPECT_NE(r.agentLog.find("a=rtpmap:102 SILK/16000"), std::string::npos);
    EXPECT_GT(r.match, kCleanMatch) << "reversed " << r.reversedMatch;
    EXPECT_LT(r.reversedMatch, kUnrelatedMatch);
    EXPECT_GT(r.stats.packetsReceived, 100u);
    // Loopback loses nothing; only a sender held up past a packet's time on a loaded machine makes
    // the decoder conceal (4 of about 700 was seen): more than 2 % means packets went missing.
    EXPECT_LE(r.stats.concealed, r.stats.packetsReceived / 50);
}

TEST_F(SilkCallPeers, SpeechCrossesANarrowbandCall)
{
    const CallResult r = SpeakToAgent(8000, 0);
    EXPECT_EQ(r.codec, "SILK/8000");
    EXPECT_EQ(r.payloadNumber, 100);
    EXPECT_NE(r.agentLog.find("a=rtpmap:100 SILK/8000"), std::string::npos);
    EXPECT_GT(r.match, kCleanMatch) << "reversed " << r.reversedMatch;
    EXPECT_LT(r.reversedMatch, kUnrelatedMatch);
}

TEST_F(SilkCallPeers, SpeechSurvivesTenPercentLoss)
{
    const CallResult r = SpeakToAgent(16000, 10);
    EXPECT_EQ(r.codec, "SILK/16000");
    // One packet in ten is dropped at random on the way: some are rebuilt from the next packet's
    // redundant copy, the rest concealed. The gaps seen at the receiver varied between 3.8 % and
    // 5.7 % of the packets over runs; 2 % still shows that loss happened and was handled.
    EXPECT_GT(r.stats.recovered + r.stats.concealed, r.stats.packetsReceived / 50);
    EXPECT_GT(r.stats.recovered, 0u);
    EXPECT_GT(r.stats.concealed, 0u);
    EXPECT_GT(r.match, 0.55) << "reversed " << r.reversedMatch;
    EXPECT_LT(r.reversedMatch, kUnrelatedMatch);
}

}  // namespace

namespace {

// The agent speaks to a peer that only listens, under the peer's format parameters; the figures are
// what the peer received: RTP payload bits per second of packets, and payloads with redundancy.
struct ListenResult {
    double payloadRate = 0;
    uint64_t packets = 0;
    uint64_t withRedundancy = 0;
};

class SilkFormatPeers : public SilkCallPeers {
protected:
    ListenResult AgentSpeaks(const std::string &fmtp)
    {
        ListenResult r;
        SilkPeer peer(m_registrar, "1002", "agent-pw", m_agent->Dir().File("play.wav"));
        peer.OfferOnly(16000, fmtp);
        EXPECT_TRUE(peer.Register());
        const size_t callsBefore = m_agent->IncomingCalls().size();
        sipstack::ResetSilkCodecStats();
        EXPECT_TRUE(peer.Call("1001", true));
        if (!peer.Pump([&] { return m_agent->IncomingCalls().size() > callsBefore; }, 10s)) {
            ADD_FAILURE() << "the agent got no call";
            return r;
        }
        EXPECT_TRUE(m_agent->Engine().Answer(m_agent->IncomingCalls().back().callId));
        EXPECT_TRUE(peer.WaitStreamsRunning(10s));
        EXPECT_EQ(peer.UsedCodec(), "SILK/16000");
        peer.Run(3500ms);
        const uint64_t bytes = peer.PayloadBytesReceived();
        const sipstack::SilkCodecStats stats = sipstack::GetSilkCodecStats();
        peer.Hangup();
        r.packets = stats.packetsReceived;
        r.withRedundancy = stats.packetsWithRedundancy;
        r.payloadRate = r.packets ? bytes * 8.0 / (r.packets * 0.020) : 0;
        std::cout << "fmtp \"" << fmtp << "\": " << r.payloadRate << " bit/s over " << r.packets << " packets, "
                  << r.withRedundancy << " with redundancy\n";
        return r;
    }

    void StartAgentSpeaking()
    {
        const std::string speech = m_agent->Dir().File("speech.wav");
        ASSERT_TRUE(WriteSpeechWav(speech, 16000, kSpeech));
        m_agent->Engine().m_epConfig.medConfig.playFile = speech;
        AgentSettings::Instance()->SetAudioCodecs(QStringLiteral("SILK/16000/1"));
        m_agent->Engine().Register();
        ASSERT_EQ(m_agent->WaitReg(true, 10s).code, 200);
    }
};

TEST_F(SilkFormatPeers, PeerFormatParametersLowerTheBitrateOrTurnOffRedundancy)
{
    StartAgentSpeaking();
    // The encoder's target is an average over speech and pauses, so a few seconds of nearly
    // continuous speech run some 10 to 20 % above it (about 38000 and 23000 bit/s were seen).
    // Without limits: the wideband mode's 36000 bit/s, with redundant copies during speech.
    const ListenResult open = AgentSpeaks("");
    EXPECT_GT(open.payloadRate, 30000);
    EXPECT_GT(open.withRedundancy, open.packets / 10);

    const ListenResult limited = AgentSpeaks("maxaveragebitrate=20000");
    EXPECT_LT(limited.payloadRate, 26000);
    EXPECT_LT(limited.payloadRate, 0.75 * open.payloadRate);
    EXPECT_GT(limited.packets, 100u);

    // No redundancy at the full bitrate once the peer says it does not want it.
    const ListenResult noFec = AgentSpeaks("useinbandfec=0");
    EXPECT_GT(noFec.packets, 100u);
    EXPECT_EQ(noFec.withRedundancy, 0u);
}

}  // namespace
