// The SIP engine's start over the fake stack: transports one after another, a start that creates
// no transport or fails to initialise leaves no stack behind, and a started engine starts once.
#include "EngineFixture.h"
#include "platform/Folders.h"

using namespace sipstack;

TEST_F(EngineFixture, StartTriesUdpPortsThenTcpThenTls)
{
    struct Case {
        const char *name;
        int busyUdp;  // UDP ports taken from "sipport" on (0..7)
        bool busyTcp;  // TCP on the last UDP port taken
        bool busyTls;
        bool started;
        int udp, tcp, tls;  // transport ids
        int port;  // offset of the port left in the transport configuration
    };
    const Case cases[] = {
        {"free", 0, false, false, true, 0, -1, -1, 0},
        {"first busy", 1, false, false, true, 0, -1, -1, 1},
        {"six busy", 6, false, false, true, 0, -1, -1, 6},
        {"all udp busy", 7, false, false, true, -1, 0, -1, 6},
        {"udp and tcp busy", 7, true, false, true, -1, -1, 0, 6},
        {"nothing free", 7, true, true, false, -1, -1, -1, 6},
    };
    const int sipport = AgentSettings::Instance()->GetSipPort();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
            m_fake.shared.busyPorts.clear();
            m_fake.shared.log.clear();
            for (int i = 0; i < c.busyUdp; ++i)
                m_fake.shared.busyPorts.insert({kTransportUdp, unsigned(sipport + i)});
            if (c.busyTcp)
                m_fake.shared.busyPorts.insert({kTransportTcp, unsigned(sipport + 6)});
            if (c.busyTls)
                m_fake.shared.busyPorts.insert({kTransportTls, unsigned(sipport + 6)});
        }
        m_engine.reset();  // one endpoint per process
        m_engine = std::make_unique<SipEngine>();
        m_engine->Start();
        EXPECT_EQ(m_engine->m_bStarted, c.started);
        EXPECT_EQ(m_engine->m_udpTransportId, c.udp);
        EXPECT_EQ(m_engine->m_tcpTransportId, c.tcp);
        EXPECT_EQ(m_engine->m_tlsTransportId, c.tls);
        EXPECT_EQ(m_engine->m_transportConfig.port, unsigned(sipport + c.port));
        // A start without a transport leaves no stack behind.
        EXPECT_EQ(m_engine->m_endpoint.libGetState(), c.started ? kLibRunning : kLibNull);
        m_engine.reset();
    }
}

TEST_F(EngineFixture, AFailedStartCanBeFollowedByAGoodOne)
{
    const unsigned sipport = unsigned(AgentSettings::Instance()->GetSipPort());
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        for (unsigned i = 0; i < 7; ++i)
            m_fake.shared.busyPorts.insert({kTransportUdp, sipport + i});
        m_fake.shared.busyPorts.insert({kTransportTcp, sipport + 6});
        m_fake.shared.busyPorts.insert({kTransportTls, sipport + 6});
    }
    m_engine->Start();
    EXPECT_FALSE(m_engine->m_bStarted);
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        EXPECT_EQ(m_fake.shared.created, 1);
        EXPECT_EQ(m_fake.shared.destroyed, 1);
        m_fake.shared.busyPorts.clear();
        m_fake.shared.failInit = true;
    }
    EXPECT_THROW(m_engine->Start(), StackError);
    EXPECT_FALSE(m_engine->m_bStarted);
    EXPECT_EQ(m_engine->m_endpoint.libGetState(), kLibNull);
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        m_fake.shared.failInit = false;
    }
    m_engine->Start();
    EXPECT_TRUE(m_engine->m_bStarted);
    EXPECT_EQ(m_engine->m_udpTransportId, 0);
    EXPECT_EQ(m_engine->m_transportConfig.port, sipport);
    // Started: another Start creates nothing.
    m_engine->Start();
    std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
    EXPECT_EQ(m_fake.shared.created, 3);
    EXPECT_EQ(m_fake.shared.destroyed, 2);
}

TEST_F(EngineFixture, StartSetsTheStunServerVadAndLogLevel)
{
    AgentSettings::Instance()->SetStunServer("stun.example.test:3478");
    m_engine->Start();
    ASSERT_TRUE(m_engine->m_bStarted);
    EXPECT_EQ(m_engine->m_epConfig.uaConfig.stunServer, std::vector<std::string>{"stun.example.test:3478"});
    EXPECT_TRUE(m_engine->m_epConfig.medConfig.noVad);
    EXPECT_EQ(m_engine->m_epConfig.logConfig.level, 4u);
    // The stack's log goes beside config.xml, not to the terminal.
    EXPECT_EQ(QString::fromStdString(m_engine->m_epConfig.logConfig.filename),
              GetUserDataFolder() + QStringLiteral("stack.log"));
}
