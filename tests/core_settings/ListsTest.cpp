// Disposition and string-pair lists: order, bounds, first match by status, clearing.
#include "core/DispositionList.h"
#include "core/StringPairList.h"

#include <gtest/gtest.h>

// Add and Append are mixed so both are shown to put entries at the end of one sequence, and GetAt
// and GetEntry must agree at each index.
TEST(DispositionListTest, EntriesComeBackInOrderOfAdding)
{
    DispositionList list;
    list.Add(5, QStringLiteral("a"), QStringLiteral("da"));
    list.Append(DispositionEntry{7, QStringLiteral("b"), QStringLiteral("db")});
    // An empty description is still a full entry, so the count reaches 3.
    list.Add(1, QStringLiteral("c"), QString());
    ASSERT_EQ(list.GetCount(), 3);
    // The expected statuses 5, 7, 1 are neither ascending nor descending, so any sorting by status
    // would fail here: the order is the order of adding.
    const int statuses[] = {5, 7, 1};
    const char *fields[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        DispositionEntry e;
        ASSERT_TRUE(list.GetAt(i, e));
        EXPECT_EQ(e.status, statuses[i]);
        EXPECT_EQ(e.sfield, QString::fromLatin1(fields[i]));
        EXPECT_EQ(list.GetEntry(i).sfield, e.sfield);
    }
    DispositionEntry e;
    // Index 1 was already asserted readable in the loop, so only the description of the appended
    // entry is checked here.
    list.GetAt(1, e);
    EXPECT_EQ(e.sdesc, QStringLiteral("db"));
}

// A failed GetAt must not write its out parameter; the marker values 99 and "keep" would show any
// partial write.
TEST(DispositionListTest, OutOfRangeLeavesOutUntouched)
{
    DispositionList list;
    const DispositionEntry marker{99, QStringLiteral("keep"), QStringLiteral("keep")};
    DispositionEntry out = marker;
    EXPECT_FALSE(list.GetAt(0, out));  // empty list
    list.Add(1, QStringLiteral("x"), QStringLiteral("y"));
    // With one entry only index 0 is valid; INT_MIN and INT_MAX must be rejected like -1, 1 and 2,
    // i.e. like any index outside 0..GetCount()-1.
    for (int index : {-1, 1, 2, INT_MIN, INT_MAX}) {
        EXPECT_FALSE(list.GetAt(index, out)) << index;
        EXPECT_EQ(out.status, 99);
        EXPECT_EQ(out.sfield, QStringLiteral("keep"));
    }
}

// Status 3 occurs twice, and the lookup returns the field of the earlier entry ("first"); a status
// with no entry (8) returns false and leaves out as it was.
TEST(DispositionListTest, FieldByStatusTakesFirstAdded)
{
    DispositionList list;
    list.Add(3, QStringLiteral("first"), QString());
    list.Add(4, QStringLiteral("other"), QString());
    list.Add(3, QStringLiteral("second"), QString());
    // out is preset so that both the write on a hit and the absence of a write on a miss can be
    // seen.
    QString out = QStringLiteral("untouched");
    EXPECT_TRUE(list.GetFieldByStatus(3, out));
    EXPECT_EQ(out, QStringLiteral("first"));
    out = QStringLiteral("untouched");
    EXPECT_FALSE(list.GetFieldByStatus(8, out));
    EXPECT_EQ(out, QStringLiteral("untouched"));
}

// RemoveAll on an empty list does nothing, and a cleared list stays usable: the next Add lands at
// index 0.
TEST(DispositionListTest, RemoveAllThenAddAgain)
{
    DispositionList list;
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    list.Add(1, QStringLiteral("a"), QString());
    list.Add(2, QStringLiteral("b"), QString());
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    list.Add(3, QStringLiteral("c"), QString());
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetEntry(0).status, 3);
}

// Instance() creates the process-wide list when there is none, and Existing() returns nullptr
// after DeleteInstance(), so it does not create one there.
TEST(DispositionListTest, ProcessWideInstance)
{
    DispositionList::DeleteInstance();
    EXPECT_EQ(DispositionList::Existing(), nullptr);
    DispositionList *a = DispositionList::Instance();
    EXPECT_EQ(DispositionList::Instance(), a);
    a->Add(1, QStringLiteral("x"), QString());
    DispositionList::DeleteInstance();
    EXPECT_EQ(DispositionList::Existing(), nullptr);
    // After deletion Instance() returns a new, empty list; the entry added through a is gone, and
    // a is not used again.
    EXPECT_EQ(DispositionList::Instance()->GetCount(), 0);
    // Deleted again so the next test does not inherit this instance.
    DispositionList::DeleteInstance();
}

// StringPairList keeps the same bounds rule: a failed GetAt leaves out as "k1" and "k2", whether
// the list is empty or not.
TEST(StringPairListTest, OrderBoundsAndRemoveAll)
{
    StringPairList list;
    StringPair out{QStringLiteral("k1"), QStringLiteral("k2")};
    EXPECT_FALSE(list.GetAt(0, out));
    EXPECT_FALSE(list.GetAt(-1, out));
    list.Add(QStringLiteral("hello"), QStringLiteral("/a.wav"));
    list.Append(StringPair{QStringLiteral("bye"), QStringLiteral("/b.wav")});
    ASSERT_EQ(list.GetCount(), 2);
    for (int index : {-1, 2}) {
        EXPECT_FALSE(list.GetAt(index, out));
        EXPECT_EQ(out.first, QStringLiteral("k1"));
        EXPECT_EQ(out.second, QStringLiteral("k2"));
    }
    ASSERT_TRUE(list.GetAt(1, out));
    EXPECT_EQ(out.first, QStringLiteral("bye"));
    EXPECT_EQ(list.GetEntry(0).second, QStringLiteral("/a.wav"));

    // The selection is stored apart from the entries: after selecting 1 and clearing, GetSelected
    // still gives 1 although no index 1 exists.
    list.SetSelected(1);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetSelected(), 1);  // the selection is not the list's to clear
    list.Add(QStringLiteral("again"), QString());
    EXPECT_EQ(list.GetCount(), 1);
}

// The greeting and transfer lists are two separate process-wide objects, each with its own Delete
// and Existing calls; an entry added to one does not appear in the other.
TEST(StringPairListTest, GreetingAndTransferListsAreDistinct)
{
    // Both are deleted first so the test starts with neither instance present.
    StringPairList::DeleteGreetingList();
    StringPairList::DeleteTransferList();
    EXPECT_EQ(StringPairList::ExistingGreetingList(), nullptr);
    StringPairList *g = StringPairList::GreetingList();
    StringPairList *t = StringPairList::TransferList();
    EXPECT_NE(g, t);
    EXPECT_EQ(StringPairList::GreetingList(), g);
    g->Add(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(t->GetCount(), 0);
    StringPairList::DeleteGreetingList();
    StringPairList::DeleteTransferList();
    EXPECT_EQ(StringPairList::ExistingTransferList(), nullptr);
}
