// The call outcomes (dispositions) the agent can give a call: a list of entries appended at the
// end and reached by index. Filled by the settings load (or with the nine defaults), shown and
// reported by the call panel, written back by the settings save.
#pragma once

#include "core/LockedList.h"

#include <QString>

struct DispositionEntry {
    int status = 0;  // the disposition code the call panel selects by
    QString sfield;  // short text shown in the disposition box and sent in the call report
    QString sdesc;  // longer description, stored and saved only
};

class DispositionList {
public:
    // The process-wide list: created empty on first use, deleted by DeleteInstance.
    static DispositionList *Instance();
    // The existing process-wide list, or nullptr; creates nothing.
    static DispositionList *Existing();
    // Empties and deletes the process-wide list and clears the reference.
    static void DeleteInstance();

    void Add(int status, const QString &sfield, const QString &sdesc);
    void Append(const DispositionEntry &entry);
    int GetCount() const;
    // false (out untouched) when index < 0 or index >= count.
    bool GetAt(int index, DispositionEntry &out) const;
    // The caller guarantees 0 <= index < count; out of range gives an empty entry.
    DispositionEntry GetEntry(int index) const;
    // sfield of the first entry with that status; false (out untouched) when there is none.
    bool GetFieldByStatus(int status, QString &out) const;
    void RemoveAll();

private:
    LockedList<DispositionEntry> m_entries;
};
