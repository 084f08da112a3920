// How the desktop's dialogs send texts to the dialer: through one replaceable sender, which the main
// dialog points at the SIP engine (UseSipEngineForDialer) and tests replace with a recorder.
#pragma once

#include <QString>

#include <functional>

using DialerSender = std::function<void(const QString &target, const QString &body)>;

// Sends body to the dialer user "tarvo0001"; dropped without a trace when no sender is installed,
// as a message the stack cannot send is.
void SendToDialer(const QString &body);

// Installs the sender (an empty one removes it); returns the previous one.
DialerSender SetDialerSender(DialerSender sender);

// Installs the process-wide SIP engine's instant-message sending as the sender.
void UseSipEngineForDialer();
