/*
 * Moves option values between plain int members and dialog controls for three pages, and dresses
 * those controls with translated texts, bold fonts and pictures. Each OnInitDialog begins with the
 * base call, which runs DoDataExchange to attach the control members and show the values.
 * UpdateData(TRUE) in an OnApply handler later takes the same path back into the members. Two
 * actions leave this pattern: the profile link goes straight to the host, and clearing the history
 * deletes files on the spot.
 */
#include "dialogs/options/GeneralPages.h"

#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsHost.h"
#include "dialogs/options/OptionsIds.h"
#include "framework/DataExchange.h"
#include "framework/Handles.h"

// --- General

BEGIN_MESSAGE_MAP(COptionsPageGeneral, COptionsPage)
ON_MESSAGE(COptionsPage::kApply, &COptionsPageGeneral::OnApply)
ON_STN_CLICKED(IDC_GENERAL_PROFILE_LINK, &COptionsPageGeneral::OnProfileLink)
END_MESSAGE_MAP()

COptionsPageGeneral::COptionsPageGeneral(CWnd* parent, IOptionsHost& host)
    : COptionsPage(IDD_OPTIONS_GENERAL, parent), m_host(host)
{
}

void COptionsPageGeneral::DoDataExchange(CDataExchange* pDX)
{
    COptionsPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_GENERAL_TITLE, m_title);
    DDX_Control(pDX, IDC_GENERAL_TASKS_TITLE, m_tasksTitle);
    DDX_Control(pDX, IDC_GENERAL_PROFILE_LINK, m_link);
    // The position in this array ties a control to the resource loaded at the same index in
    // OnInitDialog, so both lists must be reordered together.
    const int pictures[3] = {IDC_PICTURE_1537, IDC_PICTURE_1288, IDC_PICTURE_1289};
    for (int i = 0; i < 3; ++i)
        DDX_Control(pDX, pictures[i], m_pictures[i]);
    DDX_Number(pDX, IDC_GENERAL_AWAY, m_awayMinutes);
    DDX_Number(pDX, IDC_GENERAL_NOT_AVAILABLE, m_notAvailableMinutes);
}

BOOL COptionsPageGeneral::OnInitDialog()
{
    // Must come first: until the exchange has attached them, m_pictures and m_link have no window
    // to work on.
    COptionsPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    const UINT pictures[3] = {IDR_PICTURE_AWAY, IDR_PICTURE_NOT_AVAILABLE, IDR_PICTURE_PROFILE};
    for (int i = 0; i < 3; ++i)
        m_pictures[i].LoadFromResource(pictures[i], "PNG");
    m_link.EnableWindow(TRUE);
    // The cast hands Format a plain character pointer. The temporary product name lives until the
    // end of the full expression, so the pointer stays valid while the text is built.
    m_link.SetText(m_host.FormatText(IDS_EDIT_PROFILE, static_cast<const char*>(m_host.ProductName())));
    m_link.SetFontUnderline(true);
    m_link.SetTextColor(RGB(0, 0, 255));
    // A static control reports clicks to its parent only with SS_NOTIFY; without it STN_CLICKED
    // never arrives and OnProfileLink does not run.
    m_link.ModifyStyle(0, SS_NOTIFY);
    return TRUE;
}

LRESULT COptionsPageGeneral::OnApply(WPARAM, LPARAM)
{
    UpdateData(TRUE);
    return 0;
}

void COptionsPageGeneral::OnProfileLink()
{
    m_host.OnPersonalProfile();
}

// --- Privacy

BEGIN_MESSAGE_MAP(COptionsPagePrivacy, COptionsPage)
ON_BN_CLICKED(IDC_PRIVACY_CLEAR_HISTORY, &COptionsPagePrivacy::OnClearHistory)
END_MESSAGE_MAP()

COptionsPagePrivacy::COptionsPagePrivacy(CWnd* parent, IOptionsHost& host)
    : COptionsPage(IDD_OPTIONS_PRIVACY, parent), m_host(host)
{
}

void COptionsPagePrivacy::DoDataExchange(CDataExchange* pDX)
{
    COptionsPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PRIVACY_TITLE, m_title);
    DDX_Control(pDX, IDC_PRIVACY_CALLS_HEADING, m_callsHeading);
    DDX_Control(pDX, IDC_PRIVACY_CHATS_HEADING, m_chatsHeading);
    DDX_Control(pDX, IDC_PRIVACY_SEPARATOR, m_separator);
    DDX_Control(pDX, IDC_PICTURE_1287, m_pictures[0]);
    DDX_Control(pDX, IDC_PICTURE_1493, m_pictures[1]);
    // A radio exchange names the first button of a group and stores the zero-based position of the
    // checked one, so 0 stands for the "anyone" button and the order of the buttons defines the
    // stored values.
    DDX_Radio(pDX, IDC_PRIVACY_CALLS_ANYONE, m_allowCalls);
    DDX_Radio(pDX, IDC_PRIVACY_CHATS_ANYONE, m_allowChats);
    DDX_Check(pDX, IDC_PRIVACY_KEEP_HISTORY, m_keepChatHistory);
}

namespace {

// Files only: a folder of that name is no history.
template <typename Action> int ForEachHistoryFile(const CString& folder, Action action)
{
    // Calls action with the full path of each matching file and returns how many there were.
    // OnInitDialog passes an empty action just to count, OnClearHistory passes one that deletes.
    WIN32_FIND_DATAA found{};
    const CUniqueFindHandle find(
        ::FindFirstFileA(folder + "\\" + COptionsPagePrivacy::kHistoryPattern, &found));
    // A missing folder and a folder without a match both end here and count as no history.
    if (!find)
        return 0;
    int count = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ++count;
            // The search yields bare file names, so the folder has to be put in front again.
            action(folder + "\\" + found.cFileName);
        }
    } while (::FindNextFileA(find.Get(), &found));
    return count;
}

} // namespace

BOOL COptionsPagePrivacy::OnInitDialog()
{
    COptionsPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_callsHeading.SetFontBold(true);
    m_chatsHeading.SetFontBold(true);
    m_pictures[0].LoadFromResource(IDR_PICTURE_CALLS, "PNG");
    m_pictures[1].LoadFromResource(IDR_PICTURE_CHATS, "PNG");
    // This step only ever enables the button, so its disabled start has to come from the dialog
    // template. Without a data folder, or with no history file in it, the button stays as it was.
    CString folder;
    if (m_host.UserDataFolder(folder) && ForEachHistoryFile(folder, [](const CString&) {}) > 0)
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PRIVACY_CLEAR_HISTORY), TRUE);
    return TRUE;
}

void COptionsPagePrivacy::OnClearHistory()
{
    // Any answer but OK leaves the files alone. After OK the deletion is final: cancelling the
    // options dialog later does not bring them back.
    if (m_host.ShowMessage(m_hWnd, m_host.LoadText(IDS_CLEAR_HISTORY_QUESTION), nullptr, MB_OKCANCEL) != IDOK)
        return;
    CString folder;
    if (m_host.UserDataFolder(folder))
        ForEachHistoryFile(folder, [](const CString& path) { ::DeleteFileA(path); });
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PRIVACY_CLEAR_HISTORY), FALSE);
}

// --- Notifications

BEGIN_MESSAGE_MAP(COptionsPageNotfications, COptionsPage)
ON_MESSAGE(COptionsPage::kApply, &COptionsPageNotfications::OnApply)
END_MESSAGE_MAP()

COptionsPageNotfications::COptionsPageNotfications(CWnd* parent, IOptionsHost& host)
    : COptionsPage(IDD_OPTIONS_NOTIFICATIONS, parent), m_host(host)
{
}

void COptionsPageNotfications::DoDataExchange(CDataExchange* pDX)
{
    COptionsPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NOTIFY_TITLE, m_title);
    const int headings[4] = {IDC_NOTIFY_DISPLAY_HEADING, IDC_NOTIFY_SHOW_HEADING, IDC_NOTIFY_HIDE_HEADING,
                             IDC_NOTIFY_MISC_HEADING};
    for (int i = 0; i < 4; ++i)
        DDX_Control(pDX, headings[i], m_headings[i]);
    // Relies on eight consecutive control ids from IDC_PICTURE_1287 on. Other pages use some of
    // the same ids, which does not clash because each page looks them up in its own window.
    for (int i = 0; i < 8; ++i)
        DDX_Control(pDX, IDC_PICTURE_1287 + i, m_pictures[i]);
    DDX_Check(pDX, IDC_NOTIFY_COMES_ONLINE, m_comesOnline);
    DDX_Check(pDX, IDC_NOTIFY_CALLS_ME, m_callMe);
    DDX_Check(pDX, IDC_NOTIFY_AUTHORIZES_ME, m_authorizesMe);
    DDX_Check(pDX, IDC_NOTIFY_SHOW_INCOMING, m_showOnIncomingCall);
    DDX_Check(pDX, IDC_NOTIFY_SHOW_OUTGOING, m_showOnOutgoingCall);
    DDX_Check(pDX, IDC_NOTIFY_SHOW_ERROR, m_showOnError);
    DDX_Check(pDX, IDC_NOTIFY_HIDE_CONNECTION, m_hideOnConnection);
    DDX_Check(pDX, IDC_NOTIFY_ON_TOP, m_onTopWhenConnected);
}

BOOL COptionsPageNotfications::OnInitDialog()
{
    COptionsPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    for (CStaticAdvanced& heading : m_headings)
        heading.SetFontBold(true);
    // Same order as the control ids: entry i is loaded into the control with id IDC_PICTURE_1287 +
    // i.
    const UINT pictures[8] = {IDR_PICTURE_ONLINE,   IDR_PICTURE_CALLS_ME, IDR_PICTURE_AUTHORIZES,
                              IDR_PICTURE_INCOMING, IDR_PICTURE_OUTGOING, IDR_PICTURE_ERROR,
                              IDR_PICTURE_HIDE,     IDR_PICTURE_ON_TOP};
    for (int i = 0; i < 8; ++i)
        m_pictures[i].LoadFromResource(pictures[i], "PNG");
    return TRUE;
}

LRESULT COptionsPageNotfications::OnApply(WPARAM, LPARAM)
{
    UpdateData(TRUE);
    return 0;
}
