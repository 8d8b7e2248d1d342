// The worker under Wine against the MAPI provider double: what each read
// reports, how the folder is watched, and every error path of a run.
#include "dastrel/tests/DastrelHarness.h"

#include <mapix.h>

#include <string>

using namespace dastrel_test;

namespace {

using Events = std::vector<std::string>;

// In the order in which the worker reports a contact's numbers. The first test gives the tag at
// index i the number i + 1, so a wrong order shows as numbers out of sequence.
const ULONG kNumberTags[12] = {
    PR_BUSINESS_TELEPHONE_NUMBER_W, PR_CALLBACK_TELEPHONE_NUMBER_W,  PR_HOME_TELEPHONE_NUMBER_W,
    PR_PRIMARY_TELEPHONE_NUMBER_W,  PR_BUSINESS2_TELEPHONE_NUMBER_W, PR_MOBILE_TELEPHONE_NUMBER_W,
    PR_RADIO_TELEPHONE_NUMBER_W,    PR_CAR_TELEPHONE_NUMBER_W,       PR_OTHER_TELEPHONE_NUMBER_W,
    PR_PAGER_TELEPHONE_NUMBER_W,    PR_ASSISTANT_TELEPHONE_NUMBER_W, PR_HOME2_TELEPHONE_NUMBER_W,
};

// Pads to three digits, so that sorting by text equals sorting by number up to 999: prefix Z and 7
// give Z007. An empty prefix gives the digits alone.
std::wstring Numbered(const wchar_t* prefix, int i)
{
    wchar_t text[32];
    swprintf(text, 32, L"%ls%03d", prefix, i);
    return text;
}

} // namespace

using DastrelReading = DastrelTest;

TEST_F(DastrelReading, FirstReadListsEveryContactWithItsNumbersInFieldOrder)
{
    // Added out of order: the folder is read sorted by display name.
    const unsigned all = AddContact(L"All");
    // Fills all twelve fields, so the line expected for All pins both the field order and the type
    // given to each field.
    for (int i = 0; i < 12; ++i)
        TestMapiSetProperty(all, kNumberTags[i], std::to_wstring(i + 1).c_str());
    AddContact(L"Eve", {{PR_HOME_TELEPHONE_NUMBER_W, L"8"}});
    // Set as pager, then mobile, but expected as 5/4 6/4: the field order decides, not the order
    // of setting.
    AddContact(L"Bob", {{PR_PAGER_TELEPHONE_NUMBER_W, L"6"}, {PR_MOBILE_TELEPHONE_NUMBER_W, L"5"}});
    // The empty business number is left out, so Carl arrives with 7/2 alone.
    AddContact(L"Carl", {{PR_BUSINESS_TELEPHONE_NUMBER_W, L""}, {PR_HOME_TELEPHONE_NUMBER_W, L"7"}});
    AddContact(L"Dora");
    // Merges with the first Eve: her 8/2 stays in front, then this contact's home number 8/2 and
    // mobile number 9/4 follow in field order. The repeated 8 is kept.
    AddContact(L"Eve", {{PR_MOBILE_TELEPHONE_NUMBER_W, L"9"}, {PR_HOME_TELEPHONE_NUMBER_W, L"8"}});
    AddContact(L"eve", {{PR_OTHER_TELEPHONE_NUMBER_W, L"10"}});
    // Both nameless contacts merge into the entry that sorts first. Its 11/4 stands before 12/4
    // although radio precedes car in the field order, because the field order holds within one
    // contact and merging appends contact by contact.
    AddContact(nullptr, {{PR_CAR_TELEPHONE_NUMBER_W, L"11"}});
    AddContact(nullptr, {{PR_RADIO_TELEPHONE_NUMBER_W, L"12"}});
    StartAndRead();

    EXPECT_EQ((Events{
                  "2 11/4 12/4",
                  "2 All 1/3 2/1 3/2 4/2 5/3 6/4 7/4 8/4 9/1 10/4 11/3 12/2",
                  "2 Bob 5/4 6/4",
                  "2 Carl 7/2",
                  "2 Dora",
                  "2 Eve 8/2 8/2 9/4",
                  "2 eve 10/1",
                  "6",
              }),
              m_recorder.Described());
    // Contacts have to bring non-null arrays even when empty; the end of a read brings neither
    // arrays nor a name.
    for (const TEvent& e : m_recorder.Events()) {
        if (e.event == DastrelEventContactAdded) {
            EXPECT_TRUE(e.arrays) << "non-null arrays, also for a contact without numbers";
            EXPECT_EQ(int(e.numbers.size()), e.count);
        } else {
            EXPECT_FALSE(e.arrays);
            EXPECT_EQ(0, e.count);
            EXPECT_TRUE(e.name.empty());
        }
        EXPECT_EQ(0, e.error);
    }
    // Compared as a whole, so an additional logon flag fails the test as much as a missing one.
    EXPECT_EQ(ULONG(MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_NEW_SESSION), Counters().lastLogonFlags);
    StopAndWait();
}

TEST_F(DastrelReading, NamesAndNumbersArriveInTheAnsiCodePage)
{
    AddContact(L"J\u00fcrgen M\u00fcller", {{PR_HOME_TELEPHONE_NUMBER_W, L"+49 (30) 1234"}});
    StartAndRead();
    // Expects an ANSI code page that has the u umlaut at FC, as Windows-1252 does. The hex escapes
    // end correctly because r and l are not hex digits.
    EXPECT_EQ((Events{"2 J\xfcrgen M\xfcller +49 (30) 1234/2", "6"}), m_recorder.Described());
    StopAndWait();
}

TEST_F(DastrelReading, EmptyFolderGivesOnlyTheEndOfTheRead)
{
    StartAndRead();
    EXPECT_EQ((Events{"6"}), m_recorder.Described());
    // A read that finds nothing new still reports its end, and the stop has nobody to withdraw, so
    // event 5 follows alone.
    Refresh();
    EXPECT_EQ((Events{"6", "6"}), m_recorder.Described());
    StopAndWait();
    EXPECT_EQ((Events{"6", "6", "5"}), m_recorder.Described());
}

TEST_F(DastrelReading, ChangesBetweenReads)
{
    const unsigned anna = AddContact(L"Anna", {{PR_HOME_TELEPHONE_NUMBER_W, L"111"}});
    const unsigned bert = AddContact(L"Bert", {{PR_MOBILE_TELEPHONE_NUMBER_W, L"222"}});
    const unsigned cleo = AddContact(L"Cleo", {{PR_BUSINESS_TELEPHONE_NUMBER_W, L"333"}});
    StartAndRead();
    // Index of the first event of the next step. It moves on after each step, so a comparison sees
    // the events of that step alone.
    std::size_t mark = m_recorder.Size();

    // Nothing changed.
    Refresh();
    EXPECT_EQ((Events{"6"}), m_recorder.DescribedFrom(mark));
    mark = m_recorder.Size();

    // Only the kind of a number changed: the same number moved to another field.
    TestMapiSetProperty(anna, PR_HOME_TELEPHONE_NUMBER_W, nullptr);
    // Both changes are made before the refresh, so one read sees 111 move from home (type 2) to
    // mobile (type 4) and never sees Anna without a number.
    TestMapiSetProperty(anna, PR_MOBILE_TELEPHONE_NUMBER_W, L"111");
    Refresh();
    EXPECT_EQ((Events{"6"}), m_recorder.DescribedFrom(mark));
    mark = m_recorder.Size();

    // A renamed contact is a new one and a gone one.
    TestMapiSetProperty(bert, PR_DISPLAY_NAME_W, L"Albert");
    Refresh();
    // Names identify contacts, so the rename shows as an addition with the full number list,
    // followed by the removal of the old name.
    EXPECT_EQ((Events{"2 Albert 222/4", "3 Bert", "6"}), m_recorder.DescribedFrom(mark));
    mark = m_recorder.Size();

    // Another number, a removal and an addition in one read.
    TestMapiSetProperty(anna, PR_OTHER_TELEPHONE_NUMBER_W, L"444");
    TestMapiRemoveContact(cleo);
    AddContact(L"Dina");
    Refresh();
    // A change brings the whole list, not just the new number: mobile 111/4 stands before other
    // 444/1 by field order. Anna and Dina follow the new list, and Cleo's removal comes last.
    EXPECT_EQ((Events{"4 Anna 111/4 444/1", "2 Dina", "3 Cleo", "6"}), m_recorder.DescribedFrom(mark));
    mark = m_recorder.Size();

    // Stopping withdraws every contact of the last read, in its order.
    StopAndWait();
    // The last read was sorted as Albert, Anna, Dina, and the withdrawals keep that order before
    // event 5.
    EXPECT_EQ((Events{"3 Albert", "3 Anna", "3 Dina", "5"}), m_recorder.DescribedFrom(mark));
    // Looks at the whole recording, so it covers removals reported by reads as well as those
    // caused by the stop.
    for (const TEvent& e : m_recorder.Events()) {
        if (e.event == DastrelEventContactRemoved) {
            EXPECT_FALSE(e.arrays);
        }
    }
}

TEST_F(DastrelReading, HundredContactsFillOneBatchAndHundredAndOneTwo)
{
    struct TCase
    {
        int contacts;
        LONG queryRows;
    };
    // Both sizes need two calls: 100 contacts fill the first batch, and an empty second one shows
    // the end; 101 contacts give 100 and then 1, and the short batch ends the read without a third
    // call.
    for (const TCase c : {TCase{100, 2}, TCase{101, 2}}) {
        // The fixture resets once per test, so each case has to clear the provider's contacts and
        // counters and the recorder itself.
        TestMapiReset();
        m_recorder.Clear();
        for (int i = 0; i < c.contacts; ++i)
            AddContact(Numbered(L"Contact ", i).c_str(),
                       {{PR_HOME_TELEPHONE_NUMBER_W, Numbered(L"", i).c_str()}});
        StartAndRead();
        const std::vector<TEvent> events = m_recorder.Events();
        // One event for each contact and one for the end of the read.
        ASSERT_EQ(std::size_t(c.contacts + 1), events.size()) << c.contacts;
        for (int i = 0; i < c.contacts; ++i) {
            char expected[64];
            std::snprintf(expected, sizeof(expected), "2 Contact %03d %03d/2", i, i);
            EXPECT_EQ(expected, Describe(events[std::size_t(i)]));
        }
        const TestMapiCounters counters = Counters();
        EXPECT_EQ(c.queryRows, counters.queryRows) << c.contacts;
        // With 101 contacts this fails if the messages of the first batch are still open while the
        // second is read.
        EXPECT_LE(counters.maxOpenMessages, 100) << c.contacts;
        EXPECT_EQ(0, counters.openMessages);
        StopAndWait();
    }
}

TEST_F(DastrelReading, AContactThatCannotBeOpenedIsSkipped)
{
    AddContact(L"Anna", {{PR_HOME_TELEPHONE_NUMBER_W, L"1"}});
    const unsigned bad = AddContact(L"Bert", {{PR_HOME_TELEPHONE_NUMBER_W, L"2"}});
    // The contact stays in the folder's table and fails when it is opened; the read goes on
    // without it and still ends normally.
    TestMapiFailContact(bad, TRUE);
    StartAndRead();
    EXPECT_EQ((Events{"2 Anna 1/2", "6"}), m_recorder.Described());
    StopAndWait();
}

// A read that fails still ends its pass with event 6, so the program is not
// left waiting for the end of a read; it reports nothing else.
TEST_F(DastrelReading, AFailedReadEndsItsPassAndWithdrawsNobody)
{
    AddContact(L"Anna", {{PR_HOME_TELEPHONE_NUMBER_W, L"1"}});
    const unsigned bert = AddContact(L"Bert", {{PR_HOME_TELEPHONE_NUMBER_W, L"2"}});
    StartAndRead();
    std::size_t mark = m_recorder.Size();

    struct TCase
    {
        const char* title;
        int step;
    };
    for (const TCase c : {TCase{"contents table", TestMapiStepContentsTable},
                          TCase{"columns", TestMapiStepSetColumns}, TCase{"rows", TestMapiStepQueryRows}}) {
        // The two numbers are how many calls pass first and how many then fail, so here the next
        // call fails once and the read after it succeeds.
        TestMapiFailStep(c.step, 0, 1);
        // The failing read, then one that succeeds and finds nothing changed.
        Refresh();
        EXPECT_EQ((Events{"6"}), m_recorder.DescribedFrom(mark)) << c.title;
        Refresh();
        // The second read shows that the failed one left the old list in place. Had it been
        // replaced by an empty list, Anna and Bert would now arrive again as added.
        EXPECT_EQ((Events{"6", "6"}), m_recorder.DescribedFrom(mark)) << c.title;
        mark = m_recorder.Size();
    }

    // A read failing on its second batch fails as a whole too.
    for (int i = 0; i < 120; ++i)
        AddContact(Numbered(L"Z", i).c_str());
    // Lets the first batch through and fails the second. With Bert removed, 121 contacts are left,
    // 100 in the first batch and 21 in the second, and nothing of the first may be reported.
    TestMapiFailStep(TestMapiStepQueryRows, 1, 1);
    TestMapiRemoveContact(bert);
    Refresh();
    EXPECT_EQ((Events{"6"}), m_recorder.DescribedFrom(mark));
    Refresh();
    const Events events = m_recorder.DescribedFrom(mark);
    // Index 0 is the end of the failed read, 1 to 120 are the added contacts, 121 is Bert's
    // removal, which had to wait for a read that succeeded, and 122 is the end of that read.
    ASSERT_EQ(std::size_t(1 + 120 + 2), events.size());
    EXPECT_EQ("3 Bert", events[121]);
    EXPECT_EQ("6", events[122]);
    StopAndWait();
}

TEST_F(DastrelReading, AFirstReadThatFailsReportsOnlyItsEnd)
{
    AddContact(L"Anna");
    TestMapiFailStep(TestMapiStepQueryRows, 0, 1);
    StartAndRead();
    EXPECT_EQ((Events{"6"}), m_recorder.Described());
    Refresh();
    // The failed read left no list behind, so Anna is reported as added by the first read that
    // succeeds.
    EXPECT_EQ((Events{"6", "2 Anna", "6"}), m_recorder.Described());
    StopAndWait();
}

using DastrelWatching = DastrelTest;

TEST_F(DastrelWatching, OnlyTheContactsFolderAndDeferredActionsCauseARead)
{
    StartAndRead();
    // Each read opens the contents table, so the growth of this counter shows how many reads
    // happened, also those that report no change.
    const LONG tables = Counters().contentsTables;

    // Another folder: the worker looks at it and reads nothing.
    const LONG calendarOpens = Counters().folderOpens[TestMapiFolderCalendar];
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderCalendar));
    // Waits until the worker has opened the calendar folder; without this the test could pass
    // before the notification had been looked at.
    ASSERT_TRUE(WaitUntil([&] { return Counters().folderOpens[TestMapiFolderCalendar] != calendarOpens; }));

    // Only the first notification of a call counts: a message event first
    // hides the folder's modification behind it.
    const TestMapiNotice notices[2] = {{fnevObjectCreated, MAPI_MESSAGE, TestMapiFolderContacts, 1},
                                       {fnevObjectModified, MAPI_FOLDER, TestMapiFolderContacts, 0}};
    ASSERT_TRUE(TestMapiNotify(notices, 2));
    // Makes sure the notices have been handed over before the next step. Whether they wrongly
    // caused a read shows in the table count at the end.
    ASSERT_TRUE(TestMapiWaitDelivered(kWaitMs));

    // Outlook's deferred actions count like the contacts folder.
    AddContact(L"Anna");
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderDeferredAction));
    // The second end belongs to the deferred action; the first came from the start.
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventContactsComplete, 2));

    // Everything before this read has been handled: exactly one read happened.
    AddContact(L"Bert");
    Refresh();
    // One read for the deferred action and one for the refresh. A read caused by the calendar or
    // by the hidden modification would raise the count further.
    EXPECT_EQ(tables + 2, Counters().contentsTables);
    EXPECT_EQ((Events{"6", "2 Anna", "6", "2 Bert", "6"}), m_recorder.Described());
    StopAndWait();
}

TEST_F(DastrelWatching, RefreshesDuringAReadCollapseIntoOneMoreRead)
{
    StartAndRead();
    // Set after the first read, so the hold catches the second one in the middle of its work.
    TestMapiHoldStep(TestMapiStepQueryRows);
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderContacts));
    ASSERT_TRUE(TestMapiWaitHeld(kWaitMs));
    AddContact(L"Anna");
    // Three notifications arrive while the worker is held and may lead to one more read between
    // them, not three.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderContacts));
    // All three must have arrived before the hold is released, or a late one could start a read of
    // its own.
    ASSERT_TRUE(TestMapiWaitDelivered(kWaitMs));
    TestMapiReleaseHold();
    // The three ends are those of the first read, the held read and the one the notifications
    // collapsed into.
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventContactsComplete, 3));

    // A barrier: once this read is out, any further read would have come first.
    AddContact(L"Bert");
    Refresh();
    // The held read ends without Anna, so she arrives with the collapsed read. An extra read would
    // show as another 6 before Bert.
    EXPECT_EQ((Events{"6", "6", "2 Anna", "6", "2 Bert", "6"}), m_recorder.Described());
    StopAndWait();
}

TEST_F(DastrelWatching, AStopDuringAReadWaitsForItsReports)
{
    AddContact(L"Anna", {{PR_HOME_TELEPHONE_NUMBER_W, L"1"}});
    TestMapiHoldStep(TestMapiStepQueryRows);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(TestMapiWaitHeld(kWaitMs));
    // Returns while the worker is still held, so the stop is a request and does not wait for the
    // read.
    EXPECT_TRUE(Dastrel().stop());
    TestMapiReleaseHold();
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventStopped, 1));
    ASSERT_TRUE(WaitEnded());
    // The read completes its reports first; then the stop withdraws the contact just added and
    // ends the run.
    EXPECT_EQ((Events{"2 Anna 1/2", "6", "3 Anna", "5"}), m_recorder.Described());
}

TEST_F(DastrelWatching, ComponentPathQualifiersAreTriedInOrder)
{
    struct TCase
    {
        unsigned accepted;
        const char* log;
    };
    // Each case accepts a single qualifier, so the log shows those refused before it: application
    // language (A), Office language (O), then none (N). The order is the one GetMAPIDllPath
    // follows.
    for (const TCase c : {TCase{TestMapiQualifierApplicationLcid, "A"},
                          TCase{TestMapiQualifierOfficeLcid, "AO"}, TCase{TestMapiQualifierNone, "AON"}}) {
        TestMapiReset();
        m_recorder.Clear();
        TestMapiSetQualifiers(c.accepted);
        StartAndRead();
        char log[16] = {};
        TestMapiGetQualifierLog(log, sizeof(log));
        EXPECT_STREQ(c.log, log);
        StopAndWait();
    }
}

using DastrelErrors = DastrelTest;

TEST_F(DastrelErrors, EachFailingStepEndsTheRunWithItsError)
{
    struct TCase
    {
        const char* title;
        // Prepares the one failure of the case; called after the reset and before the start.
        std::function<void()> arrange;
        Events expected;
    };
    // The cases follow the course of a run, from loading the library to watching the folder, and
    // the error codes fall from 106 to 101. Without a component path the run ends with its error
    // alone, while the later failures also give event 5. OpenFolder appears twice: its first call
    // opens the inbox, its second the contacts folder.
    const std::vector<TCase> cases = {
        {"no component path", [] { TestMapiSetQualifiers(0); }, {"1 106 Unable to load the MAPI dll"}},
        {"initialize",
         [] { TestMapiFailStep(TestMapiStepInitialize, 0, 1); },
         {"1 105 Unable to initialize MAPI", "5"}},
        {"logon", [] { TestMapiFailStep(TestMapiStepLogon, 0, 1); }, {"1 104 Unable to logon to MAPI", "5"}},
        {"stores table",
         [] { TestMapiFailStep(TestMapiStepStoresTable, 0, 1); },
         {"1 103 Unable to open the messagestore", "5"}},
        {"no default store",
         [] { TestMapiSetStore(FALSE, TRUE); },
         {"1 103 Unable to open the messagestore", "5"}},
        {"open store",
         [] { TestMapiFailStep(TestMapiStepOpenStore, 0, 1); },
         {"1 103 Unable to open the messagestore", "5"}},
        {"receive folder",
         [] { TestMapiFailStep(TestMapiStepReceiveFolder, 0, 1); },
         {"1 102 Unable to get the contacts folder", "5"}},
        {"inbox",
         [] { TestMapiFailStep(TestMapiStepOpenFolder, 0, 1); },
         {"1 102 Unable to get the contacts folder", "5"}},
        {"contacts folder id",
         [] { TestMapiFailStep(TestMapiStepFolderProps, 0, 1); },
         {"1 102 Unable to get the contacts folder", "5"}},
        {"contacts folder",
         [] { TestMapiFailStep(TestMapiStepOpenFolder, 1, 1); },
         {"1 102 Unable to get the contacts folder", "5"}},
        {"no notifications",
         [] { TestMapiSetStore(TRUE, FALSE); },
         {"1 101 Unable to notify the event sink", "5"}},
        {"advise",
         [] { TestMapiFailStep(TestMapiStepAdvise, 0, 1); },
         {"1 101 Unable to notify the event sink", "5"}},
    };
    for (const TCase& c : cases) {
        TestMapiReset();
        m_recorder.Clear();
        // Gives the folder something to report, so a run that read it despite the failure would
        // show an extra event 2.
        AddContact(L"Anna");
        c.arrange();
        ASSERT_TRUE(Start()) << c.title;
        // No stop is asked for; the worker has to end by itself after the error.
        ASSERT_TRUE(WaitEnded()) << c.title;
        EXPECT_EQ(c.expected, m_recorder.Described()) << c.title;
        for (const TEvent& e : m_recorder.Events())
            EXPECT_FALSE(e.arrays) << c.title;
        // Checked in each case because the next reset starts afresh and TearDown sees the state
        // after the last case alone. The title tells which failing step left something open.
        const TestMapiCounters counters = Counters();
        EXPECT_EQ(0, counters.liveObjects) << c.title;
        EXPECT_EQ(0, counters.liveBuffers) << c.title;
        EXPECT_EQ(0, counters.initializeBalance) << c.title;
        EXPECT_EQ(0, counters.adviseConnections) << c.title;
    }
}
