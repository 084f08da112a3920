// CallTextMap: the last status text of each call, in the order the calls were first seen.
#include "core/CallTextMap.h"

#include <new>

namespace {
std::mutex g_instanceLock;
CallTextMap *g_instance = nullptr;
}  // namespace

CallTextMap *CallTextMap::Instance()
{
    std::lock_guard guard(g_instanceLock);
    if (!g_instance)
        g_instance = new CallTextMap;
    return g_instance;
}

void CallTextMap::DeleteInstance()
{
    std::lock_guard guard(g_instanceLock);
    if (g_instance)
        g_instance->RemoveAll();
    delete g_instance;
    g_instance = nullptr;
}

void CallTextMap::SetText(const void *call, const QString &text)
{
    // Look-up and change under one hold of the lock, so two events of one call never add it twice.
    std::lock_guard guard(m_lock);
    for (CallTextEntry &entry : m_entries) {
        if (entry.call == call) {
            entry.text = text;
            return;
        }
    }
    try {
        m_entries.push_back(CallTextEntry{call, text});
    } catch (const std::bad_alloc &) {
    }
}

bool CallTextMap::Append(const CallTextEntry &entry)
{
    std::lock_guard guard(m_lock);
    try {
        m_entries.push_back(entry);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

int CallTextMap::GetCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_entries.size());
}

CallTextEntry CallTextMap::GetAt(int index) const
{
    std::lock_guard guard(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        return {};
    return m_entries[static_cast<std::size_t>(index)];
}

bool CallTextMap::SetAt(int index, const CallTextEntry &entry)
{
    std::lock_guard guard(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        return false;
    m_entries[static_cast<std::size_t>(index)] = entry;
    return true;
}

void CallTextMap::RemoveAll()
{
    std::lock_guard guard(m_lock);
    m_entries.clear();
}
