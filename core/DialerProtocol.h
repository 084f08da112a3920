// The dialer text protocol: keywords, field markers, the parser of what the dialer sends and the
// builder of the call report and the call-back request.
#pragma once

#include <QString>
#include <QStringView>

#include "core/CallRecord.h"

class DialerMessageRouter;

// The dialer's SIP user; every outgoing text goes to it and only its texts are acted on.
inline constexpr char16_t kDialerUser[] = u"tarvo0001";

// Received keywords (compared exactly, at index 0 only).
inline constexpr char16_t kKeywordDistributedCall[] = u"TARVOACDCALL=";
inline constexpr char16_t kKeywordTransferredCall[] = u"TARVOTFCALL=";
inline constexpr char16_t kKeywordAgentStatus[] = u"AGENTSTS=";  // also the prefix of the sent agent state
// Sent keywords.
inline constexpr char16_t kKeywordCallReport[] = u"TARVOCALL=";
inline constexpr char16_t kKeywordCallBack[] = u"TARVOCBACK=";
inline constexpr char16_t kKeywordDoNotCall[] = u"TARVODNC=";  // followed directly by the phone number
// Sent agent states: exactly these texts.
inline constexpr char16_t kAgentStatusOffline[] = u"AGENTSTS=0";
inline constexpr char16_t kAgentStatusAvailable[] = u"AGENTSTS=1";
inline constexpr char16_t kAgentStatusBusy[] = u"AGENTSTS=2";

// Closing separator; it also ends every value.
inline constexpr char16_t kFieldSeparator[] = u"+|*";
// Field markers run from 0 (the id) to 21.
constexpr int kLastFieldMarker = 21;

// Kinds for BuildDialerMessage.
enum DialerMessageKind { kCallReport = 0, kCallBackRequest = 1 };

// Marker n: "+|*" n "-" ("+|*0-" .. "+|*21-").
QString DialerMarker(int n);

// The string field that travels after marker n (1..21), or nullptr for any other n.
using CallRecordField = QString CallRecord::*;
CallRecordField DialerFieldForMarker(int n);

// Value of a marker in text: first occurrence of the marker from index 0, value up to the next
// "+|*", or the rest of the text when none follows. found (optional) tells whether the marker occurs.
QString DialerMarkerValue(QStringView text, QStringView marker, bool *found = nullptr);

// Reads a hexadecimal id the way "%x" reads an int: leading white space, optional sign and "0x",
// hexadecimal digits of either case up to the first other character, modulo 2^32 as a signed value.
// No digit gives 0.
qint32 ParseDialerId(QStringView value);

// Acts on a decoded message body from the user part sender. A record text ("TARVOACDCALL=",
// "TARVOTFCALL=") with an id marker is queued on the router's queue: true. A status query
// ("AGENTSTS=") posts WM_AGENT_STATUS_QUERY to the router's window when it has one: false.
// Texts from anyone but the dialer, and everything else, are ignored: false.
bool ParseDialerMessage(const QString &text, DialerMessageRouter *router, const QString &sender);

// Builds the call report (kCallReport) or the call-back request (kCallBackRequest) for record.
QString BuildDialerMessage(const CallRecord &record, int kind);
