// The disposition list and its process-wide instance.
#include "core/DispositionList.h"

namespace {
using Dispositions = ProcessWide<DispositionList>;
}  // namespace

// These forward to the one ProcessWide instance declared in this file.
DispositionList *DispositionList::Instance() { return Dispositions::Instance(); }
DispositionList *DispositionList::Existing() { return Dispositions::Existing(); }
void DispositionList::DeleteInstance() { Dispositions::Delete(); }

void DispositionList::Add(int status, const QString &sfield, const QString &sdesc)
{
    // Duplicate statuses are kept as separate entries; GetFieldByStatus returns the first of them.
    Append(DispositionEntry{status, sfield, sdesc});
}

void DispositionList::Append(const DispositionEntry &entry)
{
    m_entries.Append(entry);
}  // unchanged when memory ran out
int DispositionList::GetCount() const { return m_entries.GetCount(); }
bool DispositionList::GetAt(int index, DispositionEntry &out) const { return m_entries.GetAt(index, out); }
DispositionEntry DispositionList::GetEntry(int index) const { return m_entries.GetEntry(index); }
void DispositionList::RemoveAll() { m_entries.RemoveAll(); }

// The search and the copy run under one hold of the list's lock, so an Append or RemoveAll from
// another thread cannot change the entries between the match and the read. When several entries
// share the status, the earliest appended wins.
bool DispositionList::GetFieldByStatus(int status, QString &out) const
{
    return m_entries.Locked([&](const std::vector<DispositionEntry> &entries) {
        for (const DispositionEntry &e : entries) {
            if (e.status == status) {
                out = e.sfield;
                return true;
            }
        }
        return false;
    });
}
