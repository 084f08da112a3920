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

    // The queue's records cost at most this much memory (8 MB, see Cost) and it drops its oldest
    // records beyond it: the call that comes takes the newest record only (the desktop drops every
    // older one then), so a dialer that sends records without calls, large or tiny, cannot make the
    // queue grow through the day.
    static constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;

    // What a record costs in the queue, in bytes: the record object with its place in the queue, and
    // the memory of each field that has text.
    static qsizetype Cost(const CallRecord &record);

    // Appends a copy of record, dropping the oldest ones (never the newest) beyond kMaxBytes.
    // False only when memory ran out; the queue is then unchanged.
    bool Push(const CallRecord &record);
    // Takes the front record into out: true. Empty queue: false, out unchanged.
    bool Pop(CallRecord &out);

private:
    std::mutex m_lock;
    std::deque<CallRecord> m_records;
    qsizetype m_bytes = 0;  // the Cost of every record queued
};
