#pragma once
// The window's side of the contact list's Outlook and most-used groups: what
// the groups ask of the window, over the process-wide kernel, and the groups
// themselves on the window's contacts library loader. GUI thread only.
#include "panes/OutlookContacts.h"

class CTalvaneDlg;

class CMainOutlook final : public IOutlookContactsHost
{
public:
    CMainOutlook(CTalvaneDlg& window, CDastrelLoader& loader);

    COutlookContacts& Groups() { return m_groups; }

    CChildDlgContacts* GetContactsPane() override;
    CContactList& GetKernelContacts() override;
    CUserSettings& GetUserSettings() override;
    bool IsLoggedOn() override;
    void ShowContactCounts() override;
    void ShowError(const CString& text, const char* caption) override;
    void SetUnloadRetry(bool on) override;

private:
    CTalvaneDlg& m_window;
    COutlookContacts m_groups;
};
