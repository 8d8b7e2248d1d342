/*
 * Plays both partners of the contact search: a scripted owner stands in for the network and the
 * dialog, and the tests feed replies, time-outs and timer ticks by hand. Start sends the first
 * request, and the end of one entry leads straight to the next until the list is done, the search
 * is paused or the log-on is lost. As nothing runs in the background, the recorded events have a
 * fixed order and can be compared as a whole list.
 */
#include "contacts/ImportSearch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Records what the machine asks for and tells, as one line per event.
class ScriptedOwner : public IImportSearchOwner
{
public:
    bool loggedOn = true;
    bool sendFails = false;
    std::set<std::string> contacts;
    std::set<std::string> knownNonUsers;
    std::vector<std::string> events;
    int pending = 0;

    bool IsLoggedOn() override { return loggedOn; }
    // A refused request returns before anything is recorded, so a "search" event stands for a
    // request that was accepted.
    bool SendSearch(const CString& address) override
    {
        if (sendFails)
            return false;
        events.push_back(std::string("search ") + address.GetString());
        ++pending;
        return true;
    }
    void CancelSearch() override { pending = 0; }
    void StartRetryTimer() override { events.push_back("retry timer"); }
    bool IsContact(const CString& userName) override { return contacts.count(userName.GetString()) > 0; }
    bool IsKnownNonUser(const CString& entry) override { return knownNonUsers.count(entry.GetString()) > 0; }
    // Records the e-mail from the user record handed over, which lets a test see whether the
    // address was changed on the way from the reply.
    void OnUserFound(const TSourceEntry& entry, const CContactRecord& user, bool alreadyContact) override
    {
        events.push_back(std::string("found ") + entry.text.GetString() + " = " +
                         user.m_userName.GetString() + " " + user.m_email.GetString() +
                         (alreadyContact ? " (contact)" : ""));
    }
    void OnNonUser(const TSourceEntry& entry) override
    {
        events.push_back(std::string("non-user ") + entry.text.GetString());
    }
    // Counted apart from the events, so entries that end without any other call still show up in a
    // test.
    void OnEntryDone() override { ++steps; }
    void OnSearchFinished(bool complete) override { events.push_back(complete ? "finished" : "paused"); }
    void OnNotLoggedOn() override { events.push_back("not logged on"); }
    int steps = 0;
};

// Goes through the real reader, so the entries have the same text, address and number index as in
// an import, and repeated ones are dropped.
std::vector<TSourceEntry> Entries(std::initializer_list<CString> lines)
{
    return ReadSourceResult(std::vector<CString>(lines)).entries;
}

CContactRecord User(const char* name)
{
    CContactRecord record;
    record.m_contactType = 1;
    record.m_userName = name;
    // Differs from each searched address, so a found event that shows the searched one proves that
    // the search put it into the record.
    record.m_email = "server@example.com";
    return record;
}

using Events = std::vector<std::string>;

TEST(ImportSearch, FoundNotFoundAndExistingContact)
{
    ScriptedOwner owner;
    owner.contacts.insert("bob");
    CImportSearch search(owner);
    search.Start(
        Entries({BuildMessengerLine("Anna", "anna@example.org"), BuildMessengerLine("Bo", "bo@example.org"),
                 BuildMessengerLine("Cy", "cy@example.org")}));
    const CContactRecord anna = User("anna.smith");
    const CContactRecord jones = User("anna.jones");
    // A list reply with a new sequence brings a user and leaves the search open: 7 and 8 each
    // report one, and the second 8 ends the entry without reporting anna again.
    search.OnReply(1, &anna, 7, true);
    search.OnReply(1, &jones, 8, true); // each reply of one search brings its first user
    search.OnReply(1, &anna, 8, true);  // the last list's sequence again: the search is over
    const CContactRecord bob = User("bob");
    search.OnReply(1, &bob, 9, false);
    // Sequence 9 comes twice, but the first reply was not a list, so the repeat is reported as
    // found and does not end the entry.
    search.OnReply(1, &bob, 9, true); // a single user keeps no sequence to end on
    // A reply without a user ends the entry. Bo had users and is not called a non-user, while Cy
    // had none and is.
    search.OnReply(1, nullptr, 10);
    search.OnReply(1, nullptr);
    EXPECT_EQ(
        (Events{"search anna@example.org", "found Anna <anna@example.org> = anna.smith anna@example.org",
                "found Anna <anna@example.org> = anna.jones anna@example.org", "search bo@example.org",
                "found Bo <bo@example.org> = bob bo@example.org (contact)",
                "found Bo <bo@example.org> = bob bo@example.org (contact)", "search cy@example.org",
                "non-user Cy <cy@example.org>", "finished"}),
        owner.events);
    EXPECT_EQ(3, owner.steps);
    EXPECT_FALSE(search.IsRunning());
}

TEST(ImportSearch, ServerErrorsRetryTwiceThenCountAsNotFound)
{
    // Each of these codes allows three requests in all: the first two errors start the retry
    // timer, and the third ends the entry as a non-user.
    for (int code : {4, 5, 14, 29}) {
        ScriptedOwner owner;
        CImportSearch search(owner);
        search.Start(Entries({BuildMessengerLine("Dora", "dora@example.org")}));
        search.OnReply(code, nullptr);
        // The request is repeated only when the timer fires, so the error reply alone adds just
        // the "retry timer" event.
        search.OnRetryTimer();
        search.OnReply(code, nullptr);
        search.OnRetryTimer();
        search.OnReply(code, nullptr);
        EXPECT_EQ((Events{"search dora@example.org", "retry timer", "search dora@example.org", "retry timer",
                          "search dora@example.org", "non-user Dora <dora@example.org>", "finished"}),
                  owner.events)
            << code;
    }
    // any other result and a time-out end the entry at once; a success resets the count
    ScriptedOwner owner;
    CImportSearch search(owner);
    search.Start(
        Entries({BuildMessengerLine("A", "a@example.org"), BuildMessengerLine("B", "b@example.org")}));
    // Code 9 is not one of the retried codes, so the first entry ends without a timer event and
    // the second is sent in the same call.
    search.OnReply(9, nullptr);
    search.OnTimeout();
    EXPECT_EQ((Events{"search a@example.org", "non-user A <a@example.org>", "search b@example.org",
                      "non-user B <b@example.org>", "finished"}),
              owner.events);
}

TEST(ImportSearch, EntriesWithoutARequest)
{
    ScriptedOwner owner;
    // Must equal the whole entry text, name and brackets included, since the owner is asked about
    // the entry and not about the bare address.
    owner.knownNonUsers.insert("Known <known@example.org>");
    TOutlookContactValues phone;
    phone.firstName = "Phone";
    phone.phones[0] = "4930123";
    CImportSearch search(owner);
    search.Start(Entries({BuildMessengerLine("Known", "known@example.org"), BuildOutlookContactLine(phone),
                          BuildMessengerLine("Bad", "not an address"),
                          BuildMessengerLine("Last", "last@example.org")}));
    // The known entry is reported without a request. The phone number and the text that is no
    // address are passed over without an event, all within Start.
    EXPECT_EQ((Events{"non-user Known <known@example.org>", "search last@example.org"}), owner.events);
    search.OnReply(1, nullptr);
    EXPECT_EQ("finished", owner.events.back());
    // All four entries count as done, also the two that left no event, so progress can reach the
    // end.
    EXPECT_EQ(4, owner.steps);
}

TEST(ImportSearch, PauseResumeAndLogOnLoss)
{
    ScriptedOwner owner;
    CImportSearch search(owner);
    search.Start(Entries({BuildMessengerLine("A", "a@example.org"), BuildMessengerLine("B", "b@example.org"),
                          BuildMessengerLine("C", "c@example.org")}));
    // Pausing does not drop the request under way: the reply for A is still used, and only then
    // does the search stop before B.
    search.Pause();
    search.OnReply(1, nullptr);
    EXPECT_EQ((Events{"search a@example.org", "non-user A <a@example.org>", "paused"}), owner.events);
    search.Resume();
    EXPECT_EQ("search b@example.org", owner.events.back());
    // The log-on is checked again before the next request, so losing it during B stops the search
    // before C is sent.
    owner.loggedOn = false;
    search.OnTimeout();
    EXPECT_EQ("not logged on", owner.events.back());
    EXPECT_FALSE(search.IsRunning());

    ScriptedOwner offline;
    offline.loggedOn = false;
    CImportSearch never(offline);
    never.Start(Entries({BuildMessengerLine("A", "a@example.org")}));
    EXPECT_EQ((Events{"not logged on"}), offline.events);

    ScriptedOwner refused;
    // A request that cannot be sent ends the entry as a non-user at once, without waiting for a
    // reply or a retry.
    refused.sendFails = true;
    CImportSearch unsent(refused);
    unsent.Start(Entries({BuildMessengerLine("A", "a@example.org")}));
    EXPECT_EQ((Events{"non-user A <a@example.org>", "finished"}), refused.events);
}

} // namespace
