// The contact pickers of the SMS and direct-call panes, the SMS pane's price
// hint on the kernel, and the add-contact results the SMS pane passes on.
#include "mainwnd/PaneHosts.h"

#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "kernel/Kernel.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/TalvaneDlg.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr int32_t kPriceOfSms = 6;
constexpr int32_t kPriceTimeoutMs = 5000;
constexpr int kMobileKind = 3;

} // namespace

CImportContactsDlg& CMainPaneHosts::Picker(std::unique_ptr<CImportContactsDlg>& picker)
{
    if (!picker)
        picker =
            std::make_unique<CImportContactsDlg>(&m_window, m_window.Contacts().DialogLinks(), &m_kernel);
    return *picker;
}

void CMainPaneHosts::ShowDirectCallPhonebook(HWND pane, UINT message)
{
    CImportContactsDlg& picker = Picker(m_directCallPicker);
    picker.SetDirectCallTarget(pane, message);
    // the list is filled before the mode shows it, as for every picker
    picker.FillDirectCallContacts();
    picker.ShowMode(CImportContactsDlg::DirectCallContacts);
    picker.CreateAndShow();
}

void CMainPaneHosts::ShowSmsContactPicker(HWND pane, UINT message, UINT addResultMessage)
{
    CImportContactsDlg& picker = Picker(m_smsPicker);
    // its "Add (mobile) Contact" opens the window's add dialog, whose result
    // comes back through the pane so that the new numbers join the list
    picker.SetAddContactHandler([this] { m_window.Contacts().ShowAddContactForNumbers(); });
    picker.SetSmsTarget(pane, message);
    m_window.Contacts().ForwardAddContactResults(pane, addResultMessage);
    picker.CollectContactNumbers(CString(), CString(), true);
    picker.ShowMode(CImportContactsDlg::SmsContacts);
    picker.CreateAndShow();
}

void CMainPaneHosts::HandleAddContactResult(WPARAM wParam, LPARAM lParam)
{
    const auto* reply = reinterpret_cast<const CVoipSignalingMessageV2*>(lParam);
    CImportContactsDlg* picker = m_smsPicker.get();
    const bool added = reply != nullptr && LOWORD(wParam) == 0 && reply->IsPresent(EIe::ResultV1) &&
                       reply->m_ResultV1.code == 1;
    if (added && picker != nullptr && picker->m_hWnd != nullptr && picker->IsWindowVisible()) {
        const IEUserInfoV2* info = reply->IsPresent(EIe::UserInfoV2)  ? &reply->m_UserInfoV2
                                   : !reply->m_UserInfoV2List.empty() ? &reply->m_UserInfoV2List.front()
                                                                      : nullptr;
        if (info != nullptr) {
            CContactRecord contact;
            CContactRecord::FromUserInfo(*info, &contact);
            CString name = FormatContactNameByPattern(contact, "FMLC");
            if (name.IsEmpty())
                name = contact.m_userName;
            for (int i = 0; i < CContactRecord::kNumbers; ++i)
                if (contact.m_numberKinds[i] == kMobileKind)
                    picker->CollectContactNumbers(name, contact.m_numbers[i], false);
        }
    }
    // the window tells the user how it went and frees the reply
    m_window.SendMessage(main_ids::kContactRequestReplyMessage, wParam, lParam);
}

bool CMainPaneHosts::SendPriceRequest(HWND window, UINT message, uint16_t* transaction, int country,
                                      const CString& callerId, const CString& destination,
                                      bool destinationIsContact)
{
    // the country goes as the source's tag, as with the message itself
    return m_kernel.SendChargeInfoRequest(window, message, transaction, kPriceOfSms, country, callerId,
                                          destination, destinationIsContact, kPriceTimeoutMs);
}

bool CMainPaneHosts::TakeReply(LPARAM answer, int* type, int* result, TSmsPriceReply* price)
{
    auto* message = reinterpret_cast<CVoipSignalingMessageV2*>(answer);
    if (message == nullptr)
        return false;
    if (type != nullptr)
        *type = int(message->m_Header.messageType);
    if (result != nullptr)
        *result = message->IsPresent(EIe::ResultV1) ? message->m_ResultV1.code : 0;
    if (price != nullptr) {
        *price = TSmsPriceReply{};
        if (message->IsPresent(EIe::SmsChargeInfoV1)) {
            price->hasCharge = true;
            price->amount = message->m_SmsChargeInfoV1;
        }
        if (message->IsPresent(EIe::ExtendedChargeInfoV1)) {
            price->hasReason = true;
            price->reason = int32_t(message->m_ExtendedChargeInfoV1);
        }
    }
    delete message;
    return true;
}
