/*
 * Implements the two child pages, which hold the input while the owning dialog talks to the
 * kernel. The user page turns its text into search criteria, swaps Search for Stop, and swaps back
 * when the dialog sends kSearchEnded. The phone page mirrors its controls in m_fields through
 * UpdateData, and m_rows decides which number rows are visible. Edits refresh both and the Add
 * button, and AddContact passes a built record to the dialog. Control handlers read the controls
 * into the members before they judge them.
 */
#include "dialogs/contacts/AddContactPages.h"

#include "contacts/ContactsRes.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "framework/DataExchange.h"
#include "signalling/IeRecords.h"

// --- the user page -----------------------------------------------------------

BEGIN_MESSAGE_MAP(CAddContactPageP2P, CChildDialog)
ON_BN_CLICKED(IDC_P2P_SEARCH, &CAddContactPageP2P::OnSearchClicked)
ON_BN_CLICKED(IDC_STOP_SEARCH, &CAddContactPageP2P::OnStopClicked)
ON_EN_UPDATE(IDC_P2P_SEARCH_TEXT, &CAddContactPageP2P::OnSearchTextUpdate)
ON_MESSAGE(CAddContactPageP2P::kSearchEnded, &CAddContactPageP2P::OnSearchEnded)
END_MESSAGE_MAP()

CAddContactPageP2P::CAddContactPageP2P(CAddContactV4Dlg& dialog, const TContactLinks& links)
    : CChildDialog(IDD_ADD_CONTACT_P2P, nullptr), m_dialog(dialog), m_links(links)
{
}

// UpdateData(TRUE) copies the edit box into m_searchText and UpdateData(FALSE) copies it back, so
// code that reads the member must update first.
void CAddContactPageP2P::DoDataExchange(CDataExchange* pDX)
{
    CChildDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_P2P_SEARCH_TEXT, m_searchText);
}

BOOL CAddContactPageP2P::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_instruction.SubclassDlgItem(IDC_P2P_INSTRUCTION, this);
    return TRUE;
}

void CAddContactPageP2P::ApplyLanguage()
{
    TranslateWindowTexts(this, true);
}

// Shows one of the two buttons in the same role. Stop is enabled and disabled along with its
// visibility, but whether Search is enabled is left to the callers, since it depends on the text.
void CAddContactPageP2P::ShowSearchButton(bool search)
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_P2P_SEARCH), search ? SW_SHOW : SW_HIDE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_STOP_SEARCH), search ? FALSE : TRUE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_STOP_SEARCH), search ? SW_HIDE : SW_SHOW);
}

// Clears the page for a new opening, then fills in the preset if there is one. The preset is
// selected as a whole (0 to -1), so that typing replaces it.
void CAddContactPageP2P::SetSearchText(const CString& text)
{
    m_searchText.Empty();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_P2P_SEARCH), FALSE);
    ShowSearchButton(true);
    UpdateData(FALSE);
    if (!text.IsEmpty()) {
        m_searchText = text;
        UpdateData(FALSE);
        ::SendDlgItemMessageA(m_hWnd, IDC_P2P_SEARCH_TEXT, EM_SETSEL, 0, -1);
    }
}

// Sends the current text; the other criteria are the same constants for each search.
void CAddContactPageP2P::Search()
{
    UpdateData(TRUE);
    IESearchInfoV2 criteria;
    // the text goes as typed, blanks included
    criteria.searchText = m_searchText;
    criteria.country = 0;
    criteria.language = 0;
    criteria.sex = 0;
    criteria.ageFrom = 0;
    criteria.ageTo = -1;
    m_dialog.StartSearch(criteria);
    // also after a refusal: Stop Search brings the page back
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_P2P_SEARCH), FALSE);
    ShowSearchButton(false);
}

// Enter acts like the Search button and is swallowed even when that button is disabled. Since
// Search is disabled during a search, Enter can't start a second one.
BOOL CAddContactPageP2P::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_P2P_SEARCH)))
            Search();
        return TRUE;
    }
    return CChildDialog::PreTranslateMessage(pMsg);
}

void CAddContactPageP2P::OnStopClicked()
{
    // The buttons are not changed here: StopSearch sends kSearchEnded back to this page, and
    // OnSearchEnded restores them.
    m_dialog.StopSearch();
}

void CAddContactPageP2P::OnSearchTextUpdate()
{
    // Typing during a search must not enable Search again; OnSearchEnded looks at the text once
    // the search is over.
    if (m_dialog.IsSearching())
        return;
    UpdateData(TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_P2P_SEARCH), m_searchText.IsEmpty() ? FALSE : TRUE);
}

// The dialog sends 1 for a failure, which shows a message, and 0 for a normal or stopped end. The
// text is read again afterwards because it may have been edited during the search.
LRESULT CAddContactPageP2P::OnSearchEnded(WPARAM failed, LPARAM)
{
    if (failed == 1)
        m_links.shell->ShowMessage(m_hWnd, m_links.shell->LoadText(IDS_SEARCH_FAILED), nullptr, MB_OK);
    UpdateData(TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_P2P_SEARCH), m_searchText.IsEmpty() ? FALSE : TRUE);
    ShowSearchButton(true);
    return 0;
}

// --- the phone page ----------------------------------------------------------

namespace {

// The position in this list is the index in m_markers, so the two must keep the same length; the
// same holds for kNoteIds and m_notes.
constexpr int kMarkerIds[] = {IDC_MARK_FIRST, IDC_MARK_NUMBER,      IDC_MARK_NOTE_NAME, IDC_MARK_MIDDLE,
                              IDC_MARK_LAST,  IDC_MARK_NOTE_NUMBER, IDC_MARK_COMPANY};
constexpr int kNoteIds[] = {IDC_NOTE_NAME, IDC_NOTE_NUMBER};

// Pairs an edit box with the number of characters a user may type into it.
struct TLimit
{
    int id;
    int length;
};
// EM_LIMITTEXT restricts typing, not text set by the program, so a preset name can be longer. The
// 39 characters of a typed number fit the 64-byte buffer in AddPhoneContact.
constexpr TLimit kLimits[] = {{IDC_PSTN_FIRST_NAME, 39}, {IDC_PSTN_MIDDLE_NAME, 19}, {IDC_PSTN_LAST_NAME, 39},
                              {IDC_PSTN_COMPANY, 39},    {IDC_PSTN_EMAIL, 79},       {IDC_PSTN_ADDRESS, 39},
                              {IDC_PSTN_ZIP, 14},        {IDC_PSTN_CITY, 39},        {IDC_PSTN_PROVINCE, 39},
                              {IDC_PSTN_NUMBER1, 39},    {IDC_PSTN_NUMBER2, 39},     {IDC_PSTN_NUMBER3, 39},
                              {IDC_PSTN_NUMBER4, 39},    {IDC_PSTN_NUMBER5, 39}};

} // namespace

// The names, the company and the first number share a handler that also refreshes the Add button.
// The other numbers just open or close rows. The range entry relies on the ids from
// IDC_PSTN_NUMBER3 to IDC_PSTN_NUMBER5 being consecutive.
BEGIN_MESSAGE_MAP(CAddContactPagePSTN, CChildDialog)
ON_EN_UPDATE(IDC_PSTN_FIRST_NAME, &CAddContactPagePSTN::OnNameOrFirstNumberUpdate)
ON_EN_UPDATE(IDC_PSTN_MIDDLE_NAME, &CAddContactPagePSTN::OnNameOrFirstNumberUpdate)
ON_EN_UPDATE(IDC_PSTN_LAST_NAME, &CAddContactPagePSTN::OnNameOrFirstNumberUpdate)
ON_EN_UPDATE(IDC_PSTN_COMPANY, &CAddContactPagePSTN::OnNameOrFirstNumberUpdate)
ON_EN_UPDATE(IDC_PSTN_NUMBER1, &CAddContactPagePSTN::OnNameOrFirstNumberUpdate)
ON_CONTROL_RANGE(EN_UPDATE, IDC_PSTN_NUMBER2, IDC_PSTN_NUMBER2, &CAddContactPagePSTN::OnNumberUpdate)
ON_CONTROL_RANGE(EN_UPDATE, IDC_PSTN_NUMBER3, IDC_PSTN_NUMBER5, &CAddContactPagePSTN::OnNumberUpdate)
ON_BN_CLICKED(IDC_PSTN_ADD, &CAddContactPagePSTN::OnAddClicked)
ON_BN_CLICKED(IDC_PSTN_CLEAR, &CAddContactPagePSTN::OnClearClicked)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAddContactPagePSTN::CAddContactPagePSTN(CAddContactV4Dlg& dialog, const TContactLinks& links)
    : CChildDialog(IDD_ADD_CONTACT_PSTN, nullptr), m_dialog(dialog), m_links(links)
{
}

// Country and group number are not exchanged here: AddContact reads the country from its combo
// box, and the group number has no control and is set in SetPreset.
void CAddContactPagePSTN::DoDataExchange(CDataExchange* pDX)
{
    CChildDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PSTN_SEPARATOR1, m_separators[0]);
    DDX_Control(pDX, IDC_PSTN_SEPARATOR2, m_separators[1]);
    TPhoneContactFields& f = m_fields;
    DDX_Text(pDX, IDC_PSTN_FIRST_NAME, f.firstName);
    DDX_Text(pDX, IDC_PSTN_MIDDLE_NAME, f.middleName);
    DDX_Text(pDX, IDC_PSTN_LAST_NAME, f.lastName);
    DDX_Text(pDX, IDC_PSTN_COMPANY, f.company);
    DDX_Text(pDX, IDC_PSTN_EMAIL, f.email);
    DDX_Text(pDX, IDC_PSTN_ADDRESS, f.street);
    DDX_Text(pDX, IDC_PSTN_ZIP, f.zipCode);
    DDX_Text(pDX, IDC_PSTN_CITY, f.city);
    DDX_Text(pDX, IDC_PSTN_PROVINCE, f.province);
    for (int i = 0; i < CContactRecord::kNumbers; ++i) {
        DDX_CBIndex(pDX, kKindIds[i], f.kindIndex[i]);
        DDX_Text(pDX, kNumberIds[i], f.numbers[i]);
    }
}

// Attaches the wrapper objects to the template's controls before anything is styled or filled
// through them.
BOOL CAddContactPagePSTN::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_info.Create(this);
    m_info.SetFlag(true);
    m_instruction.SubclassDlgItem(IDC_PSTN_INSTRUCTION, this);
    m_country.SubclassDlgItem(IDC_PSTN_COUNTRY, this);
    // The flag images are passed to the country list, so it is filled only after the sheet has
    // loaded.
    if (m_flags.LoadFromResource(IDR_FLAG_SHEET, "PNG"))
        m_country.FillCountries(m_flags, 16, 11, true, false, "");
    for (int i = 0; i < 7; ++i)
        m_markers[i].SubclassDlgItem(kMarkerIds[i], this);
    for (int i = 0; i < 2; ++i)
        m_notes[i].SubclassDlgItem(kNoteIds[i], this);
    // Must follow the subclassing above, because the style is set through the wrapper objects.
    ApplyMarkerStyle();
    for (const TLimit& l : kLimits)
        ::SendDlgItemMessageA(m_hWnd, l.id, EM_LIMITTEXT, l.length, 0);
    // kindIndex is a position in this list: in an unsorted combo box "home" is 0, "mobile" 2 and
    // "fax" 4. A change of order changes what the stored index means.
    for (int id : kKindIds)
        for (const char* kind : {"home", "office", "mobile", "voip", "fax"})
            ::SendDlgItemMessageA(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
    return TRUE;
}

void CAddContactPagePSTN::ApplyLanguage()
{
    TranslateWindowTexts(this, true);
}

// Also called by the dialog after a change of language, once the texts have been replaced.
void CAddContactPagePSTN::ApplyMarkerStyle()
{
    for (CStaticAdvanced& m : m_markers)
        m.SetFontBold(true).SetTextColor(RGB(255, 0, 0));
    for (CStaticAdvanced& n : m_notes)
        n.SetTextColor(RGB(128, 128, 128));
}

// The hint is a window of its own, so it is hidden before the page goes.
void CAddContactPagePSTN::OnDestroy()
{
    m_info.Hide();
    CChildDialog::OnDestroy();
}

// Brings the controls in line with m_rows; the kind box and the number box of a row appear and
// vanish together.
void CAddContactPagePSTN::ShowRows()
{
    for (int i = 0; i < CContactRecord::kNumbers; ++i) {
        const int show = m_rows.IsVisible(i) ? SW_SHOW : SW_HIDE;
        ::ShowWindow(::GetDlgItem(m_hWnd, kKindIds[i]), show);
        ::ShowWindow(::GetDlgItem(m_hWnd, kNumberIds[i]), show);
    }
}

// Starts a new contact from the values of an opening; fields not given fall back to their
// defaults, so nothing from the last contact remains. The buttons return to Add, and the closing
// UpdateState enables it if the preset already suffices.
void CAddContactPagePSTN::SetPreset(const CString& number, const CString& name, uint32_t group1,
                                    uint32_t group2, int country)
{
    TPhoneContactFields fresh;
    fresh.firstName = name;
    fresh.numbers[0] = KeepDialableCharacters(number);
    fresh.country = country;
    // group2 forms the upper 32 bits: group1 5 and group2 1 give 4294967301. The cast comes before
    // the shift because shifting a 32-bit value by 32 is undefined.
    fresh.groupNumber = (static_cast<uint64_t>(group2) << 32) | group1;
    m_fields = fresh;
    m_country.SelectCountry(country);
    UpdateData(FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PSTN_ADD), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PSTN_CLEAR), FALSE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PSTN_CLEAR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PSTN_ADD), SW_SHOW);
    m_rows.Reset();
    ShowRows();
    UpdateState();
}

// Works from m_fields and not from the controls, so callers must have brought the members up to
// date.
void CAddContactPagePSTN::UpdateState()
{
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PSTN_ADD), CanAddPhoneContact(m_fields) ? TRUE : FALSE);
    m_rows.OnNumberChanged(0, m_fields.numbers[0].IsEmpty());
    ShowRows();
}

void CAddContactPagePSTN::OnNameOrFirstNumberUpdate()
{
    UpdateData(TRUE);
    UpdateState();
}

void CAddContactPagePSTN::OnNumberUpdate(UINT id)
{
    UpdateData(TRUE);
    // Starts at row 1 because the first number has its own handler, which reports row 0 through
    // UpdateState.
    for (int row = 1; row < CContactRecord::kNumbers; ++row)
        if (kNumberIds[row] == static_cast<int>(id))
            m_rows.OnNumberChanged(row, m_fields.numbers[row].IsEmpty());
    ShowRows();
}

// Returns null for a hidden row, which makes the dialog's number check pass over it.
CWnd* CAddContactPagePSTN::VisibleNumberEdit(int row)
{
    if (!m_rows.IsVisible(row))
        return nullptr;
    return GetDlgItem(kNumberIds[row]);
}

// Takes down an old hint, collects the input and hands the record to the dialog. If the request
// goes out, Clear replaces Add, so another Enter does not send the same contact twice. If it is
// refused, the fields and the Add button stay for correction.
void CAddContactPagePSTN::AddContact()
{
    m_info.Hide();
    UpdateData(TRUE);
    m_fields.country = m_country.GetSelectedCountry();
    if (m_dialog.AddPhoneContact(BuildPhoneContact(m_fields, m_rows))) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PSTN_ADD), FALSE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PSTN_ADD), SW_HIDE);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PSTN_CLEAR), TRUE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PSTN_CLEAR), SW_SHOW);
    }
}

// Empties the fields but keeps the group number, so the next contact goes to the same group. The
// country combo box is not touched, and since AddContact reads it, its selection carries over.
void CAddContactPagePSTN::ClearFields()
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PSTN_CLEAR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PSTN_ADD), SW_SHOW);
    TPhoneContactFields fresh;
    fresh.groupNumber = m_fields.groupNumber;
    m_fields = fresh;
    UpdateData(FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PSTN_ADD), FALSE);
    m_rows.Reset();
    ShowRows();
}

// A combo box consists of up to three windows, the box, its edit part and its drop-down list, and
// the focus may be in any of them. A control that gives no information is skipped.
bool CAddContactPagePSTN::FocusInCombo() const
{
    HWND focus = ::GetFocus();
    for (int id :
         {IDC_PSTN_COUNTRY, IDC_PSTN_KIND1, IDC_PSTN_KIND2, IDC_PSTN_KIND3, IDC_PSTN_KIND4, IDC_PSTN_KIND5}) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof(info);
        if (!::GetComboBoxInfo(::GetDlgItem(m_hWnd, id), &info))
            continue;
        if (focus == info.hwndCombo || focus == info.hwndItem || focus == info.hwndList)
            return true;
    }
    return false;
}

// Enter in a combo box goes on to the base class, so the box can use it for its list. Elsewhere it
// adds when Add is enabled, otherwise clears when Clear is enabled, and is swallowed in either
// case.
BOOL CAddContactPagePSTN::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && !FocusInCombo()) {
        if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_PSTN_ADD)))
            AddContact();
        else if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_PSTN_CLEAR)))
            ClearFields();
        return TRUE;
    }
    return CChildDialog::PreTranslateMessage(pMsg);
}
