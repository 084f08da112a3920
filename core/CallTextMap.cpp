// CallTextMap: the last status text of each call, in the order the calls were first seen.
#include "core/CallTextMap.h"

namespace {
using CallTexts = ProcessWide<CallTextMap>;
}  // namespace

CallTextMap *CallTextMap::Instance() { return CallTexts::Instance(); }
void CallTextMap::DeleteInstance() { CallTexts::Delete(); }

void CallTextMap::SetText(const void *call, const QString &text)
{
    // Look-up and change under one hold of the lock, so two events of one call never add it twice.
    m_entries.Locked([&](std::vector<CallTextEntry> &entries) {
        for (CallTextEntry &entry : entries) {
            if (entry.call == call) {
                entry.text = text;
                return;
            }
        }
        LockedList<CallTextEntry>::PushBack(entries, CallTextEntry{call, text});
    });
}

bool CallTextMap::Append(const CallTextEntry &entry) { return m_entries.Append(entry); }
int CallTextMap::GetCount() const { return m_entries.GetCount(); }
CallTextEntry CallTextMap::GetAt(int index) const { return m_entries.GetEntry(index); }
bool CallTextMap::SetAt(int index, const CallTextEntry &entry) { return m_entries.SetAt(index, entry); }
void CallTextMap::RemoveAll() { m_entries.RemoveAll(); }
