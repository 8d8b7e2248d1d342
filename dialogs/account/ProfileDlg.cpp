/*
 * Moves a profile between its members and the dialog's controls, checking and recomputing on the
 * way. OnInitDialog fills the lists first and then writes the members out; after that an edit to a
 * number or a kind saves the controls, works out again which numbers may serve as caller ID, and
 * writes the result back. The members are the shared state: Rows, CheckNumber and the caller ID
 * logic read them and not the controls, so a save has to come first. m_loading keeps the dialog's
 * own writes from being taken for the user's edits. OnOK ends the dialog only when the numbers and
 * the e-mail address pass.
 */
#include "dialogs/account/ProfileDlg.h"

#include <string>

#include "app/TalvaneApp.h"
#include "app/WindowHelpers.h"
#include "contacts/ContactsRes.h"
#include "contacts/CountryPickers.h"
#include "contacts/PhoneNumbers.h"
#include "controls/Decorations.h"
#include "controls/GdiImage.h"
#include "controls/GdiImageCtrl.h"
#include "controls/InfoWnd.h"
#include "controls/Labels.h"
#include "controls/ThemedControls.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/VerifyWizard.h"
#include "foundation/ProductInfo.h"
#include "framework/CommonCtrls.h"
#include "framework/DataExchange.h"
#include "kernel/LanguageNames.h"

using namespace profile_rules;

namespace {
// A text's place in this array is the kind number kept in m_kinds, since DDX_CBIndex exchanges
// list positions. Kind 3 shows "mobile" and 0 shows the blank, so reordering the texts would
// change the meaning of stored kinds.
const char* const kKindTexts[] = {"", "home", "office", "mobile", "voip", "fax"};
constexpr int kMaxNumber = 39;
// what the service keeps of each text
const struct
{
    int id;
    int limit;
} kTextLimits[] = {
    {IDC_PROFILE_EMAIL, 79},   {IDC_PROFILE_HOMEPAGE, 39}, {IDC_PROFILE_STATE, 39},  {IDC_PROFILE_CITY, 39},
    {IDC_PROFILE_ADDRESS, 39}, {IDC_PROFILE_FIRST, 39},    {IDC_PROFILE_MIDDLE, 19}, {IDC_PROFILE_LAST, 39},
    {IDC_PROFILE_COMPANY, 39}, {IDC_PROFILE_ZIP, 14},
};
// the small notes under the fields
const int kGreyNotes[] = {IDC_PROFILE_DAY_LABEL, IDC_PROFILE_MONTH_LABEL, IDC_PROFILE_YEAR_LABEL,
                          IDC_PROFILE_EMAIL_NOTE, IDC_PROFILE_CALLER_ID_NOTE};
constexpr COLORREF kNoteColour = RGB(128, 128, 128);
// the title bands over the sections, as on the options pages
const int kSectionTitles[] = {IDC_PROFILE_PUBLIC_TITLE, IDC_PROFILE_NUMBERS_TITLE, IDC_PROFILE_PRIVATE_TITLE,
                              IDC_PROFILE_PICTURE_TITLE};
constexpr LONG kNoteFontHeight = -9;
// Without a choice of caller ID the number rows take the room of the note
// above them and move toward the middle of the emptied column.
constexpr int kRowsUpPx = 40, kRowsRightPx = 30;
const int kMovedWithoutCallerId[] = {IDC_PROFILE_VOIPIN_LABEL, IDC_PROFILE_VOIPIN, IDC_PROFILE_VOIPIN_INFO};
// The huge first width keeps the VoIP-in tip from wrapping, while the marks' tips wrap at 250
// pixels.
constexpr int kTipWidthPx = 10000, kMarkTipWidthPx = 250, kMarkTipShownMs = 10000;
constexpr int kIconPx = 16;

// The data goes to the position CB_ADDSTRING returns, so it stays with its text even in a sorted
// list. A negative result means the text was not added, and no data is set.
void AddItem(HWND list, const char* text, LPARAM data)
{
    const LRESULT at = ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at >= 0)
        ::SendMessageA(list, CB_SETITEMDATA, at, data);
}

// Selects the first entry whose item data matches. When none does, the selection is cleared, so an
// earlier choice cannot stay visible for a value the list lacks.
void SelectData(HWND list, LPARAM data)
{
    const int count = static_cast<int>(::SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (::SendMessageA(list, CB_GETITEMDATA, i, 0) == data) {
            ::SendMessageA(list, CB_SETCURSEL, i, 0);
            return;
        }
    }
    ::SendMessageA(list, CB_SETCURSEL, WPARAM(-1), 0);
}

// No selection gives 0, the same value as the blank entry at the top of the language list.
int SelectedData(HWND list)
{
    const LRESULT at = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
    return at < 0 ? 0 : static_cast<int>(::SendMessageA(list, CB_GETITEMDATA, at, 0));
}
} // namespace

// The dialog's small pictures, notes and tips.
struct CEditProfileDlg::TDecorations
{
    std::array<CGdiImageCtrl, kRows> marks;
    CGdiImageCtrl voipInInfo, emailIcon, callerIdIcon;
    std::array<CMyStatic, std::size(kGreyNotes)> notes;
    std::array<CGradientTitle, std::size(kSectionTitles)> titles;
    CToolTipCtrl voipInTip, markTip;
};

// The ranges need consecutive control ids, because the handlers get the row by subtracting the
// first id. They end at a literal 4, so they and the icon table in SetUpDecorations have to follow
// any change of kRows.
BEGIN_MESSAGE_MAP(CEditProfileDlg, CCaptionDialog)
ON_CONTROL_RANGE(EN_CHANGE, IDC_PROFILE_NUMBER0, IDC_PROFILE_NUMBER0 + 4, &CEditProfileDlg::OnNumberChange)
ON_CONTROL_RANGE(CBN_SELCHANGE, IDC_PROFILE_KIND0, IDC_PROFILE_KIND0 + 4, &CEditProfileDlg::OnKindChange)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PROFILE_VERIFY0, IDC_PROFILE_VERIFY0 + 4, &CEditProfileDlg::OnVerify)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PROFILE_RADIO0, IDC_PROFILE_RADIO_NONE, &CEditProfileDlg::OnCallerIdChoice)
ON_BN_CLICKED(IDC_PROFILE_CHANGE_PICTURE, &CEditProfileDlg::OnChangePicture)
ON_EN_KILLFOCUS(IDC_PROFILE_EMAIL, &CEditProfileDlg::OnEmailKillFocus)
ON_MESSAGE(WM_APP, &CEditProfileDlg::OnPictureMessage)
END_MESSAGE_MAP()

CEditProfileDlg::CEditProfileDlg(IProfileOwner* owner, IAccountShell* shell, CWnd* parent)
    : CCaptionDialog(IDD_EDIT_PROFILE, parent), m_owner(owner), m_shell(shell),
      m_countryPicker(std::make_unique<CCountryComboBox>()), m_flags(std::make_unique<CGdiImage>()),
      m_preview(std::make_unique<CGdiImageCtrl>()), m_decorations(std::make_unique<TDecorations>())
{
}

// Defined here because the unique_ptr members can only delete complete types, and the header
// merely declares those classes.
CEditProfileDlg::~CEditProfileDlg() = default;

BOOL CEditProfileDlg::OnInitDialog()
{
    // Setting an edit control's text raises EN_CHANGE. Without this flag the handlers would save
    // half-filled controls over the members the owner has just supplied.
    m_loading = true;
    CCaptionDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    m_preview->SubclassDlgItem(IDC_PROFILE_PICTURE, this);
    SetUpDecorations();
    SetUpToolTips();
    // The hint object is kept if the dialog object is run again; only its window is created anew.
    if (!m_info)
        m_info = std::make_unique<CInfoWnd>();
    // the hint stays by its field until the user clicks it away
    if (m_info->Create(this))
        m_info->SetFlag(true);
    HWND gender = ::GetDlgItem(m_hWnd, IDC_PROFILE_GENDER);
    ::SendMessageA(gender, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
    ::SendMessageA(gender, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(static_cast<const char*>(m_shell->LoadText(IDS_FEMALE))));
    ::SendMessageA(gender, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(static_cast<const char*>(m_shell->LoadText(IDS_MALE))));
    for (int i = 0; i < kRows; ++i) {
        for (const char* kind : kKindTexts)
            ::SendDlgItemMessageA(m_hWnd, IDC_PROFILE_KIND0 + i, CB_ADDSTRING, 0,
                                  reinterpret_cast<LPARAM>(kind));
        ::SendDlgItemMessageA(m_hWnd, IDC_PROFILE_NUMBER0 + i, EM_LIMITTEXT, kMaxNumber, 0);
    }
    // The lists have to be filled before SyncControls below, which selects entries by country and
    // by item data.
    FillLists();
    if (!m_owner->AllowCustomCallerId())
        HideCallerIdChoice();
    m_owner->MarkProfileShown();
    for (const auto& field : kTextLimits)
        ::SendDlgItemMessageA(m_hWnd, field.id, EM_LIMITTEXT, field.limit, 0);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PROFILE_PICTURE_TITLE), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PROFILE_CHANGE_PICTURE), SW_SHOW);
    SetCaptionClickMessage(WM_APP);
    // SWP_FRAMECHANGED makes Windows recalculate the frame; a changed border style alone would not
    // show.
    m_preview->ModifyStyle(0, WS_BORDER, SWP_FRAMECHANGED);
    ::SetDlgItemTextA(m_hWnd, IDC_PROFILE_CALLER_ID, m_shell->LoadText(IDS_PROFILE_NO_CALLER_ID));
    // No row has been edited yet, so -1 leaves the preset kinds of empty rows in place.
    SyncControls(false, -1);
    m_loading = false;
    return TRUE;
}

void CEditProfileDlg::SetUpDecorations()
{
    TDecorations& d = *m_decorations;
    const struct
    {
        CGdiImageCtrl& control;
        int id;
        UINT picture;
    } icons[] = {
        {d.emailIcon, IDC_PROFILE_EMAIL_ICON, IDR_PROFILE_EMAIL},
        {d.voipInInfo, IDC_PROFILE_VOIPIN_INFO, IDR_PROFILE_VOIPIN_INFO},
        {d.callerIdIcon, IDC_PROFILE_CALLER_ID_ICON, IDR_VERIFY_ARROW_GREEN},
        {d.marks[0], IDC_PROFILE_MARK0, IDR_PROFILE_VERIFIED},
        {d.marks[1], IDC_PROFILE_MARK0 + 1, IDR_PROFILE_VERIFIED},
        {d.marks[2], IDC_PROFILE_MARK0 + 2, IDR_PROFILE_VERIFIED},
        {d.marks[3], IDC_PROFILE_MARK0 + 3, IDR_PROFILE_VERIFIED},
        {d.marks[4], IDC_PROFILE_MARK0 + 4, IDR_PROFILE_VERIFIED},
    };
    // A control that cannot be subclassed is skipped. Its m_hWnd then stays null, which is why the
    // tool tip code below tests for null handles.
    for (const auto& icon : icons) {
        if (!icon.control.SubclassDlgItem(icon.id, this))
            continue;
        icon.control.LoadFromResource(icon.picture, "PNG");
        // dialog units fall between pixels: the icons keep the size they were drawn at
        icon.control.SetWindowPos(nullptr, 0, 0, kIconPx, kIconPx,
                                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    d.voipInInfo.SetHandCursor(true);
    for (size_t i = 0; i < std::size(kSectionTitles); ++i)
        d.titles[i].SubclassDlgItem(kSectionTitles[i], this);
    for (size_t i = 0; i < std::size(kGreyNotes); ++i) {
        if (!d.notes[i].SubclassDlgItem(kGreyNotes[i], this))
            continue;
        d.notes[i].SetColor(kNoteColour);
        d.notes[i].SetFontHeight(kNoteFontHeight);
    }
}

// The tools get no text here: the tips ask for it when they are about to show and OnNotify
// answers, so a mark's tip follows the current kind of its row.
void CEditProfileDlg::SetUpToolTips()
{
    TDecorations& d = *m_decorations;
    if (d.voipInTip.Create(this, TTS_ALWAYSTIP)) {
        d.voipInTip.SetMaxTipWidth(kTipWidthPx);
        d.voipInTip.AddTool(&d.voipInInfo);
        d.voipInTip.Activate(TRUE);
    }
    if (d.markTip.Create(this, TTS_ALWAYSTIP)) {
        d.markTip.SetMaxTipWidth(kMarkTipWidthPx);
        d.markTip.SetDelayTime(TTDT_AUTOPOP, kMarkTipShownMs);
        for (CGdiImageCtrl& mark : d.marks)
            d.markTip.AddTool(&mark);
        d.markTip.Activate(TRUE);
    }
}

// With five rows this hides 3 + 2 * 5 + 7 = 20 controls and moves 3 + 2 * 5 = 13. SyncControls
// leaves the marks and the "Verify" buttons alone while custom caller IDs are not allowed;
// otherwise it would show them again.
void CEditProfileDlg::HideCallerIdChoice()
{
    std::vector<int> hidden{IDC_PROFILE_CALLER_ID_NOTE, IDC_PROFILE_CALLER_ID_ICON, IDC_PROFILE_CALLER_ID};
    std::vector<int> moved(std::begin(kMovedWithoutCallerId), std::end(kMovedWithoutCallerId));
    for (int i = 0; i < kRows; ++i) {
        hidden.insert(hidden.end(), {IDC_PROFILE_MARK0 + i, IDC_PROFILE_VERIFY0 + i});
        moved.insert(moved.end(), {IDC_PROFILE_KIND0 + i, IDC_PROFILE_NUMBER0 + i});
    }
    for (int id = IDC_PROFILE_RADIO0; id <= IDC_PROFILE_RADIO_NONE; ++id)
        hidden.push_back(id);
    for (int id : hidden)
        ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_HIDE);
    for (int id : moved)
        ResizeDialogControl(m_hWnd, id, -kRowsUpPx, kRowsRightPx, 0, 0);
}

void CEditProfileDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_PROFILE_USER, m_userName);
    DDX_Text(pDX, IDC_PROFILE_FIRST, m_firstName);
    DDX_Text(pDX, IDC_PROFILE_MIDDLE, m_middleName);
    DDX_Text(pDX, IDC_PROFILE_LAST, m_lastName);
    DDX_Text(pDX, IDC_PROFILE_COMPANY, m_company);
    DDX_Text(pDX, IDC_PROFILE_ADDRESS, m_address);
    DDX_Text(pDX, IDC_PROFILE_ZIP, m_zip);
    DDX_Text(pDX, IDC_PROFILE_CITY, m_city);
    DDX_Text(pDX, IDC_PROFILE_STATE, m_state);
    DDX_Text(pDX, IDC_PROFILE_HOMEPAGE, m_homepage);
    DDX_Text(pDX, IDC_PROFILE_EMAIL, m_email);
    DDX_Text(pDX, IDC_PROFILE_VOIPIN, m_voipIn);
    for (int i = 0; i < kRows; ++i) {
        DDX_Text(pDX, IDC_PROFILE_NUMBER0 + i, m_numbers[i]);
        DDX_CBIndex(pDX, IDC_PROFILE_KIND0 + i, m_kinds[i]);
    }
    // The radio buttons are exchanged one by one, with the button's offset from the first id as
    // the choice. On saving, m_choice keeps its old value if no button is checked.
    int radio = m_choice;
    if (!pDX->m_bSaveAndValidate) {
        for (int i = 0; i <= kChoiceNone; ++i)
            ::CheckDlgButton(m_hWnd, IDC_PROFILE_RADIO0 + i, i == radio ? BST_CHECKED : BST_UNCHECKED);
    } else {
        for (int i = 0; i <= kChoiceNone; ++i) {
            if (::IsDlgButtonChecked(m_hWnd, IDC_PROFILE_RADIO0 + i) == BST_CHECKED)
                m_choice = i;
        }
    }
}

void CEditProfileDlg::FillLists()
{
    m_countryPicker->SubclassDlgItem(IDC_PROFILE_COUNTRY, this);
    if (m_flags->LoadFromResource(IDR_FLAG_SHEET, "PNG"))
        m_countryPicker->FillCountries(*m_flags, 16, 11, true, false, "");
    // Only two-letter codes have names: 676 candidates, not every 16-bit value.
    HWND language = ::GetDlgItem(m_hWnd, IDC_PROFILE_LANGUAGE);
    // The blank entry carries 0, the value of m_language when no language is chosen.
    AddItem(language, " ", 0);
    for (int first = 'a'; first <= 'z'; ++first) {
        for (int second = 'a'; second <= 'z'; ++second) {
            // The first letter goes in the high byte: "en" gives 0x65 << 8 | 0x6E = 0x656E.
            const int code = first << 8 | second;
            if (LanguageCodeIsValid(code))
                AddItem(language, LanguageNameFromCode(code, "Unknown"), code);
        }
    }
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    // The birth date is put into its boxes only here. SyncControls reads them when saving but does
    // not write them when loading, so a later change to the members would not show.
    FillDateComboBoxes(::GetDlgItem(m_hWnd, IDC_PROFILE_DAY), ::GetDlgItem(m_hWnd, IDC_PROFILE_MONTH),
                       ::GetDlgItem(m_hWnd, IDC_PROFILE_YEAR),
                       BirthDate(m_birthYear, m_birthMonth, m_birthDay), today.wYear);
}

// Copies the rows from the members, so text typed since the last save is not in the result.
std::array<TRow, kRows> CEditProfileDlg::Rows() const
{
    std::array<TRow, kRows> rows;
    for (int i = 0; i < kRows; ++i)
        rows[i] = TRow{std::string(m_numbers[i]), m_kinds[i]};
    return rows;
}

void CEditProfileDlg::SyncControls(bool save, int changedRow)
{
    if (save) {
        UpdateData(TRUE);
        const CString male = m_shell->LoadText(IDS_MALE), female = m_shell->LoadText(IDS_FEMALE);
        char text[64] = {};
        const int selected =
            static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_PROFILE_GENDER, CB_GETCURSEL, 0, 0));
        if (selected >= 0)
            ::SendDlgItemMessageA(m_hWnd, IDC_PROFILE_GENDER, CB_GETLBTEXT, selected,
                                  reinterpret_cast<LPARAM>(text));
        // The gender is recognised by its text and not by its list position, so the order of the
        // entries does not matter. With nothing selected the text is empty and the result is 0.
        m_gender = male == text ? 1 : female == text ? 2 : 0;
        m_country = m_countryPicker->GetSelectedCountry();
        m_language = SelectedData(::GetDlgItem(m_hWnd, IDC_PROFILE_LANGUAGE));
        const TDate birth = GetDateFromComboBoxes(::GetDlgItem(m_hWnd, IDC_PROFILE_DAY),
                                                  ::GetDlgItem(m_hWnd, IDC_PROFILE_MONTH),
                                                  ::GetDlgItem(m_hWnd, IDC_PROFILE_YEAR));
        m_birthYear = birth.year, m_birthMonth = birth.month, m_birthDay = birth.day;
        // Needs the choice and the numbers read above. The resulting text carries the user's
        // choice into the next load, where ComputeCallerId turns it back into m_choice.
        m_callerId = CallerIdText(m_choice, Rows(), std::string(m_voipIn),
                                  std::string(m_shell->LoadText(IDS_PROFILE_RESTRICTED)))
                         .c_str();
        return;
    }
    const CString genderText = m_gender == 1   ? m_shell->LoadText(IDS_MALE)
                               : m_gender == 2 ? m_shell->LoadText(IDS_FEMALE)
                                               : CString();
    ::SendDlgItemMessageA(
        m_hWnd, IDC_PROFILE_GENDER, CB_SETCURSEL,
        genderText.IsEmpty()
            ? WPARAM(-1)
            : ::SendDlgItemMessageA(m_hWnd, IDC_PROFILE_GENDER, CB_FINDSTRINGEXACT, WPARAM(-1),
                                    reinterpret_cast<LPARAM>(static_cast<const char*>(genderText))),
        0);
    // A country the list does not know falls back to entry 0.
    if (m_countryPicker->SelectCountry(m_country) < 0)
        m_countryPicker->SelectCountry(0);
    LoadPreview();
    SelectData(::GetDlgItem(m_hWnd, IDC_PROFILE_LANGUAGE), m_language);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PROFILE_RADIO_VOIPIN), !m_voipIn.IsEmpty());
    const bool allowed = m_owner->AllowCustomCallerId();
    // Compares the rows as shown with those the service has stored. A verified row gets its mark
    // in place of the "Verify" button, and only then can its radio button be used.
    const TCallerIdView view = ComputeCallerId(Rows(), m_owner->GetStoredRows(), std::string(m_callerId),
                                               !m_voipIn.IsEmpty(), m_owner->IsVoipInWithheld(), allowed);
    if (allowed) {
        for (int i = 0; i < kRows; ++i) {
            ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PROFILE_VERIFY0 + i), view.verified[i] ? SW_HIDE : SW_SHOW);
            ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PROFILE_VERIFY0 + i), view.canVerify[i]);
            ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PROFILE_MARK0 + i), view.verified[i] ? SW_SHOW : SW_HIDE);
            ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PROFILE_RADIO0 + i), view.verified[i]);
        }
    }
    // Has to be set before UpdateData below, which checks the radio button from m_choice.
    m_choice = view.choice;
    // Clearing a number also clears its kind, but only in the row just edited. Other empty rows
    // keep theirs, such as the kinds preset when the dialog opens.
    if (changedRow >= 0 && m_numbers[changedRow].IsEmpty())
        m_kinds[changedRow] = 0;
    // The old value is restored rather than set to false, because OnInitDialog calls this while it
    // is still loading itself.
    const bool wasLoading = m_loading;
    m_loading = true; // setting the texts raises their change notices
    UpdateData(FALSE);
    m_loading = wasLoading;
}

void CEditProfileDlg::OnNumberChange(UINT id)
{
    if (m_loading)
        return;
    SyncControls(true, -1);
    // The row follows from the control id: an edit in the third number box gives 2, and if that
    // box is now empty its kind is reset.
    SyncControls(false, static_cast<int>(id - IDC_PROFILE_NUMBER0));
}

void CEditProfileDlg::OnKindChange(UINT)
{
    if (m_loading)
        return;
    SyncControls(true, -1);
    // Passes no row, so a kind picked before its number is typed is not reset.
    SyncControls(false, -1);
}

void CEditProfileDlg::OnEmailKillFocus()
{
    if (m_loading)
        return;
    SyncControls(true, -1);
    // An empty address raises no message on leaving the field; OnOK puts the address to the check
    // even when it is empty.
    if (!m_email.IsEmpty() && !m_shell->IsValidEmailAddress(m_email)) {
        m_shell->ShowMessage(m_hWnd, m_shell->LoadText(IDS_EMAIL_INVALID), nullptr, MB_OK);
        return;
    }
    SyncControls(false, -1);
}

// Tests the saved number against the saved country, so callers save the controls first. On failure
// it moves the focus to the number, keeps the message in m_error and shows it beside the field.
bool CEditProfileDlg::CheckNumber(int row)
{
    if (IsValidPhoneNumber(m_numbers[row], m_country, true))
        return true;
    const int id = IDC_PROFILE_NUMBER0 + row;
    ::SetFocus(::GetDlgItem(m_hWnd, id));
    m_error = m_shell->LoadText(756);
    if (m_info)
        m_info->ShowAtControl(id, 100, "%s", static_cast<const char*>(m_error));
    return false;
}

void CEditProfileDlg::OnVerify(UINT id)
{
    const int row = static_cast<int>(id - IDC_PROFILE_VERIFY0);
    SyncControls(true, -1);
    m_error.Empty();
    if (!CheckNumber(row))
        return;
    const auto stored = m_owner->GetStoredRows();
    bool changed = false;
    // One differing number or kind is enough to report a change. Only the rows are compared; edits
    // to names or addresses do not count.
    for (int i = 0; i < kRows; ++i)
        changed = changed || stored[i].number != std::string(m_numbers[i]) || stored[i].kind != m_kinds[i];
    const int mode =
        m_kinds[row] == verify_rules::kKindMobile ? verify_rules::kSendSms : verify_rules::kCallWithCode;
    // Only a finished verification reloads the form. The new caller ID is fetched first because
    // SyncControls computes the choice from it; the same call asks for the stored rows again,
    // which lets the mark appear.
    if (m_owner->RunVerifyWizard(mode, m_numbers[row], m_kinds[row], changed, Rows()) == kVerifyFinished) {
        m_callerId = m_owner->GetCallerIdForCalls();
        SyncControls(false, -1);
    }
}

// Only the buttons change here; m_choice and m_callerId follow at the next save.
void CEditProfileDlg::OnCallerIdChoice(UINT id)
{
    // the seven radio buttons are one choice, though labels split them into
    // groups of the dialog
    ::CheckRadioButton(m_hWnd, IDC_PROFILE_RADIO0, IDC_PROFILE_RADIO_NONE, int(id));
}

void CEditProfileDlg::OnChangePicture()
{
    // An empty result means the picture is unchanged, so the name and the preview stay.
    const CString chosen = m_owner->ChangeDisplayPicture(m_userName, m_pictureName);
    if (chosen.IsEmpty())
        return;
    m_pictureName = chosen;
    LoadPreview();
}

LRESULT CEditProfileDlg::OnPictureMessage(WPARAM, LPARAM)
{
    OnChangePicture();
    return 0;
}

CString CEditProfileDlg::ToolTipFor(HWND tool) const
{
    // A mark that was not subclassed has a null handle, which a null tool would otherwise match.
    if (tool == nullptr)
        return CString();
    if (tool == m_decorations->voipInInfo.m_hWnd)
        return m_shell->LoadText(IDS_PROFILE_VOIPIN_TIP);
    for (int i = 0; i < kRows; ++i) {
        if (tool == m_decorations->marks[i].m_hWnd)
            return m_shell->LoadText(m_kinds[i] == verify_rules::kKindMobile ? IDS_PROFILE_VERIFIED_MOBILE_TIP
                                                                             : IDS_PROFILE_VERIFIED_TIP);
    }
    return CString();
}

BOOL CEditProfileDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->code == TTN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        // Only with this flag is idFrom a window handle; otherwise it is a plain id and must not
        // be cast.
        if (info->uFlags & TTF_IDISHWND) {
            // The text is kept in a member because the tool tip reads the pointer after this
            // handler has returned. A local string would be gone by then.
            m_tipText = ToolTipFor(reinterpret_cast<HWND>(header->idFrom));
            info->lpszText = const_cast<char*>(m_tipText.GetString());
            *pResult = 0;
            return TRUE;
        }
    }
    return CCaptionDialog::OnNotify(wParam, lParam, pResult);
}

BOOL CEditProfileDlg::PreTranslateMessage(MSG* msg)
{
    TDecorations& d = *m_decorations;
    const bool onInfo = msg->hwnd != nullptr && msg->hwnd == d.voipInInfo.m_hWnd;
    bool onMark = false;
    for (const CGdiImageCtrl& mark : d.marks)
        onMark = onMark || (msg->hwnd != nullptr && msg->hwnd == mark.m_hWnd);
    if (onInfo && msg->message == WM_MOUSEMOVE) {
        // both tips learn where the pointer is, so the other one hides
        d.voipInTip.RelayEvent(msg);
        d.markTip.RelayEvent(msg);
        // The move has been relayed to both tips and goes no further, so the icon itself does not
        // receive it.
        return TRUE;
    }
    if (onInfo && msg->message == WM_LBUTTONUP)
        OpenUrlWithLanguage(GetSiteUrl(SITE_VOIP_IN));
    // Every mouse message over a mark reaches the tips, so a click can dismiss one. The message
    // then takes its normal way, unlike a move over the VoIP-in icon.
    if (onMark && msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) {
        d.voipInTip.RelayEvent(msg);
        d.markTip.RelayEvent(msg);
    }
    return CCaptionDialog::PreTranslateMessage(msg);
}

void CEditProfileDlg::LoadPreview()
{
    // asked even without a picture: the owner prepares the folder
    const CString path = m_owner->OwnPicturePath(m_userName, m_pictureName);
    // The path is recorded only once the picture has loaded. With no name, no path or a failed
    // load, both the preview and the recorded path are cleared, so the two agree.
    if (!m_pictureName.IsEmpty() && !path.IsEmpty() && m_preview->LoadFromFile(path)) {
        m_previewPath = path;
        return;
    }
    m_preview->Clear();
    m_previewPath.Empty();
}

void CEditProfileDlg::OnOK()
{
    SyncControls(true, -1);
    m_error.Empty();
    auto rows = Rows();
    const int bad = CheckRowsForOk(
        rows, [&](const std::string& number) { return IsValidPhoneNumber(number.c_str(), m_country, true); });
    // The kinds are copied back whether or not a row failed, so that the controls show what
    // CheckRowsForOk left in the rows.
    for (int i = 0; i < kRows; ++i)
        m_kinds[i] = rows[i].kind;
    if (bad >= 0) {
        // Checks the failing row once more, this time for the effect: the focus and the message at
        // its field.
        CheckNumber(bad);
        UpdateData(FALSE);
        return;
    }
    UpdateData(FALSE);
    if (!m_shell->IsValidEmailAddress(m_email)) {
        m_shell->ShowMessage(m_hWnd, m_shell->LoadText(IDS_EMAIL_INVALID), nullptr, MB_OK);
        HWND email = ::GetDlgItem(m_hWnd, IDC_PROFILE_EMAIL);
        ::SetFocus(email);
        ::SendMessageA(email, EM_SETSEL, 0, -1);
        return;
    }
    // Reached only when both checks have passed. The members were saved at the top, so the owner
    // can read them once the dialog is gone.
    EndDialog(IDOK);
}
