// The desktop's user-visible texts.
#pragma once

#include <QString>

namespace Strings {
// Each function builds its text anew on every call. QStringLiteral makes the string at compile
// time, so no conversion from the literal runs when it is called.
inline QString AppCaption() { return QStringLiteral("Tarvo Remote Agent"); }
inline QString SpecifyPhone() { return QStringLiteral("Please specify the phone number!"); }
inline QString BadCallBackTime() { return QStringLiteral("The call-back date and time are not a valid local time."); }
inline QString ScheduleCallBackTitle() { return QStringLiteral("Schedule Call Back"); }
// The %1 and %2 are left for the caller to fill with arg: first the file's path, then the reason
// the sound cannot be played.
inline QString BadRingTone() { return QStringLiteral("The file '%1' is not a ring tone this program can play: %2"); }
inline QString Mute() { return QStringLiteral("Mute"); }
inline QString Unmute() { return QStringLiteral("Unmute"); }
// The leading and trailing spaces keep this text apart from whatever is put before and after it.
inline QString CallBackAt() { return QStringLiteral(" Call Back at: "); }
inline QString ReportNotSent()
{
    // The compiler joins the two adjacent literals into one string before QStringLiteral takes it.
    return QStringLiteral("The call report was not sent to the dialer: the SIP account is not registered, or the "
                          "report is too long. Press Save to send it again (shorten the notes if they are long).");
}
inline QString CallBackNotSent()
{
    return QStringLiteral("The call-back request was not sent to the dialer: the SIP account is not registered, or "
                          "the request is too long. Press Save to send it again (shorten the notes if they are long).");
}
inline QString DoNotCallNotSent()
{
    return QStringLiteral("The do-not-call request was not sent to the dialer: the SIP account is not registered. "
                          "Press Do Not Call to send it again.");
}
inline QString NewVersionAvailable()
{
    return QStringLiteral("New version Tarvo Remote Agent is available! Click 'OK' to update Now!");
}
inline QString OptionsTabGeneral() { return QStringLiteral("General"); }
inline QString OptionsTabSipSettings() { return QStringLiteral("SIP Settings"); }
inline QString EnterPositiveInteger() { return QStringLiteral("Enter a positive integer."); }
// A SIP port outside the range a port number can take.
inline QString EnterPortInRange(unsigned lowest, unsigned highest)
{
    // Each arg fills the lowest-numbered placeholder still left, so lowest goes to %1 and highest
    // to %2. For example, (1, 65535) gives "Enter a port number from 1 to 65535."
    return QStringLiteral("Enter a port number from %1 to %2.").arg(lowest).arg(highest);
}
// The SIP stack keeps the port it listens on while it runs.
inline QString SipPortAtNextStart(unsigned port)
{
    // For example, 5070 gives "The SIP port 5070 is used from the next start of Tarvo Remote
    // Agent."
    return QStringLiteral("The SIP port %1 is used from the next start of Tarvo Remote Agent.").arg(port);
}
// The main dialog.
inline QString MainTitlePrefix() { return QStringLiteral("Tarvo Remote Agent - "); }
inline QString Connecting() { return QStringLiteral("Connecting ..."); }
inline QString NoCallAvailable() { return QStringLiteral("No Call Available"); }
inline QString ConfigSipAccount() { return QStringLiteral("Please config your SIP Account!"); }
// The registrar kept refusing the account; it is asked again once the account is applied again.
inline QString RegistrationRefused() { return QStringLiteral("Refused: see Tools > Options"); }
inline QString Ringing() { return QStringLiteral("Ringing..."); }
inline QString Busy() { return QStringLiteral("Busy"); }
inline QString Available() { return QStringLiteral("Available"); }
// The %1 is left for the caller to fill with the file's path.
inline QString FileMissing() { return QStringLiteral("The file '%1' does not exist!"); }
// The ampersand marks A as the item's keyboard mnemonic in a Qt menu and is not shown.
inline QString AboutBoxItem() { return QStringLiteral("&About TarvoRemoteAgent..."); }
}  // namespace Strings
