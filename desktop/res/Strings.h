// The desktop's user-visible texts.
#pragma once

#include <QString>

namespace Strings {
inline QString AppCaption() { return QStringLiteral("Tarvo Remote Agent"); }
inline QString SpecifyPhone() { return QStringLiteral("Please specify the phone number!"); }
inline QString BadCallBackTime() { return QStringLiteral("The call-back date and time are not a valid local time."); }
inline QString ScheduleCallBackTitle() { return QStringLiteral("Schedule Call Back"); }
inline QString BadRingTone() { return QStringLiteral("The file '%1' is not a ring tone this program can play: %2"); }
}  // namespace Strings
