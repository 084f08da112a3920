// The user part of SIP addresses as the stack gives them.
#include "core/MyAccount.h"

#include <gtest/gtest.h>

TEST(SipUserPart, Table)
{
    const struct {
        const char *address;
        const char *user;
    } cases[] = {
        {"sip:alice@host", "alice"},
        {"sip:alice@host:5060", "alice"},  // a port after the host does not hide the user
        {"\"Alice Smith\" <sip:alice@host:5060;transport=udp>", "alice"},
        {"<sips:bob@host>", "bob"},
        {"sip:carol:secret@host", "carol"},
        {"\"a@b:c\" <sip:dave@host>", "dave"},  // a display name with "@" and ":"
        {"alice@host", "alice"},  // no scheme: everything before "@"
        {"sip:host", "sip:host"},  // no "@": the whole text
        {"@host", "@host"},
        {"", ""},
        {"sip:@host", ""},
        {"sip:\xE7\x8E\x8B@host", "\xE7\x8E\x8B"},  // UTF-8 user names
    };
    for (const auto &c : cases)
        EXPECT_EQ(SipUserPart(c.address), QString::fromUtf8(c.user)) << c.address;
    EXPECT_EQ(SipUserPart(nullptr), QString());
}
