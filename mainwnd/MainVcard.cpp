// A contact sent as a contact card by SMS: the contacts pane asks, the card
// dialog names the recipient, the window's SMS sending sends it.
#include "mainwnd/TalvaneDlg.h"

#include "calls/SmsVcardDlg.h"
#include "mainwnd/MessagesArea.h"

void CMainPaneHosts::SendContactAsVcard(const CString (&texts)[12])
{
    m_window.SendContactCard(texts);
}

bool CTalvaneDlg::SendContactCard(const CString (&texts)[12])
{
    CString number;
    bool confirmed = false;
    if (m_cardRecipientQuestion) {
        confirmed = m_cardRecipientQuestion(number);
    } else {
        CSmsVcardDlg dialog(this);
        confirmed = dialog.DoModal() == IDOK;
        number = dialog.m_number;
    }
    number.Trim();
    if (!confirmed || number.IsEmpty())
        return false;
    return m_messages->SendSms(number, CString(), CString(), CString(), nullptr, texts);
}
