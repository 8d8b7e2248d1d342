#pragma once
// CSpeedDialDlg: the small dialog in which the user types a contact's
// speed-dial code; the caller presets m_slot and reads it after IDOK (empty:
// no code). A code the store cannot keep (too long, control characters) is
// refused with a beep and the dialog stays open.
// CRegistrySpeedDialTable: the table older versions kept in the application's
// registry key, for the store's one-time take-over.
// GUI thread. Windows only.
#include "controls/CaptionDialog.h"
#include "dialogs/contacts/ContactDlgServices.h"
#include "dialogs/contacts/SpeedDialStore.h"

class CSpeedDialDlg : public CCaptionDialog
{
public:
    CSpeedDialDlg(CWnd* owner, const TContactLinks& links);

    INT_PTR ShowModal(const CString& text, const CString& displayName, int32_t kind);

    CString m_slot;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    TContactLinks m_links;
    CString m_text, m_displayName;
    int32_t m_kind = 0;
};

class CRegistrySpeedDialTable : public ISpeedDialLegacyTable
{
public:
    bool Exists() override;
    CString Value(int index) override;
    void Delete() override;
};
