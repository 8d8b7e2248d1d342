/*
 * Lets the user pick the source of the skin, and on Apply hands the choice to the owner, stores it
 * in the profile and has it applied. The choice lives in three members that DoDataExchange moves
 * to and from the controls. Handlers that depend on what was typed or selected read the controls
 * first, change the source to match the action, and then write back. CSkinManager::LoadSkin reads
 * the stored source and path at the next start in edit mode.
 */
#include "skin/SkinSelectDlg.h"

#include "controls/BusyDialogs.h"
#include "controls/WindowTranslation.h"
#include "framework/DataExchange.h"
#include "framework/WinApp.h"
#include "skin/SkinSelectDlgRes.h"

#include <commdlg.h>

#include <algorithm>

IMPLEMENT_DYNAMIC(CSelectSkinDlg, CDialog)

BEGIN_MESSAGE_MAP(CSelectSkinDlg, CDialog)
ON_BN_CLICKED(IDC_SKIN_BUILTIN, &CSelectSkinDlg::OnBuiltin)
ON_BN_CLICKED(IDC_SKIN_FROM_FILE, &CSelectSkinDlg::OnFromFile)
ON_BN_CLICKED(IDC_SKIN_FROM_FOLDER, &CSelectSkinDlg::OnFromFolder)
ON_CBN_SELCHANGE(IDC_SKIN_LIST, &CSelectSkinDlg::OnListChanged)
ON_EN_CHANGE(IDC_SKIN_PATH, &CSelectSkinDlg::OnPathChanged)
ON_BN_CLICKED(IDC_SKIN_BROWSE_FILE, &CSelectSkinDlg::OnBrowseFile)
ON_BN_CLICKED(IDC_SKIN_BROWSE_FOLDER, &CSelectSkinDlg::OnBrowseFolder)
ON_BN_CLICKED(3, &CSelectSkinDlg::OnApply)
END_MESSAGE_MAP()

namespace {

bool IsFolder(const CString& path)
{
    const DWORD attributes = ::GetFileAttributesA(path);
    // The failure value has all its bits set, so without the first test a missing path would pass
    // as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

CString SkinFileStartFolder(const CString& path)
{
    // where the chosen skin lies, when it still does
    if (!path.IsEmpty()) {
        if (IsFolder(path))
            return path;
        // Paths may use either slash, so the later one counts: "C:\a\b.skin" gives "C:\a". A name
        // without a slash gives -1 and is skipped.
        const int slash = (std::max)(path.ReverseFind('\\'), path.ReverseFind('/'));
        if (slash > 0 && IsFolder(path.Left(slash)))
            return path.Left(slash);
    }
    // else the skins that come with the program
    char program[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, and its folder could not be relied on.
    if (length == 0 || length >= MAX_PATH)
        return CString();
    CString skins(program, int(length));
    // The + 1 keeps the backslash: "C:\app\x.exe" becomes "C:\app\Skins".
    skins = skins.Left(skins.ReverseFind('\\') + 1) + kSkinsFolder;
    return IsFolder(skins) ? skins : CString();
}

namespace {

bool BrowseSkinFile(CWnd* parent, const CString& start, CString* chosen)
{
    char file[MAX_PATH] = "";
    // Kept in a local because the dialog structure points into its buffer until the call returns.
    const CString folder = SkinFileStartFolder(start);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.GetString();
    // Pairs of label and pattern, each ended by a null; the literal's own terminator adds the
    // second null that closes the list.
    ofn.lpstrFilter = "All skinfiles (*.skin;*.zip)\0*.skin;*.zip\0Skinfiles (*.skin)\0*.skin\0"
                      "Zipfiles (*.zip)\0*.zip\0All Files (*.*)\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    // OFN_NOCHANGEDIR keeps browsing from moving the program's current directory, on which
    // relative paths depend.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!::GetOpenFileNameA(&ofn))
        return false;
    *chosen = file;
    return true;
}

bool BrowseSkinFolder(CWnd* parent, const CString& start, CString* chosen)
{
    // from the computer's drives, the path under the cursor shown as status text
    CBrowseForFolderWrapper browser(parent ? parent->m_hWnd : nullptr, 0);
    browser.SetTitle("Set the skinfolder");
    browser.SetFlags(0xC255);
    browser.SetInitialFolder(start);
    if (!browser.SelectFolder())
        return false;
    *chosen = browser.GetSelectedFolder();
    return true;
}

} // namespace

// The owner may be null: the dialog then has no parent and OnApply does nothing beyond reading the
// controls.
CSelectSkinDlg::CSelectSkinDlg(ISkinSelectionOwner* owner)
    : CDialog(IDD_SELECT_SKIN, owner ? owner->OwnerWindow() : nullptr), m_owner(owner),
      m_browseFile(BrowseSkinFile), m_browseFolder(BrowseSkinFolder)
{
}

void CSelectSkinDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_SKIN_PATH, m_path);
    // The radio index is the source itself, so the buttons must stay in the order built-in, file,
    // folder.
    DDX_Radio(pDX, IDC_SKIN_BUILTIN, m_source);
    DDX_CBIndex(pDX, IDC_SKIN_LIST, m_internalSkin);
    DDX_Control(pDX, IDC_SKIN_LIST, m_list);
}

BOOL CSelectSkinDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    if (m_list.m_hWnd) {
        m_list.SetCurSel(m_internalSkin);
        // the program carries one built-in skin: an empty list beside it says nothing
        if (m_list.GetCount() == 0)
            m_list.ShowWindow(SW_HIDE);
    }
    return TRUE;
}

void CSelectSkinDlg::OnBuiltin()
{
    m_source = 0;
    UpdateData(FALSE);
}

void CSelectSkinDlg::OnFromFile()
{
    m_source = 1;
    UpdateData(FALSE);
}

void CSelectSkinDlg::OnFromFolder()
{
    m_source = 2;
    UpdateData(FALSE);
}

void CSelectSkinDlg::OnListChanged()
{
    // Read before writing back, or the old index would replace the selection just made.
    UpdateData(TRUE);
    m_source = 0;
    UpdateData(FALSE);
}

void CSelectSkinDlg::OnPathChanged()
{
    UpdateData(TRUE);
    // Typing a path while the built-in skin is chosen means a folder; a choice of file or folder
    // is kept.
    if (m_source == 0) {
        m_source = 2;
        // only the choice changes: writing the path back would move the caret
        // under the user's typing
        CheckRadioButton(IDC_SKIN_BUILTIN, IDC_SKIN_FROM_FOLDER, IDC_SKIN_FROM_FOLDER);
    }
}

void CSelectSkinDlg::OnBrowseFile()
{
    // Picks up the current text, so the browser starts from what the user sees. Cancelling leaves
    // source and path as they were read.
    UpdateData(TRUE);
    CString chosen;
    if (m_browseFile && m_browseFile(this, m_path, &chosen)) {
        m_path = chosen;
        m_source = 1;
        UpdateData(FALSE);
    }
}

void CSelectSkinDlg::OnBrowseFolder()
{
    UpdateData(TRUE);
    CString chosen;
    if (m_browseFolder && m_browseFolder(this, m_path, &chosen)) {
        m_path = chosen;
        m_source = 2;
        UpdateData(FALSE);
    }
}

void CSelectSkinDlg::OnApply()
{
    UpdateData(TRUE);
    if (!m_owner)
        return;
    // The owner must have the new choice before ApplySkin, which works from it.
    m_owner->SetSkinChoice(m_path, m_source, m_internalSkin);
    if (CWinApp* app = AfxGetApp()) {
        app->WriteProfileString("ActiveSkin", "sSkinSource", m_path);
        app->WriteProfileInt("ActiveSkin", "iSkinSource", m_source);
        app->WriteProfileInt("ActiveSkin", "iInternalSkin", m_internalSkin);
    }
    m_owner->ApplySkin(true, false);
}
