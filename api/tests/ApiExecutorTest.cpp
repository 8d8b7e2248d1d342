// The executor's answers about contacts and the call history, and the
// notification texts, as a real outside program receives them:
// api_test_client.exe sends its commands to a running server whose call-backs
// are this test's; contact records are counted, so that every array the
// executor was handed is seen destroyed exactly once.
#include "api/ApiCommandExecutor.h"
#include "api/VoipApi.h"
#include "api/tests/ApiRecordsDouble.h"
#include "api/tests/ClientProcess.h"
#include "framework/WinApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using api_test::CClientProcess;

namespace {

constexpr const char* kCompany = "Brivora Api Executor Tests";
// A made-up handle value: no window is created for it here, and it is handed to Start as the main
// window.
const HWND kMainWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4343));

// The client takes its commands as text lines, so a window handle travels to it as a decimal
// number.
std::string Number(HWND window)
{
    return std::to_string(reinterpret_cast<INT_PTR>(window));
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// it may have side effects: Ask stores the reply from inside its condition. The steady clock keeps
// the wait right when the system time is changed.
template <typename F> bool Eventually(F condition, unsigned timeoutMs = 15000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The user name doubles as the full name in the details, so a contact built here answers FULLNAME
// with its own name unless the test overwrites it, as SetUp does for ann.
CContactRecord Contact(const char* userName, int type, int status, const char* firstNumber = "")
{
    CContactRecord record;
    record.userName = userName;
    record.type = type;
    record.status = status;
    record.firstNumber = firstNumber;
    record.details.name = userName;
    return record;
}

// A question goes from m_client as a window message to m_window, through m_api to m_executor,
// which gets its data by the static call-backs Contacts and History; the reply comes back to the
// client process, where Ask picks it up by its number. What the call-backs write and the tests
// read back (m_trace, m_lookups, m_historyFetches) is guarded by m_mutex.
class ApiExecutor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the start as well as in TearDown, because a run that was broken off
        // leaves its keys behind and would pass them on to this one.
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\") + kCompany).c_str());
        m_app.SetRegistryKey(kCompany);

        // Status 3 comes back as ONLINE, sex 2 as FEMALE, and the birthday 1984, 7, 9 as 19840709,
        // with month and day padded to two digits. Fields not set here, such as the home phone,
        // serve the rows with an empty value.
        CContactRecord ann = Contact("ann", 1, 3);
        ann.details.name = "Ann Marie Smith";
        ann.details.birthYear = 1984;
        ann.details.birthMonth = 7;
        ann.details.birthDay = 9;
        ann.details.sex = 2;
        ann.details.language = "Dutch";
        ann.details.country = "Netherlands";
        ann.details.province = "Noord-Holland";
        ann.details.city = "Amsterdam";
        ann.details.homepage = "http://ann.example";
        ann.details.phoneMobile = "+31612345678";
        // Four records, the number by which the array test expects the live count to rise after a
        // search. The phone contact {p1} is listed by its first number, +3120555, and not by its
        // user name.
        m_contacts = {ann, Contact("john smith", 1, 100), Contact("{p1}", 2, 0, "+3120555"),
                      Contact("carl", 1, 7)};
        // found only by its first number, never by a friend search
        m_directory = {Contact("{p2}", 2, 1, "+4420777"), Contact("dora", 1, 5, "+3130111")};

        m_api = std::make_unique<CVoipApi>();
        // The tick stands still at 5000, so no time passes for the server by this source, however
        // slow the machine is.
        m_api->SetTickSource([](void*) { return uint32_t(5000); }, nullptr);
        // The question is answered in code with 1, so that no dialog can hold up the run.
        m_api->SetConsentQuestion([](uintptr_t, const char*) { return 1; }, 0);
        m_api->SetExecutor(&m_executor);
        // The fixture's address goes along as a plain integer, and the call-backs cast it back to
        // reach the members. An ASSERT that fails in SetUp skips the test body, but TearDown still
        // runs.
        ASSERT_TRUE(m_api->Start(false, &ApiExecutor::Log, &ApiExecutor::Contacts, &ApiExecutor::History,
                                 nullptr, nullptr, nullptr, nullptr, reinterpret_cast<uintptr_t>(this),
                                 kMainWindow));
        // The window may appear some time after Start has returned, so its handle is read once it
        // is no longer null; the client needs it for its first command.
        ASSERT_TRUE(Eventually([this] { return m_api->GetApiWindow() != nullptr; }));
        m_window = m_api->GetApiWindow();
        ASSERT_TRUE(m_client.Start());
        m_client.Command("discover " + Number(m_window));
        // Waiting here means that the first Ask of a test comes from a client the server already
        // knows.
        ASSERT_TRUE(Eventually([this] { return m_api->IsClientAttached(m_client.Window()); }));
    }
    void TearDown() override
    {
        // The server has to go first: the mutex and the lists its call-backs use are declared
        // after m_api, so plain member destruction would end them before it. Where a test has
        // already reset the pointer, this does nothing.
        m_api.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\") + kCompany).c_str());
    }

    static void Log(uintptr_t self, const char* line)
    {
        auto* test = reinterpret_cast<ApiExecutor*>(self);
        std::lock_guard<std::mutex> guard(test->m_mutex);
        // The text is copied into a string, so the pointer need not outlive the call.
        test->m_trace.push_back(line);
    }
    // Kind 1 hands over the whole list, kind 2 at most one record whose first number equals the
    // handle, and other kinds are refused. The array comes from new[] and belongs to the caller
    // from then on, which is what the count of live records checks.
    static bool Contacts(uintptr_t self, int kind, CContactRecord** records, int* count, const char* handle)
    {
        auto* test = reinterpret_cast<ApiExecutor*>(self);
        std::vector<CContactRecord> found;
        if (kind == 1) {
            found = test->m_contacts;
            if (found.empty())
                return false;
        } else if (kind == 2) {
            std::lock_guard<std::mutex> guard(test->m_mutex);
            // Noted before the search, so misses are in the list too; the table test counts them
            // for "nobody".
            test->m_lookups.push_back(handle);
            for (const auto& contact : test->m_directory)
                if (contact.firstNumber == handle) {
                    found.push_back(contact);
                    break;
                }
        } else {
            return false;
        }
        // On a miss the caller's pointer is left as it was, and the count of 0 with a result of
        // true says that the search ran and found nothing. False is kept for a request that could
        // not be served.
        if (!found.empty()) {
            *records = new CContactRecord[found.size()];
            std::copy(found.begin(), found.end(), *records);
        }
        *count = int(found.size());
        return true;
    }
    static bool History(uintptr_t self, std::vector<TApiHistoryCall>& calls)
    {
        auto* test = reinterpret_cast<ApiExecutor*>(self);
        std::lock_guard<std::mutex> guard(test->m_mutex);
        ++test->m_historyFetches;
        // The calls are filled in even when m_historyOk is false, so the executor must go by the
        // result and not by whether the vector holds something.
        calls = test->m_history;
        return test->m_historyOk;
    }

    // Sends a command and waits for its reply (long enough for a loaded
    // machine); "(none)" when none came.
    std::string Ask(const std::string& text, unsigned waitMs = 15000)
    {
        // Incremented before use, so commands start at 1 and 0 is left to the notifications, which
        // Notifications filters by.
        const unsigned number = ++m_number;
        m_client.Command("send " + Number(m_window) + " " + std::to_string(number) + " " + text);
        // The closing blank keeps "SENT 1 " from matching the line for command 12.
        const std::string sent = "SENT " + std::to_string(number) + " ";
        EXPECT_TRUE(m_client.WaitFor([&](const std::string& l) { return l.rfind(sent, 0) == 0; })) << text;
        std::string reply = "(none)";
        // The result is not needed: when time runs out, the reply still holds "(none)", which some
        // tests expect.
        Eventually(
            [&] {
                for (const auto& received : m_client.Texts(m_window))
                    if (received.number == number) {
                        reply = received.Text();
                        return true;
                    }
                return false;
            },
            waitMs);
        return reply;
    }
    // The notifications (message number 0) received so far, in order.
    std::vector<std::string> Notifications()
    {
        EXPECT_TRUE(m_client.Sync());
        std::vector<std::string> texts;
        for (const auto& received : m_client.Texts(m_window))
            if (received.number == 0 && received.Text().rfind("USERSTATUS", 0) != 0)
                texts.push_back(received.Text());
        return texts;
    }
    void Drain()
    {
        // Compares two counters of the server instead of waiting for texts at the client, so it
        // also works while the output is muted and no text will come. A failed ASSERT leaves this
        // helper, not the test that called it.
        ASSERT_TRUE(Eventually([&] { return m_api->GetFinishedTextCount() == m_api->GetQueuedTextCount(); }));
    }
    int Fetches()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_historyFetches;
    }
    bool Traced(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The whole line has to match, not a part of it.
        return std::find(m_trace.begin(), m_trace.end(), line) != m_trace.end();
    }

    CWinApp m_app{"api_executor_tests"};
    CApiCommandExecutor m_executor;
    std::unique_ptr<CVoipApi> m_api;
    HWND m_window = nullptr;
    CClientProcess m_client;
    unsigned m_number = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_trace;
    std::vector<CContactRecord> m_contacts, m_directory;
    std::vector<std::string> m_lookups;
    std::vector<TApiHistoryCall> m_history;
    bool m_historyOk = true;
    int m_historyFetches = 0;
};

TEST_F(ApiExecutor, UserPropertiesAsATable)
{
    // This search has to come first: it fills the list in which the GET USER rows below find ann,
    // john&smith, +3120555 and carl. Without it they would be looked up by first number, and ann
    // has none.
    ASSERT_EQ("USERS ann, john&smith, +3120555, carl", Ask("SEARCH FRIENDS ALL"));
    // The last row has no property, so the parser returns an empty object; the reply then has two
    // blanks between USER and UNKNOWN, where the handle would stand. For "nobody" the full name
    // falls back to the handle and the birthday to 19000101.
    const std::pair<const char*, const char*> rows[] = {
        {"GET USER ann HANDLE", "USER ann HANDLE ann"},
        {"GET USER ann FULLNAME", "USER ann FULLNAME Ann Marie Smith"},
        {"GET USER ann DISPLAYNAME", "USER ann DISPLAYNAME Ann Marie Smith"},
        {"GET USER ann BIRTHDAY", "USER ann BIRTHDAY 19840709"},
        {"GET USER ann SEX", "USER ann SEX FEMALE"},
        {"GET USER ann LANGUAGE", "USER ann LANGUAGE Dutch"},
        {"GET USER ann COUNTRY", "USER ann COUNTRY Netherlands"},
        {"GET USER ann PROVINCE", "USER ann PROVINCE Noord-Holland"},
        {"GET USER ann CITY", "USER ann CITY Amsterdam"},
        {"GET USER ann PHONE_MOBILE", "USER ann PHONE_MOBILE +31612345678"},
        // an empty value keeps its blank
        {"GET USER ann PHONE_HOME", "USER ann PHONE_HOME "},
        {"GET USER ann HOMEPAGE", "USER ann HOMEPAGE http://ann.example"},
        {"GET USER ann ABOUT", "USER ann ABOUT"},
        {"GET USER ann HASCALLEQUIPMENT", "USER ann HASCALLEQUIPMENT TRUE"},
        {"GET USER ann ISAUTHORIZED", "USER ann ISAUTHORIZED TRUE"},
        {"GET USER ann ISBLOCKED", "USER ann ISBLOCKED FALSE"},
        {"GET USER ann BUDDYSTATUS", "USER ann BUDDYSTATUS 3"},
        {"GET USER ann ONLINESTATUS", "USER ann ONLINESTATUS ONLINE"},
        {"GET USER ann LASTONLINETIMESTAMP", "USER ann LASTONLINETIMESTAMP"},
        {"GET USER ann TIMESTAMP", "USER ann TIMESTAMP"},
        // the handle as a friend search lists it names the contact with the blank
        {"GET USER john&smith ONLINESTATUS", "USER john&smith ONLINESTATUS WAITING FOR APPROVAL"},
        {"GET USER john&smith BUDDYSTATUS", "USER john&smith BUDDYSTATUS 2"},
        {"GET USER +3120555 ONLINESTATUS", "USER +3120555 ONLINESTATUS VOIPOUT"},
        {"GET USER carl ONLINESTATUS", "USER carl ONLINESTATUS OFFLINE"},
        // not in the list of the last search: asked for by first number
        {"GET USER +3130111 ONLINESTATUS", "USER +3130111 ONLINESTATUS NOT AVAILABLE"},
        {"GET USER +4420777 ONLINESTATUS", "USER +4420777 ONLINESTATUS VOIPOUT"},
        // found nowhere
        {"GET USER nobody ONLINESTATUS", "USER nobody ONLINESTATUS UNKNOWN"},
        {"GET USER nobody BUDDYSTATUS", "USER nobody BUDDYSTATUS 0"},
        {"GET USER nobody BIRTHDAY", "USER nobody BIRTHDAY 19000101"},
        {"GET USER nobody FULLNAME", "USER nobody FULLNAME nobody"},
        {"GET USER nobody SEX", "USER nobody SEX UNKNOWN"},
        {"GET USER nobody CITY", "USER nobody CITY"},
        {"GET USER nobody ISBLOCKED", "USER nobody ISBLOCKED FALSE"},
        // no property: the keyword of none
        {"GET USER ann", "USER  UNKNOWN"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, Ask(row.first)) << row.first;
    // the same question twice gets the same answer
    EXPECT_EQ("USER ann CITY Amsterdam", Ask("GET USER ann CITY"));
    // a phone contact without presence is VOIPOUT only to clients of the newest protocol
    EXPECT_EQ("PROTOCOL 5", Ask("PROTOCOL 5"));
    // Asked after the table because the protocol version stays in force for later questions: the
    // same two contacts read VOIPOUT in the rows above.
    EXPECT_EQ("USER +3120555 ONLINESTATUS UNKNOWN", Ask("GET USER +3120555 ONLINESTATUS"));
    EXPECT_EQ("USER +4420777 ONLINESTATUS UNKNOWN", Ask("GET USER +4420777 ONLINESTATUS"));
    // No Ask may follow while this is held, since a look-up would wait for the same mutex in
    // Contacts.
    std::lock_guard<std::mutex> guard(m_mutex);
    EXPECT_EQ(0, std::count(m_lookups.begin(), m_lookups.end(), "ann")) << "found in the last search";
    // Seven rows ask about "nobody"; the lower bound leaves open whether a miss is remembered
    // between them.
    EXPECT_LE(1, std::count(m_lookups.begin(), m_lookups.end(), "nobody"));
}

TEST_F(ApiExecutor, EveryContactArrayIsDestroyedOnce)
{
    // Taken after SetUp, so the fixture's own six records are already in it, and the differences
    // below show what the executor holds.
    const int before = CContactRecord::alive;
    Ask("SEARCH FRIENDS ALL");
    EXPECT_EQ(before + 4, CContactRecord::alive.load()) << "the cache of the search";
    Ask("GET USER +3130111 CITY");
    EXPECT_EQ(before + 5, CContactRecord::alive.load()) << "and the one contact asked for";
    // The second number replaces the single contact of the first, and the miss after it drops that
    // one too, which brings the count from 5 back to 4.
    Ask("GET USER +4420777 CITY");
    Ask("GET USER nobody CITY");
    EXPECT_EQ(before + 4, CContactRecord::alive.load()) << "a miss leaves no single contact";
    // Another kind of search fetches four new records; the count stays at 4 only if the earlier
    // array is destroyed.
    Ask("SEARCH FRIENDS ONLINE");
    Ask("CALL ann");
    EXPECT_EQ(before + 4, CContactRecord::alive.load());
    // The executor is a fixture member and lives on here, so its records have to be released when
    // the server goes, not in the executor's destructor.
    m_api.reset();
    EXPECT_EQ(before, CContactRecord::alive.load());
}

TEST_F(ApiExecutor, HistoryListingAndItsColumns)
{
    // The reply is the highest index, not the number of calls: -1 for none, 2 for the three calls
    // below.
    EXPECT_EQ("CALL_HISTORY -1", Ask("GET CALL_HISTORY"));
    EXPECT_EQ("GET CALL_HISTORY_OTHERPARTY 0 INVALID ID", Ask("GET CALL_HISTORY_OTHERPARTY 0"));

    m_history = {{"+31205550000", 2, "00:01:05", "Call ended", "Today, 14-12-2026 09:07:02"},
                 {"ann", 4, "", "Not answered", "Yesterday, 13-12-2026 18:00:00"},
                 {"+4420777", 31, "01:00:00", "Busy", "Monday, 07-12-2026 08:00:00"}};
    EXPECT_EQ("CALL_HISTORY 2", Ask("GET CALL_HISTORY"));
    // Read after the listing, so that the look-ups in the table have to leave it unchanged.
    const int fetched = Fetches();
    // Leading zeros are accepted (002 is 2), but an index with a letter, a sign or nothing in it
    // is refused and repeated as sent. 4294967296 is 2 to the power 32: cut to 32 bits it would be
    // 0 and wrongly find the first call.
    const std::pair<const char*, const char*> rows[] = {
        {"GET CALL_HISTORY_OTHERPARTY 0", "GET CALL_HISTORY_OTHERPARTY +31205550000"},
        {"GET CALL_HISTORY_OTHERPARTY 1", "GET CALL_HISTORY_OTHERPARTY ann"},
        {"GET CALL_HISTORY_CALLTYPE 0", "GET CALL_HISTORY_CALLTYPE PSTNOut"},
        {"GET CALL_HISTORY_CALLTYPE 1", "GET CALL_HISTORY_CALLTYPE P2POut"},
        {"GET CALL_HISTORY_CALLTYPE 2", "GET CALL_HISTORY_CALLTYPE PSTNOutPlugin"},
        {"GET CALL_HISTORY_DURATION 0", "GET CALL_HISTORY_DURATION 00:01:05"},
        {"GET CALL_HISTORY_DURATION 1", "GET CALL_HISTORY_DURATION "},
        {"GET CALL_HISTORY_DURATION 002", "GET CALL_HISTORY_DURATION 01:00:00"},
        {"GET CALL_HISTORY_ENDCAUSESTRING 1", "GET CALL_HISTORY_ENDCAUSESTRING Not answered"},
        {"GET CALL_HISTORY_STARTTIME 2", "GET CALL_HISTORY_STARTTIME Monday, 07-12-2026 08:00:00"},
        {"GET CALL_HISTORY_OTHERPARTY 12a", "GET CALL_HISTORY_OTHERPARTY 12a INVALID ID"},
        {"GET CALL_HISTORY_OTHERPARTY a5", "GET CALL_HISTORY_OTHERPARTY a5 INVALID ID"},
        {"GET CALL_HISTORY_OTHERPARTY 3", "GET CALL_HISTORY_OTHERPARTY 3 INVALID ID"},
        {"GET CALL_HISTORY_OTHERPARTY -1", "GET CALL_HISTORY_OTHERPARTY -1 INVALID ID"},
        {"GET CALL_HISTORY_OTHERPARTY ", "GET CALL_HISTORY_OTHERPARTY  INVALID ID"},
        {"GET CALL_HISTORY_OTHERPARTY 4294967296", "GET CALL_HISTORY_OTHERPARTY 4294967296 INVALID ID"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, Ask(row.first)) << row.first;
    EXPECT_EQ(fetched, Fetches()) << "look-ups read the last listing";

    // the listing holds until the next one
    m_history.pop_back();
    // The source now has two calls, yet index 2 still finds the third, until the next GET
    // CALL_HISTORY brings the highest index down to 1.
    EXPECT_EQ("GET CALL_HISTORY_OTHERPARTY +4420777", Ask("GET CALL_HISTORY_OTHERPARTY 2"));
    EXPECT_EQ("CALL_HISTORY 1", Ask("GET CALL_HISTORY"));
    EXPECT_EQ("GET CALL_HISTORY_OTHERPARTY 2 INVALID ID", Ask("GET CALL_HISTORY_OTHERPARTY 2"));

    // a failed fetch answers nothing and empties the listing
    m_historyOk = false;
    // Silence can be shown only by letting the wait run out, hence the short 500 ms. The look-up
    // after it finds an empty listing, fetches again and fails in the same way.
    EXPECT_EQ("(none)", Ask("GET CALL_HISTORY", 500));
    EXPECT_EQ("(none)", Ask("GET CALL_HISTORY_OTHERPARTY 0", 500));
    m_historyOk = true;
    EXPECT_EQ("GET CALL_HISTORY_OTHERPARTY ann", Ask("GET CALL_HISTORY_OTHERPARTY 1"))
        << "an empty column is fetched afresh";
    // the other history commands answer their own text
    EXPECT_EQ("GET SMS_HISTORY all", Ask("GET SMS_HISTORY all"));
}

TEST_F(ApiExecutor, NotificationTextsInTheirOrder)
{
    struct Contact
    {
        const char* handle;
        int type, status;
        bool removed;
    };
    // A BUDDYSTATUS line comes only with ann's statuses 0, 100 and 101 and with the removed
    // contact bob. The name in the last row holds a single byte E9, which leaves as the UTF-8 pair
    // C3 A9.
    const Contact contacts[] = {
        {"john smith", 2, 0, false}, {"ann", 1, 0, false},     {"bob", 1, 5, true},    {"ann", 1, 8, false},
        {"ann", 1, 4, false},        {"ann", 1, 6, false},     {"ann", 1, 100, false}, {"ann", 1, 101, false},
        {"ann", 1, 7, false},        {"Caf\xE9", 3, 2, false},
    };
    for (const auto& c : contacts)
        m_api->NotifyContactStatus(c.handle, c.type, c.status, c.removed);
    // Ten events give six CALL texts and the seven SMS states below give four, so this also shows
    // that the others stay silent.
    for (int event : {4, 5, 7, 8, 9, 10, 11, 12, 13, 15})
        m_api->NotifyCallInfo(7, event);
    for (int state = 0; state <= 6; ++state)
        m_api->NotifySmsResponse(state);
    m_api->NotifyDialText("+31 20");
    m_api->NotifyGroup("3 OPENED");
    Drain();
    const std::vector<std::string> expected = {
        "USER john&smith ONLINESTATUS VOIPOUT",
        "USER john&smith CONTACTTYPE PSTN",
        "USER ann ONLINESTATUS UNKNOWN",
        "USER ann BUDDYSTATUS 0",
        "USER ann CONTACTTYPE P2P",
        "USER bob ONLINESTATUS OFFLINE",
        "USER bob BUDDYSTATUS 1",
        "USER bob CONTACTTYPE P2P",
        "USER ann ONLINESTATUS ONLINE",
        "USER ann CONTACTTYPE P2P",
        "USER ann ONLINESTATUS AWAY",
        "USER ann CONTACTTYPE P2P",
        "USER ann ONLINESTATUS BUSY",
        "USER ann CONTACTTYPE P2P",
        "USER ann ONLINESTATUS WAITING FOR APPROVAL",
        "USER ann BUDDYSTATUS 2",
        "USER ann CONTACTTYPE P2P",
        "USER ann ONLINESTATUS SHOULD BE APPROVED",
        "USER ann BUDDYSTATUS 2",
        "USER ann CONTACTTYPE P2P",
        "USER ann ONLINESTATUS OFFLINE",
        "USER ann CONTACTTYPE P2P",
        "USER Caf\xC3\xA9 ONLINESTATUS OFFLINE",
        "USER Caf\xC3\xA9 CONTACTTYPE UNKNOWN",
        "CALL 7 STATUS FAILED",
        "CALL 7 STATUS INPROGRESS",
        "CALL 7 STATUS FINISHED",
        "CALL 7 STATUS RINGING",
        "CALL 7 STATUS RINGING",
        "CALL 7 STATUS LOCALHOLD",
        "SMS RESPONSE REQUESTING",
        "SMS RESPONSE FAILED",
        "SMS RESPONSE DELIVERED",
        "SMS RESPONSE SCHEDULED",
        "DIALTEXT +31 20",
        "GROUP 3 OPENED",
    };
    ASSERT_TRUE(m_client.WaitForTexts(m_window, expected.size()));
    // The whole list is compared, so an extra text or a changed order fails even when the number
    // of texts was reached.
    EXPECT_EQ(expected, Notifications());
    EXPECT_TRUE(Traced("::NotifyCallInfo - RECEIVED msgStartRingback FROM APPLICATION"));
    EXPECT_TRUE(Traced("::NotifyCallInfo - RECEIVED msgLocalHeld FROM APPLICATION"));

    // while the output is muted the texts are lost
    m_api->MuteOutput();
    m_api->NotifyCallInfo(8, 7);
    m_api->NotifyContactStatus("ann", 1, 3, false);
    Drain();
    EXPECT_EQ(expected, Notifications());
}

} // namespace
