// The dialogs the panes open through the window: the caller-ID verification
// wizard for the SMS pane, the contact list's commands and its speed-dial
// codes.
#include "mainwnd/PaneHosts.h"

#include "app/StringLists.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/contacts/SelectNumberDlg.h"
#include "dialogs/contacts/SpeedDialDlg.h"
#include "kernel/Kernel.h"
#include "kernel/UserSettings.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/ChildDlgSms.h"

namespace {

// The SMS pane names its offer by the text the dialog shows for a recipient.
constexpr unsigned kOfferRecipientText = 733;

// The number as the profile may hold it: leading "+" and "0" aside.
CString BareNumber(CString number)
{
    number.Trim();
    number.TrimLeft('+');
    number.TrimLeft('0');
    return number;
}

} // namespace

int CMainPaneHosts::RunVerifyWizard(int mode, const CString& number, int kind, bool flag,
                                    const CContactRecord* profile)
{
    // the wizard changes a copy: only a verified run makes it the own record
    CContactRecord record;
    record.CopyFrom(profile != nullptr ? *profile : m_window.m_ownProfile);
    CKernelVerifyLink services(m_kernel, nullptr);
    CMainAccountShell shell;
    TVerifyData data;
    const INT_PTR run =
        ::RunVerifyWizard(&services, &shell, &m_window, mode, &m_window.Account().VerificationCodes(),
                          &record, number, kind, flag, &data);
    if (run != kVerifyFinished)
        return int(run);
    CUserSettings& settings = m_kernel.GetUserSettings();
    settings.SetCallerIdForCalls(data.number);
    if (data.kind == 3) // a mobile number sends SMS as well
        settings.SetCallerIdForSMS(data.number);
    settings.Save();
    // the call path leaves the marks to the caller: every row with the number is verified now
    const CString verified = BareNumber(data.number);
    for (int i = 0; i < CContactRecord::kNumbers; ++i)
        if (!verified.IsEmpty() && BareNumber(record.m_numbers[i]) == verified)
            record.m_verified[i] = true;
    m_kernel.UpdateProfile(record);
    // the window and the next send know the number as verified before the
    // service's own copy of the profile comes back
    m_window.m_ownProfile.CopyFrom(record);
    m_window.ShareOwnProfile();
    m_window.RefillOwnNumbers();
    return int(kVerifyFinished);
}

// --- the contact list's commands

void CMainPaneHosts::SetSmsRecipientsText(const CString& names, const CString& numbers, int /*contactType*/)
{
    CChildDlgSms* pane = m_window.SmsPane();
    if (pane == nullptr || pane->m_hWnd == nullptr)
        return; // a skin without the SMS view
    // the pane joins several recipients with the list separator
    const CString separator = ListSeparator();
    CStringArray nameList, numberList;
    SplitString(names, separator, nameList);
    SplitString(numbers, separator, numberList);
    CString text;
    if (nameList.GetSize() > 1 && nameList.GetSize() == numberList.GetSize()) {
        for (int i = 0; i < nameList.GetSize(); ++i) {
            if (i > 0)
                text += "\r\n";
            text += nameList[i] + " <" + numberList[i] + ">";
        }
    } else {
        text = names + " <" + numbers + ">";
    }
    pane->SetRecipientsText(text);
    m_window.SelectViewTab(IDC_MAIN_SHOW_SMS);
}

bool CMainPaneHosts::SelectNumber(const CString& prompt, const std::vector<CString>& numbers, CString* chosen)
{
    if (numbers.empty())
        return false;
    if (numbers.size() == 1) {
        if (chosen != nullptr)
            *chosen = numbers.front();
        return true;
    }
    CStringArray offered;
    for (const CString& number : numbers)
        offered.Add(number);
    CSelectNumber dialog(&m_window);
    if (dialog.ShowModal(prompt, offered) != IDOK)
        return false;
    if (chosen != nullptr)
        *chosen = dialog.m_chosen;
    return true;
}

void CMainPaneHosts::ShowAddContactDialog(std::uint64_t groupMask)
{
    m_window.Contacts().ShowAddContactDialog(CString(), CString(), uint32_t(groupMask),
                                             uint32_t(groupMask >> 32));
}

void CMainPaneHosts::ShowAddContactDialog(const CString& number, const CString& name, unsigned offerText)
{
    // the history's "Add to Contacts..." offers a call's other party; the SMS
    // pane's offer a recipient, whose addition goes back to the pane
    CContactsArea& contacts = m_window.Contacts();
    contacts.SetAddContactOffer(offerText == kOfferRecipientText ? EAddContactHint::StrangerRecipient
                                : offerText != 0                 ? EAddContactHint::StrangerCallParty
                                                                 : EAddContactHint::None);
    contacts.ShowAddContactDialog(number, name, 1, 0);
    // a dialog already shown, or none for want of the log-on, took no offer
    contacts.SetAddContactOffer(EAddContactHint::None);
}

bool CMainPaneHosts::AllowFreeTrialSms()
{
    return m_window.ContactsWebConfig().allowFreeTrialSms;
}

bool CMainPaneHosts::IsAutoPhonebookEnabled()
{
    return CKernel::IsAutoPhonebookEnabled();
}

void CMainPaneHosts::ShowProfile(const CContactRecord& contact)
{
    m_window.Contacts().ShowProfileCard(&contact, false);
}

void CMainPaneHosts::UpdateOpenProfile(const CContactRecord& contact)
{
    // only a card the user has open follows the selection
    if (m_window.Contacts().ProfileCardVisible())
        m_window.Contacts().ShowProfileCard(&contact, false);
}

void CMainPaneHosts::ShowModifyContactDialog(const CContactRecord& contact)
{
    m_window.Contacts().ShowModifyContactDialog(contact);
}

void CMainPaneHosts::OpenSendContacts(const CString& key)
{
    m_window.Contacts().OpenSendContacts(key);
}

// --- speed dial

CSpeedDialStore& CMainPaneHosts::SpeedDial()
{
    const CString user = CurrentUserName();
    if (m_speedDial.UserName() != user) {
        CRegistrySpeedDialTable legacy;
        m_speedDial.Clear();
        m_speedDial.Load(user, &legacy);
    }
    return m_speedDial;
}

CString CMainPaneHosts::FindSpeedDialSlot(const CString& key, int contactType)
{
    return SpeedDial().FindSlot(key, contactType);
}

bool CMainPaneHosts::ChooseSpeedDial(const CString& slot, const CString& name, const CString& key,
                                     int contactType, CString* chosen)
{
    return m_window.Contacts().ChooseSpeedDial(slot, name, key, contactType, chosen);
}

bool CMainPaneHosts::GetSpeedDialSlot(const CString& slot, CString* key, int* contactType)
{
    int32_t kind = 0;
    const bool found = SpeedDial().GetSlot(slot, key, &kind);
    if (found && contactType != nullptr)
        *contactType = kind;
    return found;
}

void CMainPaneHosts::RemoveSpeedDialSlot(const CString& slot)
{
    SpeedDial().RemoveSlot(slot);
}

void CMainPaneHosts::RemoveSpeedDialEntry(const CString& key, int contactType)
{
    SpeedDial().RemoveEntry(key, contactType);
}

void CMainPaneHosts::SetSpeedDialSlot(const CString& slot, const CString& key, int contactType)
{
    SpeedDial().SetSlot(key, contactType, slot, true);
}
