/*
 * Checks the history store against real files in a temporary folder. A test typically writes a
 * history file by hand or adds entries to m_store, then opens a second store with Reread and
 * compares what reached the disk. The data folder provider, the disk fault and the pending-save
 * notice are process-wide settings, so each test that sets one has to take it back before it ends.
 * The tests at the end leave the store aside and check the text form of a queued message and the
 * integer scanner it sits beside.
 */
#include "kernel/HistoryStore.h"

#include "framework/DurableFile.h"
#include "framework/PendingSaves.h"
#include "framework/Time.h"
#include "kernel/QueuedMessage.h"
#include "kernel/RecordFile.h"
#include "kernel/tests/HistoryDoubles.h"
#include "kernel/tests/TempFolder.h"
#include "kernel/tests/HistoryCount.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace history_doubles;

namespace {

// Binary mode keeps CR LF visible to the comparisons. An absent file gives a marker text, so it
// cannot be mistaken for an empty one and shows up readably in a failure.
std::string ReadAll(const CString& path)
{
    std::string text;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return "<none>";
    char block[4096];
    size_t read;
    while ((read = std::fread(block, 1, sizeof(block), file)) > 0)
        text.append(block, read);
    std::fclose(file);
    return text;
}

// Replaces the whole file and translates no line ends, so the bytes are those of the literal. A
// failed ASSERT leaves just this helper; the calling test goes on.
void WriteAll(const CString& path, const std::string& text)
{
    std::FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Returns a bare pointer meant for AddQueuedMessage, which takes it over; no test deletes one.
// m_numbered is not set here, so two equal texts made this way count as two entries.
CQueuedMessage* Message(const char* sender, const char* text, int64_t time = 1700000000)
{
    auto* message = new CQueuedMessage;
    message->m_sender = sender;
    message->m_message = text;
    message->m_time = time;
    return message;
}

// A text as the service names it: number, sender and its time there.
CQueuedMessage* ServiceText(uint32_t number, const char* sender, const char* sentAt, const char* text)
{
    // Number, sender, sentAt and text together identify a service text; m_time keeps the default
    // from Message and plays no part in telling these texts apart.
    CQueuedMessage* message = Message(sender, text);
    message->m_numbered = true;
    message->m_number = number;
    message->m_sentAt = sentAt;
    return message;
}

// Like Message, this gives a bare pointer that the store takes over through AddCall.
FakeCall* Call(const char* number, int64_t start = 1700000000)
{
    auto* call = new FakeCall;
    call->number = number;
    call->start = start;
    return call;
}

class HistoryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The provider must be in place before any store loads or saves, because it decides the
        // folder in which History_alice.dat is looked for. LoadAll is deliberately not called
        // here: several tests add an entry first and depend on the store reading the file by
        // itself.
        SetUserDataDirectoryProvider(m_data.Provider());
        m_store.SetFactory(&m_factory);
        m_store.SetUserName("alice");
    }
    void TearDown() override { SetUserDataDirectoryProvider(nullptr); }

    CString File(const char* name) const { return m_data.Path() + kPathSeparator + name; }
    // The names in the data folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(std::string(m_data.Path())))
            names.push_back(item.path().filename().string());
        // The directory iterator promises no order, so the names are sorted to make them
        // comparable with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    CString OwnFile() const { return File("History_alice.dat"); }

    // A second store reading what the first one wrote.
    std::unique_ptr<CHistoryStore> Reread(const char* user = "alice")
    {
        // The second store shares the lock but none of the entries of m_store, so what it shows
        // came from the disk. It is not a passive look: LoadAll may convert, rename or merge
        // files, and some tests call Reread for just that effect.
        auto store = std::make_unique<CHistoryStore>(m_lock);
        store->SetFactory(&m_factory);
        store->SetUserName(user);
        store->LoadAll();
        return store;
    }

    // The order of these members matters. Members are destroyed in reverse, so the store goes
    // first, while the lock it refers to, the factory and the folder still exist; a store may
    // still write unsaved entries when it is destroyed.
    TempFolder m_data;
    FakeFactory m_factory;
    CKernelLock m_lock;
    CHistoryStore m_store{m_lock};
};

TEST_F(HistoryStoreTest, VersionOneFileIsReadAndRewrittenAsVersionTwo)
{
    // A file without a FILEVERSION line is version one, whose records carry no TYPE line and are
    // all calls.
    WriteAll(OwnFile(), "NUMBER=+4930111\r\nCALLSTARTTIME=1600000000\r\n----------\r\n"
                        "NUMBER=+4930222\r\nCALLSTARTTIME=1600000100\r\nRECORDING=\r\n----------\r\n");
    m_store.LoadAll();
    ASSERT_EQ(CountHistoryEntries(m_store, CHistoryStore::kCall), 2);
    // Ids follow the order in the file and start at 0, so id 1 is the second record. The cast
    // holds because the factory of this fixture makes every call a FakeCall.
    auto* second = static_cast<FakeCall*>(m_store.GetCall(1));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->number, "+4930222");
    int64_t time = 0;
    EXPECT_TRUE(m_store.GetTime(1, time));
    EXPECT_EQ(time, 1600000100);

    EXPECT_EQ(ReadAll(OwnFile() + ".v1"),
              "NUMBER=+4930111\r\nCALLSTARTTIME=1600000000\r\n----------\r\n"
              "NUMBER=+4930222\r\nCALLSTARTTIME=1600000100\r\nRECORDING=\r\n----------\r\n")
        << "the file as it was, kept before the conversion";
    const std::string disk = ReadAll(OwnFile());
    // rfind with position 0 can match at the very start only, so this is a starts-with check: the
    // version line, its separator, then the first call with its new TYPE line.
    EXPECT_EQ(disk.rfind("FILEVERSION=2\r\n----------\r\nTYPE=CALL\r\nNUMBER=+4930111\r\n", 0), 0u) << disk;
    // The first LF must be the one inside the first CR LF. The loop then checks the byte before
    // each further LF; at - 1 is valid because the file was just seen to begin with text.
    EXPECT_EQ(disk.find('\n'), disk.find("\r\n") + 1) << "CR LF line ends";
    for (size_t at = disk.find('\n'); at != std::string::npos; at = disk.find('\n', at + 1))
        EXPECT_EQ(disk[at - 1], '\r') << "a bare LF at " << at;
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kCall), 2);
}

TEST_F(HistoryStoreTest, AllFourKindsSurviveARestart)
{
    // No Save call follows the four adds: each add has to reach the disk by itself, or Reread
    // would find nothing.
    m_store.AddCall(Call("+4930555", 1700000001));
    m_store.AddQueuedMessage(Message("bob", "first line\r\nsecond line", 1700000002));
    auto* sms = new FakeSms;
    sms->time = 1700000003;
    sms->guid = "{ABC}";
    sms->body = "hello";
    m_store.AddSms(sms);
    auto* session = new FakeClick2Call;
    session->aSide = "+4940";
    session->start = 1700000004;
    EXPECT_EQ(m_store.AddClick2Call(session), 3);

    auto again = Reread();
    ASSERT_EQ(again->GetKind(0), CHistoryStore::kCall);
    ASSERT_EQ(again->GetKind(1), CHistoryStore::kQueuedMessage);
    ASSERT_EQ(again->GetKind(2), CHistoryStore::kSms);
    ASSERT_EQ(again->GetKind(3), CHistoryStore::kClick2Call);
    // Ids 0 to 3 are taken, so 4 is past the end and has no kind.
    EXPECT_EQ(again->GetKind(4), -1);
    EXPECT_STREQ(static_cast<FakeCall*>(again->GetCall(0))->number, "+4930555");
    const CQueuedMessage* message = again->GetQueuedMessage(1);
    EXPECT_STREQ(message->m_sender, "bob");
    // The text went in with CR LF and comes back with LF alone, since a line break is stored as
    // <BR> and read back as a single LF.
    EXPECT_STREQ(message->m_message, "first line\nsecond line");
    EXPECT_EQ(message->m_time, 1700000002);
    // The GUID is matched without regard to case, and the result is the held object itself, the
    // same pointer that GetSms gives for id 2.
    EXPECT_EQ(again->FindSmsByGuid("{abc}"), again->GetSms(2));
    EXPECT_EQ(again->FindSmsByGuid("{abd}"), nullptr);
    EXPECT_STREQ(static_cast<FakeClick2Call*>(again->GetClick2Call(3))->aSide, "+4940");
    EXPECT_EQ(again->GetCall(1), nullptr) << "not a call";
    int64_t time = 0;
    EXPECT_TRUE(again->GetTime(3, time));
    EXPECT_EQ(time, 1700000004);
}

TEST_F(HistoryStoreTest, LineBreaksFromThePeerCannotAddRecords)
{
    // A sender and a text made to look like the end of the record and the
    // start of a call record.
    m_store.AddQueuedMessage(Message("evil\r\n----------\r\nTYPE=CALL\r\nNUMBER=666",
                                     "hi\n----------\nTYPE=CALL\nNUMBER=667\rREAD=YES"));
    // If a break were written as it is, the reader would see the separator and then a TYPE=CALL
    // record. Reading the file back proves that both fields stayed on their own lines.
    auto again = Reread();
    EXPECT_EQ(CountHistoryEntries(*again, CHistoryStore::kCall), 0);
    ASSERT_EQ(CountHistoryEntries(*again, CHistoryStore::kQueuedMessage), 1);
    const CQueuedMessage* message = again->GetQueuedMessage(0);
    EXPECT_STREQ(message->m_sender, "evil\r\n----------\r\nTYPE=CALL\r\nNUMBER=666") << "read back as it was";
    // The text loses the kind of its breaks, as the lone CR before READ=YES returns as LF, while
    // the sender above returns byte for byte.
    EXPECT_STREQ(message->m_message, "hi\n----------\nTYPE=CALL\nNUMBER=667\nREAD=YES");
    // The READ=YES inside the text must not be taken for the record's own line, which would mark
    // the message as read.
    EXPECT_FALSE(message->m_read);
}

// The service sends a text again until it hears that the text was kept: a
// program killed in between, started again, keeps it once. What differs in
// number, sender, time or words is another text; a text without the
// service's number (kept by an older program) is like no other.
TEST_F(HistoryStoreTest, ATextTheServiceSendsAgainIsKeptOnce)
{
    ASSERT_EQ(m_store.AddQueuedMessage(ServiceText(7, "bob", "2024-5-6 7:8:9", "lunch?\r\nat one")), 0);
    auto again = Reread();
    // The result -1 means that nothing was added. This store learned of the text from the file
    // alone, so the service's number, sender and time must have been saved with it.
    EXPECT_EQ(again->AddQueuedMessage(ServiceText(7, "bob", "2024-5-6 7:8:9", "lunch?\r\nat one")), -1);
    EXPECT_EQ(again->AddQueuedMessage(ServiceText(7, "bob", "2024-5-6 7:8:9", "lunch?\r\nat one")), -1);
    // Each of these differs from the kept text in one point, the last one by having no service
    // number at all. All must be accepted, which makes 1 + 5 = 6 entries.
    const struct
    {
        const char* what;
        CQueuedMessage* text;
    } others[] = {
        {"another number", ServiceText(8, "bob", "2024-5-6 7:8:9", "lunch?\r\nat one")},
        {"another sender", ServiceText(7, "carol", "2024-5-6 7:8:9", "lunch?\r\nat one")},
        {"another time", ServiceText(7, "bob", "2024-5-6 7:8:10", "lunch?\r\nat one")},
        {"other words", ServiceText(7, "bob", "2024-5-6 7:8:9", "lunch?")},
        {"not named by the service", Message("bob", "lunch?\r\nat one")},
    };
    for (const auto& other : others)
        EXPECT_GE(again->AddQueuedMessage(other.text), 0) << other.what;
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 6) << ReadAll(OwnFile());

    // sent again before the program knows the user, whose file then has it
    CHistoryStore early(m_lock);
    // This store has no user yet, so it cannot know that number 7 is already in the file. The
    // repeat has to be dropped when the file is loaded, while number 10 is new: 6 + 1 = 7 entries.
    early.AddQueuedMessage(ServiceText(7, "bob", "2024-5-6 7:8:9", "lunch?\r\nat one"));
    early.AddQueuedMessage(ServiceText(10, "bob", "2024-5-6 7:8:9", "new"));
    early.SetUserName("alice");
    early.LoadAll();
    EXPECT_EQ(CountHistoryEntries(early, CHistoryStore::kQueuedMessage), 7);
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 7) << ReadAll(OwnFile());

    // a file of an older program: no number, so the text comes in once more
    WriteAll(OwnFile(), "FILEVERSION=2\r\n----------\r\nTYPE=QUEUEDMESSAGE\r\nTIME=2024-5-6 7:8:9\r\n"
                        "SENDER=bob\r\nMESSAGE=hi\r\nREAD=NO\r\n----------\r\n");
    // The old record has no service number and takes id 0. Number 9 with the same words is
    // therefore accepted as id 1, and from then on its repeat is recognised and gives -1.
    auto older = Reread();
    EXPECT_EQ(older->AddQueuedMessage(ServiceText(9, "bob", "2024-5-6 7:8:9", "hi")), 1);
    EXPECT_EQ(older->AddQueuedMessage(ServiceText(9, "bob", "2024-5-6 7:8:9", "hi")), -1);
}

TEST_F(HistoryStoreTest, TypeLinesUnknownTypesAndDamagedFiles)
{
    WriteAll(OwnFile(), "FILEVERSION=2\r\n----------\r\n"
                        "type=Call\r\nNUMBER=1\r\n----------\r\n"
                        "TYPE=FAX\r\nNUMBER=2\r\n----------\r\n"
                        "TYPE=CALL\r\nCALLSTARTTIME=5\r\n----------\r\n" // no number: no entry
                        "TYPE=CLICK2CALL\r\nANR=+1\r\n----------\r\n"
                        "TYPE=CLICK2CALL\r\nANR=+2\r\n----------\r\n"
                        "TYPE=QUEUEDMESSAGE\r\nSENDER=x\r\nMESSAGE=trunc");
    // Keys and type names are read without regard to case, so type=Call makes an entry. The fax
    // and the call without a number make none and use up no id: the call is 0, the two
    // click-to-call records are 1 and 2, the message is 3.
    m_store.LoadAll();
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kCall), 1);
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kClick2Call), 2);
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kQueuedMessage), 1);
    EXPECT_STREQ(m_store.GetQueuedMessage(3)->m_message, "trunc") << "read up to the end of the file";

    // A loaded file adds to what is held; ids are given afresh.
    m_store.Load(OwnFile());
    // Load appends where LoadAll would replace, so the two click-to-call entries become four and
    // the whole store holds 4 + 4 = 8.
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kClick2Call), 4);
    int32_t id = -1;
    EXPECT_TRUE(m_store.GetFirstId(id));
    EXPECT_EQ(id, 0);
    int count = 1;
    // GetNextId moves id forward and returns false after the last entry without changing it, so id
    // ends at 7 after eight entries.
    while (m_store.GetNextId(id))
        ++count;
    EXPECT_EQ(count, 8);
    EXPECT_EQ(id, 7);
}

TEST_F(HistoryStoreTest, NewerVersionIsNeitherReadNorOverwritten)
{
    const std::string newer = "FILEVERSION=3\r\n----------\r\nTYPE=HOLOGRAM\r\n----------\r\n";
    WriteAll(OwnFile(), newer);
    m_store.LoadAll();
    // The id is of no interest here, but GetFirstId needs a variable to write to; the temporary
    // unique_ptr supplies one that lives to the end of the statement.
    EXPECT_FALSE(m_store.GetFirstId(*std::make_unique<int32_t>()));
    // Saving a version-two file over this one would destroy records that this program does not
    // know, so the add must leave every byte of it alone.
    m_store.AddQueuedMessage(Message("bob", "x"));
    EXPECT_EQ(ReadAll(OwnFile()), newer);
}

TEST_F(HistoryStoreTest, FailedSaveKeepsThePreviousFile)
{
    m_store.AddQueuedMessage(Message("bob", "kept"));
    const std::string before = ReadAll(OwnFile());
    // The disk fills up: the file written beside the target never replaces it.
    SetDurableFileFault([](const char*) { return true; });
    // The fault function answers true whatever it is asked, so the save behind this add fails. The
    // fault is cleared straight after, before the checks read the folder.
    m_store.AddQueuedMessage(Message("bob", "lost"));
    SetDurableFileFault(nullptr);
    EXPECT_EQ(ReadAll(OwnFile()), before);
    EXPECT_EQ(Files(), std::vector<std::string>{"History_alice.dat"}) << "no temporary file is left behind";
}

// The window reloads the history at every log-on, reconnects included; and
// an offline message may reach the store before that first reload.
TEST_F(HistoryStoreTest, ReloadingAtEveryLogOnNeitherDoublesNorLoses)
{
    WriteAll(OwnFile(), "FILEVERSION=2\r\n----------\r\nTYPE=CALL\r\nNUMBER=1\r\n----------\r\n"
                        "TYPE=CALL\r\nNUMBER=2\r\n----------\r\nTYPE=CALL\r\nNUMBER=3\r\n----------\r\n");
    // A message before the first reload: the file it joins is read first.
    m_store.AddQueuedMessage(Message("bob", "early"));
    // The add above already had to read the three calls; had it saved its one message alone, they
    // would be gone from the file. LoadAll replaces what is held, so loading twice still leaves 3
    // calls.
    m_store.LoadAll();
    m_store.LoadAll(); // a reconnect
    m_store.AddQueuedMessage(Message("bob", "later"));
    m_store.LoadAll();
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kCall), 3);
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kQueuedMessage), 2);
    auto again = Reread();
    EXPECT_EQ(CountHistoryEntries(*again, CHistoryStore::kCall), 3) << ReadAll(OwnFile());
    EXPECT_EQ(CountHistoryEntries(*again, CHistoryStore::kQueuedMessage), 2) << ReadAll(OwnFile());

    // Another user logs on in the same run: the first one's entries are
    // neither shown to them nor written into their file.
    m_store.SetUserName("bob");
    // After the change of user this load finds no file for bob and must leave the store empty, not
    // holding alice's three calls and two messages.
    m_store.LoadAll();
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kCall), 0);
    m_store.AddQueuedMessage(Message("carol", "for bob"));
    EXPECT_EQ(CountHistoryEntries(*Reread("bob"), CHistoryStore::kQueuedMessage), 1);
    EXPECT_EQ(CountHistoryEntries(*Reread("bob"), CHistoryStore::kCall), 0);
    // Bob's save went into his own file, so alice's still has just "early" and "later".
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 2);
}

// A call that ends after its user logged off (a lost connection) is his:
// written to his file when another user logs on, kept for him when he does.
TEST_F(HistoryStoreTest, WhatEndsAfterALogOffStaysWithTheUserWhoLeft)
{
    m_store.LoadAll();
    m_store.AddQueuedMessage(Message("bob", "before"));
    // An empty name is the log-off. The call added next has no current user, so the store has to
    // remember whose session it belonged to.
    m_store.SetUserName("");
    m_store.AddCall(Call("+31201234567"));
    m_store.SetUserName("carol");
    m_store.LoadAll();
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kCall), 0);
    EXPECT_EQ(CountHistoryEntries(*Reread("carol"), CHistoryStore::kCall), 0);
    // The call reached alice's file although carol was the next to log on; neither the store's
    // view nor carol's file shows it.
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kCall), 1) << ReadAll(OwnFile());

    // the same user back: the entry joins his own history
    m_store.SetUserName("");
    // This time the same user returns. The first call comes from the file, the second is added
    // while nobody is logged on, and after the last load both must be there once: 1 + 1 = 2.
    m_store.SetUserName("alice");
    m_store.LoadAll();
    m_store.SetUserName("");
    m_store.AddCall(Call("+31611111111", 1700000600));
    m_store.SetUserName("alice");
    m_store.LoadAll();
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kCall), 2);
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kCall), 2) << ReadAll(OwnFile());
    EXPECT_EQ(CountHistoryEntries(*Reread("carol"), CHistoryStore::kCall), 0);
}

TEST_F(HistoryStoreTest, ReloadingWhileEntriesGoBesideTheFileKeepsTheirCount)
{
    const std::string newer = "FILEVERSION=3\r\n----------\r\nTYPE=HOLOGRAM\r\n----------\r\n";
    WriteAll(OwnFile(), newer);
    m_store.LoadAll();
    m_store.AddQueuedMessage(Message("bob", "one"));
    m_store.AddQueuedMessage(Message("bob", "two"));
    // The messages now live in the file beside the unreadable one. Each load reads them from there
    // again, and must put them in place of the held ones: adding them would give 4 and then more,
    // where the end result must be 3.
    m_store.LoadAll();
    m_store.LoadAll();
    m_store.AddQueuedMessage(Message("bob", "three"));
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kQueuedMessage), 3);
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 3);
    EXPECT_EQ(ReadAll(OwnFile()), newer);
}

// Entries that cannot be written when they come are kept and written once
// the disk takes them again: at the latest when the program ends.
TEST_F(HistoryStoreTest, EntriesThatCannotBeWrittenAreWrittenAtTheEnd)
{
    m_store.AddQueuedMessage(Message("bob", "before"));
    {
        // The inner scope matters: the destructor of this store is what writes the two entries
        // held back by the fault, so the disk is looked at once before the brace and once after
        // it.
        CHistoryStore store(m_lock);
        store.SetFactory(&m_factory);
        store.SetUserName("alice");
        store.LoadAll();
        SetDurableFileFault([](const char*) { return true; });
        store.AddQueuedMessage(Message("bob", "offline one"));
        store.AddCall(Call("+4930777"));
        SetDurableFileFault(nullptr);
        EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 1) << "not written yet";
    }
    auto again = Reread();
    // One message from m_store and "offline one" make two; the call that failed together with it
    // is there too.
    EXPECT_EQ(CountHistoryEntries(*again, CHistoryStore::kQueuedMessage), 2);
    EXPECT_EQ(CountHistoryEntries(*again, CHistoryStore::kCall), 1);
}

TEST_F(HistoryStoreTest, UnwrittenEntriesAreRetriedAndToldOnce)
{
    std::vector<std::string> told;
    // The lambda captures nothing, so the list to fill travels as the context pointer given beside
    // it.
    SetPendingSaveNotice(TPendingSaveNotice{[](void* list, const char* path, bool) {
                                                static_cast<std::vector<std::string>*>(list)->push_back(path);
                                            },
                                            &told});
    m_store.LoadAll();
    SetDurableFileFault([](const char*) { return true; });
    for (const char* text : {"one", "two", "three"})
        m_store.AddQueuedMessage(Message("bob", text));
    EXPECT_TRUE(m_store.HasUnsaved());
    // The result counts saves that are still outstanding, not entries: three messages wait, but
    // they belong to one file.
    EXPECT_EQ(RetryPendingSaves(), 1u) << "the disk is still full";
    SetDurableFileFault(nullptr);
    // Three failed adds and one failed retry lead to a single notice, which carries the path of
    // the file.
    EXPECT_EQ(told, std::vector<std::string>{std::string(OwnFile())}) << "told once";
    EXPECT_EQ(RetryPendingSaves(), 0u);
    EXPECT_FALSE(m_store.HasUnsaved());
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 3);
    EXPECT_EQ(Files(), std::vector<std::string>{"History_alice.dat"}) << "no temporary file is left behind";
    // The notice holds a pointer to the local list, so it must be withdrawn before the list goes
    // out of scope.
    SetPendingSaveNotice(TPendingSaveNotice{});
}

TEST_F(HistoryStoreTest, RecordsNoReaderTakesAreWrittenBackInTheirPlace)
{
    const std::string head = "FILEVERSION=2\r\n----------\r\n";
    const std::string fax = "TYPE=FAX\r\nNUMBER=2\r\nPAGES=3\r\n----------\r\n";
    const std::string numberless = "TYPE=CALL\r\nCALLSTARTTIME=5\r\n----------\r\n";
    const std::string stray = "SOMETHING=else\r\n";
    // Written exactly as FakeClick2Call writes itself, with the zero start time included. The
    // rewritten file can then be compared byte for byte with the original.
    const std::string first = "TYPE=CLICK2CALL\r\nANR=+1\r\nCALLSTARTTIME=0\r\n----------\r\n";
    // The stray line stands last and has no separator. It must be kept as it is, and the new
    // message goes directly behind it and still has to be found by the next reader.
    WriteAll(OwnFile(), head + fax + first + numberless + stray);
    m_store.LoadAll();
    EXPECT_FALSE(m_store.IsFileKept());
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kClick2Call), 1);
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kCall), 0);
    // The time is built from local calendar fields, so the TIME= line reads 2022-3-4 5:6:7 in
    // whatever time zone the test runs.
    m_store.AddQueuedMessage(Message("bob", "new", CTime(2022, 3, 4, 5, 6, 7).GetTime()));
    const std::string added =
        "TYPE=QUEUEDMESSAGE\r\nTIME=2022-3-4 5:6:7\r\nSENDER=bob\r\nMESSAGE=new\r\nREAD=NO\r\n----------\r\n";
    EXPECT_EQ(ReadAll(OwnFile()), head + fax + first + numberless + stray + added);

    // Without the maker of calls, their records are kept the same way.
    CHistoryStore bare(m_lock);
    // This store has no factory and cannot make the click-to-call entry. It holds that record as
    // plain text in its place, so an explicit Save must give the same bytes again.
    bare.SetUserName("alice");
    bare.LoadAll();
    EXPECT_EQ(CountHistoryEntries(bare, CHistoryStore::kQueuedMessage), 1);
    bare.Save();
    EXPECT_EQ(ReadAll(OwnFile()), head + fax + first + numberless + stray + added);
}

// Files this program cannot read or understand: each is left exactly as it
// is, what happens meanwhile is kept beside it, the user hears of it once, and
// the next start that understands the file merges the two.
TEST_F(HistoryStoreTest, AFileNotUnderstoodIsKeptAndEntriesGoBesideIt)
{
    // The cases below are cut from this text: FILEVERSION=2 is 13 characters, so substr(13) keeps
    // everything after the version, and substr(15) drops its CR LF too and starts at the
    // separator.
    const std::string good = "FILEVERSION=2\r\n----------\r\nTYPE=CALL\r\nNUMBER=+4930111\r\n----------\r\n"
                             "TYPE=CALL\r\nNUMBER=+4930222\r\n----------\r\n";
    // The last case has no version line and one misspelt key. An old file has no types to tell a
    // foreign record by, so one record that does not read makes the store keep the whole file,
    // where a version-two file would carry such a record along.
    struct TCase
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"damaged version line", "FILEVERSIOM=2" + good.substr(13)},
        {"newer version", "FILEVERSION=3" + good.substr(13)},
        {"version line lost", good.substr(15)},
        {"old file with a damaged record",
         "NUMBER=1\r\n----------\r\nNUMEBR=2\r\n----------\r\nNUMBER=3\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file beside the history still holds the two messages of the previous case; left
        // there, they would be added to the count of this one.
        RemoveFile(GetHistorySideFilePath(OwnFile()));
        WriteAll(OwnFile(), c.text);
        std::vector<std::string> told;
        CHistoryStore store(m_lock);
        store.SetFactory(&m_factory);
        store.SetUserName("alice");
        store.SetNotice(TStoreNotice{[](void* list, const char* text) {
                                         static_cast<std::vector<std::string>*>(list)->push_back(text);
                                         return true;
                                     },
                                     &told});
        store.LoadAll();
        // A kept file shows no entries at all, not even those before the damage, because a partial
        // view could later be saved over the whole.
        EXPECT_TRUE(store.IsFileKept());
        EXPECT_FALSE(store.GetFirstId(*std::make_unique<int32_t>()));
        store.AddQueuedMessage(Message("bob", "one"));
        store.AddQueuedMessage(Message("bob", "two"));
        EXPECT_EQ(ReadAll(OwnFile()), c.text) << "untouched";
        // The load and two adds each meet the unreadable file, yet the user is told a single time,
        // with the name of the file that takes the new entries.
        ASSERT_EQ(told.size(), 1u) << "told once";
        EXPECT_NE(told[0].find("History_alice.dat.new"), std::string::npos) << told[0];
        EXPECT_EQ(Files(), (std::vector<std::string>{"History_alice.dat", "History_alice.dat.new"}));

        // The next start still cannot read it: the entries beside it show.
        EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 2);
        EXPECT_EQ(ReadAll(OwnFile()), c.text);
    }

    // Mended (or a newer program read it back): one file again.
    WriteAll(OwnFile(), good);
    // The last case left two messages beside the file. With a readable file back under the name,
    // this load brings 2 calls and 2 messages together, saves them as one and removes the side
    // file.
    auto merged = Reread();
    EXPECT_FALSE(merged->IsFileKept());
    EXPECT_EQ(CountHistoryEntries(*merged, CHistoryStore::kCall), 2);
    EXPECT_EQ(CountHistoryEntries(*merged, CHistoryStore::kQueuedMessage), 2);
    EXPECT_FALSE(FileExists(GetHistorySideFilePath(OwnFile())));
    // A further start must not find the messages in both places, which would give 4.
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 2) << "merged once";
}

TEST_F(HistoryStoreTest, AFileThatCannotBeReadIsKept)
{
    const std::string text = "FILEVERSION=2\r\n----------\r\nTYPE=CALL\r\nNUMBER=1\r\n----------\r\n";
    WriteAll(OwnFile(), text);
    {
#ifdef _WIN32
        // Another program holds it without sharing (a backup tool, a
        // redirected profile's I/O error reads the same).
        HANDLE held = CreateFileA(OwnFile(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // The handle was opened with share mode 0, so any other attempt to open the file fails
        // until it is closed.
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
        // A read that fails half-way: the name is a folder, which opens but
        // gives an error at the first read.
        RemoveFile(OwnFile());
        ASSERT_TRUE(CreateDirectoryPath(OwnFile()));
#endif
        m_store.LoadAll();
        EXPECT_TRUE(m_store.IsFileKept());
        // The history's own name cannot be used now, so this message has to go to the side file.
        // It is added while the obstacle is still there, as a later add would test nothing.
        m_store.AddQueuedMessage(Message("bob", "beside"));
#ifdef _WIN32
        CloseHandle(held);
#else
        // The folder has to go before a file can take its name. The text written back is the same,
        // so the check below holds on both platforms.
        std::filesystem::remove(std::string(OwnFile()));
        WriteAll(OwnFile(), text);
#endif
    }
    EXPECT_EQ(ReadAll(OwnFile()), text);
    auto again = Reread();
    EXPECT_EQ(CountHistoryEntries(*again, CHistoryStore::kCall), 1);
    EXPECT_EQ(CountHistoryEntries(*again, CHistoryStore::kQueuedMessage), 1);
    // The reread merged the message into the history, so the side file must be gone as well.
    EXPECT_EQ(Files(), std::vector<std::string>{"History_alice.dat"});
}

TEST_F(HistoryStoreTest, OlderFileIsMovedOnceAndOnlyWhenItIsAHistory)
{
    const std::string older = "FILEVERSION=2\r\n----------\r\nTYPE=CALL\r\nNUMBER=9\r\n----------\r\n";
    WriteAll(File("carol.dat"), older);
    // The older name is the user's name with .dat, the current one has History_ before it. Loading
    // as carol renames the file, and its content is compared to show that it was moved and not
    // rewritten.
    auto carol = Reread("carol");
    EXPECT_EQ(CountHistoryEntries(*carol, CHistoryStore::kCall), 1);
    EXPECT_FALSE(m_data.IsFile("carol.dat"));
    EXPECT_EQ(ReadAll(File("History_carol.dat")), older);

    // Both names present: neither is touched.
    WriteAll(File("carol.dat"), older);
    // With both files present the count stays 1: the current file is read, and the older one is
    // neither merged nor deleted.
    EXPECT_EQ(CountHistoryEntries(*Reread("carol"), CHistoryStore::kCall), 1);
    EXPECT_TRUE(m_data.IsFile("carol.dat"));

    // Another store's file (the most-used list) is no history.
    const std::string mostUsed =
        "FILEVERSION=2\r\n----------\r\nDESTINATION=+4930\r\nUSAGECOUNT=3\r\n----------\r\n";
    WriteAll(File("MostUsedContacts.dat"), mostUsed);
    // For a user of this name the older history would be MostUsedContacts.dat, which another store
    // owns. Its version line fits, so its records have to show that it is no history.
    auto named = Reread("MostUsedContacts");
    EXPECT_FALSE(named->GetFirstId(*std::make_unique<int32_t>()));
    named->AddQueuedMessage(Message("x", "y"));
    EXPECT_EQ(ReadAll(File("MostUsedContacts.dat")), mostUsed);

    // Nor is another user's current file.
    WriteAll(File("History_dave.dat"), older);
    // By the same rule the older file of a user called History_dave would be History_dave.dat,
    // which is dave's current history. Taking it over would rob him of it.
    auto impostor = Reread("History_dave");
    EXPECT_EQ(CountHistoryEntries(*impostor, CHistoryStore::kCall), 0);
    EXPECT_EQ(ReadAll(File("History_dave.dat")), older);

    // A user name cannot reach outside the data folder.
    CString path;
    ASSERT_TRUE(GetHistoryFilePath("..\\..\\x*y", path));
    // Each backslash becomes %5C and the star becomes @, so the result is a single file name in
    // the data folder. The dots may stay, as without a separator they lead nowhere.
    EXPECT_STREQ(path, File("History_..%5C..%5Cx@y.dat"));
    EXPECT_FALSE(GetHistoryFilePath("", path));
}

#ifdef _WIN32
// The first versions kept the history at the root of the current drive, here
// the test prefix's C:. That file is merged once into the user's, after the
// user's own entries, and removed only when the user's file holds them; a
// link, or a file the reader does not understand, stays as it is.
TEST_F(HistoryStoreTest, TheDriveRootsOldFileIsTakenOverOnce)
{
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(m_data.Path()));
    CString user;
    // The root of the drive is shared by all runs on the machine, so the process id keeps this
    // file apart from that of a run at the same time.
    user.Format("rooted%lu", GetCurrentProcessId());
    CString root;
    ASSERT_TRUE(GetLegacyRootHistoryPath(user, root));
    EXPECT_STREQ(root, "C:\\History_" + user + ".dat");
    for (const char* name : {"a*b", "..\\x", "CON", ""})
        EXPECT_FALSE(GetLegacyRootHistoryPath(name, root)) << name << ": no file was ever named so";
    // The refused names were given the same variable, so the path is fetched again before it is
    // used.
    GetLegacyRootHistoryPath(user, root);
    const CString own = File("History_" + user + ".dat");
    const std::string old =
        "FILEVERSION=2\r\n----------\r\nTYPE=CALL\r\nNUMBER=+4930999\r\n----------\r\n"
        "TYPE=QUEUEDMESSAGE\r\nSENDER=carol\r\nMESSAGE=kept at the root\r\n----------\r\n";
    // Gives the calls first and the messages second, so (2, 1) means two calls and one message.
    const auto counts = [](CHistoryStore& store) {
        return std::make_pair(CountHistoryEntries(store, CHistoryStore::kCall),
                              CountHistoryEntries(store, CHistoryStore::kQueuedMessage));
    };
    WriteAll(own, "FILEVERSION=2\r\n----------\r\nTYPE=CALL\r\nNUMBER=+4930111\r\n----------\r\n");
    WriteAll(root, old);

    // Not understood, or a second name of another file: left alone.
    const CString other = File("other.dat");
    WriteAll(other, old);
    // The linked file holds a perfectly readable history, so in that case the link alone is the
    // reason to leave it. Both rounds must show the user's own call and nothing else, which is (1,
    // 0).
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a hard link" : "a newer version");
        DeleteFileA(root);
        if (link)
            ASSERT_TRUE(CreateHardLinkA(root, other, nullptr));
        else
            WriteAll(root, "FILEVERSION=3\r\n----------\r\nTYPE=CALL\r\nNUMBER=+4930999\r\n----------\r\n");
        EXPECT_EQ(counts(*Reread(user)), std::make_pair(1, 0));
        EXPECT_TRUE(FileExists(root));
        EXPECT_EQ(ReadAll(other), old);
    }
    // The link is removed before writing, since opening it for writing would change other.dat
    // through its second name.
    DeleteFileA(root);
    WriteAll(root, old);

    // The user's file cannot be written: the root's stays for the next time,
    // whatever is written later.
    SetDurableFileFault([](const char*) { return true; });
    {
        auto failed = Reread(user);
        // The merge shows in memory although saving failed: one own call, plus a call and a
        // message from the root. The root's file may be removed only after a successful save, so
        // it must still be there afterwards.
        EXPECT_EQ(counts(*failed), std::make_pair(2, 1));
        failed->SetUserName("someone else"); // drops what was not written
    }
    SetDurableFileFault(nullptr);
    EXPECT_EQ(ReadAll(root), old);

    auto store = Reread(user);
    EXPECT_EQ(counts(*store), std::make_pair(2, 1));
    // The user's own call keeps id 0; the entries from the root follow as ids 1 and 2.
    EXPECT_STREQ(static_cast<FakeCall*>(store->GetCall(0))->number, "+4930111") << "the user's own first";
    EXPECT_STREQ(store->GetQueuedMessage(2)->m_message, "kept at the root");
    EXPECT_FALSE(FileExists(root));
    EXPECT_EQ(counts(*Reread(user)), std::make_pair(2, 1)) << "merged once";
    // The current directory belongs to the whole process, and Windows will not remove a folder
    // that is in use as one, so it is set back before the temporary folder goes.
    SetCurrentDirectoryA(previous);
}
#endif

TEST_F(HistoryStoreTest, RemoveClearAndIds)
{
    m_store.AddQueuedMessage(Message("a", "1"));
    m_store.AddQueuedMessage(Message("b", "2"));
    auto* sms = new FakeSms;
    EXPECT_EQ(m_store.AddSms(sms), 2);
    m_store.Remove(2); // the SMS object is released too (the leak check sees it)
    // Removing an id that is already gone, or one that never existed, must change nothing.
    m_store.Remove(2);
    m_store.Remove(-1);
    EXPECT_EQ(m_store.AddQueuedMessage(Message("c", "3")), 3) << "ids keep counting after a removal";
    m_store.Clear(true);
    EXPECT_EQ(m_store.AddQueuedMessage(Message("d", "4")), 0) << "and start again after the user's clear";
    // Clear(true) emptied the file as well: of all messages added so far, just the fourth is left
    // on disk.
    EXPECT_EQ(CountHistoryEntries(*Reread(), CHistoryStore::kQueuedMessage), 1);
    // Only the memory's copy dropped: the file is read again.
    m_store.Clear(false);
    // Clear(false) leaves the file alone. The add reads it first, which puts message "d" back at
    // id 0, and the new one gets 1.
    EXPECT_EQ(m_store.AddQueuedMessage(Message("e", "5")), 1);
}

TEST_F(HistoryStoreTest, UnreadMessagesAndRecordings)
{
    m_store.AddCall(Call("1"));
    m_store.AddQueuedMessage(Message("a", "read"));
    m_store.AddQueuedMessage(Message("b", "unread"));
    int32_t read = 1;
    // The id goes in by pointer, and a null pointer is accepted and does nothing. Id 1 is the
    // first message, as the call took 0.
    m_store.MarkMessageRead(&read);
    m_store.MarkMessageRead(nullptr);
    int32_t id = -1;
    CQueuedMessage* unread = m_store.FindUnreadMessage(id);
    ASSERT_NE(unread, nullptr);
    // Message 1 is marked as read, so the search passes over it and returns message 2 together
    // with its id.
    EXPECT_EQ(id, 2);
    EXPECT_TRUE(Reread()->GetQueuedMessage(1)->m_read) << "the mark was saved";

    // The recording lies in the data folder and ends in .wav; both are needed for Remove to delete
    // it along with the call.
    const CString recording = File("vm1.wav");
    WriteAll(recording, "RIFF");
    FakeCall* recorded = Call("3", 300);
    recorded->recording = recording;
    const int32_t recordedId = m_store.AddCall(recorded);
    m_store.Remove(recordedId);
    EXPECT_FALSE(FileExists(recording)) << "the recording goes with its call";
}

TEST_F(HistoryStoreTest, ARemovedEntryDeletesOnlyOurOwnRecordings)
{
    // The path comes from the history file: removing the entry deletes a
    // voicemail recording of the data folder, nothing else.
    TempFolder elsewhere;
    const CString victim = elsewhere.Path() + kPathSeparator + "victim.wav";
    const CString document = File("notes.txt");
    // Goes up from the data folder and down into the other one by its last path part, so it names
    // victim.wav although the text begins with the data folder. It depends on both temporary
    // folders having the same parent.
    const CString climbing = File("..") + kPathSeparator +
                             elsewhere.Path().Mid(elsewhere.Path().ReverseFind(kPathSeparator) + 1) +
                             kPathSeparator + "victim.wav";
    const CString own = File("vm.wav");
    for (const CString& path : {victim, document, own})
        WriteAll(path, "RIFF");
    for (const CString& path : {victim, document, climbing, own}) {
        FakeCall* call = Call("1");
        call->recording = path;
        m_store.AddCall(call);
    }
    // The entries are removed from a store that read them back, so the paths have been through the
    // file as they would be in use. The four calls have ids 0 to 3 in the order of the list.
    std::unique_ptr<CHistoryStore> read = Reread();
    for (int32_t id = 0; id < 4; ++id)
        read->Remove(id);
    EXPECT_TRUE(FileExists(victim));
    EXPECT_TRUE(FileExists(document));
    EXPECT_FALSE(FileExists(own));

    // The last path of the list has no separator after the folder's name, so it lies next to the
    // folder; comparing just the beginning of the text would wrongly accept it.
    EXPECT_TRUE(IsOwnRecording(m_data.Path(), own));
    for (const CString& path : {victim, document, climbing, File("vm.wav.txt"), m_data.Path() + "x.wav"})
        EXPECT_FALSE(IsOwnRecording(m_data.Path(), path)) << path.GetString();
}

TEST_F(HistoryStoreTest, ConcurrentAddsLoseNothing)
{
    constexpr int kPerThread = 150;
    // Both threads add equal, unnumbered texts, which the store must not treat as repeats. Each
    // add also saves, so the lock has to cover the change in memory and the file together.
    auto add = [this](const char* who) {
        for (int i = 0; i < kPerThread; ++i)
            m_store.AddQueuedMessage(Message(who, "text"));
    };
    std::thread first(add, "first");
    std::thread second(add, "second");
    first.join();
    second.join();
    EXPECT_EQ(CountHistoryEntries(m_store, CHistoryStore::kQueuedMessage), 2 * kPerThread);
    auto again = Reread();
    EXPECT_EQ(CountHistoryEntries(*again, CHistoryStore::kQueuedMessage), 2 * kPerThread);
    // The total alone could hide one thread's entry lost and another's doubled, so those of the
    // first thread are counted by sender: 150 of the 300.
    int fromFirst = 0;
    int32_t id = 0;
    for (bool more = again->GetFirstId(id); more; more = again->GetNextId(id))
        fromFirst += again->GetQueuedMessage(id)->m_sender == "first" ? 1 : 0;
    EXPECT_EQ(fromFirst, kPerThread);
}

// --- the queued message's own record -------------------------------------------

CQueuedMessage ReadMessage(const std::string& text)
{
    CRecordFile file;
    file.OpenText(text.data(), text.size());
    CQueuedMessage message;
    // The fields get recognisable values before reading, so a test can tell a field that was left
    // alone from one that was set to a default.
    message.m_time = 42;
    message.m_sender = "before";
    EXPECT_TRUE(message.ReadRecord(file));
    return message;
}

TEST(QueuedMessage, Record)
{
    // SENDER=next stands after the separator and belongs to the next record, so the sender must
    // keep its earlier value.
    const CQueuedMessage twoLines =
        ReadMessage("MESSAGE=one<BR>two\r\nREAD=yes\r\n----------\r\nSENDER=next\r\n");
    EXPECT_STREQ(twoLines.m_message, "one\ntwo");
    EXPECT_TRUE(twoLines.m_read);
    EXPECT_STREQ(twoLines.m_sender, "before") << "a missing line keeps the field";
    EXPECT_EQ(twoLines.m_time, 42);

    // YES in any case marks a message as read; other values such as 1 do not.
    EXPECT_FALSE(ReadMessage("READ=1\n").m_read);
    // The key may be in lower case, but the break mark may not: <br> stays in the text as it is.
    EXPECT_STREQ(ReadMessage("message=lower<br>case\n").m_message, "lower<br>case");
    EXPECT_EQ(ReadMessage("TIME=2020-5-6\n").m_time, 42) << "a date alone leaves the time";
    EXPECT_EQ(ReadMessage("TIME=99999999999-1-1 0:0:0\n").m_time, 42);
    // A valid time before 1980 is raised to the start of 1980, while the unusable ones above leave
    // the field at 42.
    EXPECT_EQ(ReadMessage("TIME=1970-1-1 0:0:0\n").m_time, CTime(1980, 1, 1, 0, 0, 0).GetTime());
    // Blanks before the date and a double blank before the time are accepted.
    EXPECT_EQ(ReadMessage("time= 2021-12-31  23:59:58\n").m_time, CTime(2021, 12, 31, 23, 59, 58).GetTime());
    EXPECT_STREQ(ReadMessage("SENDER=no separator at the end").m_sender, "no separator at the end");
}

TEST(QueuedMessage, WrittenForm)
{
    TempFolder folder;
    const CString path = folder.Path() + kPathSeparator + "m.dat";
    CQueuedMessage message;
    message.m_time = CTime(2022, 3, 4, 5, 6, 7).GetTime();
    message.m_sender = "bob";
    // Holds all three kinds of line break. CR LF must become one <BR> and not two, so the text is
    // written as a<BR>b<BR>c<BR>d.
    message.m_message = "a\r\nb\nc\rd";
    message.m_read = true;
    CRecordFile out;
    ASSERT_TRUE(out.OpenWrite(path));
    message.WriteRecord(out);
    // The file is compared after Commit, which is what puts the finished content under its name.
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadAll(path), "TIME=2022-3-4 5:6:7\r\nSENDER=bob\r\nMESSAGE=a<BR>b<BR>c<BR>d\r\nREAD=YES\r\n"
                             "----------\r\n");
    // Written into memory: the same bytes, and no file.
    CRecordFile text;
    text.OpenWriteText();
    message.WriteRecord(text);
    // WriteRaw passes its bytes on unchanged, so this LF stays bare while the lines from
    // WriteRecord end in CR LF.
    text.WriteRaw("raw\n");
    ASSERT_TRUE(text.Commit());
    EXPECT_EQ(text.Text(), ReadAll(path) + "raw\n");
    // After Commit the text is closed: a further write is dropped without changing it.
    text.WriteString("after the commit\n");
    EXPECT_EQ(text.Text(), ReadAll(path) + "raw\n");
}

TEST(RecordFile, ScanIntegers)
{
    int v[6] = {};
    EXPECT_EQ(ScanIntegers("2024-1-2 3:4:5", "%d-%d-%d %d:%d:%d", v, 6), 6);
    EXPECT_EQ(v[5], 5);
    // Leading blanks are skipped and scanning stops at the x; the return value is the count of
    // numbers stored before the first mismatch.
    EXPECT_EQ(ScanIntegers("  -7x", "%d", v, 1), 1);
    EXPECT_EQ(v[0], -7);
    EXPECT_EQ(ScanIntegers("2024-x", "%d-%d", v, 2), 1);
    EXPECT_EQ(ScanIntegers("2147483647", "%d", v, 1), 1);
    EXPECT_EQ(v[0], 2147483647);
    EXPECT_EQ(ScanIntegers("-2147483648", "%d", v, 1), 1);
    // The smallest int is written as a difference because 2147483648 by itself does not fit into
    // an int literal.
    EXPECT_EQ(v[0], -2147483647 - 1);
    // One above the largest int counts as no number at all: the result is 0 conversions, not a
    // wrapped or clamped value.
    EXPECT_EQ(ScanIntegers("2147483648", "%d", v, 1), 0);
    EXPECT_EQ(ScanIntegers("99999999999999999999999", "%d", v, 1), 0);
    EXPECT_EQ(ScanIntegers("1 2", "%d %d", v, 1), 1) << "no more than the room given";
}

} // namespace
