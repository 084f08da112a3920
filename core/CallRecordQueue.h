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

    // Appends a copy of record. False only when memory ran out; the queue is then unchanged.
    bool Push(const CallRecord &record);
    // Takes the front record into out: true. Empty queue: false, out unchanged.
    bool Pop(CallRecord &out);

private:
    std::mutex m_lock;
    std::deque<CallRecord> m_records;
};
