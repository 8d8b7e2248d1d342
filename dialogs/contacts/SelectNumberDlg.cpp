/*
 * Offers numbers as radio buttons and returns the picked one in m_chosen. ShowModal stores the
 * input and clears the last choice, OnInitDialog fills the buttons, each click updates m_selected,
 * and OnOK turns that index into the number.
 */
#include "dialogs/contacts/SelectNumberDlg.h"

#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "framework/DataExchange.h"

BEGIN_MESSAGE_MAP(CSelectNumber, CDialog)
ON_CONTROL_RANGE(BN_CLICKED, IDC_SELECT_FIRST, IDC_SELECT_FIRST + CSelectNumber::kButtons - 1,
                 &CSelectNumber::OnChoice)
END_MESSAGE_MAP()

CSelectNumber::CSelectNumber(CWnd* parent) : CDialog(IDD_SELECT_NUMBER, parent) {}

INT_PTR CSelectNumber::ShowModal(const CString& prompt, const CStringArray& numbers)
{
    m_prompt = prompt;
    m_numbers.clear();
    for (int i = 0; i < numbers.GetSize(); ++i)
        m_numbers.push_back(numbers[i]);
    // The object can be shown again: -1 means no button is checked, and m_chosen stays empty if
    // the dialog is cancelled.
    m_selected = -1;
    m_chosen.Empty();
    return DoModal();
}

void CSelectNumber::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_SELECT_FIRST, m_selected);
}

BOOL CSelectNumber::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    ::SetDlgItemTextA(m_hWnd, IDC_SELECT_PROMPT, m_prompt);
    // With two numbers, buttons 0 and 1 are enabled and 2 to 4 show "-" disabled.
    for (int i = 0; i < kButtons; ++i) {
        const bool offered = i < static_cast<int>(m_numbers.size());
        ::SetDlgItemTextA(m_hWnd, IDC_SELECT_FIRST + i,
                          offered ? static_cast<const char*>(m_numbers[i]) : "-");
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SELECT_FIRST + i), offered ? TRUE : FALSE);
    }
    UpdateData(FALSE);
    // no choice yet: nothing to confirm
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
    return TRUE;
}

void CSelectNumber::OnChoice(UINT)
{
    UpdateData(TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), m_selected >= 0 ? TRUE : FALSE);
}

void CSelectNumber::OnOK()
{
    UpdateData(TRUE);
    // The index must fit both the list and the buttons; otherwise the dialog stays open.
    if (m_selected < 0 || m_selected >= static_cast<int>(m_numbers.size()) || m_selected >= kButtons)
        return;
    m_chosen = m_numbers[m_selected];
    EndDialog(IDOK);
}
