/*
 * Collects search criteria, sends them through the kernel and lists the contacts that come back.
 * OnSearch locks the inputs and sends the request; the answers arrive as kSearchAnswer messages in
 * OnSearchAnswer, which adds contacts until an answer without user data ends the search.
 * m_transaction ties answers, OnStop and CloseIfOpen to the current request. m_collapsed decides
 * whether the window ends above the results pane or includes it, and it has to be set before
 * UpdateHeight is called.
 */
#include "dialogs/contacts/SearchDlg.h"

#include <memory>

#include "app/TalvaneApp.h"
#include "contacts/ContactsRes.h"
#include "contacts/CountryPickers.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "framework/DataExchange.h"
#include "framework/Dc.h"
#include "kernel/LanguageNames.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr const char* kPlaceName = "Search";
// Band i is stored in the age box with item data i + 1, because 0 stands for all ages; "28-32" has
// the value 3.
constexpr const char* kAgeBands[] = {"20-23", "24-27", "28-32", "33-39", "40-49", "50+"};
constexpr int kInputs[] = {IDC_SEARCH_TEXT,     IDC_SEARCH_PROVINCE, IDC_SEARCH_CITY, IDC_SEARCH_COUNTRY,
                           IDC_SEARCH_LANGUAGE, IDC_SEARCH_GENDER,   IDC_SEARCH_AGE};

// Uses the index that CB_ADDSTRING returns, since a sorted box may put the entry somewhere other
// than at the end.
void AddItem(HWND dialog, int id, const char* text, LPARAM data)
{
    const LRESULT index = ::SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    ::SendDlgItemMessageA(dialog, id, CB_SETITEMDATA, index, data);
}

// A combo box cannot change an entry's text in place, so the entry is deleted and inserted again
// at the same index with its item data carried over. If it was selected, the selection is lost and
// the caller has to set it again.
void ReplaceItem(HWND dialog, int id, int index, const char* text)
{
    const LRESULT data = ::SendDlgItemMessageA(dialog, id, CB_GETITEMDATA, index, 0);
    ::SendDlgItemMessageA(dialog, id, CB_DELETESTRING, index, 0);
    ::SendDlgItemMessageA(dialog, id, CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text));
    ::SendDlgItemMessageA(dialog, id, CB_SETITEMDATA, index, data);
}

} // namespace

BEGIN_MESSAGE_MAP(CSearchDlg, CCaptionDialog)
ON_BN_CLICKED(IDC_SEARCH_BUTTON, &CSearchDlg::OnSearch)
ON_BN_CLICKED(IDC_SEARCH_STOP, &CSearchDlg::OnStop)
ON_EN_CHANGE(IDC_SEARCH_TEXT, &CSearchDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEARCH_PROVINCE, &CSearchDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEARCH_CITY, &CSearchDlg::OnInputChanged)
ON_CBN_SELCHANGE(IDC_SEARCH_COUNTRY, &CSearchDlg::OnInputChanged)
ON_CBN_SELCHANGE(IDC_SEARCH_LANGUAGE, &CSearchDlg::OnInputChanged)
ON_MESSAGE(CSearchDlg::kSearchAnswer, &CSearchDlg::OnSearchAnswer)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CSearchDlg::CSearchDlg(CWnd* owner, const TContactLinks& links)
    : CCaptionDialog(IDD_SEARCH, owner), m_results(links), m_owner(owner), m_links(links),
      m_country(new CCountryComboBox)
{
}

// The window goes first, because the country box is subclassed by m_country until then and by
// other members that are destroyed only after this body.
CSearchDlg::~CSearchDlg()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
    delete m_country;
}

void CSearchDlg::DoDataExchange(CDataExchange* pDX)
{
    CCaptionDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_SEARCH_TEXT, m_searchText);
    DDX_Text(pDX, IDC_SEARCH_PROVINCE, m_province);
    DDX_Text(pDX, IDC_SEARCH_CITY, m_city);
}

BOOL CSearchDlg::OnInitDialog()
{
    CCaptionDialog::OnInitDialog();
    m_results.Create(this, IDC_RESULTS_PANE);
    // The placeholder control in the template marks where the results pane goes, so the pane's
    // place can be changed in the template alone.
    CRect area;
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_SEARCH_PLACEHOLDER), &area);
    ScreenToClient(&area);
    m_results.SetWindowPos(nullptr, area.left, area.top, area.Width(), area.Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
    m_results.ShowWindow(SW_SHOW);
    CTalvaneApp::SetDialogIcons(m_hWnd);

    AttachSearchIndicator(this, m_busy, m_searching);
    ShowBusy(false);

    // The template's size is recorded before anything resizes the window. It is the smallest size
    // of the expanded dialog, and Reset below already uses it through UpdateHeight.
    GetClientRect(&m_initialClient);
    CRect window;
    GetWindowRect(&window);
    m_frameHeight = window.Height() - m_initialClient.Height();
    m_frameWidth = window.Width() - m_initialClient.Width();
    m_resizer.Attach(m_hWnd);
    m_resizer.SetAnchorAll(3, 3);
    m_resizer.SetAnchorWnd(m_results.m_hWnd, 6, 6);
    m_resizer.SetAnchor(IDOK, 5, 5);

    m_explanation.SubclassDlgItem(IDC_SEARCH_EXPLANATION, this);
    // The country box must be attached before FillBoxes, which fills it through m_country.
    m_country->SubclassDlgItem(IDC_SEARCH_COUNTRY, this);
    FillBoxes();
    TranslateWindowTexts(this, false);
    // Comes after FillBoxes because it selects entry 0 in each box, which has to exist by then.
    Reset();
    if (!RestoreDialogPosition(m_hWnd, kPlaceName))
        CenterWindow();
    return TRUE;
}

void CSearchDlg::FillBoxes()
{
    IContactShell& shell = *m_links.shell;
    m_explanation.SetText(shell.FormatText(IDS_SEARCH_EXPLANATION, shell.GetProductName()));
    if (m_flags.LoadFromResource(IDR_FLAG_SHEET, "PNG"))
        m_country->FillCountries(m_flags, 16, 11, true, false, shell.LoadText(IDS_ALL_COUNTRIES));
    AddItem(m_hWnd, IDC_SEARCH_LANGUAGE, shell.LoadText(IDS_ALL_LANGUAGES), 0);
    // a packed code is two lower-case letters: the table's codes in code order
    for (int first = 'a'; first <= 'z'; ++first)
        for (int second = 'a'; second <= 'z'; ++second) {
            // The first letter goes into the high byte: "en" becomes 0x65 and 0x6E, packed as
            // 0x656E or 25966. Codes that the language table does not know are left out.
            const int code = (first << 8) | second;
            if (LanguageCodeIsValid(code))
                AddItem(m_hWnd, IDC_SEARCH_LANGUAGE, LanguageNameFromCode(code, "Unknown"), code);
        }
    // ApplyLanguage replaces these entries by index, so their order must match there. The item
    // data is the value sent as the sex criterion: 2 for female and 1 for male, as on the profile
    // card.
    AddItem(m_hWnd, IDC_SEARCH_GENDER, shell.LoadText(IDS_NOT_SPECIFIED), 0);
    AddItem(m_hWnd, IDC_SEARCH_GENDER, shell.LoadText(IDS_GENDER_FEMALE), 2);
    AddItem(m_hWnd, IDC_SEARCH_GENDER, shell.LoadText(IDS_GENDER_MALE), 1);
    AddItem(m_hWnd, IDC_SEARCH_AGE, shell.LoadText(IDS_ALL_AGES), 0);
    for (int i = 0; i < 6; ++i)
        AddItem(m_hWnd, IDC_SEARCH_AGE, kAgeBands[i], i + 1);
}

// Without a window there is nothing to translate, since FillBoxes loads its texts when the dialog
// is created.
void CSearchDlg::ApplyLanguage()
{
    if (m_hWnd == nullptr)
        return;
    IContactShell& shell = *m_links.shell;
    TranslateWindowTexts(this, true);
    m_explanation.SetText(shell.FormatText(IDS_SEARCH_EXPLANATION, shell.GetProductName()));
    m_country->SetLeadingText(shell.LoadText(IDS_ALL_COUNTRIES));
    ReplaceItem(m_hWnd, IDC_SEARCH_LANGUAGE, 0, shell.LoadText(IDS_ALL_LANGUAGES));
    ReplaceItem(m_hWnd, IDC_SEARCH_GENDER, 0, shell.LoadText(IDS_NOT_SPECIFIED));
    ReplaceItem(m_hWnd, IDC_SEARCH_GENDER, 1, shell.LoadText(IDS_GENDER_FEMALE));
    ReplaceItem(m_hWnd, IDC_SEARCH_GENDER, 2, shell.LoadText(IDS_GENDER_MALE));
    ReplaceItem(m_hWnd, IDC_SEARCH_AGE, 0, shell.LoadText(IDS_ALL_AGES));
    // Replacing a selected entry drops the selection, so each box goes back to its first entry.
    for (int id : {IDC_SEARCH_COUNTRY, IDC_SEARCH_LANGUAGE, IDC_SEARCH_GENDER, IDC_SEARCH_AGE})
        ::SendDlgItemMessageA(m_hWnd, id, CB_SETCURSEL, 0, 0);
    m_results.ApplyLanguage();
}

// The window is created on first use and kept afterwards, so later calls only reset it and show it
// again.
void CSearchDlg::Open(const CString& text)
{
    if (m_hWnd == nullptr && !Create(IDD_SEARCH, m_owner))
        return;
    Reset();
    if (!text.IsEmpty()) {
        // UpdateData(FALSE) copies the member strings into the edits, so the member is set before
        // it. OnInputChanged then unlocks gender and age to suit the new text.
        m_searchText = text;
        UpdateData(FALSE);
        ::SendDlgItemMessageA(m_hWnd, IDC_SEARCH_TEXT, EM_SETSEL, 0, -1);
        OnInputChanged();
    }
    ShowWindow(SW_SHOW);
}

void CSearchDlg::Reset()
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SEARCH_BUTTON), SW_SHOW);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SEARCH_BUTTON), TRUE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SEARCH_STOP), SW_HIDE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SEARCH_STOP), FALSE);
    m_searchText.Empty();
    m_province.Empty();
    m_city.Empty();
    for (int id : {IDC_SEARCH_COUNTRY, IDC_SEARCH_LANGUAGE, IDC_SEARCH_GENDER, IDC_SEARCH_AGE})
        ::SendDlgItemMessageA(m_hWnd, id, CB_SETCURSEL, 0, 0);
    m_results.ClearResults();
    // Set before UpdateHeight below, which reads it to shrink the window to the part above the
    // results pane.
    m_collapsed = true;
    EnableInputs(true);
    m_results.ShowWindow(SW_HIDE);
    UpdateData(FALSE);
    UpdateHeight();
    OnInputChanged();
}

// Without a selection the result is 0, the same value that the "all" and "not specified" entries
// carry, so callers need no separate case.
int CSearchDlg::ItemData(int id) const
{
    const LRESULT index = ::SendDlgItemMessageA(m_hWnd, id, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return 0;
    return static_cast<int>(::SendDlgItemMessageA(m_hWnd, id, CB_GETITEMDATA, index, 0));
}

// Keeps gender and age usable only while a text, place, country or language narrows the search.
// Without one they are also set back to entry 0, so a disabled box cannot still hold a choice.
void CSearchDlg::OnInputChanged()
{
    UpdateData(TRUE);
    const int countryItem =
        static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_SEARCH_COUNTRY, CB_GETCURSEL, 0, 0));
    const int languageItem =
        static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_SEARCH_LANGUAGE, CB_GETCURSEL, 0, 0));
    const bool main = SearchHasMainCriterion(m_searchText, m_province, m_city, countryItem, languageItem);
    for (int id : {IDC_SEARCH_GENDER, IDC_SEARCH_AGE}) {
        if (!main)
            ::SendDlgItemMessageA(m_hWnd, id, CB_SETCURSEL, 0, 0);
        // gender and age never search alone
        ::EnableWindow(::GetDlgItem(m_hWnd, id), main ? TRUE : FALSE);
    }
}

// Switches between the two states of the dialog: inputs with the Search button, or locked inputs
// with the Stop button.
void CSearchDlg::EnableInputs(bool enable)
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SEARCH_STOP), enable ? SW_HIDE : SW_SHOW);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SEARCH_STOP), enable ? FALSE : TRUE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SEARCH_BUTTON), enable ? SW_SHOW : SW_HIDE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SEARCH_BUTTON), enable ? TRUE : FALSE);
    for (int id : kInputs)
        ::EnableWindow(::GetDlgItem(m_hWnd, id), enable ? TRUE : FALSE);
    if (enable) {
        // The loop above has enabled gender and age along with the rest, so the rule for them must
        // be applied again.
        OnInputChanged();
        ::SendDlgItemMessageA(m_hWnd, IDC_SEARCH_TEXT, EM_SETSEL, 0, -1);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_SEARCH_TEXT));
    }
}

// Can be called in any state: the indicator is stopped only if it is running, while the bar and
// its text are shown or hidden either way.
void CSearchDlg::ShowBusy(bool show)
{
    if (show) {
        m_busy.Reset();
        m_busy.Start();
    } else if (m_busy.IsRunning()) {
        m_busy.Stop();
    }
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_BUSY_BAR), show ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SEARCHING_TEXT), show ? SW_SHOW : SW_HIDE);
}

// Gives the outer window height at which the client area ends at the top of the results pane. With
// the pane at client y = 210 and a frame of 40, that is 250.
int CSearchDlg::CollapsedHeight() const
{
    CRect pane;
    ::GetWindowRect(m_results.m_hWnd, &pane);
    POINT top{pane.left, pane.top};
    ::ScreenToClient(m_hWnd, &top);
    return top.y + m_frameHeight;
}

void CSearchDlg::UpdateHeight()
{
    CRect window;
    GetWindowRect(&window);
    int height = window.Height();
    if (m_collapsed) {
        height = CollapsedHeight();
    } else if (window.Width() < m_initialClient.Width() + m_frameWidth ||
               window.Height() < m_initialClient.Height() + m_frameHeight) {
        height = m_initialClient.Height() + m_frameHeight;
    }
    SetWindowPos(nullptr, 0, 0, window.Width(), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // Asks the dialog to move itself back onto the screen if the new height pushed it over the
    // edge.
    SendMessage(DM_REPOSITION);
}

void CSearchDlg::OnSize(UINT, int, int)
{
    // collapsed, the pane keeps its place below the bottom edge; the grip
    // goes with the corner all the same
    if (!m_collapsed)
        m_resizer.Layout();
    else
        Invalidate();
}

void CSearchDlg::OnPaint()
{
    // Needed even though nothing is drawn with it: it validates the update region, and without
    // that Windows would keep sending WM_PAINT.
    CPaintDC dc(this); // the caption band is painted as the background
    m_resizer.OnPaint();
}

BOOL CSearchDlg::OnSetCursor(CWnd* window, UINT hitTest, UINT message)
{
    return m_resizer.OnSetCursor() ? TRUE : CCaptionDialog::OnSetCursor(window, hitTest, message);
}

void CSearchDlg::OnLButtonDown(UINT flags, CPoint point)
{
    m_resizer.OnLButtonDown(point.x, point.y);
    CCaptionDialog::OnLButtonDown(flags, point);
}

// This message also arrives while the window is being created, before the template's size is
// known, so the limits apply only once the dialog is visible.
void CSearchDlg::OnGetMinMaxInfo(MINMAXINFO* info)
{
    if (m_hWnd == nullptr || !IsWindowVisible())
        return;
    info->ptMinTrackSize.x = m_initialClient.Width() + m_frameWidth;
    info->ptMinTrackSize.y = m_collapsed ? CollapsedHeight() : m_initialClient.Height() + m_frameHeight;
    // Collapsed, the largest height equals the smallest, so the user can change only the width.
    if (m_collapsed)
        info->ptMaxTrackSize.y = info->ptMinTrackSize.y;
}

// Checks that there is a session and something to search for, then locks the inputs, clears the
// former results and sends the request. The contacts arrive later in OnSearchAnswer.
void CSearchDlg::OnSearch()
{
    UpdateData(TRUE);
    IContactShell& shell = *m_links.shell;
    if (!m_links.kernel->IsLoggedOn()) {
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_CLIENT_NOT_LOGGED_ON), nullptr, MB_OK);
        return;
    }
    const int countryItem =
        static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_SEARCH_COUNTRY, CB_GETCURSEL, 0, 0));
    const int languageItem =
        static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_SEARCH_LANGUAGE, CB_GETCURSEL, 0, 0));
    const int genderItem =
        static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_SEARCH_GENDER, CB_GETCURSEL, 0, 0));
    const int ageItem = static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_SEARCH_AGE, CB_GETCURSEL, 0, 0));
    // The boxes give -1 with no selection and 0 for the first entry, so <= 0 means that nothing
    // was chosen. The dialog is then expanded to show the advice in the results pane, and no
    // request is sent.
    if (!SearchHasMainCriterion(m_searchText, m_province, m_city, countryItem, languageItem) &&
        genderItem <= 0 && ageItem <= 0) {
        m_collapsed = false;
        UpdateHeight();
        m_results.SetNoResultsText(shell.LoadText(IDS_SEARCH_ADVICE));
        return;
    }
    IESearchInfoV2 criteria;
    criteria.searchText = m_searchText;
    criteria.country = m_country->GetSelectedCountry();
    criteria.province = m_province;
    criteria.city = m_city;
    criteria.language = ItemData(IDC_SEARCH_LANGUAGE);
    criteria.sex = ItemData(IDC_SEARCH_GENDER);
    // The item data, 0 for all ages or 1 to 6 for a band, is turned into the two limits that the
    // request carries.
    const TAgeRange ages = AgeRangeOfItem(ItemData(IDC_SEARCH_AGE));
    criteria.ageFrom = ages.from;
    criteria.ageTo = ages.to;
    EnableInputs(false);
    if (!m_busy.IsRunning())
        ShowBusy(true);
    m_results.ShowWindow(SW_HIDE);
    m_results.ClearResults();
    // The address of m_transaction goes along with the request; OnSearchAnswer compares that
    // number with the one in each answer.
    if (!m_links.kernel->SendSearchRequest(m_hWnd, kSearchAnswer, &m_transaction, criteria))
        shell.ShowMessage(m_hWnd, "Failed to start search", nullptr, MB_OK);
}

// Cancels the request only if one was sent and is still pending. Contacts already found stay in
// the list.
void CSearchDlg::OnStop()
{
    if (m_transaction != 0 && m_links.kernel->IsRequestPending(m_transaction))
        m_links.kernel->CancelRequest(m_transaction);
    EnableInputs(true);
    ShowBusy(false);
}

// Runs once for each answer of a search. wParam holds the transaction in its high word and the
// event in its low word, so 0x00070000 is transaction 7 with event 0.
LRESULT CSearchDlg::OnSearchAnswer(WPARAM wParam, LPARAM lParam)
{
    // The message in lParam belongs to this handler from here on and is freed on every return
    // path.
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const uint16_t transaction = static_cast<uint16_t>((wParam >> 16) & 0xFFFF);
    const int event = static_cast<int>(wParam & 0xFFFF);
    IContactShell& shell = *m_links.shell;
    if (transaction != m_transaction) {
        ShowBusy(false);
        return 0;
    }
    // The request is cancelled and the window collapsed before the message box opens, because
    // messages are still dispatched while it is up. The inputs are unlocked once it is closed.
    auto fail = [&](UINT text) {
        ShowBusy(false);
        m_collapsed = true;
        UpdateHeight();
        m_results.ShowWindow(SW_HIDE);
        m_links.kernel->CancelRequest(m_transaction);
        shell.ShowMessage(m_hWnd, shell.LoadText(text), nullptr, MB_OK);
        EnableInputs(true);
    };
    // Any event other than 0 is reported as a timeout, and the message is not looked at.
    if (event != 0) {
        fail(IDS_SEARCH_TIMED_OUT);
        return 0;
    }
    // A missing message, a missing result and a result code other than 1 all count as a failed
    // search.
    if (!message || !message->IsPresent(EIe::ResultV1) || message->m_ResultV1.code != 1) {
        fail(IDS_SEARCH_FAILED);
        return 0;
    }
    // Builds a record from one user entry and opens the pane for it. The null passed further down
    // stands for an answer that carries a single user and no list. release() gives up the record,
    // which the results pane holds from then on.
    auto add = [&](const IEUserInfoV2* info) {
        auto contact = std::make_unique<CContactRecord>();
        CContactRecord::FromMessage(*message, contact.get(), info);
        m_collapsed = false;
        UpdateHeight();
        m_results.ShowResults(true);
        m_results.AddResult(contact.release());
    };
    // Answers with users return early and leave the busy sign and the locked inputs as they are,
    // because the search goes on until an answer without users arrives.
    if (message->IsListPresent(EIe::UserInfoV2)) {
        for (const IEUserInfoV2& info : message->m_UserInfoV2List)
            add(&info);
        return 0;
    }
    if (message->IsPresent(EIe::UserInfoV2)) {
        add(nullptr);
        return 0;
    }
    ShowBusy(false);
    m_links.kernel->CancelRequest(m_transaction);
    // The ending depends on the limit flag in the answer, the number of contacts listed so far and
    // whether the text is an e-mail address. The inputs were locked during the search, so
    // m_searchText is still the text that was sent.
    switch (DecideSearchEnd(message->m_ResultV1.value == 1, m_results.GetResultCount(),
                            shell.IsValidEmailAddress(m_searchText))) {
    case ESearchEnd::LimitReached:
        m_collapsed = false;
        UpdateHeight();
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_SEARCH_LIMIT), nullptr, MB_ICONEXCLAMATION);
        break;
    case ESearchEnd::ShowResults:
        m_collapsed = false;
        UpdateHeight();
        m_results.ShowResults(true);
        break;
    case ESearchEnd::InviteAddress:
        m_collapsed = true;
        UpdateHeight();
        m_results.ShowWindow(SW_HIDE);
        m_links.owner->InviteAddress(m_searchText);
        break;
    case ESearchEnd::NoResultsText:
        m_collapsed = false;
        UpdateHeight();
        // The typed text is escaped before it goes into the message, so that a character such as <
        // is shown and not read as markup.
        m_results.SetNoResultsText(m_searchText.IsEmpty()
                                       ? shell.LoadText(IDS_NO_CONTACTS_FOUND)
                                       : shell.FormatText(IDS_CONTACT_NOT_FOUND, EscapeHtml(m_searchText)));
        break;
    }
    EnableInputs(true);
    return 0;
}

// Hides the dialog and keeps it for the next Open. The result tells whether it was on screen, so
// visibility is read before hiding; a dialog never created gives false.
bool CSearchDlg::CloseIfOpen()
{
    if (m_hWnd == nullptr)
        return false;
    const bool visible = IsWindowVisible() != FALSE;
    m_results.ClearResults();
    if (m_transaction != 0 && m_links.kernel->IsRequestPending(m_transaction))
        m_links.kernel->CancelRequest(m_transaction);
    ShowWindow(SW_HIDE);
    ShowBusy(false);
    m_links.owner->EndChildDialog();
    return visible;
}

// The results, the window position and the busy indicator are dealt with while the window handle
// is still valid, ahead of the base class.
void CSearchDlg::OnDestroy()
{
    m_results.ClearResults();
    SaveDialogPosition(m_hWnd, kPlaceName);
    ShowBusy(false);
    CCaptionDialog::OnDestroy();
}
