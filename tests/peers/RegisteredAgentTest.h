// A fixture for tests against the real registrar: the registrar runs and the agent's engine is
// registered at it as 1001 before each test.
#pragma once

#include "peers/AgentUnderTest.h"
#include "peers/TestRegistrar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace peers {

class RegisteredAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_reg.Start()) << m_reg.Log();
        m_agent = std::make_unique<AgentUnderTest>(m_reg);
        m_agent->Engine().Register();
        ASSERT_EQ(m_agent->WaitReg(true, std::chrono::seconds(20)).code, 200);
    }

    TestRegistrar m_reg;
    std::unique_ptr<AgentUnderTest> m_agent;
};

}  // namespace peers
