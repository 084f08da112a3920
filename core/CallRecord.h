// CallRecord: the dialer's record of one call, as announced by the dialer and reported back to it.
#pragma once

#include <QString>
#include <QtGlobal>

class CallRecord {
public:
    CallRecord();
    CallRecord(const CallRecord &other) = default;
    CallRecord &operator=(const CallRecord &other) = default;
    ~CallRecord() = default;

    // Empties every string and sets id and callType to 0.
    void Clear();

    bool operator==(const CallRecord &other) const = default;

    QString firstName;  // marker 1
    QString lastName;  // marker 2
    QString phone;  // marker 3
    QString spare3;  // reserved, never travels
    QString spare4;  // reserved, never travels
    QString email;  // marker 4
    QString website;  // marker 5
    QString fax;  // marker 6
    QString company;  // marker 7
    QString jobTitle;  // marker 8
    QString address;  // marker 9
    QString city;  // marker 10
    QString state;  // marker 11
    QString country;  // marker 12
    QString zip;  // marker 13
    QString notes;  // marker 14
    QString disposition;  // marker 15: "sfield" text of the chosen disposition
    QString extra16;  // marker 16: returned to the dialer unchanged
    QString talkTime;  // marker 17: "%H:%M:%S"
    QString extra18;  // marker 18: returned to the dialer unchanged
    QString other;  // marker 19: free text ("Other:")
    QString sender;  // user part of the sender's address; never travels
    qint32 id = 0;  // marker 0, hexadecimal; 0 = not from the dialer
    QString spare23;  // reserved, never travels
    QString callbackTime;  // marker 20: "%Y-%m-%d %H:%M:%S"
    QString callbackScheduledAt;  // marker 21: same format
    qint32 callType = 0;  // 0 distributed ("TARVOACDCALL="), 1 transferred ("TARVOTFCALL="); never travels
};
