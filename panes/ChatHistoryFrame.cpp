/*
 * Shows one peer's recorded chat in a window with a two-button toolbar and a five-column list.
 * ShowHistory sets the peer, brings the style sheet up to date, and has the view read the file and
 * fill its list; Refresh runs the same path again for the current peer. The folder, settings and
 * window position come from the host. Closing or deleting only hides the window, and OnShowWindow
 * saves and restores its place as it is hidden and shown. The file is read anew on each Navigate,
 * so the window shares no document with the writer, just the file and its naming.
 */
#include "panes/ChatHistoryFrame.h"
#include "app/TalvaneApp.h"

#include <commctrl.h>

#include "controls/WindowTranslation.h"
#include "framework/DurableFile.h"
#include "kernel/KernelTexts.h"
#include "kernel/UserFiles.h"
#include "panes/ChatDlgShared.h"
#include "panes/ChatRes.h"

using chat_dlg::ChatText;

namespace {

// Background of the rows whose conversation number is odd.
constexpr COLORREF kStripe = RGB(0xe0, 0xed, 0xff);

// The style sheet as the program carries it.
bool LoadStyleSheet(std::string& text)
{
    HMODULE module = ::GetModuleHandleA(nullptr);
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(IDR_CHAT_HISTORY_XSL), "XSL");
    HGLOBAL loaded = found != nullptr ? ::LoadResource(module, found) : nullptr;
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr)
        return false;
    // Resource data has no terminating zero, so its length comes from SizeofResource. The bytes
    // belong to the module and are copied, not freed.
    text.assign(static_cast<const char*>(bytes), ::SizeofResource(module, found));
    return true;
}

} // namespace

// --- CChatHistoryView ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChatHistoryView, CWnd)
ON_WM_SIZE()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

bool CChatHistoryView::Create(CWnd* parent, UINT id)
{
    // The size is a placeholder; the frame's OnSize gives the view its real place.
    if (!CreateEx(0, AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)), "",
                  WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 10, 10), parent, id))
        return false;
    // The list is a child of this window, so its notifications arrive in OnNotify. The headings
    // take no clicks, which fits rows that stay in the order ReadRows gives.
    m_list = ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOSORTHEADER, 0,
                               0, 10, 10, m_hWnd, nullptr, nullptr, nullptr);
    if (m_list == nullptr)
        return false;
    ListView_SetExtendedListViewStyle(m_list, LVS_EX_FULLROWSELECT);
    // The style sheet's widths: 16, 16, 30, 30 and 100 ex, at about 6 pixels an ex.
    static const int kWidths[5] = {96, 96, 150, 150, 600};
    for (int i = 0; i < 5; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = kWidths[i];
        // Columns start without text; SetHeadings fills them in once the frame has looked up the
        // language.
        column.pszText = const_cast<char*>("");
        ListView_InsertColumn(m_list, i, &column);
    }
    return true;
}

void CChatHistoryView::SetHeadings(const CString (&headings)[5])
{
    for (int i = 0; i < 5; ++i) {
        LVCOLUMNA column{};
        // Only the text is set, so column widths changed by the user survive a change of language.
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<char*>(headings[i].GetString());
        ListView_SetColumn(m_list, i, &column);
    }
}

void CChatHistoryView::Navigate(const CString& path)
{
    m_location = path;
    m_rows.clear();
    std::string text, user;
    // A file that is missing, locked or does not parse leaves m_rows empty, and the list is then
    // shown empty.
    if (ReadWholeFile(path, text) == EFileRead::Read)
        chat_history::ReadRows(text, user, m_rows);
    ListView_DeleteAllItems(m_list);
    // Item i shows m_rows[i]. OnNotify relies on this when it looks up a row by its item number,
    // so items must not be sorted or removed on their own.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const chat_history::TRow& row = m_rows[i];
        // One line a row: the message's line breaks shown as blanks.
        std::string message = row.text;
        // Only the copy is changed; m_rows keeps the line breaks. A CR LF pair shows as two
        // blanks.
        for (char& c : message)
            if (c == '\r' || c == '\n')
                c = ' ';
        const std::string cells[5] = {row.date, row.time, row.from, row.to, message};
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = const_cast<char*>(cells[0].c_str());
        // Inserting sets the first column only; the other four are set as subitems. The list
        // copies each text, so cells may go after each round.
        const int at = ListView_InsertItem(m_list, &item);
        for (int c = 1; c < 5; ++c)
            ListView_SetItemText(m_list, at, c, const_cast<char*>(cells[c].c_str()));
    }
}

void CChatHistoryView::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    // Windows sends WM_SIZE while CreateEx is still running, before the list exists.
    if (m_list != nullptr)
        ::MoveWindow(m_list, 0, 0, cx, cy, TRUE);
}

BOOL CChatHistoryView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->hwndFrom == m_list && header->code == NM_CUSTOMDRAW) {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        // Custom drawing takes two steps: the answer at the start of painting asks the list to
        // report each item, and only then do the item notifications below arrive.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
            *pResult = CDRF_NOTIFYITEMDRAW;
            return TRUE;
        }
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            // Colours whole conversations, not alternate lines: all messages numbered 7 get the
            // stripe, those numbered 8 keep the list's own background. The range check covers a
            // paint that comes while list and m_rows differ.
            const size_t index = size_t(draw->nmcd.dwItemSpec);
            if (index < m_rows.size() && m_rows[index].historyId % 2 == 1)
                draw->clrTextBk = kStripe;
            *pResult = CDRF_DODEFAULT;
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

// --- CChatHistoryFrame --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChatHistoryFrame, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_SHOWWINDOW()
ON_COMMAND(ID_CHAT_HISTORY_REFRESH, &CChatHistoryFrame::OnRefresh)
ON_COMMAND(ID_CHAT_HISTORY_DELETE, &CChatHistoryFrame::OnDeleteHistory)
END_MESSAGE_MAP()

CChatHistoryFrame::CChatHistoryFrame(IChatHistoryHost& host) : m_host(host) {}

bool CChatHistoryFrame::CreateFrame()
{
    const char* windowClass = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, ::LoadCursor(nullptr, IDC_ARROW),
                                                  ::GetSysColorBrush(COLOR_BTNFACE));
    // Created without WS_VISIBLE, so it stays hidden until ShowHistory has something to show.
    return CreateEx(0, windowClass, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight,
                    ::GetDesktopWindow(), nullptr) != FALSE;
}

int CChatHistoryFrame::OnCreate(LPCREATESTRUCT create)
{
    // Returning -1 from here or below makes Windows destroy the window, and CreateFrame reports
    // false.
    if (CWnd::OnCreate(create) == -1)
        return -1;
    m_toolBar = ::CreateWindowExA(
        0, TOOLBARCLASSNAMEA, "",
        WS_CHILD | WS_VISIBLE | TBSTYLE_LIST | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_TOP | CCS_NODIVIDER, 0,
        0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(IDC_CHAT_HISTORY_TOOLBAR), nullptr, nullptr);
    if (m_toolBar == nullptr)
        return -1;
    ::SendMessageA(m_toolBar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageA(m_toolBar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    // magenta is the pictures' transparent key; without the list the buttons show their texts only
    if (m_toolImages.Create(IDB_CHAT_HISTORY_TOOLS, kToolImageSize, 0, RGB(255, 0, 255)))
        ::SendMessageA(m_toolBar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_toolImages.GetSafeHandle()));
    // The toolbar reads these by the structure size sent above, so that message has to come before
    // the buttons are added.
    TBBUTTON buttons[2] = {};
    const int commands[2] = {ID_CHAT_HISTORY_REFRESH, ID_CHAT_HISTORY_DELETE};
    for (int i = 0; i < 2; ++i) {
        buttons[i].iBitmap = m_toolImages.GetSafeHandle() != nullptr ? i : I_IMAGENONE;
        buttons[i].idCommand = commands[i];
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE | BTNS_SHOWTEXT;
        // No text yet; SetButtonTexts gives each button its own by command number.
        buttons[i].iString = -1;
    }
    ::SendMessageA(m_toolBar, TB_ADDBUTTONSA, 2, reinterpret_cast<LPARAM>(buttons));
    CTalvaneApp::SetDialogIcons(m_hWnd);
    // The view has to exist before SetButtonTexts, which would otherwise skip the column headings.
    if (!m_view.Create(this, IDC_CHAT_HISTORY_VIEW))
        return -1;
    SetButtonTexts();
    TranslateWindowTexts(this, false);
    // The size is no longer kept apart from the place, which is kept whole under kPositionName.
    m_host.DeleteWindowPositionValue("MessageHistoryWidth");
    m_host.DeleteWindowPositionValue("MessageHistoryHeight");
    return 0;
}

void CChatHistoryFrame::SetButtonTexts()
{
    const UINT texts[2] = {IDS_CHAT_HISTORY_REFRESH, IDS_CHAT_HISTORY_DELETE};
    const int commands[2] = {ID_CHAT_HISTORY_REFRESH, ID_CHAT_HISTORY_DELETE};
    for (int i = 0; i < 2; ++i) {
        const CString text = ChatText(texts[i]);
        // Without TBIF_BYINDEX the toolbar finds the button by its command number, not its
        // position. It copies the text, so the local string may end with the loop round.
        TBBUTTONINFOA info{};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_TEXT;
        info.pszText = const_cast<char*>(text.GetString());
        ::SendMessageA(m_toolBar, TB_SETBUTTONINFOA, commands[i], reinterpret_cast<LPARAM>(&info));
    }
    ::SendMessageA(m_toolBar, TB_AUTOSIZE, 0, 0);
    // The headings depend on the language as the buttons do, so both creation and UpdateTexts set
    // them here.
    if (m_view.m_hWnd != nullptr) {
        const CString headings[5] = {ChatText(IDS_CHAT_HISTORY_DATE), ChatText(IDS_CHAT_HISTORY_TIME),
                                     ChatText(IDS_CHAT_HISTORY_FROM), ChatText(IDS_CHAT_HISTORY_TO),
                                     ChatText(IDS_CHAT_HISTORY_MESSAGE)};
        m_view.SetHeadings(headings);
    }
}

void CChatHistoryFrame::UpdateTexts()
{
    SetButtonTexts();
    TranslateWindowTexts(this, true);
}

void CChatHistoryFrame::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (m_toolBar == nullptr || m_view.m_hWnd == nullptr)
        return;
    ::SendMessageA(m_toolBar, TB_AUTOSIZE, 0, 0);
    // The toolbar has just fitted itself to the new width, so its height is measured only now. The
    // rectangle is in screen coordinates and only the difference counts: a bar 28 high in a client
    // area of 400 leaves 372 for the view.
    RECT bar{};
    ::GetWindowRect(m_toolBar, &bar);
    const int top = bar.bottom - bar.top;
    m_view.MoveWindow(0, top, cx, cy - top);
}

bool CChatHistoryFrame::HistoryPath(CString& path)
{
    CString folder;
    // Without a peer there is no file to name, so this fails until ShowHistory has been given one.
    if (m_peer.IsEmpty() || !m_host.GetDataFolder(m_host.GetUserName(), folder))
        return false;
    path = folder + "\\" + chat_history::FileNameFor(m_peer);
    return true;
}

void CChatHistoryFrame::ShowHistory(const CString& peerUserName)
{
    // Refresh passes m_peer itself, so the argument may be this very member; clearing m_peer
    // before the assignment would lose the name.
    m_peer = peerUserName;
    CString title;
    title.Format(ChatText(IDS_CHAT_HISTORY_TITLE), peerUserName);
    SetWindowText(title);
    if (m_view.m_hWnd == nullptr)
        return;
    WriteStyleSheet(false);
    CString path;
    if (!HistoryPath(path))
        return;
    // The list is filled before the window appears. SW_SHOWNORMAL also brings back a minimised
    // window.
    m_view.Navigate(path);
    ShowWindow(SW_SHOWNORMAL);
}

void CChatHistoryFrame::Refresh()
{
    ShowHistory(m_peer);
}

void CChatHistoryFrame::OnRefresh()
{
    Refresh();
}

bool CChatHistoryFrame::WriteStyleSheet(bool force)
{
    const int revision = m_host.GetStyleSheetRevision();
    CString folder;
    if (!m_host.GetDataFolder(m_host.GetUserName(), folder))
        return false;
    const CString path = folder + "\\ChatHistory.xsl";
    // False also means that nothing needed writing; the result tells only whether a new sheet was
    // put in place.
    if (!chat_history::StyleSheetDue(FileExists(path), revision, force))
        return false;
    bool written = false;
    std::string sheet;
    if (LoadStyleSheet(sheet)) {
        // The order has to be that of the markers in LocaliseStyleSheet, which pairs them by
        // index.
        const UINT ids[5] = {IDS_CHAT_HISTORY_DATE, IDS_CHAT_HISTORY_TIME, IDS_CHAT_HISTORY_FROM,
                             IDS_CHAT_HISTORY_TO, IDS_CHAT_HISTORY_MESSAGE};
        std::string headings[5];
        for (int i = 0; i < 5; ++i)
            headings[i] = ChatText(ids[i]).GetString();
        written = WriteFileDurably(path, chat_history::LocaliseStyleSheet(sheet, headings));
        if (!written)
            return false; // the setting stays as it was
    }
    // Stored after the write, so a failed write keeps the old number and the next ShowHistory
    // tries again.
    m_host.SetStyleSheetRevision(chat_history::kStyleSheetRevision);
    return written;
}

void CChatHistoryFrame::OnDeleteHistory()
{
    CString question;
    question.Format(ChatText(IDS_CHAT_HISTORY_DELETE_ASK), m_peer);
    // The second button is the default, so pressing Enter by habit deletes nothing.
    if (::MessageBoxA(m_hWnd, question, m_host.GetProductName(),
                      MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
        return;
    CString path;
    // The writer is not told: with the file gone its size no longer matches, and
    // CChatHistory::Current starts an empty document at the next text. Texts still waiting to be
    // written are carried into it.
    if (HistoryPath(path))
        RemoveFile(path);
    ShowWindow(SW_HIDE);
}

void CChatHistoryFrame::OnClose()
{
    // The default handling would destroy the window; hidden, it can be shown again for any peer.
    ShowWindow(SW_HIDE);
}

void CChatHistoryFrame::OnShowWindow(BOOL show, UINT status)
{
    CWnd::OnShowWindow(show, status);
    // Closing and deleting both hide the window, so each way out saves its place here.
    if (show)
        m_host.RestoreWindowPosition(m_hWnd, kPositionName);
    else
        m_host.SaveWindowPosition(m_hWnd, kPositionName);
}
