#pragma once
// The window on the program's own kernel with its calls as the program makes
// them: live calls and click-to-call sessions on the kernel's engine, on the
// session's sound devices, and the user's files in a folder of each test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "calls/HistoryObjects.h"
#include "calls/LiveCall.h"
#include "calls/LiveClick2Call.h"
#include "calls/Sms.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "kernel/HistoryStore.h"
#include "kernel/tests/TempFolder.h"
#include "panes/ChildDlgHistory.h"

#include <string>

namespace calls_kernel_test {

// The window's calls are live calls on the kernel's engine, on the
// session's sound devices as the program installs them.
class KernelWindow : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        mainwnd_test::InstallSessionSoundDevices();
        // the user's files of one test (the destinations called most among
        // them) stay out of the next test and the program's own runs
        SetUserDataDirectoryProvider(m_data.Provider());
        KernelWindowFixture::SetUp();
    }
    void TearDown() override
    {
        KernelWindowFixture::TearDown();
        SetUserDataDirectoryProvider(nullptr);
    }
    void PrepareEngine(P2PItf& engine) override
    {
        P2PItf* calls = &engine;
        m_window->Calls().SetCallMaker([calls](HWND owner, UINT message, int32_t callType) -> CCall* {
            return new CLiveCall(CKernel::GetInstance(), *calls, owner, message, callType,
                                 CLiveCall::TSetup());
        });
        m_window->Calls().SetClickToCallMaker([calls](HWND owner, UINT message) {
            return new CLiveClick2Call(CKernel::GetInstance(), *calls, owner, message);
        });
    }
    // A call that does not start says why here, not in a box nobody answers.
    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.Calls().SetCallErrorReporter(
            [this](const CString& text) { m_callErrors += text.GetString(); });
    }
    bool WaitForEvent(const std::string& wanted) { return WaitForEvents(wanted); }
    // A call to the number, set up without the first-call checks, once both sides talk.
    int32_t Connected(const char* number)
    {
        int32_t slot = -1;
        TCallRequest request = TCallRequest::ToNumber(number);
        request.skipSetupCheck = true;
        EXPECT_TRUE(m_window->Calls().StartCall(request, &slot)) << m_callErrors;
        EXPECT_TRUE(
            testing_gui::PumpUntil([&] { return CKernel::GetInstance().IsSessionConnected(slot); }, kWaitMs));
        return slot;
    }
    // The add-contact dialog shows, offering the number.
    bool Offered(const char* number)
    {
        CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog();
        if (!add || !add->m_hWnd || !::IsWindowVisible(add->m_hWnd))
            return false;
        char text[64] = {};
        ::GetDlgItemTextA(add->m_pstn.m_hWnd, CAddContactPagePSTN::kNumberIds[0], text, sizeof text);
        return std::string(text) == number;
    }
    // The newest SMS of the history, and whether the history pane shows it.
    CSms* NewestSms(const CString& number, bool& shown)
    {
        CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
        CHistoryListCtrl& rows = m_window->HistoryPane()->List();
        CSms* found = nullptr;
        shown = false;
        for (int i = 0; i < rows.GetItemCount(); ++i) {
            const auto id = int32_t(rows.GetItemData(rows.GetItem(i)));
            auto* sms = dynamic_cast<CSms*>(store.GetSms(id));
            if (sms && sms->GetOtherPartyNumber() == number) {
                found = sms;
                shown = true;
            }
        }
        return found;
    }
    SmsState StateOf(CSms* sms)
    {
        CSingleLock lock(CKernel::GetInstance().GetLockPointer(), TRUE);
        return sms->GetState();
    }

    std::string m_callErrors;
    TempFolder m_data;
};

} // namespace calls_kernel_test
