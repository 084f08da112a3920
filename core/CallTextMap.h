// CallTextMap: process-wide list mapping each SIP call to the last status text reported for it.
// Written by call-state events from more than one thread, so every operation takes the map's lock.
#pragma once

#include "core/LockedList.h"

#include <QString>

struct CallTextEntry {
    const void *call = nullptr;  // identity of the stack's call object; compared, never dereferenced
    QString text;
};

class CallTextMap {
public:
    // The process-wide map, created empty on the first call.
    static CallTextMap *Instance();
    // Empties and frees the process-wide map; a later Instance makes a new one.
    static void DeleteInstance();

    // Sets the text of call's entry, in its place; appends {call, text} when call has none.
    void SetText(const void *call, const QString &text);
    // Appends a copy of entry at the end. False only when memory ran out (map unchanged).
    bool Append(const CallTextEntry &entry);
    int GetCount() const;
    // Copy of entry index; an index outside 0..count-1 gives an empty entry.
    CallTextEntry GetAt(int index) const;
    // Replaces entry index (0 <= index < count) in place: true; any other index: false.
    bool SetAt(int index, const CallTextEntry &entry);
    void RemoveAll();

private:
    LockedList<CallTextEntry> m_entries;
};
