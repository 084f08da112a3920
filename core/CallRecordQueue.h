// CallRecordQueue: process-wide first-in-first-out queue of call records under one lock, filled by
// the dialer message parser and emptied when a call arrives.
#pragma once

#include <deque>
#include <mutex>

#include "core/CallRecord.h"

class CallRecordQueue {
public:
    CallRecordQueue() = default;
    CallRecordQueue(const CallRecordQueue &) = delete;
    CallRecordQueue &operator=(const CallRecordQueue &) = delete;

    // The process-wide queue, created on the first call.
    static CallRecordQueue *Instance();
    // Destroys the process-wide queue (and the records still in it); a later Instance makes a new one.
    static void DeleteInstance();

    // The queue holds at most this much text (UTF-16 units, 8 MB) and drops its oldest records beyond
    // it: the call that comes takes the newest record only (the desktop drops every older one then),
    // so a dialer that sends records without calls cannot make the queue grow through the day.
    static constexpr qsizetype kMaxTextUnits = 4 * 1024 * 1024;

    // Appends a copy of record, dropping the oldest ones (never the newest) beyond kMaxTextUnits.
    // False only when memory ran out; the queue is then unchanged.
    bool Push(const CallRecord &record);
    // Takes the front record into out: true. Empty queue: false, out unchanged.
    bool Pop(CallRecord &out);

private:
    std::mutex m_lock;
    std::deque<CallRecord> m_records;
    qsizetype m_textUnits = 0;  // of every record queued
};
