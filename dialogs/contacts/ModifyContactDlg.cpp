/*
 * Edits one contact in a window that is created once and reused. SetContact loads a record into
 * the members and controls, arranges the template for its type and shows the window; edits then
 * run through UpdateOkState. OnOK checks the numbers, writes the members back into the kept record
 * and sends it to the kernel. OK, Cancel and a log-off all end in Finish, which hides the window
 * and leaves the outcome in m_result. The two layouts are shifts of the template, so each must be
 * undone before the next is applied.
 */
#include "dialogs/contacts/ModifyContactDlg.h"

#include <iterator>

#include "contacts/ContactsRes.h"
#include "contacts/CountryPickers.h"
#include "controls/GdiImage.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "framework/DataExchange.h"

namespace {

// These four tables run in parallel, one row per number: index 2 is kind box 1097, own number
// 1022, supplied number 1027 and its label 1477. Keep their order and length in step with
// CContactRecord::kNumbers.
constexpr int kOwnKindIds[] = {1095, 1096, 1097, 1098, 1099};
constexpr int kOwnNumberIds[] = {1020, 1021, 1022, 1023, 1024};
constexpr int kSuppliedIds[] = {1025, 1026, 1027, 1028, 1029};
constexpr int kSuppliedLabelIds[] = {1475, 1476, 1477, 1478, 1479};
constexpr int kMarkerIds[] = {IDC_MOD_MARK_FIRST, IDC_MOD_MARK_MIDDLE, IDC_MOD_MARK_LAST,
                              IDC_MOD_MARK_COMPANY};
// the names and address block, hidden for a user of the service
constexpr int kNameIds[] = {IDC_MOD_FIRST_NAME,
                            IDC_MOD_MIDDLE_NAME,
                            IDC_MOD_LAST_NAME,
                            IDC_MOD_COMPANY,
                            IDC_MOD_EMAIL,
                            IDC_MOD_ADDRESS,
                            IDC_MOD_ZIP,
                            IDC_MOD_CITY,
                            IDC_MOD_PROVINCE,
                            IDC_MOD_COUNTRY,
                            IDC_MOD_MARK_FIRST,
                            IDC_MOD_MARK_MIDDLE,
                            IDC_MOD_MARK_LAST,
                            IDC_MOD_MARK_COMPANY,
                            1720,
                            1721,
                            1722,
                            1723,
                            1724,
                            1725,
                            1726,
                            1727,
                            1728,
                            1729};
constexpr int kSuppliedBlock[] = {
    IDC_MOD_SUPPLIED_GROUP, 1475, 1476, 1477, 1478, 1479, 1025, 1026, 1027, 1028, 1029};
// OK and Cancel belong to this block so that they move up with it when the window gets shorter.
constexpr int kOwnBlock[] = {
    IDC_MOD_OWN_GROUP, 1095, 1096, 1097, 1098, 1099, 1020, 1021, 1022, 1023, 1024, IDOK, IDCANCEL};

struct TLimit
{
    int id;
    int length;
};
constexpr TLimit kLimits[] = {{IDC_MOD_FIRST_NAME, 39},
                              {IDC_MOD_MIDDLE_NAME, 19},
                              {IDC_MOD_LAST_NAME, 39},
                              {IDC_MOD_COMPANY, 39},
                              {IDC_MOD_EMAIL, 79},
                              {IDC_MOD_ADDRESS, 39},
                              {IDC_MOD_ZIP, 14},
                              {IDC_MOD_CITY, 39},
                              {IDC_MOD_PROVINCE, 39},
                              {1020, 39},
                              {1021, 39},
                              {1022, 39},
                              {1023, 39},
                              {1024, 39}};

// Client coordinates make the result independent of where the dialog stands on the screen.
int TopOf(HWND dialog, int id)
{
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    POINT p{r.left, r.top};
    ::ScreenToClient(dialog, &p);
    return p.y;
}

} // namespace

// Just the edits that ModifyOkState looks at are listed: names, company and own numbers. E-mail
// and address have no say in the OK button.
BEGIN_MESSAGE_MAP(CModifyContactDlg, CDialog)
ON_EN_CHANGE(IDC_MOD_FIRST_NAME, &CModifyContactDlg::UpdateOkState)
ON_EN_CHANGE(IDC_MOD_MIDDLE_NAME, &CModifyContactDlg::UpdateOkState)
ON_EN_CHANGE(IDC_MOD_LAST_NAME, &CModifyContactDlg::UpdateOkState)
ON_EN_CHANGE(IDC_MOD_COMPANY, &CModifyContactDlg::UpdateOkState)
ON_EN_CHANGE(1020, &CModifyContactDlg::UpdateOkState)
ON_EN_CHANGE(1021, &CModifyContactDlg::UpdateOkState)
ON_EN_CHANGE(1022, &CModifyContactDlg::UpdateOkState)
ON_EN_CHANGE(1023, &CModifyContactDlg::UpdateOkState)
ON_EN_CHANGE(1024, &CModifyContactDlg::UpdateOkState)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CModifyContactDlg::CModifyContactDlg(CWnd* owner, const TContactLinks& links)
    : m_links(links), m_country(new CCountryComboBox), m_flags(new CGdiImage),
      m_loggedOff(LoggedOffMessage(*links.shell))
{
    // Creating the window runs OnInitDialog, which already uses m_country and m_flags, so both
    // must exist by now.
    Create(IDD_MODIFY_CONTACT, owner);
}

CModifyContactDlg::~CModifyContactDlg()
{
    // The window goes first, while the combo object attached to its country box still exists.
    if (m_hWnd != nullptr)
        DestroyWindow();
    delete m_country;
    delete m_flags;
}

void CModifyContactDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // m_numbers holds both blocks, own numbers first, then supplied ones: with five per block,
    // index 7 is supplied number 2, edit 1027. The country is not exchanged here but goes through
    // m_country.
    for (int i = 0; i < CContactRecord::kNumbers; ++i) {
        DDX_CBIndex(pDX, kOwnKindIds[i], m_ownKinds[i]);
        DDX_Text(pDX, kOwnNumberIds[i], m_numbers[i]);
        DDX_Text(pDX, kSuppliedIds[i], m_numbers[CContactRecord::kNumbers + i]);
        DDX_Text(pDX, kSuppliedLabelIds[i], m_suppliedLabels[i]);
    }
    DDX_Text(pDX, IDC_MOD_FIRST_NAME, m_firstName);
    DDX_Text(pDX, IDC_MOD_MIDDLE_NAME, m_middleName);
    DDX_Text(pDX, IDC_MOD_LAST_NAME, m_lastName);
    DDX_Text(pDX, IDC_MOD_COMPANY, m_company);
    DDX_Text(pDX, IDC_MOD_EMAIL, m_email);
    DDX_Text(pDX, IDC_MOD_ADDRESS, m_street);
    DDX_Text(pDX, IDC_MOD_ZIP, m_zipCode);
    DDX_Text(pDX, IDC_MOD_CITY, m_city);
    DDX_Text(pDX, IDC_MOD_PROVINCE, m_province);
}

BOOL CModifyContactDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_info.Create(this);
    m_info.SetFlag(true);
    m_titleBar.SubclassDlgItem(IDC_MOD_TITLE, this);
    m_titleBar.SetFontSize(13);
    m_titleBar.SetBackgroundColor(::GetSysColor(COLOR_HIGHLIGHT), ::GetSysColor(COLOR_BTNFACE), true);
    m_titleBar.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
    m_country->SubclassDlgItem(IDC_MOD_COUNTRY, this);
    if (m_flags->LoadFromResource(IDR_FLAG_SHEET, "PNG"))
        m_country->FillCountries(*m_flags, 16, 11, true, false, "");
    for (int i = 0; i < 4; ++i)
        m_markers[i].SubclassDlgItem(kMarkerIds[i], this);
    for (CStaticAdvanced& m : m_markers)
        m.SetFontBold(true).SetTextColor(RGB(255, 0, 0));
    // The position in the box is the kind stored in the record, since DDX_CBIndex exchanges the
    // index: empty is 0, "mobile" 3, "fax" 5. Reordering the words would change the meaning of
    // stored contacts.
    for (int id : kOwnKindIds)
        for (const char* kind : {"", "home", "office", "mobile", "voip", "fax"})
            ::SendDlgItemMessageA(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
    // Measured while the controls still stand as in the template; later shifts rely on these
    // values. With the supplied group at 200 and the own group at 320, hiding the supplied block
    // saves 120 pixels.
    GetWindowRect(&m_templateRect);
    m_suppliedHeight = TopOf(m_hWnd, IDC_MOD_OWN_GROUP) - TopOf(m_hWnd, IDC_MOD_SUPPLIED_GROUP);
    m_namesHeight = TopOf(m_hWnd, IDC_MOD_SUPPLIED_GROUP) - TopOf(m_hWnd, IDC_MOD_FIRST_NAME);
    // EM_LIMITTEXT restrains typing only; longer text set by the program is not cut.
    for (const TLimit& l : kLimits)
        ::SendDlgItemMessageA(m_hWnd, l.id, EM_LIMITTEXT, l.length, 0);
    // after the number kinds are in their boxes, so that they are translated too
    TranslateWindowTexts(this, false);
    return TRUE;
}

void CModifyContactDlg::ApplyLanguage()
{
    TranslateWindowTexts(this, true);
}

void CModifyContactDlg::OnDestroy()
{
    m_info.Hide();
    CDialog::OnDestroy();
}

void CModifyContactDlg::SetContact(CContactRecord contact)
{
    // Shifts are relative, so a second SetContact without this step would add its shift to the
    // former one.
    RestoreLayout();
    // The whole record is kept, so that fields this dialog does not edit go back to the kernel
    // unchanged.
    m_contact = contact;
    m_type = contact.m_contactType;
    m_result = 0;
    m_title = ModifyContactTitle(contact);
    // A contact with neither names nor company gets its title as first name, so the user does not
    // start from an empty name.
    const bool noNames = contact.m_firstName.IsEmpty() && contact.m_middleName.IsEmpty() &&
                         contact.m_lastName.IsEmpty() && contact.m_company.IsEmpty();
    m_firstName = noNames ? m_title : contact.m_firstName;
    m_middleName = contact.m_middleName;
    m_lastName = contact.m_lastName;
    const int n = CContactRecord::kNumbers;
    // For type 1 the record's main numbers are the supplied ones and the second set is the user's
    // own. Company and address are not loaded, and OnOK does not write them back for this type.
    if (m_type == 1) {
        for (int i = 0; i < n; ++i) {
            m_numbers[n + i] = contact.m_numbers[i];
            m_suppliedLabels[i] = m_links.shell->LoadText(NumberKindTextId(contact.m_numberKinds[i])) + ":";
            m_numbers[i] = contact.m_numbers2[i];
            m_ownKinds[i] = contact.m_numberKinds2[i];
        }
    } else {
        for (int i = 0; i < n; ++i) {
            m_numbers[i] = contact.m_numbers[i];
            m_ownKinds[i] = contact.m_numberKinds[i];
            // OnOK checks both halves of m_numbers, so a number left from the former contact must
            // not stay here.
            m_numbers[n + i].Empty();
            m_suppliedLabels[i].Empty();
        }
        m_company = contact.m_company;
        m_email = contact.m_email;
        m_street = contact.m_street;
        m_zipCode = contact.m_zipCode;
        m_city = contact.m_city;
        m_province = contact.m_province;
    }
    FitTitle();
    m_country->SelectCountry(contact.m_country);
    // Has to come before ApplyLayout: UpdateOkState reads the controls back and would replace the
    // new values with the old texts.
    UpdateData(FALSE);
    if (m_type != 1) {
        // The focus goes to the first gap: an empty e-mail, else the first empty own number. With
        // e-mail and numbers 0 and 1 filled and 2 empty it is 1022; with no gap the focus is left
        // alone.
        int focus = IDC_MOD_EMAIL;
        if (!m_email.IsEmpty()) {
            focus = 0;
            for (int i = 0; i < n && focus == 0; ++i)
                if (m_numbers[i].IsEmpty())
                    focus = kOwnNumberIds[i];
        }
        if (focus != 0)
            ::SetFocus(::GetDlgItem(m_hWnd, focus));
    }
    ApplyLayout();
    ShowWindow(SW_SHOW);
}

void CModifyContactDlg::FitTitle()
{
    CRect bar;
    m_titleBar.GetClientRect(&bar);
    HDC dc = ::GetDC(m_titleBar.m_hWnd);
    HFONT font = reinterpret_cast<HFONT>(m_titleBar.SendMessage(WM_GETFONT));
    // A fresh DC carries the system font, so the bar's own font is selected before the "0" is
    // measured as the unit of width.
    HGDIOBJ old = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    SIZE digit{};
    ::GetTextExtentPoint32A(dc, "0", 1, &digit);
    if (old != nullptr)
        ::SelectObject(dc, old);
    ::ReleaseDC(m_titleBar.m_hWnd, dc);
    m_shownTitle = " " + FitTitleText(m_title, bar.Width(), digit.cx);
    m_titleBar.SetText(m_shownTitle);
}

// Moves by dy from the present place, negative being up; the same call with the opposite sign
// undoes it.
void CModifyContactDlg::MoveControls(const int* ids, size_t count, int dy)
{
    for (size_t i = 0; i < count; ++i) {
        HWND control = ::GetDlgItem(m_hWnd, ids[i]);
        RECT r{};
        ::GetWindowRect(control, &r);
        POINT p{r.left, r.top};
        ::ScreenToClient(m_hWnd, &p);
        ::SetWindowPos(control, nullptr, p.x, p.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CModifyContactDlg::ShowControls(const int* ids, size_t count, bool show)
{
    for (size_t i = 0; i < count; ++i)
        ::ShowWindow(::GetDlgItem(m_hWnd, ids[i]), show ? SW_SHOW : SW_HIDE);
}

void CModifyContactDlg::ApplyLayout()
{
    // Type 1 hides the names block and closes the gap: with m_namesHeight 180, a window 500 high
    // shrinks to 320 and both number blocks move up 180. The flag tells RestoreLayout which shift
    // to undo.
    if (m_type == 1) {
        SetWindowPos(nullptr, 0, 0, m_templateRect.Width(), m_templateRect.Height() - m_namesHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        MoveControls(kSuppliedBlock, std::size(kSuppliedBlock), -m_namesHeight);
        MoveControls(kOwnBlock, std::size(kOwnBlock), -m_namesHeight);
        ShowControls(kNameIds, std::size(kNameIds), false);
        ShowControls(kSuppliedBlock, std::size(kSuppliedBlock), true);
        m_userLayout = true;
        m_info.Hide();
        ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), TRUE);
        return;
    }
    SetWindowPos(nullptr, 0, 0, m_templateRect.Width(), m_templateRect.Height() - m_suppliedHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    MoveControls(kOwnBlock, std::size(kOwnBlock), -m_suppliedHeight);
    ShowControls(kSuppliedBlock, std::size(kSuppliedBlock), false);
    // This also shows the four markers; UpdateOkState below hides them again unless a name is
    // missing.
    ShowControls(kNameIds, std::size(kNameIds), true);
    m_phoneLayout = true;
    UpdateOkState();
}

void CModifyContactDlg::RestoreLayout()
{
    if (m_phoneLayout)
        MoveControls(kOwnBlock, std::size(kOwnBlock), m_suppliedHeight);
    if (m_userLayout) {
        MoveControls(kSuppliedBlock, std::size(kSuppliedBlock), m_namesHeight);
        MoveControls(kOwnBlock, std::size(kOwnBlock), m_namesHeight);
    }
    // With the flags cleared a second call moves nothing, which matters because Finish and the
    // next SetContact both come through here.
    m_phoneLayout = m_userLayout = false;
    SetWindowPos(nullptr, 0, 0, m_templateRect.Width(), m_templateRect.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowControls(kNameIds, std::size(kNameIds), true);
    ShowControls(kSuppliedBlock, std::size(kSuppliedBlock), true);
}

void CModifyContactDlg::UpdateOkState()
{
    UpdateData(TRUE);
    const TModifyOkState state =
        ModifyOkState(m_type != 1, m_numbers, m_firstName, m_middleName, m_lastName, m_company);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), state.okEnabled ? TRUE : FALSE);
    // The markers are hidden with the names block for type 1; going on would show them again.
    if (m_type == 1)
        return;
    for (CStaticAdvanced& m : m_markers)
        m.ShowWindow(state.nameMissing ? SW_SHOW : SW_HIDE);
    if (state.nameMissing)
        m_info.ShowTextAtControl(IDC_MOD_COMPANY, 0, m_links.shell->LoadText(IDS_NAME_REQUIRED));
    else
        m_info.Hide();
}

void CModifyContactDlg::OnOK()
{
    UpdateData(TRUE);
    const int country = m_country->GetSelectedCountry();
    const int n = CContactRecord::kNumbers;
    const int* edits[] = {kOwnNumberIds, kSuppliedIds};
    // Runs through both blocks and stops at the first bad number, before m_contact is touched.
    // With n = 5, i = 7 gives edits[1][2], supplied edit 1027.
    for (int i = 0; i < 2 * n; ++i) {
        CString number = m_numbers[i];
        number.Trim(' ');
        m_numbers[i] = number;
        if (m_links.shell->IsValidPhoneNumber(number, m_links.owner->GetCurrentCountry(), true))
            continue;
        CWnd* edit = GetDlgItem(edits[i / n][i % n]);
        edit->SetFocus();
        m_info.ShowTextAtWindow(edit, 100, m_links.shell->LoadText(IDS_BAD_PHONE_NUMBER));
        return;
    }
    // Taken before m_userName is rebuilt below, because the kernel is given the old name along
    // with the changed record.
    const CString oldKey = m_contact.m_userName;
    if (m_type == 1) {
        for (int i = 0; i < n; ++i) {
            m_contact.m_numbers2[i] = m_numbers[i];
            m_contact.m_numberKinds2[i] = m_ownKinds[i];
        }
    } else {
        for (int i = 0; i < n; ++i) {
            m_contact.m_numbers[i] = m_numbers[i];
            m_contact.m_numberKinds[i] = m_ownKinds[i];
        }
        m_contact.m_firstName = m_firstName;
        m_contact.m_middleName = m_middleName;
        m_contact.m_lastName = m_lastName;
        // The name is formatted from the record, so the three edited name parts are stored first.
        m_contact.m_userName = FormatContactName(m_contact);
        m_contact.m_company = m_company;
        m_contact.m_email = m_email;
        m_contact.m_street = m_street;
        m_contact.m_zipCode = m_zipCode;
        m_contact.m_city = m_city;
        m_contact.m_province = m_province;
        m_contact.m_country = country;
    }
    m_links.kernel->SendContactRequest10(oldKey, m_contact);
    Finish(IDOK);
}

void CModifyContactDlg::OnCancel()
{
    Finish(IDCANCEL);
}

// Hides the window instead of destroying it, ready for the next SetContact. m_result is set before
// the hiding, so it is valid once the window is gone from view.
void CModifyContactDlg::Finish(int result)
{
    RestoreLayout();
    m_info.Hide();
    m_result = result;
    ShowWindow(SW_HIDE);
}

BOOL CModifyContactDlg::PreTranslateMessage(MSG* pMsg)
{
    // Catches the message when it is posted; TRUE keeps it from being dispatched to WindowProc as
    // well. The test against 0 matters because WM_NULL is 0 and would otherwise close the dialog.
    if (pMsg->message == m_loggedOff && m_loggedOff != 0) {
        Finish(kLoggedOff);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CModifyContactDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == m_loggedOff && m_loggedOff != 0) {
        // The message can also be sent directly, past the message loop. An already hidden dialog
        // is left alone here, so its m_result stays.
        if (IsWindowVisible())
            Finish(kLoggedOff);
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
