// A contact sent as a contact card by SMS: the contacts pane asks, the card
// dialog names the recipient, the messages area sends it.
#include "mainwnd/CallsArea.h"
#include "mainwnd/TalvaneDlg.h"

#include "calls/SmsVcardDlg.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MessagesArea.h"
#include "skin/SkinDialog.h"

void CMainPaneHosts::SendContactAsVcard(const CString (&texts)[12])
{
    m_window.Calls().SendContactCard(texts);
}

bool CCallsArea::SendContactCard(const CString (&texts)[12])
{
    CString number;
    bool confirmed = false;
    if (m_cardRecipientQuestion) {
        confirmed = m_cardRecipientQuestion(number);
    } else {
        CSmsVcardDlg dialog(&m_site.Window());
        confirmed = dialog.DoModal() == IDOK;
        number = dialog.m_number;
    }
    number.Trim();
    if (!confirmed || number.IsEmpty())
        return false;
    return m_areas.messages.SendSms(number, CString(), CString(), CString(), nullptr, texts);
}
