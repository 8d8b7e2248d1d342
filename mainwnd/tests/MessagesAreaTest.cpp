// The messages area on its own, over a kernel and links of the test's: what
// the service says of sent messages reaches the history's rows, the programs
// and the account page; the own record of a log-on names the user.
#include <gtest/gtest.h>

#include "kernel/KernelEventPayload.h"
#include "mainwnd/tests/AreaTestSite.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/tests/MessagesDoubles.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinDialog.h"

#include <string>
#include <vector>

namespace {

// Answers the service's word with the word the test sets, and keeps what it was asked.
class CWordKernel : public messages_test::CKernelDouble
{
public:
    bool TakeSmsWord(KernelEvent event, const CVoipSignalingMessageV2&, TSmsWord& taken) override
    {
        asked.push_back(event);
        taken = word;
        return word.found;
    }
    bool StartSms(const TSmsOrder& order) override
    {
        sent.push_back(order);
        return true;
    }
    TSmsWord word;
    std::vector<KernelEvent> asked;
    std::vector<TSmsOrder> sent;
};

class MessagesArea : public ::testing::Test
{
protected:
    mainwnd_test::CAreaTestSite m_site{"Software\\BrivoraTests\\MessagesArea"};
    CWordKernel m_kernel;
    std::vector<std::string> m_pages, m_rows;
    std::vector<int> m_states;
    bool m_customCallerId = true;
    CMessagesArea m_area{m_site, Links()};

    void SetUp() override { m_area.SetMessagesKernel(&m_kernel); }

    CMessagesArea::TLinks Links()
    {
        CMessagesArea::TLinks links;
        links.showAccountPage = [this](const CString& text, int kind) {
            m_pages.push_back(std::to_string(kind) + " " + text.GetString());
        };
        links.smsRowChanged = [this](const CString& guid) { m_rows.emplace_back(guid.GetString()); };
        links.smsStateChanged = [this](int state) { m_states.push_back(state); };
        links.allowCustomCallerId = [this] { return m_customCallerId; };
        return links;
    }
    // The kernel's event as the window hands it on; the payload is the event's.
    void Event(KernelEvent code, CVoipSignalingMessageV2* message)
    {
        m_area.OnKernelEvent(CKernelEventPayload(code, LPARAM(message)));
    }
};

TEST_F(MessagesArea, TheServicesWordOnSentMessages)
{
    const struct
    {
        const char* what;
        KernelEvent event;
        int endCause; // -1: none given
        // the kernel's word, plain: a table of strings trips the compiler's
        // look at the destructors of its rows
        struct
        {
            const char* guid = "";
            bool found = false;
            uint32_t state = 0;
        } word;
        bool accountPage;
        std::vector<int> states;
        std::vector<std::string> rows;
    } rows[] = {
        {"an answer for a kept message", KernelEvent::SmsStatus, -1, {"G1", true, 3}, false, {3}, {"G1"}},
        {"a refusal for want of credit", KernelEvent::SmsStatus, 5, {"G2", true, 6}, true, {6}, {"G2"}},
        {"a refusal for want of credit of no kept message", KernelEvent::SmsStatus, 5, {}, true, {}, {}},
        {"another refusal", KernelEvent::SmsStatus, 3, {"G3", true, 6}, false, {6}, {"G3"}},
        {"a delivery report", KernelEvent::QueuedMessage, -1, {"G4", true, 4}, false, {4}, {"G4"}},
        // a backlog's offline text names no row: the programs hear of it, no row changes
        {"a word without a GUID", KernelEvent::QueuedMessage, -1, {"", true, 4}, false, {4}, {}},
        {"a word for no message", KernelEvent::QueuedMessage, -1, {}, false, {}, {}},
    };
    for (const auto& row : rows) {
        m_pages.clear();
        m_states.clear();
        m_rows.clear();
        m_kernel.asked.clear();
        m_kernel.word = TSmsWord{row.word.guid, row.word.found, row.word.state};
        auto* message = new CVoipSignalingMessageV2;
        if (row.endCause >= 0) {
            message->m_EndCauseV1.cause = row.endCause;
            message->SetPresent(EIe::EndCauseV1);
        }
        Event(row.event, message);
        EXPECT_EQ(std::vector<KernelEvent>{row.event}, m_kernel.asked) << row.what;
        ASSERT_EQ(row.accountPage ? 1u : 0u, m_pages.size()) << row.what;
        if (row.accountPage) {
            EXPECT_EQ(0u, m_pages[0].find("4 Sorry, you do not have enough credit")) << m_pages[0];
        }
        EXPECT_EQ(row.states, m_states) << row.what;
        EXPECT_EQ(row.rows, m_rows) << row.what;
    }

    // an event without its message asks nothing
    m_kernel.asked.clear();
    m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::SmsStatus, 0));
    EXPECT_TRUE(m_kernel.asked.empty());
}

TEST_F(MessagesArea, TheOwnRecordOfALogOnOrProfileAnswer)
{
    m_site.Settings().userName = "alice";
    const auto answer = [](int contactType, const char* displayName) {
        auto* message = new CVoipSignalingMessageV2;
        message->m_UserInfoV2.contactType = contactType;
        message->m_UserInfoV2.userName = "alice";
        message->m_UserInfoV2.displayName = displayName;
        message->m_UserInfoV2.country = 31;
        message->SetPresent(EIe::UserInfoV2);
        return message;
    };
    Event(KernelEvent::LoggedOn, answer(1, "Alice A."));
    EXPECT_STREQ("Alice A.", m_area.GetUserDisplayName());
    // the SMS are read with the user's country
    ASSERT_TRUE(m_area.SendSms("0612345678", "", "", "hi"));
    ASSERT_EQ(1u, m_kernel.sent.size());
    EXPECT_EQ(31, m_kernel.sent[0].country);

    // an answer without the record keeps the one there is
    Event(KernelEvent::OwnProfile, new CVoipSignalingMessageV2);
    EXPECT_STREQ("Alice A.", m_area.GetUserDisplayName());

    // a record without a display name: the user name heads the own lines
    Event(KernelEvent::OwnProfile, answer(2, "ignored"));
    EXPECT_STREQ("alice", m_area.GetUserDisplayName());
}

// The number the user chose goes out as the SMS's sender only where the
// service allows a chosen caller ID; else the service picks the sender.
TEST_F(MessagesArea, TheOriginatorGoesOnlyWhereTheServiceAllowsIt)
{
    const struct
    {
        bool allowed;
        const char* originator;
        const char* callerId;
    } rows[] = {{true, "+447700900123", "+447700900123"}, {false, "+447700900123", ""}, {true, "", ""}};
    for (const auto& row : rows) {
        m_customCallerId = row.allowed;
        m_kernel.sent.clear();
        ASSERT_TRUE(m_area.SendSms("+3581234567", "Ann", row.originator, "hi"));
        ASSERT_EQ(1u, m_kernel.sent.size());
        EXPECT_STREQ(row.callerId, m_kernel.sent[0].callerId) << row.allowed << " " << row.originator;
    }
}

} // namespace
