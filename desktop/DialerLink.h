// How the desktop's dialogs send texts to the dialer: through one replaceable sender, which the main
// dialog points at the SIP engine (UseSipEngineForDialer) and tests replace with a recorder.
#pragma once

#include <QString>

#include <functional>

// A sender returns true when the text was handed on for sending (to the SIP stack, or to a test's
// recorder), false when it could not be (no registered account, a text too long for the dialer).
using DialerSender = std::function<bool(const QString &target, const QString &body)>;

// Sends body to the dialer user "tarvo0001"; the sender's result, or false when no sender is
// installed. Callers that must not lose a text (the call report) keep it when this is false.
bool SendToDialer(const QString &body);

// Installs the sender (an empty one removes it); returns the previous one.
DialerSender SetDialerSender(DialerSender sender);

// Installs the process-wide SIP engine's instant-message sending as the sender: false while the
// engine has no registration in force (except for the offline state, which goes all the same) or
// when the stack refuses the message.
void UseSipEngineForDialer();
