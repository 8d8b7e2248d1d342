// The calls' records through the kernel's real history store: every record
// kind, the older call layout among them, read, written and read again.
#include "calls/HistoryObjects.h"

#include "calls/CallStates.h"
#include "calls/Sms.h"
#include "framework/Time.h"
#include "kernel/HistoryStore.h"
#include "kernel/KernelLock.h"
#include "kernel/RecordFile.h"
#include "kernel/UserFiles.h"
#include "kernel/tests/TempFolder.h"
#include "kernel/tests/HistoryCount.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string ReadAll(const CString& path)
{
    CRecordFile file;
    return file.OpenRead(path) ? file.Text() : std::string("<none>");
}

TEST(HistoryObjects, EveryKindThroughTheStore)
{
    TempFolder data;
    // Must come before the store loads, since this folder and the user name "ann" together lead it
    // to the file written below.
    SetUserDataDirectoryProvider(data.Provider());
    const CString path = data.Path() + kPathSeparator + "History_ann.dat";
    {
        // Binary mode keeps the line ends exactly as typed; the file is later compared as text,
        // "\r\n" included.
        std::FILE* file = std::fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        // The second record has the older call layout, with CALLTYPE, DIRECTION, RESULT and a
        // single STARTTIME. The other three are in the present layout and must survive a save
        // unchanged.
        std::fputs(
            "FILEVERSION=2\r\n----------\r\n"
            "TYPE=CALL\r\nNUMBER=+3120\r\nNAME=Bob\r\nCALLTYPEV2=2\r\nOTHERPARTYTYPE=2\r\nENDCAUSE=1\r\n"
            "ENDCAUSESIP=-1\r\nENDCAUSESTRING=\r\nENDLOCATION=4\r\nCALLSTARTTIME=2008-3-5 9:7:2\r\n"
            "CONNSTARTTIME=2008-3-5 9:7:10\r\nCALLENDTIME=2008-3-5 9:9:10\r\nDURATION=0:2:0\r\n"
            "NEWVOICEMAIL=NO\r\n----------\r\n"
            "TYPE=CALL\r\nNUMBER=carol\r\nCALLTYPE=2\r\nDIRECTION=1\r\nRESULT=7\r\n"
            "STARTTIME=2003-1-2 3:4:5\r\n----------\r\n"
            "TYPE=SMS\r\nTIME=2010-4-5 6:7:8\r\nOTHERPARTYNUMBER=+316\r\nOTHERPARTYNAME=Ann\r\nGUID={G}\r\n"
            "MESSAGE=one<BR>two\r\nSTATE=4\r\nDIRECTION=2\r\nENDCAUSE=1\r\nFAILCODE=0\r\nSCHEDULED=0\r\n"
            "----------\r\n"
            "TYPE=CLICK2CALL\r\nANR=+3120\r\nBNR=+3130\r\nENDCAUSE=22\r\nENDCAUSESTRING=\r\nENDLOCATION=4\r\n"
            "CALLSTARTTIME=2009-6-1 10:0:0\r\nCONNSTARTTIME=2009-6-1 10:0:20\r\n"
            "CALLENDTIME=2009-6-1 10:1:0\r\nDURATION=0:0:40\r\n----------\r\n",
            file);
        std::fclose(file);
    }
    const std::string before = ReadAll(path);

    CKernelLock lock;
    CCallsHistoryFactory factory;
    CHistoryStore store(lock);
    // The factory turns records into call, SMS and click-to-call objects, so it has to be set
    // before LoadAll. Declared ahead of the store, it also outlives it.
    store.SetFactory(&factory);
    store.SetUserName("ann");
    store.LoadAll();
    EXPECT_EQ(CountHistoryEntries(store, CHistoryStore::kCall), 2);
    EXPECT_EQ(CountHistoryEntries(store, CHistoryStore::kSms), 1);
    EXPECT_EQ(CountHistoryEntries(store, CHistoryStore::kClick2Call), 1);

    // One index runs over all kinds in file order: Bob 0, carol 1, the SMS 2 and the click-to-call
    // session 3.
    auto* old = dynamic_cast<CHistoryCall*>(store.GetCall(1));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->m_nCallType, kCallTypeP2PIn);
    // The older fields are translated on reading: RESULT=7 with this type and direction becomes
    // cause 24 at the local end, and STARTTIME also fills the connect time.
    EXPECT_EQ(old->m_nEndCause, 24);
    EXPECT_EQ(old->m_nEndLocation, kEndLocal);
    EXPECT_EQ(old->m_connectTime, CTime(2003, 1, 2, 3, 4, 5).GetTime());
    auto* sms = dynamic_cast<CSms*>(store.GetSms(2));
    ASSERT_NE(sms, nullptr);
    // The file keeps a message on one line with <BR> as the break, which becomes a line feed here.
    EXPECT_EQ(sms->GetText(true), "one\ntwo");
    auto* session = dynamic_cast<CHistoryClick2Call*>(store.GetClick2Call(3));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Session().GetEndReasonText(""),
              "The call was still in progress when client logged off.");

    // Written again: the newer layout throughout, and stable from then on.
    store.Save();
    const std::string once = ReadAll(path);
    // The older record now has the newer keys, including a NAME it lacked, and CALLTYPEV2=3 for
    // the inbound type.
    EXPECT_NE(once.find("TYPE=CALL\r\nNUMBER=carol\r\nNAME=\r\nCALLTYPEV2=3\r\n"), std::string::npos) << once;
    EXPECT_EQ(once.find("RESULT="), std::string::npos);
    // Everything but the old record stands as it was.
    EXPECT_NE(once.find(before.substr(before.find("TYPE=SMS"))), std::string::npos);
    CHistoryStore again(lock);
    again.SetFactory(&factory);
    again.SetUserName("ann");
    again.LoadAll();
    again.Save();
    // A second load and save must give the same bytes, or the history would change a little with
    // each session.
    EXPECT_EQ(ReadAll(path), once);
    // The provider is process-wide and points into a temporary folder that is about to go, so it
    // is cleared for the tests that follow.
    SetUserDataDirectoryProvider(nullptr);
}

} // namespace
