// A list of string pairs appended at the end and reached by index. Two process-wide instances:
// the greeting list ("fdesc", "fpath") and the transfer list ("key", "agents").
#pragma once

#include "core/LockedList.h"

#include <QString>
#include <atomic>

struct StringPair {
    QString first;
    QString second;
};

class StringPairList {
public:
    // The process-wide greeting list: created empty on first use.
    static StringPairList *GreetingList();
    static StringPairList *ExistingGreetingList();  // nullptr when not created; creates nothing
    static void DeleteGreetingList();  // empties, deletes, clears the reference
    // The process-wide transfer list: created empty on first use.
    static StringPairList *TransferList();
    static StringPairList *ExistingTransferList();
    static void DeleteTransferList();

    void Add(const QString &first, const QString &second);
    void Append(const StringPair &pair);
    int GetCount() const;
    // false (out untouched) when the list is empty, index < 0 or index >= count.
    bool GetAt(int index, StringPair &out) const;
    // The caller guarantees 0 <= index < count; out of range gives an empty pair.
    StringPair GetEntry(int index) const;
    // Frees every entry; the selected index is not touched.
    void RemoveAll();

    // Index of the greeting the agent picked on the call panel; no list operation reads it.
    int GetSelected() const { return m_selected.load(); }
    void SetSelected(int index) { m_selected.store(index); }

private:
    LockedList<StringPair> m_pairs;
    std::atomic<int> m_selected{-1};
};
