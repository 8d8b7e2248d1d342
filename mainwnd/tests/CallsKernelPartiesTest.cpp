// The window on the program's own kernel with the parties the service answers
// for (testing/service/answering.py) and those it rings the user with
// (testing/service/incoming.py): a contact online over SIP, called in clear,
// its card saying so, and a SIP party calling in clear; a call forwarded to
// two users, shown as one card that follows its answered leg; a caller who
// hides its name, kept nameless in the history; a phone contact's number
// named on the card, and offered for adding after an SMS only when no
// contact has it; a user's picture that arrives during a call shown on its
// card. The ring-back plays while the other side rings. The kernel is started
// once per process, so each suite holds one test.
#include "mainwnd/tests/CallsKernelFixture.h"

#include "app/ShellServices.h"
#include "calls/HistoryObjects.h"
#include "calls/LiveConference.h"
#include "contacts/ContactsServices.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "kernel/ContactList.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelTexts.h"
#include "mainwnd/CallSoundsArea.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgSms.h"
#include "panes/HistoryPanesRes.h"
#include "testing/gui/ScreenCapture.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using calls_kernel_test::KernelWindow;

class CallParties : public KernelWindow
{
protected:
    void SetUp() override
    {
        // the card's texts from the program's string table, as its start installs them
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
        KernelWindow::SetUp();
    }
    void TearDown() override
    {
        KernelWindow::TearDown();
        SetTranslatedTextLoader(nullptr);
    }
    void PrepareWindow(CTalvaneDlg& window) override
    {
        KernelWindow::PrepareWindow(window);
        window.CallSounds().Hooks().played = [this](int sound, const CString&, int) {
            if (sound == CCallSoundsArea::kRingBackSound)
                ++m_ringBacks;
        };
    }
    CActiveCallListCtrl::TCall* OnlyCard()
    {
        CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
        if (pane->GetCallCount() != 1)
            return nullptr;
        return pane->GetList()->FindCall(pane->GetCallIdAt(0));
    }
    bool CardSays(const char* status)
    {
        return testing_gui::PumpUntil(
            [&] {
                CActiveCallListCtrl::TCall* card = OnlyCard();
                return card != nullptr && card->status1 == status;
            },
            kWaitMs);
    }
    // The far end takes what the call sends, A-law as it is: the double's
    // word on its calls (the command, the name of its frame count).
    bool FarEndTakesALaw(const char* command, const char* frames)
    {
        std::string calls;
        const bool taken = testing_gui::PumpUntil(
            [&] {
                calls = m_server.Command(command);
                return testing_support::JsonNumber(calls, "codec") == 1 &&
                       testing_support::JsonNumber(calls, frames) > 25;
            },
            kWaitMs);
        EXPECT_TRUE(taken) << calls;
        return taken;
    }
    void EndAll(int id)
    {
        CKernel::GetInstance().EndSession(id, "Onhook button pressed", 1, 8000);
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    }

    int m_ringBacks = 0;
};

using MainKernelSipParty = CallParties;

// A contact the service shows online over SIP is called as a SIP party: the
// set-up carries no key and goes through the service's proxy, the gateway
// answers without one, the ring-back plays while it rings and stops as it
// answers, the call talks in clear on G.711 A-law, and its card says it is
// not encrypted.
TEST_F(MainKernelSipParty, AContactOnlineOverSipIsCalledInClearAndTheCardSaysSo)
{
    CKernel& kernel = CKernel::GetInstance();
    ASSERT_EQ(m_server.Command(R"({"cmd": "callees", "callees": {"sipdesk": )"
                               R"({"steps": ["accept", "ringing", "wait:1.5", "connect"]}}})"),
              R"({"ok": true})");
    ASSERT_EQ(
        m_server.Command(R"({"cmd": "push", "to": "alice", "type": 107, "contact": {"user": "sipdesk", )"
                         R"("display": "Front desk", "status": 8}})"),
        R"({"ok": true})");
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            int type = 1, status = 0;
            return kernel.GetContactList().GetStatus("sipdesk", type, status) && status == 8;
        },
        kWaitMs));

    int32_t slot = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::Typed("sipdesk"), &slot)) << m_callErrors;
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window->CallSounds().RingBackPlaying(); }, kWaitMs))
        << "no ring-back while the party rings";
    ASSERT_TRUE(CardSays("Connected"));
    EXPECT_FALSE(m_window->CallSounds().RingBackPlaying());
    EXPECT_GE(m_ringBacks, 1);
    EXPECT_EQ(
        testing_support::JsonList(
            m_server.Command(R"({"cmd": "elements", "type": 301, "names": ["DestinationV1", "CryptoKeyV1", )"
                             R"("UseP2PProxyV1"]})"),
            "messages"),
        (std::vector<std::string>{"DestinationV1=3,sipdesk|CryptoKeyV1=0:|UseP2PProxyV1=1," +
                                  std::to_string(slot)}));
    EXPECT_TRUE(WaitForEvents("ANSWER call=1 from=alice to=sipdesk kind=sip key=no"));
    FarEndTakesALaw(R"({"cmd": "answered"})", "frames");
    CActiveCallListCtrl::TCall* card = OnlyCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(std::string(card->detail2.GetString()), "This call is not encrypted");
    EXPECT_EQ(std::string(card->detail1.GetString()), "This call is FREE!");
    CaptureCallsPane("main_active_call_sip");
    EndAll(slot);
    EXPECT_TRUE(WaitForEvents("ANSWER released call=1 cause=1"));
}

using MainKernelSipCaller = CallParties;

// A party over SIP calls Alice through the service: its set-up carries no
// key, the call rings, and once answered it talks in clear on G.711 A-law,
// its card saying it is not encrypted.
TEST_F(MainKernelSipCaller, ASipPartyCallsInClearAndTheCardSaysSo)
{
    const std::string ring =
        m_server.Command(R"({"cmd": "ring", "to": "alice", "from": "sipdesk", "kind": "sip"})");
    ASSERT_GE(testing_support::JsonNumber(ring, "call"), 0) << ring;
    int32_t slot = -1;
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return (slot = m_window->Calls().FindRingingCall()) >= 0; }, kWaitMs));
    m_window->Calls().AnswerCall(slot);
    ASSERT_TRUE(CardSays("Connected"));
    EXPECT_TRUE(WaitForEvents("RING connected call="));
    FarEndTakesALaw(R"({"cmd": "incoming"})", "media");
    CActiveCallListCtrl::TCall* card = OnlyCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(std::string(card->title.GetString()), "sipdesk");
    EXPECT_EQ(std::string(card->detail2.GetString()), "This call is not encrypted");
    CaptureCallsPane("main_active_call_sip_caller");
    EndAll(slot);
    EXPECT_TRUE(WaitForEvents("RING released call=1 cause=1"));
}

using MainKernelCallGroup = CallParties;

// Dave forwards his calls to Erin and Frank. The legs set up as the call to
// Dave did and show as one card, the group's, with its name: it rings (and
// the ring-back plays) while either leg rings, and goes to connected with a
// running time when Erin answers; the group ends Frank's leg, and the card's
// detail is the leg's charge text. Forwarded again while another call talks,
// with the conference chosen, the answered leg joins the conference.
TEST_F(MainKernelCallGroup, AForwardedCallShowsOneCardThatConnectsWithItsTime)
{
    ASSERT_EQ(m_server.Command(R"({"cmd": "push", "to": "alice", "type": 109, "result": 1, )"
                               R"("userinfo": {"country": 246}})"),
              R"({"ok": true})");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->OwnProfile().m_country == 246; }, kWaitMs));
    ASSERT_EQ(m_server.Command(R"({"cmd": "script", "forward": {"dave": ["erin", "frank"]}})"),
              R"({"ok": true})");
    const std::string callees = R"({"cmd": "callees", "callees": {)"
                                R"("erin": {"steps": ["accept", "ringing", "wait:2", "connect"]}, )"
                                R"("frank": {"steps": ["accept", "ringing"]}}})";
    ASSERT_EQ(m_server.Command(callees), R"({"ok": true})");
    int32_t slot = -1;
    TCallRequest toDave = TCallRequest::ToUser("dave");
    toDave.knownContact = true;
    ASSERT_TRUE(m_window->Calls().StartCall(toDave, &slot)) << m_callErrors;
    ASSERT_TRUE(WaitForEvents("FORWARD from=alice to=dave legs=erin,frank"));
    ASSERT_TRUE(WaitForEvents("ANSWER ringing call=", 2));
    ASSERT_TRUE(CardSays("Ringing..."));
    CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
    const int group = pane->GetCallIdAt(0);
    EXPECT_GE(group, 65) << "the card is the group's";
    EXPECT_EQ(std::string(OnlyCard()->title.GetString()), "dave");
    EXPECT_TRUE(m_window->CallSounds().RingBackPlaying());

    ASSERT_TRUE(CardSays("Connected"));
    EXPECT_EQ(pane->GetCallIdAt(0), group);
    EXPECT_TRUE(WaitForEvents("ANSWER released call=2 cause=31")) << "Frank's leg ended by the group";
    EXPECT_FALSE(m_window->CallSounds().RingBackPlaying());
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            CActiveCallListCtrl::TCall* card = OnlyCard();
            return card != nullptr && card->duration != "" && card->duration != "00:00:00";
        },
        kWaitMs))
        << "the time runs";
    EXPECT_EQ(std::string(OnlyCard()->detail1.GetString()), "This call is FREE!");
    EXPECT_TRUE(OnlyCard()->detail2.IsEmpty());
    CaptureCallsPane("main_active_call_group");
    EndAll(group);
    EXPECT_TRUE(WaitForEvents("ANSWER released call=1 cause=1"));
    // the history file keeps the answered leg as the call the user placed
    std::string kept;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            std::ifstream file((std::string(m_data.Path().GetString()) + "\\History_alice.dat").c_str());
            std::stringstream read;
            read << file.rdbuf();
            kept = read.str();
            return kept.find("NUMBER=\nNAME=dave\nCALLTYPEV2=4\n") != std::string::npos;
        },
        kWaitMs))
        << kept;
    EXPECT_EQ(kept.find("NAME=erin"), std::string::npos) << kept;
    // every set-up, the legs' as the call's: source, contact, language
    const std::vector<std::string> setUps = testing_support::JsonList(
        m_server.Command(
            R"({"cmd": "elements", "type": 301, "names": ["SourceV3", "DestinationIsContactV1", )"
            R"("LanguageV1"]})"),
        "messages");
    ASSERT_EQ(setUps.size(), 3u);
    EXPECT_NE(setUps[0].find("SourceV3=1,0,alice,0,246|DestinationIsContactV1=+"), std::string::npos)
        << setUps[0];
    EXPECT_EQ(setUps[1], setUps[0]);
    EXPECT_EQ(setUps[2], setUps[0]);

    // with a telephone call talking and the conference chosen
    m_window->Calls().SetConferenceQuestion([] { return true; });
    int32_t phone = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber("+3581111111"), &phone)) << m_callErrors;
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return CKernel::GetInstance().IsSessionConnected(phone); }, kWaitMs));
    ASSERT_EQ(m_server.Command(callees), R"({"ok": true})");
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToUser("dave"), &slot)) << m_callErrors;
    ASSERT_TRUE(WaitForEvents("ANSWER connected call=3"));
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->Calls().Conference()->GetCallCount() == 2; }, kWaitMs))
        << "the answered leg joins the conference";
    EXPECT_FALSE(CKernel::GetInstance().IsSessionHeld(phone));
    for (int i = 0; i < pane->GetCallCount(); ++i)
        if (pane->GetCallIdAt(i) != phone)
            CKernel::GetInstance().EndSession(pane->GetCallIdAt(i), "test", 1, 8000);
    EndAll(phone);
}

using MainKernelHiddenCaller = CallParties;

// A caller who hides its name is kept without it: neither its history row
// nor the history file names it. What peers' sessions do is in the log.
TEST_F(MainKernelHiddenCaller, TheHistoryKeepsNoHiddenNameAndTheLogKeepsPeerSessions)
{
    const std::string ring = m_server.Command(
        R"({"cmd": "ring", "to": "alice", "from": "mallory", "kind": "user", "hidden": true})");
    ASSERT_GE(testing_support::JsonNumber(ring, "call"), 0) << ring;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->Calls().FindRingingCall() >= 0; }, kWaitMs));
    m_window->Calls().EndCall("Onhook button pressed", 1);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    CHistoryListCtrl& rows = m_window->HistoryPane()->List();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return rows.GetItemCount() > 0; }, kWaitMs));
    for (int i = 0; i < rows.GetItemCount(); ++i) {
        const CHistoryListCtrl::TItem* row = rows.GetItem(i);
        for (const CString* text : {&row->title, &row->subtitle, &row->line1, &row->line2})
            EXPECT_EQ(std::string(text->GetString()).find("mallory"), std::string::npos) << text->GetString();
    }
    std::ifstream file((std::string(m_data.Path().GetString()) + "\\History_alice.dat").c_str());
    ASSERT_TRUE(file.good());
    std::stringstream kept;
    kept << file.rdbuf();
    EXPECT_NE(kept.str().find("TYPE=CALL"), std::string::npos);
    EXPECT_EQ(kept.str().find("mallory"), std::string::npos) << kept.str();

    // a peer offers contacts: its session's traces reach the kernel's log
    const std::string offer = m_server.Command(R"({"cmd": "contacts", "to": "alice", "from": "dora", )"
                                               R"("contacts": [{"user": "anna.smith"}]})");
    ASSERT_GE(testing_support::JsonNumber(offer, "call"), 0) << offer;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            for (const std::string& line : m_shell.Traces())
                if (line.rfind("SESSION[", 0) == 0)
                    return true;
            return false;
        },
        kWaitMs));
}

// The contact list compares numbers as the program's start teaches it to.
class MainKernelPhoneContact : public CallParties
{
protected:
    void SetUp() override
    {
        InstallContactsServices();
        CallParties::SetUp();
    }
    void TearDown() override
    {
        CallParties::TearDown();
        SetContactNumberComparer(nullptr);
    }
};

// A telephone call with the number of a phone contact, either way, shows the
// contact's name on its card.
TEST_F(MainKernelPhoneContact, ACallWithAContactsNumberShowsTheContactsName)
{
    ASSERT_TRUE(testing_gui::PumpUntil(
        [] { return CKernel::GetInstance().GetContactList().Exists("Office", 2, nullptr); }, kWaitMs));
    CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
    const auto cardNames = [&](const char* name) {
        return testing_gui::PumpUntil(
            [&] {
                return pane->GetCallCount() == 1 &&
                       std::string(pane->GetDisplayTextAt(0).GetString()).find(name) != std::string::npos;
            },
            kWaitMs);
    };

    const std::string ring =
        m_server.Command(R"({"cmd": "ring", "to": "alice", "from": "+31201234567", "kind": "phone"})");
    ASSERT_GE(testing_support::JsonNumber(ring, "call"), 0) << ring;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->Calls().FindRingingCall() >= 0; }, kWaitMs));
    EXPECT_TRUE(cardNames("Office")) << pane->GetDisplayTextAt(0).GetString();
    EndAll(m_window->Calls().FindRingingCall());

    int32_t slot = -1;
    TCallRequest request = TCallRequest::ToNumber("+31201234567");
    request.skipSetupCheck = true;
    ASSERT_TRUE(m_window->Calls().StartCall(request, &slot)) << m_callErrors;
    EXPECT_TRUE(cardNames("Office")) << pane->GetDisplayTextAt(0).GetString();
    EndAll(slot);
}

using MainKernelCallPicture = CallParties;

// A user's display picture that arrives during a call with him shows on the
// call's card at once, not only at the call's next change.
TEST_F(MainKernelCallPicture, APictureThatArrivesDuringACallShowsOnItsCard)
{
    ASSERT_EQ(
        m_server.Command(R"({"cmd": "callees", "callees": {"erin": {"steps": ["accept", "ringing"]}}})"),
        R"({"ok": true})");
    int32_t slot = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToUser("erin"), &slot)) << m_callErrors;
    ASSERT_TRUE(WaitForEvents("ANSWER ringing call="));
    ASSERT_TRUE(CardSays("Ringing..."));
    testing_gui::PumpUntil([] { return false; }, 300); // the ringing's own refreshes are over
    CActiveCallListCtrl::TCall* card = OnlyCard();
    ASSERT_NE(nullptr, card);
    ASSERT_NE(37u, card->picture.GetWidth()) << "the card shows another picture yet";

    // the exchange kept erin's picture, 37 pixels square
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 37;
    info.bmiHeader.biHeight = -37;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(nullptr, bitmap);
    ASSERT_TRUE(testing_gui::SaveBitmapPng(bitmap, std::string(GetDisplayPicturePath("erin").GetString())));
    ::DeleteObject(bitmap);
    m_window->SendMessage(main_ids::kPictureDoneMessage, 1, LPARAM(new CString("erin")));
    card = OnlyCard();
    ASSERT_NE(nullptr, card);
    EXPECT_EQ(37u, card->picture.GetWidth());
    EndAll(slot);
}

using MainKernelSmsToContact = MainKernelPhoneContact;

// An SMS sent from the pane to the number of a phone contact, written in any
// form the dialling plans read (a national one once the user's country is
// known), offers nothing to add; a stranger's number is offered.
TEST_F(MainKernelSmsToContact, OnlyAStrangersNumberIsOfferedAfterAnSms)
{
    ASSERT_TRUE(testing_gui::PumpUntil(
        [] { return CKernel::GetInstance().GetContactList().Exists("Office", 2, nullptr); }, kWaitMs));
    m_window->SelectViewTab(IDC_MAIN_SHOW_SMS);
    testing_gui::PumpPending();
    ASSERT_TRUE(m_window->SmsPane() && m_window->SmsPane()->m_hWnd);
    HWND pane = m_window->SmsPane()->m_hWnd;
    const struct
    {
        const char* typed;
        int country;
        bool offered;
    } rows[] = {{"+31201234567", 0, false},
                {"+31 20 123 4567", 0, false},
                {"0031201234567", 0, false},
                {"020 123 4567", 528, false},
                {"+31209999999", 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        if (row.country != m_window->OwnProfile().m_country) {
            ASSERT_EQ(m_server.Command(R"({"cmd": "push", "to": "alice", "type": 109, "result": 1, )"
                                       R"("userinfo": {"country": )" +
                                       std::to_string(row.country) + "}}"),
                      R"({"ok": true})");
            ASSERT_TRUE(testing_gui::PumpUntil(
                [&] { return m_window->OwnProfile().m_country == row.country; }, kWaitMs));
        }
        m_window->SelectViewTab(IDC_MAIN_SHOW_SMS);
        ::SetWindowTextA(::GetDlgItem(pane, IDC_HP_SMS_RECIPIENTS), row.typed);
        ::SetWindowTextA(::GetDlgItem(pane, IDC_HP_SMS_TEXT), "Back at nine");
        // Alice has no mobile number of her own: she agrees to her user name as the sender
        testing_gui::WindowWatch agree("#32770", [](HWND box) { ::PostMessageA(box, WM_COMMAND, IDOK, 0); });
        ::PostMessageA(pane, WM_COMMAND, MAKEWPARAM(IDC_HP_SMS_SEND, BN_CLICKED),
                       LPARAM(::GetDlgItem(pane, IDC_HP_SMS_SEND)));
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] { return m_window->CurrentViewTab() == IDC_MAIN_SHOW_CALLLIST; }, kWaitMs));
        CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog();
        const bool offered = add && add->m_hWnd && add->IsWindowVisible();
        EXPECT_EQ(row.offered, offered);
        if (offered)
            add->CloseIfOpen();
    }
}

} // namespace
