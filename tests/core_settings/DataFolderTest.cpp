// The data folder lookup under XDG_CONFIG_HOME or HOME.
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {
// Saves a variable's value, or that it was unset, and puts it back at scope end, so the cases
// change nothing for later tests.
class EnvGuard {
public:
    explicit EnvGuard(const char *name) : m_name(name)
    {
        if (const char *v = std::getenv(name))
            m_old = v;
    }
    ~EnvGuard()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<std::string> m_old;
};
}  // namespace

// An absolute XDG_CONFIG_HOME wins, with a trailing slash collapsed. An unset, empty or relative
// one falls back to HOME plus .config, e.g. "/home/a/" gives "/home/a/.config/Tarvo/".
TEST(DataFolderTest, XdgConfigHomeThenHome)
{
    EnvGuard xdg("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    struct Case {
        const char *xdg;  // nullptr: unset
        const char *home;
        const char *expected;
    } cases[] = {
        {"/x/conf", "/home/a", "/x/conf/Tarvo/"},
        {"/x/conf/", "/home/a", "/x/conf/Tarvo/"},
        {nullptr, "/home/a", "/home/a/.config/Tarvo/"},
        {"", "/home/a/", "/home/a/.config/Tarvo/"},
        {"relative/conf", "/home/a", "/home/a/.config/Tarvo/"},
    };
    for (const Case &c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(GetUserDataFolder().toStdString(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(DataFolderTest, WithoutHomeTheAccountsHomeFolder)
{
    EnvGuard xdg("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    // With HOME unset, the expected folder comes from the account's password entry, cleaned so a
    // trailing slash cannot change the text.
    const passwd *pw = getpwuid(getuid());
    ASSERT_TRUE(pw && pw->pw_dir && *pw->pw_dir);
    const std::string expected = QDir::cleanPath(QString::fromLocal8Bit(pw->pw_dir)).toStdString() + "/.config/Tarvo/";
    unsetenv("HOME");
    for (const char *value : {static_cast<const char *>(nullptr), "", "relative/conf"}) {
        if (value)
            setenv("XDG_CONFIG_HOME", value, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(GetUserDataFolder().toStdString(), expected) << (value ? value : "(unset)");
    }
    // An absolute XDG_CONFIG_HOME is still used when HOME is unset.
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(GetUserDataFolder().toStdString(), "/x/conf/Tarvo/");
}
