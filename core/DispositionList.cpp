// The disposition list and its process-wide instance.
#include "core/DispositionList.h"

#include <mutex>

namespace {
std::mutex g_instanceMutex;
DispositionList *g_pDispositions = nullptr;
}  // namespace

DispositionList *DispositionList::Instance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_pDispositions)
        g_pDispositions = new DispositionList;
    return g_pDispositions;
}

DispositionList *DispositionList::Existing()
{
    std::lock_guard lock(g_instanceMutex);
    return g_pDispositions;
}

void DispositionList::DeleteInstance()
{
    DispositionList *list = nullptr;
    {
        std::lock_guard lock(g_instanceMutex);
        list = g_pDispositions;
        g_pDispositions = nullptr;
    }
    if (list) {
        list->RemoveAll();
        delete list;
    }
}

void DispositionList::Add(int status, const QString &sfield, const QString &sdesc)
{
    Append(DispositionEntry{status, sfield, sdesc});
}

void DispositionList::Append(const DispositionEntry &entry)
{
    QMutexLocker lock(&m_mutex);
    try {
        m_entries.push_back(entry);
    } catch (const std::bad_alloc &) {
        // The list stays as it was.
    }
}

int DispositionList::GetCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_entries.size());
}

bool DispositionList::GetAt(int index, DispositionEntry &out) const
{
    QMutexLocker lock(&m_mutex);
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return false;
    out = m_entries[static_cast<size_t>(index)];
    return true;
}

DispositionEntry DispositionList::GetEntry(int index) const
{
    DispositionEntry entry;
    GetAt(index, entry);
    return entry;
}

bool DispositionList::GetFieldByStatus(int status, QString &out) const
{
    QMutexLocker lock(&m_mutex);
    for (const DispositionEntry &e : m_entries) {
        if (e.status == status) {
            out = e.sfield;
            return true;
        }
    }
    return false;
}

void DispositionList::RemoveAll()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}
