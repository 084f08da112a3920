// Instant messages to the dialer: a "text/plain" MESSAGE whose body is in code page 936, sent through
// a temporary buddy (created, subscribed to presence, used to send, removed).
#include "core/SipEngine.h"

#include "core/AgentSettings.h"
#include "core/TextConversion.h"

bool SipEngine::SendInstantMessage(const QString &target, const QString &body)
{
    sipstack::BuddyConfig cfg;
    MyBuddy buddy;

    QString address = target.toLower();
    if (!address.contains(QLatin1String("sip:"))) {
        // The process-wide settings as they are now: the pointer the last Start kept may have been
        // deleted since (AgentSettings::DeleteInstance).
        AgentSettings *settings = AgentSettings::Instance();
        address = BuildSipUri(settings->GetSipDomain(), target);
    }
    char narrowed[kOemTextBytes] = {};
    if (WideToOem(address, narrowed))
        cfg.uri = narrowed;

    // Empty, or too long for the dialer's 8191 bytes: refused, nothing is created in the stack.
    char encoded[kGbkTextBytes] = {};
    if (!WideToGbk(encoded, body))
        return false;
    sipstack::SendInstantMessageParam prm;
    prm.content = encoded;
    prm.contentType = "text/plain";

    // The stack's errors (no account, an address it refuses, no transport) are not the caller's
    // concern beyond the result; the buddy goes in every case when it leaves scope.
    try {
        buddy.create(m_account, cfg);
        buddy.subscribePresence(true);
        buddy.sendInstantMessage(prm);
        return true;
    } catch (const sipstack::StackError &) {
        return false;
    }
}
