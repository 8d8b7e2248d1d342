/*
 * Lets a translator enter a translation for each text of the program and keep the result as a
 * language file or a CSV file. m_rows holds the texts with their translations; the list only
 * displays it, and an item finds its row by the row number in its lParam, so sorting the list
 * leaves m_rows as it is. An edit goes from the translation box through StoreTranslation into its
 * row, and saving, exporting and activating take the translations from the rows, not from the box.
 * Loading and importing replace the translations and redraw with ShowRows. m_changed records
 * unsaved work, and AskSaveChanges guards actions that would discard it.
 */
#include "app/TranslateDlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "app/AppRes.h"
#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "app/SystemHelpers.h"
#include "app/WindowHelpers.h"
#include "app/TalvaneApp.h"
#include "foundation/Resources.h"
#include "framework/Dc.h"
#include "framework/Handles.h"

namespace {

constexpr UINT_PTR kCaptionTimer = 1;
constexpr char kPositionName[] = "TranslateDlg";
constexpr char kLanguageFilter[] = "Language files (*.lang)|*.lang|All Files (*.*)|*.*||";
constexpr char kCsvFilter[] = "Comma Seperated File (*.csv)|*.csv||";

CString LoadText(UINT id)
{
    char buffer[512] = {};
    ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, sizeof(buffer));
    return buffer;
}

CString ItemText(HWND window)
{
    const int length = ::GetWindowTextLengthA(window);
    // The reported length can be larger than the text then copied, so the result is read only up
    // to its first zero byte.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    ::GetWindowTextA(window, text.data(), length + 1);
    return text.c_str();
}

void SetCellText(HWND list, int index, int column, const CString& text)
{
    // The wide message carries the row text, with its line-end marks, to the list as UTF-16
    // whatever the code page. shown must live until SendMessageW returns, as item only points into
    // it.
    std::wstring shown = ListRowText(text);
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = shown.data();
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// The common file dialog over the editor. Filters are written as pairs
// separated by "|" and turned into the dialog's NUL-separated form.
bool ChooseFileByDialog(HWND owner, bool save, const char* filter, const char* extension, CString& path)
{
    std::string pairs = filter ? filter : "";
    // std::string keeps embedded zeros, and the "||" that ends a filter becomes the double zero
    // that ends the dialog's list.
    std::replace(pairs.begin(), pairs.end(), '|', '\0');
    char file[MAX_PATH] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = pairs.empty() ? nullptr : pairs.c_str();
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = extension;
    // the program's folder stays the current one, as the start made it
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : 0);
    if (!(save ? ::GetSaveFileNameA(&dialog) : ::GetOpenFileNameA(&dialog)))
        return false;
    path = file;
    return true;
}

CString ListSeparator()
{
    char buffer[8] = {};
    // The result counts the closing zero, so 0 is a failed call and 1 an empty separator; both
    // fall back to the comma.
    if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, buffer, sizeof(buffer)) <= 1)
        return ",";
    return buffer;
}

} // namespace

std::vector<CString> ProgramSourceTexts()
{
    std::vector<CString> texts;
    CResources resources;
    const CString program = GetExecutablePath(true);
    if (!program.IsEmpty() && resources.Load(program)) {
        for (int i = 0; i < resources.m_texts.GetSize(); ++i)
            texts.push_back(resources.m_texts[i]);
    }
    // Shown by the program in a combo box from code, not from resources.
    for (const char* text : {"Never", "Always", "When offline", "When offline, away or not available"})
        texts.push_back(text);
    return SelectSourceTexts(texts);
}

std::vector<CString> SelectSourceTexts(const std::vector<CString>& texts)
{
    std::set<std::string> seen;
    std::vector<CString> kept;
    for (const CString& text : texts) {
        if (text == "%" || text.Find("%1") >= 0 || text.Left(5) == "-----")
            continue;
        // The tests for blank and "#" use a trimmed copy, but the text is kept with its own
        // spaces, since LoadFile compares it whole with the sources in a file.
        CString trimmed = text;
        trimmed.Trim();
        if (trimmed.IsEmpty() || trimmed[0] == '#')
            continue;
        CString folded = text;
        folded.MakeLower();
        // Texts that differ only in case share one row, spelled like the first one met: "Open"
        // before "open" keeps "Open".
        if (seen.insert(folded.GetString()).second)
            kept.push_back(text);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    return kept;
}

std::wstring ListRowText(const CString& text)
{
    std::wstring wide(static_cast<size_t>(text.GetLength()), L'\0');
    // One wide character per byte is the upper limit, as a double-byte code page needs two bytes
    // for some characters; resize then cuts to the number converted. An empty text is skipped
    // because MultiByteToWideChar rejects a length of 0.
    if (!wide.empty())
        wide.resize(static_cast<size_t>(::MultiByteToWideChar(CP_ACP, 0, text.GetString(), text.GetLength(),
                                                              wide.data(), static_cast<int>(wide.size()))));
    std::wstring row;
    row.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] != L'\r' && wide[i] != L'\n') {
            row += wide[i];
            continue;
        }
        // Each line end becomes one mark, so a text of several lines fits a cell: CR LF gives one
        // mark, LF CR gives two. Only the display changes; the row keeps its real line ends.
        row += L'\u00B6';
        if (wide[i] == L'\r' && i + 1 < wide.size() && wide[i + 1] == L'\n')
            ++i;
    }
    return row;
}

CString WithLanguageExtension(const CString& path)
{
    if (path.GetLength() >= 5 && path.Right(5).CompareNoCase(".lang") == 0)
        return path;
    return path + ".lang";
}

BEGIN_MESSAGE_MAP(CTranslateDlg, CDialog)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_TR_LIST, &CTranslateDlg::OnItemChangedList)
ON_NOTIFY(NM_DBLCLK, IDC_TR_LIST, &CTranslateDlg::OnDoubleClickList)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_TR_LIST, &CTranslateDlg::OnHeaderItemClick)
ON_CBN_SELCHANGE(IDC_TR_LANGUAGES, &CTranslateDlg::OnSelChangeLanguages)
ON_EN_CHANGE(IDC_TR_NAME, &CTranslateDlg::OnChangeLanguageName)
ON_COMMAND(ID_TR_OPEN, &CTranslateDlg::OnOpen)
ON_COMMAND(ID_TR_SAVE, &CTranslateDlg::OnSave)
ON_COMMAND(ID_TR_SAVE_AS, &CTranslateDlg::OnSaveAs)
ON_COMMAND(ID_TR_EXPORT, &CTranslateDlg::OnExport)
ON_COMMAND(ID_TR_IMPORT, &CTranslateDlg::OnImport)
ON_COMMAND(ID_TR_ACTIVATE, &CTranslateDlg::OnActivate)
END_MESSAGE_MAP()

CTranslateDlg::CTranslateDlg(CWnd* owner) : CDialog(IDD_TRANSLATE, owner) {}

int CTranslateDlg::Message(const CString& text, const char* caption, UINT type)
{
    if (m_message)
        return m_message(text, caption, type);
    return AppMessageBox(m_hWnd, text, caption, type);
}

BOOL CTranslateDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    HWND list = ::GetDlgItem(m_hWnd, IDC_TR_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    const UINT titles[] = {IDS_TR_ORIGINAL, IDS_TR_TRANSLATED};
    for (int i = 0; i < 2; ++i) {
        CString title = LoadText(titles[i]);
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 300;
        column.pszText = const_cast<char*>(title.GetString());
        ::SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TR_SOURCE), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TR_TRANSLATION), FALSE);
    m_resizer.Attach(m_hWnd);
    const int stretch = CDialogResizer::kKeepNear | CDialogResizer::kKeepFar;
    const int follow = CDialogResizer::kKeepSize | CDialogResizer::kKeepFar;
    m_resizer.SetAnchor(IDC_TR_LIST, stretch, stretch);
    m_resizer.SetAnchor(IDC_TR_SOURCE, stretch, follow);
    m_resizer.SetAnchor(IDC_TR_TRANSLATION, stretch, follow);
    m_resizer.SetAnchor(IDC_TR_HELP, CDialogResizer::kDefault, follow);
    FillLanguageCombo();
    ::SetDlgItemInt(m_hWnd, IDC_TR_REVISION, 1, FALSE);
    GetActiveLanguageFile().TranslateWindow(m_hWnd, true);
    RECT frame, area;
    ::GetWindowRect(m_hWnd, &frame);
    // The layout is made for the template's size: a smaller stored one would pile the controls up.
    const SIZE minimum{frame.right - frame.left, frame.bottom - frame.top};
    if (!RestoreWindowPosition(m_hWnd, kPositionName, true, &minimum)) {
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
        ::SetWindowPos(m_hWnd, nullptr, area.left + (area.right - area.left - (frame.right - frame.left)) / 2,
                       area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FitColumns();
    ::SetTimer(m_hWnd, kCaptionTimer, 500, nullptr);
    return TRUE;
}

void CTranslateDlg::Retranslate()
{
    if (!m_hWnd)
        return;
    FillLanguageCombo();
    // The caption translates from its own text, without the file and the changed mark.
    if (!m_caption.IsEmpty())
        ::SetWindowTextA(m_hWnd, m_caption);
    GetActiveLanguageFile().TranslateWindow(m_hWnd, true);
    // After the translation the window text is the new plain caption, taken over before
    // ShowCaption adds the file and the mark again. While m_caption is still empty, the first
    // timer tick does this instead.
    if (!m_caption.IsEmpty()) {
        m_caption = ItemText(m_hWnd);
        ShowCaption();
    }
}

void CTranslateDlg::FillLanguageCombo()
{
    HWND combo = ::GetDlgItem(m_hWnd, IDC_TR_LANGUAGES);
    ::SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    // The entry for a new language comes first, so a language stands one place further down than
    // in m_languages; OnSelChangeLanguages subtracts that 1.
    CString text = LoadText(IDS_TR_NEW_LANGUAGE);
    GetActiveLanguageFile().Translate(text);
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    m_languages = m_languageList ? m_languageList() : CLanguageList();
    for (int i = 0; i < m_languages.GetCount(); ++i) {
        CString name;
        m_languages.GetName(i, name);
        ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
    ::SendMessageA(combo, CB_SETCURSEL, 0, 0);
}

void CTranslateDlg::ToggleVisible()
{
    // The window is created when first needed and a close only hides it, so rows and unsaved edits
    // outlast the close. Hiding goes through WM_CLOSE so that OnClose can ask first, and a
    // cancelled question leaves the window open.
    if (!m_hWnd)
        Create(IDD_TRANSLATE, GetParent());
    if (IsShown()) {
        ::SendMessageA(m_hWnd, WM_CLOSE, 0, 0);
        return;
    }
    // Filled while hidden, the window appears whole.
    if (m_rows.empty())
        FillList();
    ::ShowWindow(m_hWnd, SW_SHOW);
}

void CTranslateDlg::FillList()
{
    for (const CString& text :
         m_sourceTexts.empty() ? ProgramSourceTexts() : SelectSourceTexts(m_sourceTexts))
        m_rows.push_back({text, CString()});
    ShowRows();
}

void CTranslateDlg::ShowRows()
{
    HWND list = ::GetDlgItem(m_hWnd, IDC_TR_LIST);
    // Changing the items can send LVN_ITEMCHANGED; with m_filling set, OnItemChangedList ignores
    // it and does not ask about an edit while the rows are being replaced.
    m_filling = true;
    // thousands of rows: drawn once at the end, not after each
    ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    ::SendMessageA(list, LVM_SETITEMCOUNT, m_rows.size(), 0);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        std::wstring source = ListRowText(m_rows[i].source);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        // The row number travels with the item through a sort, and RowAt reads it back. Items are
        // inserted in the order of m_rows, so a refill undoes an earlier sort.
        item.lParam = static_cast<LPARAM>(i);
        item.pszText = source.data();
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        SetCellText(list, static_cast<int>(i), 1, m_rows[i].translation);
    }
    ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    // the rows may have brought the vertical scroll bar
    FitColumns();
    ::InvalidateRect(list, nullptr, TRUE);
    m_filling = false;
    ShowSelection();
}

int CTranslateDlg::Selected() const
{
    return static_cast<int>(::SendMessageA(::GetDlgItem(m_hWnd, IDC_TR_LIST), LVM_GETNEXTITEM,
                                           static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int CTranslateDlg::RowAt(int listIndex) const
{
    if (listIndex < 0)
        return -1;
    // A list position equals a row number only until the list is sorted, so the item's lParam is
    // asked. After a sort the item at position 0 may hold row 7, and 7 is then the index for
    // m_rows.
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = listIndex;
    if (!::SendMessageA(::GetDlgItem(m_hWnd, IDC_TR_LIST), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return -1;
    const int row = static_cast<int>(item.lParam);
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? row : -1;
}

// LVM_SORTITEMSEX passes list positions, not lParam values, hence the way through RowAt.
// CompareStringA answers 1, 2 or 3 for less, equal or greater; taking off CSTR_EQUAL, which is 2,
// gives the -1, 0 or 1 a sort needs.
int CALLBACK CTranslateDlg::CompareItems(LPARAM first, LPARAM second, LPARAM self)
{
    const auto* dialog = reinterpret_cast<const CTranslateDlg*>(self);
    const int a = dialog->RowAt(static_cast<int>(first)), b = dialog->RowAt(static_cast<int>(second));
    if (a < 0 || b < 0)
        return 0;
    const CString& left =
        dialog->m_sortColumn == 0 ? dialog->m_rows[a].source : dialog->m_rows[a].translation;
    const CString& right =
        dialog->m_sortColumn == 0 ? dialog->m_rows[b].source : dialog->m_rows[b].translation;
    return ::CompareStringA(LOCALE_USER_DEFAULT, 0, left, -1, right, -1) - CSTR_EQUAL;
}

void CTranslateDlg::OnHeaderItemClick(NMHDR* header, LRESULT* result)
{
    *result = 0;
    m_sortColumn = reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem == 1 ? 1 : 0;
    ::SendMessageA(::GetDlgItem(m_hWnd, IDC_TR_LIST), LVM_SORTITEMSEX, reinterpret_cast<WPARAM>(this),
                   reinterpret_cast<LPARAM>(&CTranslateDlg::CompareItems));
}

// index is a list position; one outside the list only clears the selection, which is how callers
// deselect with -1 or one past the end. The state changes notify OnItemChangedList, which may ask
// about an edit left in the box and which enables the box for the new item. The focus is therefore
// set last: a disabled box could not take it.
void CTranslateDlg::Select(int index)
{
    HWND list = ::GetDlgItem(m_hWnd, IDC_TR_LIST);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (index >= 0 && index < static_cast<int>(m_rows.size())) {
        ListView_SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list, index, FALSE);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_TR_TRANSLATION));
    }
}

void CTranslateDlg::StoreTranslation(int index)
{
    const int row = RowAt(index);
    if (row < 0)
        return;
    // The row takes the box's text with its real line ends, while the cell shows marks for them.
    // Storing before the selection moves also spares the question in OnItemChangedList, as box and
    // row then agree.
    m_rows[row].translation = ItemText(::GetDlgItem(m_hWnd, IDC_TR_TRANSLATION));
    SetCellText(::GetDlgItem(m_hWnd, IDC_TR_LIST), index, 1, m_rows[row].translation);
    m_changed = true;
}

void CTranslateDlg::ShowSelection()
{
    HWND list = ::GetDlgItem(m_hWnd, IDC_TR_LIST);
    // The boxes show a row only for exactly one selected item. With none or several they are
    // disabled, and OnItemChangedList takes a disabled box as holding no edit.
    const int index = ::SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1 ? RowAt(Selected()) : -1;
    const bool one = index >= 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TR_SOURCE), one);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TR_TRANSLATION), one);
    ::SetDlgItemTextA(m_hWnd, IDC_TR_SOURCE, one ? m_rows[index].source.GetString() : "");
    ::SetDlgItemTextA(m_hWnd, IDC_TR_TRANSLATION, one ? m_rows[index].translation.GetString() : "");
}

void CTranslateDlg::OnItemChangedList(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if (m_filling || !(change->uChanged & LVIF_STATE))
        return;
    // The item that loses the selection is the one the box still belongs to, so its row is
    // compared with the box before ShowSelection overwrites the box.
    const bool lost = (change->uOldState & LVIS_SELECTED) && !(change->uNewState & LVIS_SELECTED);
    const int row = lost ? RowAt(change->iItem) : -1;
    if (row >= 0) {
        const CString box = ItemText(::GetDlgItem(m_hWnd, IDC_TR_TRANSLATION));
        if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_TR_TRANSLATION)) && box != m_rows[row].translation &&
            Message("You have made changes.\r\nShould these changes be applied?",
                    "Changes in the translation", MB_YESNO | MB_ICONQUESTION) == IDYES)
            StoreTranslation(change->iItem);
    }
    ShowSelection();
}

void CTranslateDlg::OnDoubleClickList(NMHDR*, LRESULT* result)
{
    *result = 0;
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_TR_TRANSLATION));
}

BOOL CTranslateDlg::PreTranslateMessage(MSG* message)
{
    if (message->message == WM_KEYDOWN && m_hWnd) {
        const bool control = ::GetKeyState(VK_CONTROL) < 0;
        HWND box = ::GetDlgItem(m_hWnd, IDC_TR_TRANSLATION);
        const int count = static_cast<int>(m_rows.size());
        const int index = Selected();
        // Enter is caught before the base class, where dialog handling would treat it as the
        // default button. Ctrl+Enter is not taken here and goes on.
        if (message->wParam == VK_RETURN && !control && message->hwnd == box) {
            // Enter commits and moves on; past the last item nothing stays selected.
            if (index >= 0)
                StoreTranslation(index);
            m_changed = true;
            Select(index >= 0 ? index + 1 : 0);
            return TRUE;
        }
        if (control && (message->wParam == VK_DOWN || message->wParam == VK_UP)) {
            // An edit is stored without asking only when the focus is in the box; from elsewhere,
            // OnItemChangedList asks when the selection moves.
            if (index >= 0 && ::GetFocus() == box)
                StoreTranslation(index);
            if (message->wParam == VK_DOWN)
                Select(index >= 0 ? std::min(index + 1, count - 1) : 0);
            else if (index > 0)
                Select(index - 1);
            return TRUE;
        }
        if (control && message->wParam == 'Z' && RowAt(index) >= 0) {
            ::SetWindowTextA(box, m_rows[RowAt(index)].source);
            ::SetFocus(box);
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(message);
}

void CTranslateDlg::OnSize(UINT, int, int)
{
    m_resizer.Layout();
    FitColumns();
}

void CTranslateDlg::OnPaint()
{
    CPaintDC dc(this);
    m_resizer.OnPaint();
}

BOOL CTranslateDlg::OnSetCursor(CWnd* window, UINT hitTest, UINT message)
{
    return m_resizer.OnSetCursor() ? TRUE : CDialog::OnSetCursor(window, hitTest, message);
}

void CTranslateDlg::OnLButtonDown(UINT flags, CPoint point)
{
    m_resizer.OnLButtonDown(point.x, point.y);
    CDialog::OnLButtonDown(flags, point);
}

void CTranslateDlg::FitColumns()
{
    HWND list = ::GetDlgItem(m_hWnd, IDC_TR_LIST);
    RECT area{};
    ::GetClientRect(list, &area);
    const int width = area.right - area.left;
    if (!list || width <= 0)
        return;
    // Both columns share the list's width as they shared it before, half and half at first.
    const int first = ListView_GetColumnWidth(list, 0), second = ListView_GetColumnWidth(list, 1);
    // Columns of 200 and 400 in a list now 300 wide become 100 and 200. The second column takes
    // the rest of the width, so rounding leaves no gap.
    const int left = first > 0 && second > 0 ? ::MulDiv(width, first, first + second) : width / 2;
    if (left == first && width - left == second)
        return;
    ListView_SetColumnWidth(list, 0, left);
    ListView_SetColumnWidth(list, 1, width - left);
}

void CTranslateDlg::OnChangeLanguageName()
{
    m_changed = true;
}

void CTranslateDlg::OnTimer(UINT_PTR id)
{
    if (id == kCaptionTimer) {
        // The first tick takes the translated title as the plain caption. ShowCaption starts from
        // this copy, so the path and the mark do not pile up in the title.
        if (m_caption.IsEmpty())
            m_caption = ItemText(m_hWnd);
        ShowCaption();
    }
    Default();
}

void CTranslateDlg::ShowCaption()
{
    CString caption = m_caption;
    if (!m_filePath.IsEmpty())
        caption += " - " + m_filePath;
    if (m_changed)
        caption += "*";
    // The timer calls this about twice a second, so the title is set only when it differs. Code
    // that changes m_filePath or m_changed need not update the title itself; the next tick does.
    if (caption != ItemText(m_hWnd))
        ::SetWindowTextA(m_hWnd, caption);
}

void CTranslateDlg::EmptyTranslations()
{
    for (TTranslationRow& row : m_rows)
        row.translation.Empty();
}

bool CTranslateDlg::LoadFile(const CString& path)
{
    // The file is read into an object of its own, so a failed load leaves the rows and m_filePath
    // as they were.
    CLanguageFile file;
    if (!file.Load(path))
        return false;
    m_filePath = path;
    EmptyTranslations();
    file.ForEachTranslation([&](const CString& source, const CString& translation) {
        // A translation whose source has no row is not taken over. SelectSourceTexts has removed
        // duplicates from the sources, so the search can stop at the first match.
        for (TTranslationRow& row : m_rows)
            if (row.source == source) {
                row.translation = translation;
                break;
            }
    });
    // Setting the name sends EN_CHANGE, and OnChangeLanguageName would record the load as an edit;
    // putting the old value back undoes that.
    const bool changed = m_changed;
    ::SetDlgItemTextA(m_hWnd, IDC_TR_NAME, file.m_languageName);
    m_changed = changed;
    ::SetDlgItemInt(m_hWnd, IDC_TR_REVISION, file.m_languageVersion, FALSE);
    Select(-1);
    ShowRows();
    m_changed = false;
    return true;
}

void CTranslateDlg::FillLanguageFile(CLanguageFile& file) const
{
    file.m_languageName = ItemText(::GetDlgItem(m_hWnd, IDC_TR_NAME));
    file.m_languageVersion = static_cast<int>(::GetDlgItemInt(m_hWnd, IDC_TR_REVISION, nullptr, FALSE));
    // Untranslated rows are left out, so the file is given no empty translations.
    for (const TTranslationRow& row : m_rows)
        if (!row.translation.IsEmpty())
            file.SetTranslation(row.source, row.translation);
}

void CTranslateDlg::OnActivate()
{
    CLanguageFile& active = GetActiveLanguageFile();
    // the edited texts replace the translations; the file in use stays, as
    // the language code read from its name does
    const CString path = active.m_filePath;
    // The object in memory is changed in place; this method writes no file and leaves m_changed
    // alone, so activating does not count as saving.
    active.Clear();
    active.m_filePath = path;
    FillLanguageFile(active);
    active.m_loaded = true;
    const CString selected = m_filePath.IsEmpty() ? ItemText(m_hWnd) : m_filePath;
    if (m_applyLanguage)
        m_applyLanguage(selected);
}

bool CTranslateDlg::SaveToFile()
{
    CLanguageFile file;
    FillLanguageFile(file);
    // A failed write keeps the changed mark, so closing still asks.
    if (!file.Save(m_filePath)) {
        Message("The file could not be saved.", nullptr, MB_OK | MB_ICONERROR);
        return false;
    }
    m_changed = false;
    return true;
}

// True means stop: the caller must leave its data alone. Without changes, after No and after a
// save that worked the answer is false and the caller goes on; No by itself does not clear
// m_changed.
bool CTranslateDlg::AskSaveChanges()
{
    if (!m_changed)
        return false;
    const int answer = Message("You have made changes, should the changes be saved", nullptr, MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        return true;
    // a save that did not happen (its file dialog cancelled, the file not
    // written) stops the action too: it would throw the work away
    return answer == IDYES && !Save();
}

void CTranslateDlg::OnSelChangeLanguages()
{
    if (AskSaveChanges()) {
        ShowRows();
        return;
    }
    EmptyTranslations();
    const int chosen = static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_TR_LANGUAGES, CB_GETCURSEL, 0, 0));
    CString path;
    if (chosen > 0) {
        if (m_languages.GetFilePath(chosen - 1, path))
            LoadFile(path);
        return;
    }
    ::SetDlgItemTextA(m_hWnd, IDC_TR_NAME, "");
    m_filePath.Empty();
    ::SetDlgItemInt(m_hWnd, IDC_TR_REVISION, 1, FALSE);
    // Cleared only after the name box was emptied, because its EN_CHANGE has just set the mark.
    m_changed = false;
    ShowRows();
}

bool CTranslateDlg::AskFile(bool save, const char* filter, const char* extension, CString& path)
{
    if (m_askFile)
        return m_askFile(save, filter, extension, path);
    return ChooseFileByDialog(m_hWnd, save, filter, extension, path);
}

void CTranslateDlg::OnOpen()
{
    CString path;
    if (AskSaveChanges() || !AskFile(false, kLanguageFilter, nullptr, path))
        return;
    EmptyTranslations();
    // the chosen file is the one a later Save writes, loaded or not
    m_filePath = path;
    ::SendDlgItemMessageA(m_hWnd, IDC_TR_LANGUAGES, CB_SETCURSEL, 0, 0);
    // LoadFile redraws the list itself when it succeeds; after a failure the rows emptied above
    // must still be shown.
    if (!LoadFile(path))
        ShowRows();
}

void CTranslateDlg::OnSave()
{
    Save();
}

bool CTranslateDlg::Save()
{
    return m_filePath.IsEmpty() ? SaveAs() : SaveToFile();
}

void CTranslateDlg::OnSaveAs()
{
    SaveAs();
}

bool CTranslateDlg::SaveAs()
{
    CString path;
    // The default extension makes the dialog's overwrite question name the
    // file that is written: "German" becomes "German.lang" before it asks.
    if (!AskFile(true, nullptr, "lang", path))
        return false;
    m_filePath = WithLanguageExtension(path);
    return SaveToFile();
}

void CTranslateDlg::OnExport()
{
    CString path;
    // An export leaves m_filePath and m_changed alone: writing a CSV file does not count as saving
    // the language.
    if (!AskFile(true, kCsvFilter, "csv", path))
        return;
    std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
    const std::string bytes = WriteTranslationCsv(m_rows, ListSeparator());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // covers them all.
    if (!out.flush())
        Message("The file could not be opened.", nullptr, MB_OK | MB_ICONERROR);
}

void CTranslateDlg::OnImport()
{
    CString path;
    if (AskSaveChanges() || !AskFile(false, kCsvFilter, "csv", path))
        return;
    EmptyTranslations();
    CUniqueHandle file(
        ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        char text[512] = {};
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         ::GetLastError(), 0, text, sizeof(text), nullptr);
        Message(text, nullptr, MB_OK | MB_ICONERROR);
    } else {
        std::string bytes;
        char block[4096];
        DWORD got = 0;
        // ReadFile reports the end of the file as success with 0 bytes, so got is what ends the
        // loop.
        while (::ReadFile(file.Get(), block, sizeof(block), &got, nullptr) && got)
            bytes.append(block, got);
        file.Reset();
        ImportTranslationCsv(bytes, ListSeparator()[0], m_rows);
        // Imported texts are not in a language file yet, so a single translation is enough to set
        // the mark; an import that brought none does not set it.
        for (const TTranslationRow& row : m_rows)
            if (!row.translation.IsEmpty())
                m_changed = true;
    }
    ::SendDlgItemMessageA(m_hWnd, IDC_TR_LANGUAGES, CB_SETCURSEL, 0, 0);
    ShowRows();
}

void CTranslateDlg::OnClose()
{
    if (AskSaveChanges())
        return;
    // Hiding instead of destroying keeps m_rows and the caption timer for the next ToggleVisible.
    SaveWindowPosition(m_hWnd, kPositionName, true);
    ::ShowWindow(m_hWnd, SW_HIDE);
}
