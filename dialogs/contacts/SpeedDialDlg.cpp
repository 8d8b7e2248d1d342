/*
 * Asks for one contact's speed-dial code in a modal dialog and reads the older registry table for
 * the store's take-over. ShowModal keeps the contact's data before the window exists, because
 * OnInitDialog builds the prompt from it. The code itself travels through m_slot, which
 * DoDataExchange ties to the edit.
 */
#include "dialogs/contacts/SpeedDialDlg.h"

#include "app/TalvaneApp.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "framework/DataExchange.h"
#include "framework/WinApp.h"
#include "kernel/RegistryKey.h"

namespace {

constexpr const char* kLegacySection = "SpeedDial";

} // namespace

CSpeedDialDlg::CSpeedDialDlg(CWnd* owner, const TContactLinks& links)
    : CCaptionDialog(IDD_SPEED_DIAL, owner), m_links(links)
{
}

INT_PTR CSpeedDialDlg::ShowModal(const CString& text, const CString& displayName, int32_t kind)
{
    m_text = text;
    m_displayName = displayName;
    m_kind = kind;
    return DoModal();
}

void CSpeedDialDlg::DoDataExchange(CDataExchange* pDX)
{
    CCaptionDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_SPEED_DIAL_SLOT, m_slot);
}

BOOL CSpeedDialDlg::OnInitDialog()
{
    CCaptionDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    TranslateWindowTexts(this, false);
    ::SendDlgItemMessageA(m_hWnd, IDC_SPEED_DIAL_SLOT, EM_LIMITTEXT, CSpeedDialStore::kMaxSlotLength, 0);
    // The control's own text is the format for the name, so it is read after the translation and
    // before the finished prompt replaces it.
    char format[256] = {};
    ::GetDlgItemTextA(m_hWnd, IDC_SPEED_DIAL_PROMPT, format, sizeof(format));
    CString name;
    if (m_displayName.IsEmpty())
        name = m_text;
    else if (m_kind == 2)
        name = m_displayName;
    else
        name = NameWithUserName(m_displayName, m_text);
    CString prompt;
    prompt.Format(format, name);
    ::SetDlgItemTextA(m_hWnd, IDC_SPEED_DIAL_PROMPT, prompt);
    return TRUE;
}

void CSpeedDialDlg::OnOK()
{
    UpdateData(TRUE);
    // An empty code must bypass the check: IsValidSlot refuses it, but here it is a valid choice.
    if (!m_slot.IsEmpty() && !CSpeedDialStore::IsValidSlot(m_slot)) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    EndDialog(IDOK);
}

bool CRegistrySpeedDialTable::Exists()
{
    CRegistryKey app, table;
    return app.OpenAppKey() && table.OpenOrCreate(app, kLegacySection, false);
}

CString CRegistrySpeedDialTable::Value(int index)
{
    CString name;
    // The precision pads to two digits, so index 7 reads the value SpeedDial07.
    name.Format("SpeedDial%.2d", index);
    CWinApp* application = AfxGetApp();
    return application != nullptr ? application->GetProfileString(kLegacySection, name, "") : CString();
}

void CRegistrySpeedDialTable::Delete()
{
    CRegistryKey app;
    if (app.OpenAppKey())
        app.DeleteSubkeyTree(kLegacySection);
}
