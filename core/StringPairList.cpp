// The string-pair list and its two process-wide instances, the greeting and the transfer list.
#include "core/StringPairList.h"

namespace {
// The two empty tag types make ProcessWide two separate instantiations, so the greeting list and
// the transfer list are distinct instances of the same list type.
struct GreetingTag;
struct TransferTag;
using Greetings = ProcessWide<StringPairList, GreetingTag>;
using Transfers = ProcessWide<StringPairList, TransferTag>;
}  // namespace

// The Greeting and Transfer functions each forward to their own ProcessWide instance: Instance
// creates on first use, Existing never creates, and Delete removes it.
StringPairList *StringPairList::GreetingList() { return Greetings::Instance(); }
StringPairList *StringPairList::ExistingGreetingList() { return Greetings::Existing(); }
void StringPairList::DeleteGreetingList() { Greetings::Delete(); }
StringPairList *StringPairList::TransferList() { return Transfers::Instance(); }
StringPairList *StringPairList::ExistingTransferList() { return Transfers::Existing(); }
void StringPairList::DeleteTransferList() { Transfers::Delete(); }

// Add builds the pair and goes through Append, so both entry points reach the locked list the same
// way.
void StringPairList::Add(const QString &first, const QString &second) { Append(StringPair{first, second}); }
void StringPairList::Append(const StringPair &pair) { m_pairs.Append(pair); }  // unchanged when memory ran out
int StringPairList::GetCount() const { return m_pairs.GetCount(); }
bool StringPairList::GetAt(int index, StringPair &out) const { return m_pairs.GetAt(index, out); }
StringPair StringPairList::GetEntry(int index) const { return m_pairs.GetEntry(index); }
void StringPairList::RemoveAll() { m_pairs.RemoveAll(); }
