/*
 * Moves the page's option members into its controls and back, puts the product name into two
 * labels, and enables the most-used count only while its check box is set. The first exchange
 * happens in the base OnInitDialog; later ones follow a click on that check box or the apply
 * message. Nothing is stored here: the results stay in the public members.
 */
#include "dialogs/options/AdvancedPage.h"

#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsHost.h"
#include "dialogs/options/OptionsIds.h"
#include "framework/DataExchange.h"

BEGIN_MESSAGE_MAP(COptionsPageAdvanced, COptionsPage)
ON_MESSAGE(COptionsPage::kApply, &COptionsPageAdvanced::OnApply)
ON_BN_CLICKED(IDC_ADVANCED_MOST_USED, &COptionsPageAdvanced::OnMostUsed)
END_MESSAGE_MAP()

COptionsPageAdvanced::COptionsPageAdvanced(CWnd* parent, IOptionsHost& host)
    : COptionsPage(IDD_OPTIONS_ADVANCED, parent), m_host(host)
{
}

void COptionsPageAdvanced::DoDataExchange(CDataExchange* pDX)
{
    COptionsPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ADVANCED_TITLE, m_title);
    const int headings[3] = {IDC_ADVANCED_STARTUP_HEADING, IDC_ADVANCED_CHAT_HEADING,
                             IDC_ADVANCED_OTHER_HEADING};
    for (int i = 0; i < 3; ++i)
        DDX_Control(pDX, headings[i], m_headings[i]);
    DDX_Check(pDX, IDC_ADVANCED_STARTUP, m_startupOnWindows);
    DDX_Check(pDX, IDC_ADVANCED_UPDATES, m_startupUpdates);
    DDX_Check(pDX, IDC_ADVANCED_ASSOCIATE, m_otherAssociate);
    DDX_Check(pDX, IDC_ADVANCED_PHONEBOOK, m_autoPhonebook);
    DDX_Check(pDX, IDC_ADVANCED_MOST_USED, m_showMostUsedList);
    DDX_Number(pDX, IDC_ADVANCED_MOST_USED_COUNT, m_maxMostUsedItems);
}

BOOL COptionsPageAdvanced::OnInitDialog()
{
    // The base call runs the first exchange, which attaches m_headings to their windows;
    // SetFontBold needs that done.
    COptionsPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    for (CStaticAdvanced& heading : m_headings)
        heading.SetFontBold(true);
    const CString product = m_host.ProductName();
    CString startup;
    ::GetDlgItemTextA(m_hWnd, IDC_ADVANCED_STARTUP, startup.GetBuffer(256), 256);
    startup.ReleaseBuffer();
    CString text;
    // The check box's own label, translated above, is the format string and the product name its
    // one argument, so a translation may hold one string placeholder at most.
    text.Format(startup, static_cast<const char*>(product));
    ::SetDlgItemTextA(m_hWnd, IDC_ADVANCED_STARTUP, text);
    ::SetDlgItemTextA(m_hWnd, IDC_ADVANCED_ASSOCIATE,
                      m_host.FormatText(IDS_ASSOCIATE_CALLTO, static_cast<const char*>(product)));
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_ADVANCED_HIDDEN_1709), SW_HIDE);
    for (int id : {IDC_ADVANCED_MOST_USED, IDC_ADVANCED_MOST_USED_COUNT, IDC_ADVANCED_MOST_USED_LABEL})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_SHOW);
    EnableCount();
    return TRUE;
}

// Goes by the member, not the control, so the caller must have run an exchange first, as
// OnInitDialog does through the base and OnMostUsed does itself.
void COptionsPageAdvanced::EnableCount()
{
    const BOOL on = m_showMostUsedList ? TRUE : FALSE;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ADVANCED_MOST_USED_COUNT), on);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ADVANCED_MOST_USED_LABEL), on);
}

LRESULT COptionsPageAdvanced::OnApply(WPARAM, LPARAM)
{
    UpdateData(TRUE);
    return 0;
}

void COptionsPageAdvanced::OnMostUsed()
{
    // The exchange covers the whole page, so this click also brings the other controls' current
    // values into their members.
    UpdateData(TRUE);
    EnableCount();
}
