// Every key class the system's tables are built on, instantiated whole (every
// member of the template is compiled) with data of the kind its owners keep,
// and taken once through the operations its owners rely on.

#include "framework/String.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsCombi.h"
#include "tables/MemDbsInt64.h"
#include "tables/MemDbsPtr.h"
#include "tables/MemDbsSZ.h"
#include "tables/MemDbsString.h"

#include <gtest/gtest.h>

// Named, not anonymous: members of a template instantiated over types of
// internal linkage count as unused functions.
namespace system_tables_test {

struct TTimerLike
{
    unsigned long long due;
    void* owner;
};
struct TCalibration
{
    double fCorrection;
    int iFrames;
    int MicGain;
    bool bBoostEnabled;
};
struct TSlotText
{
    CString text;
    int kind;
};
struct TNothing
{
};

} // namespace system_tables_test

using namespace system_tables_test;

template class CMemDbs<CMemDbsMW<3>, TTimerLike>;
template class CMemDbs<CMemDbsMW<4>, TTimerLike>;
template class CMemDbs<CMemDbsDWORD, TNothing>;
template class CMemDbs<CMemDbsDWORD, CMemDbsBlockPool*>;
template class CMemDbs<CMemDbsPtr, TNothing>;
template class CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt64>, TTimerLike>;
template class CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsUInt64>, TTimerLike>;
template class CMemDbs<CMemDbsUInt64, TTimerLike>;
template class CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>, TSlotText>;
template class CMemDbs<CMemDbsCombi<CMemDbsString<40, 0>, CMemDbsUInt>, void*>;
template class CMemDbs<CMemDbsInt, void*>;
template class CMemDbs<CMemDbsUInt, void*>;
template class CMemDbs<CMemDbsString<512, 0>, TCalibration>;
template class CMemDbs<CMemDbsSZ<255>, int>;
template class CMemDbs<CMemDbsString<100, 0>, void*>;
template class CMemDbs<CMemDbsString<110, 0>, CString>;
template class CMemDbs<CMemDbsCombi<CMemDbsPtr, CMemDbsUInt>, CString>;
template class CMemDbs<CMemDbsString<80, 0>, void*>;
template class CMemDbs<CMemDbsDup<CMemDbsUInt>, void*>;
template class CMemDbs<CMemDbsString<40, 0>, TSlotText>;
template class CMemDbs<CMemDbsString<260, 0>, int>;

namespace {

TEST(MemDbsSystemTables, OwnersOperations)
{
    // The translated-items table: (window or menu handle, item) to the untranslated text.
    using Item = CMemDbsCombiData<CMemDbsPtr, CMemDbsUInt>;
    CMemDbs<CMemDbsCombi<CMemDbsPtr, CMemDbsUInt>, CString> items;
    int window;
    EXPECT_EQ(items.Insert(Item(&window, 1001), "&File"), 1);
    EXPECT_EQ(items.Insert(Item(&window, 1002), "&Edit"), 1);
    CString text;
    ASSERT_TRUE(items.Lookup(Item(&window, 1002), text));
    EXPECT_STREQ(text, "&Edit");

    // The translations: a copy of the table is a table of its own.
    CMemDbs<CMemDbsString<110, 0>, CString> translations;
    translations.Insert("Call", "Anrufen");
    translations.Insert("Hang up", "Auflegen");
    CMemDbs<CMemDbsString<110, 0>, CString> copy;
    copy = translations;
    translations.RemoveAll();
    ASSERT_TRUE(copy.Lookup("CALL", text));
    EXPECT_STREQ(text, "Anrufen");

    // The wave-out device names: device name to index, case-insensitive.
    CMemDbs<CMemDbsSZ<255>, int> devices;
    devices.Insert("Speakers (High Definition Audio)", 0);
    devices.Insert("Headset Earphone", 1);
    int index = -1;
    ASSERT_TRUE(devices.Lookup("HEADSET EARPHONE", index));
    EXPECT_EQ(index, 1);
    ASSERT_TRUE(devices.SetAt("headset earphone", 2));
    char name[255] = "";
    ASSERT_TRUE(devices.GetFirst(name, index));
    EXPECT_STREQ(name, "Headset Earphone");
    EXPECT_EQ(index, 2);

    // The timer schedule: (due high, due low, sequence), first in key order.
    CMemDbs<CMemDbsMW<3>, TTimerLike> schedule;
    schedule.Insert(CMemDbsMWData<3>{{1, 5, 0}}, {0x100000005ull, nullptr});
    schedule.Insert(CMemDbsMWData<3>{{0, 0xFFFFFFFF, 1}}, {0xFFFFFFFFull, nullptr});
    CMemDbsMWData<3> first{};
    TTimerLike timer{};
    ASSERT_TRUE(schedule.GetFirst(first, timer));
    EXPECT_EQ(timer.due, 0xFFFFFFFFull);
}

} // namespace
