// Helpers shared by the settings tests: a private folder per test, file read/write, and resetting
// the process-wide lists and settings object between tests.
#pragma once

#include "core/AgentSettings.h"
#include "core/DispositionList.h"
#include "core/StringPairList.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QString TestDataPath(const QString &name)
{
    if (const char *root = std::getenv("TARVO_TEST_DATA"))
        return QString::fromLocal8Bit(root) + QStringLiteral("/core_settings/") + name;
    return QStringLiteral(TARVO_SETTINGS_DATA "/") + name;
}

inline void ResetProcessObjects()
{
    AgentSettings::DeleteInstance();
    DispositionList::DeleteInstance();
    StringPairList::DeleteGreetingList();
    StringPairList::DeleteTransferList();
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("config.xml"));
        ResetProcessObjects();
    }
    void TearDown() override { ResetProcessObjects(); }

    // Opens and loads `path` into a fresh settings object with fresh lists.
    AgentSettings &LoadFresh()
    {
        ResetProcessObjects();
        AgentSettings &s = *AgentSettings::Instance();
        s.SetConfigPath(m_path);
        s.OpenXmlFile();
        EXPECT_TRUE(s.Load());
        return s;
    }

    QTemporaryDir m_dir;
    QString m_path;
};
