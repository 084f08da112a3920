// LockedList: entries appended at the end and reached by index, every operation under the list's own
// lock, so that threads may share it. ProcessWide: one lazily made process-wide instance of a type.
// StringPairList, DispositionList and CallTextMap are built from the two, each with its own interface.
#pragma once

#include <mutex>
#include <new>
#include <utility>
#include <vector>

template <typename Entry> class LockedList {
public:
    LockedList() = default;
    LockedList(const LockedList &) = delete;
    LockedList &operator=(const LockedList &) = delete;

    // Appends a copy at the end. False only when memory ran out (the list stays as it was).
    bool Append(const Entry &entry)
    {
        std::lock_guard lock(m_mutex);
        return PushBack(m_entries, entry);
    }

    int GetCount() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_entries.size());
    }

    // A copy of entry index into out; false (out untouched) for an index outside 0..count-1.
    bool GetAt(int index, Entry &out) const
    {
        std::lock_guard lock(m_mutex);
        if (!InRange(index))
            return false;
        out = m_entries[static_cast<std::size_t>(index)];
        return true;
    }

    // A copy of entry index; an index outside 0..count-1 gives an empty entry.
    Entry GetEntry(int index) const
    {
        Entry entry{};
        GetAt(index, entry);
        return entry;
    }

    // Replaces entry index in place; false (list unchanged) for an index outside 0..count-1.
    bool SetAt(int index, const Entry &entry)
    {
        std::lock_guard lock(m_mutex);
        if (!InRange(index))
            return false;
        m_entries[static_cast<std::size_t>(index)] = entry;
        return true;
    }

    void RemoveAll()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

    // Runs f on the entries under one hold of the lock, for a look-up and change that must not be
    // split; returns what f returns. f must not call back into the list.
    template <typename F> decltype(auto) Locked(F &&f)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(m_entries);
    }
    template <typename F> decltype(auto) Locked(F &&f) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(static_cast<const std::vector<Entry> &>(m_entries));
    }

    // Appends to entries (held under the lock by the caller); false when memory ran out.
    static bool PushBack(std::vector<Entry> &entries, const Entry &entry)
    {
        try {
            entries.push_back(entry);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

private:
    bool InRange(int index) const { return index >= 0 && static_cast<std::size_t>(index) < m_entries.size(); }

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// The process-wide instance of T, made empty on first use; Tag tells apart several instances of one
// type. Use it from one .cpp file per instance, so that one copy of its state exists.
template <typename T, typename Tag = T> class ProcessWide {
public:
    static T *Instance()
    {
        std::lock_guard lock(s_mutex);
        if (!s_instance)
            s_instance = new T;
        return s_instance;
    }

    // The instance, or nullptr when none was made; makes none.
    static T *Existing()
    {
        std::lock_guard lock(s_mutex);
        return s_instance;
    }

    // Empties and deletes the instance and clears the reference; a later Instance makes a new one.
    static void Delete()
    {
        T *instance = nullptr;
        {
            std::lock_guard lock(s_mutex);
            instance = std::exchange(s_instance, nullptr);
        }
        if (instance) {
            instance->RemoveAll();
            delete instance;
        }
    }

private:
    static inline std::mutex s_mutex;
    static inline T *s_instance = nullptr;
};
