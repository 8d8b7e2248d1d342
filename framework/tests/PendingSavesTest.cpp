/*
 * Marks two fake stores as having failed to save, and checks when the user is told. The first mark
 * in a run of failures sends a notice and later ones stay silent. RetryPendingSaves asks the
 * pending stores again, drops those that wrote and returns how many remain; at 0 the run is over
 * and the next failure is told anew. This state outlives a test, so the fixture clears it.
 */
#include "framework/PendingSaves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeStore : public IPendingSave
{
public:
    bool RetrySave() override
    {
        ++tries;
        return writable;
    }
    bool writable = false;
    int tries = 0;
};

class PendingSaves : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda captures nothing, so the list it fills reaches it through the void pointer.
        SetPendingSaveNotice(TPendingSaveNotice{[](void* told, const char* path, bool kept) {
                                                    static_cast<std::vector<std::string>*>(told)->push_back(
                                                        (kept ? "kept " : "") + std::string(path));
                                                },
                                                &m_told});
    }
    void TearDown() override
    {
        // The stores and m_told die with the fixture, so neither the pending marks nor the notice
        // may go on pointing at them.
        MarkSaveDone(&m_history);
        MarkSaveDone(&m_chat);
        SetPendingSaveNotice(TPendingSaveNotice{});
    }

    std::vector<std::string> m_told;
    FakeStore m_history, m_chat;
};

TEST_F(PendingSaves, TheUserHearsOnceUntilEveryStoreHasWritten)
{
    MarkSavePending(&m_history, "History_alice.dat");
    MarkSavePending(&m_chat, "ChatHistory_bob.xml");
    MarkSavePending(&m_history, "History_alice.dat");
    EXPECT_EQ(m_told, std::vector<std::string>{"History_alice.dat"});

    // The disk is still full: both stay and are asked again each time.
    EXPECT_EQ(RetryPendingSaves(), 2u);
    EXPECT_EQ(m_history.tries, 1);
    EXPECT_EQ(m_chat.tries, 1);

    // Space comes back for one; the other still fails and tells nothing new.
    m_history.writable = true;
    EXPECT_EQ(RetryPendingSaves(), 1u);
    EXPECT_FALSE(IsSavePending(&m_history));
    EXPECT_TRUE(IsSavePending(&m_chat));
    MarkSavePending(&m_history, "History_alice.dat");
    EXPECT_EQ(m_told.size(), 1u) << "the same run of failures";

    m_chat.writable = true;
    EXPECT_EQ(RetryPendingSaves(), 0u);
    // One try in each of the three rounds so far.
    EXPECT_EQ(m_chat.tries, 3);
    EXPECT_EQ(RetryPendingSaves(), 0u);
    EXPECT_EQ(m_chat.tries, 3) << "a store that wrote is not asked again";

    // A new failure after everything was written is told again.
    MarkSavePending(&m_chat, "ChatHistory_bob.xml");
    EXPECT_EQ(m_told, (std::vector<std::string>{"History_alice.dat", "ChatHistory_bob.xml"}));
}

TEST_F(PendingSaves, AFileKeptUnreadIsToldOnceARun)
{
    // Here silence goes by path: the second name is told although the first already was.
    TellFileKept("MostUsedContacts.dat");
    TellFileKept("MostUsedContacts.dat");
    TellFileKept("ChatHistory_bob.xml");
    EXPECT_EQ(m_told, (std::vector<std::string>{"kept MostUsedContacts.dat", "kept ChatHistory_bob.xml"}));
}

} // namespace
