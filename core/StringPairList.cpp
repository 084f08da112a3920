// The string-pair list and its two process-wide instances, the greeting and the transfer list.
#include "core/StringPairList.h"

#include <mutex>

namespace {
std::mutex g_instanceMutex;
StringPairList *g_pGreetings = nullptr;
StringPairList *g_pTransfers = nullptr;

StringPairList *Create(StringPairList *&slot)
{
    std::lock_guard lock(g_instanceMutex);
    if (!slot)
        slot = new StringPairList;
    return slot;
}

StringPairList *Peek(StringPairList *&slot)
{
    std::lock_guard lock(g_instanceMutex);
    return slot;
}

void Destroy(StringPairList *&slot)
{
    StringPairList *list = nullptr;
    {
        std::lock_guard lock(g_instanceMutex);
        list = slot;
        slot = nullptr;
    }
    if (list) {
        list->RemoveAll();
        delete list;
    }
}
}  // namespace

StringPairList *StringPairList::GreetingList() { return Create(g_pGreetings); }
StringPairList *StringPairList::ExistingGreetingList() { return Peek(g_pGreetings); }
void StringPairList::DeleteGreetingList() { Destroy(g_pGreetings); }
StringPairList *StringPairList::TransferList() { return Create(g_pTransfers); }
StringPairList *StringPairList::ExistingTransferList() { return Peek(g_pTransfers); }
void StringPairList::DeleteTransferList() { Destroy(g_pTransfers); }

void StringPairList::Add(const QString &first, const QString &second) { Append(StringPair{first, second}); }

void StringPairList::Append(const StringPair &pair)
{
    QMutexLocker lock(&m_mutex);
    try {
        m_pairs.push_back(pair);
    } catch (const std::bad_alloc &) {
        // The list stays as it was.
    }
}

int StringPairList::GetCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_pairs.size());
}

bool StringPairList::GetAt(int index, StringPair &out) const
{
    QMutexLocker lock(&m_mutex);
    if (m_pairs.empty() || index < 0 || static_cast<size_t>(index) >= m_pairs.size())
        return false;
    out = m_pairs[static_cast<size_t>(index)];
    return true;
}

StringPair StringPairList::GetEntry(int index) const
{
    StringPair pair;
    GetAt(index, pair);
    return pair;
}

void StringPairList::RemoveAll()
{
    QMutexLocker lock(&m_mutex);
    m_pairs.clear();
}
