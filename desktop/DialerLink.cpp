// The desktop's replaceable sender of dialer texts.
#include "desktop/DialerLink.h"

#include <utility>

#include "core/DialerProtocol.h"

namespace {
// A function-local static, created on first use, so it exists before any caller reaches it.
DialerSender &Sender()
{
    static DialerSender sender;
    return sender;
}
}  // namespace

// An empty sender is tested first and gives false without a call.
bool SendToDialer(const QString &body) { return Sender() && Sender()(QString::fromUtf16(kDialerUser), body); }

DialerSender SetDialerSender(DialerSender sender) { return std::exchange(Sender(), std::move(sender)); }
