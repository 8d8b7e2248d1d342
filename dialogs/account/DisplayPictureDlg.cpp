/*
 * Lets the user choose, add and remove display pictures, which are PNG files in one folder. The
 * list mirrors that folder: OnInitDialog fills it from the files, OnBrowse imports a file before
 * adding its item, and OnRemove deletes the file before removing its item. Items are tied to files
 * by their text alone, so that text must stay the title the file was stored under. Selection
 * changes arrive in OnItemChanged, which updates m_selectedName, the Remove button and the
 * preview. AdoptDisplayPicture works apart from the dialog, on a folder and a name.
 */
#include "dialogs/account/DisplayPictureDlg.h"

#include <commdlg.h>

#include "controls/GdiImage.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/DisplayPictures.h"
#include "foundation/ProductInfo.h"
#include "framework/Handles.h"

namespace {

constexpr int kIconSide = 32;
constexpr int kFormatPng = 3;

std::string ChooseImageFile(HWND owner)
{
    // The zeroed buffer matters, because the file dialog reads it as the initial file name.
    char path[MAX_PATH] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // The filter is a run of label and pattern pairs, each string ended by a null, with one more
    // null after the last. The literal's own terminator supplies that final one.
    ofn.lpstrFilter =
        "All Images (*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif)\0*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif\0"
        "Windows Bitmap (*.bmp)\0*.bmp\0Graphics Interchange Format (*.gif)\0*.gif\0"
        "JPEG File Interchange Format (*.jpg;*.jpeg)\0*.jpg;*.jpeg\0"
        "Portable Network Graphics (*.png)\0*.png\0TIFF Bitmap (*.tif;*.tiff)\0*.tif;*.tiff\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = "Load image file";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NODEREFERENCELINKS | OFN_EXPLORER;
    // Cancelling and failing both give an empty string, which OnBrowse takes as nothing chosen.
    return ::GetOpenFileNameA(&ofn) ? path : "";
}

// The file's name without folder and extension.
CString FileTitle(const std::string& path)
{
    // Without a separator find_last_of returns npos, and adding 1 wraps it to 0, so the whole
    // string is kept. A path ending in cat.new.png gives cat.new in the end.
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    const size_t dot = name.find_last_of('.');
    // A dot in first place is kept, so a file called .png doesn't get an empty title.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name.c_str();
}

} // namespace

BEGIN_MESSAGE_MAP(CDisplayPictureDlg, CDialog)
ON_BN_CLICKED(IDC_PICTURE_BROWSE, &CDisplayPictureDlg::OnBrowse)
ON_BN_CLICKED(IDC_PICTURE_REMOVE, &CDisplayPictureDlg::OnRemove)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_PICTURE_LIST, &CDisplayPictureDlg::OnItemChanged)
END_MESSAGE_MAP()

CDisplayPictureDlg::CDisplayPictureDlg(const std::string& folder, IAccountShell* shell,
                                       std::function<std::string(HWND)> chooser)
    : CDialog(IDD_DISPLAY_PICTURE, nullptr), m_folder(folder), m_shell(shell), m_chooser(std::move(chooser))
{
    if (!m_chooser)
        m_chooser = ChooseImageFile;
    // the default picture, always there again
    CGdiImage image;
    // The file is stored under the product's name, which is also the name OnInitDialog falls back
    // to. Nothing is written when loading or scaling fails.
    if (image.LoadFromResource(IDR_DEFAULT_PICTURE, "PNG") &&
        image.CreateSquareThumbnail(display_pictures::kPictureSide, display_pictures::kPictureSide)) {
        const std::string path = display_pictures::PicturePath(m_folder, std::string(GetProductName()));
        image.Save(path.c_str(), kFormatPng);
    }
}

CDisplayPictureDlg::~CDisplayPictureDlg()
{
    if (m_images != nullptr)
        ::ImageList_Destroy(m_images);
}

BOOL CDisplayPictureDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_preview.SubclassDlgItem(IDC_PICTURE_PREVIEW, this);
    m_images = ::ImageList_Create(kIconSide, kIconSide, ILC_COLOR32 | ILC_MASK, 4, 4);
    HWND list = List();
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    ::SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    ::SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_images));
    ::SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    FitColumn();

    WIN32_FIND_DATAA found{};
    if (const CUniqueFindHandle search(::FindFirstFileA((m_folder + "\\*.png").c_str(), &found)); search) {
        // FindFirstFileA has already filled in the first match, so that one is added before the
        // next is asked for.
        do
            AddPicture(FileTitle(found.cFileName));
        while (::FindNextFileA(search.Get(), &found));
    }
    // A name without an item falls back to the default picture. If that has no item either, index
    // stays -1 and nothing is selected.
    int index = FindItem(m_selectedName);
    if (index < 0) {
        m_selectedName = GetProductName();
        index = FindItem(m_selectedName);
    }
    // FindItem ignores case and also accepts the stored form of a name, so the item's own spelling
    // is taken over here.
    if (index >= 0)
        m_selectedName = GetNames()[index].c_str();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PICTURE_REMOVE), FALSE);
    if (index >= 0) {
        ::SetFocus(list);
        // The Remove button was disabled above, and this selection enables it again through
        // OnItemChanged.
        SelectItem(index);
        // FALSE tells the dialog manager that the focus is already set. With TRUE it would move
        // the focus to its default control.
        return FALSE;
    }
    return TRUE;
}

// Called after each insertion and deletion because a vertical scroll bar that appears or vanishes
// changes the client width.
void CDisplayPictureDlg::FitColumn()
{
    RECT client{};
    ::GetClientRect(List(), &client);
    ::SendMessageA(List(), LVM_SETCOLUMNWIDTH, 0, client.right - client.left);
}

// Returns the first item whose text equals the name or its stored form, or -1. Case is ignored, as
// it is in Windows file names.
int CDisplayPictureDlg::FindItem(const CString& name) const
{
    // Items carry the title the file was stored under.
    const std::string stored = display_pictures::SafeFileTitle(std::string(name));
    const std::vector<std::string> names = GetNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (::lstrcmpiA(names[i].c_str(), name) == 0 || ::lstrcmpiA(names[i].c_str(), stored.c_str()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// A name's position in the result is its item index, which the callers rely on. A text longer than
// the buffer comes back cut off.
std::vector<std::string> CDisplayPictureDlg::GetNames() const
{
    std::vector<std::string> names;
    const int count = static_cast<int>(::SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[MAX_PATH] = {};
        LVITEMA item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ::SendMessageA(List(), LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
        names.emplace_back(text);
    }
    return names;
}

void CDisplayPictureDlg::SelectItem(int index)
{
    LVITEMA state{};
    // The mask names the bits to change, so the item's other state bits stay as they are. The list
    // reports a real change at once, so OnItemChanged runs before this function returns.
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(List(), LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&state));
    ::SendMessageA(List(), LVM_ENSUREVISIBLE, index, FALSE);
}

int CDisplayPictureDlg::AddPicture(const CString& name)
{
    CGdiImage image;
    // Loading comes first, so a file that can't be read leaves an existing item of that name in
    // place.
    if (!image.LoadFromFile(display_pictures::PicturePath(m_folder, std::string(name)).c_str()))
        return -1;
    // An imported picture may replace one of the same name, and dropping the old item keeps the
    // title from appearing twice.
    RemoveItem(name);
    int icon = -1;
    if (image.CreateSquareThumbnail(display_pictures::kPictureSide, display_pictures::kPictureSide)) {
        HICON handle = image.GetHICON();
        if (handle != nullptr) {
            // The image list keeps its own copy, so the icon can be destroyed right away.
            icon = ::ImageList_AddIcon(m_images, handle);
            ::DestroyIcon(handle);
        }
    }
    std::string title = display_pictures::SafeFileTitle(std::string(name));
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    // INT_MAX lies past the end, so the item isn't placed before an existing one. The message
    // returns the index it really got, or -1 on failure.
    item.iItem = INT_MAX;
    item.pszText = title.data();
    item.iImage = icon;
    const int index =
        static_cast<int>(::SendMessageA(List(), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    FitColumn();
    return index;
}

bool CDisplayPictureDlg::RemoveItem(const CString& name)
{
    const int index = FindItem(name);
    if (index < 0)
        return false;
    const bool deleted = ::SendMessageA(List(), LVM_DELETEITEM, index, 0) != FALSE;
    const int count = static_cast<int>(::SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0));
    // The item above takes over the selection: deleting item 3 selects item 2, and deleting item 0
    // selects the new item 0. An emptied list gets no selection.
    if (count > 0)
        SelectItem(index > 0 ? index - 1 : 0);
    ::SetFocus(List());
    m_preview.Invalidate();
    FitColumn();
    return deleted;
}

void CDisplayPictureDlg::ShowPreview(const CString& name)
{
    // An empty name stands for the default picture, which is taken from the program's resources
    // and needs no file.
    if (name.IsEmpty())
        m_preview.LoadFromResource(IDR_DEFAULT_PICTURE, "PNG");
    else
        m_preview.LoadFromFile(display_pictures::PicturePath(m_folder, std::string(name)).c_str());
    m_preview.Invalidate();
}

void CDisplayPictureDlg::OnItemChanged(NMHDR* header, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // The name is rebuilt on each notification. Moving from item 2 to item 5 reports both the lost
    // and the new selection, and only the new one sets the name directly. For other changes the
    // lookup further down restores it if an item is still selected.
    m_selectedName.Empty();
    if ((change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0) {
        const std::vector<std::string> names = GetNames();
        if (change->iItem >= 0 && change->iItem < static_cast<int>(names.size()))
            m_selectedName = names[change->iItem].c_str();
        ShowPreview(m_selectedName);
    }
    const bool any = ::SendMessageA(List(), LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PICTURE_REMOVE), any);
    if (any && m_selectedName.IsEmpty()) {
        const int selected = static_cast<int>(::SendMessageA(List(), LVM_GETNEXTITEM, -1, LVNI_SELECTED));
        const std::vector<std::string> names = GetNames();
        if (selected >= 0 && selected < static_cast<int>(names.size()))
            m_selectedName = names[selected].c_str();
    }
    *result = 0;
}

void CDisplayPictureDlg::OnBrowse()
{
    const std::string source = m_chooser(m_hWnd);
    if (source.empty())
        return;
    const CString name = FileTitle(source);
    // The import must come first, since AddPicture loads the picture from the folder. An empty
    // result means failure, and the list is left alone.
    if (display_pictures::ImportPicture(source.c_str(), m_folder, std::string(name)).empty()) {
        m_shell->ShowMessage(m_hWnd, "Sorry, unable to resize and save the file.", nullptr, MB_OK);
        return;
    }
    Invalidate();
    const int index = AddPicture(name);
    if (index >= 0)
        m_selectedName = display_pictures::SafeFileTitle(std::string(name)).c_str();
    // If the import replaced an item, RemoveItem has moved the selection to a neighbour, and this
    // brings it to the new picture.
    if (index >= 0)
        SelectItem(index);
    ShowPreview(name);
}

void CDisplayPictureDlg::OnRemove()
{
    const int selected = static_cast<int>(::SendMessageA(List(), LVM_GETNEXTITEM, -1, LVNI_SELECTED));
    if (selected < 0)
        return;
    const CString name = GetNames()[selected].c_str();
    // The preview is cleared first, as it may be showing this very file. If the deletion fails,
    // the item stays and the picture is shown again.
    m_preview.Clear();
    const std::string path = display_pictures::PicturePath(m_folder, std::string(name));
    if (::DeleteFileA(path.c_str()))
        RemoveItem(name);
    else
        ShowPreview(name);
}

void CDisplayPictureDlg::OnOK()
{
    m_preview.Clear();
    CDialog::OnOK();
}

// Nothing is changed until three checks have passed: the user is logged on, the name leads to a
// file and not a folder, and its size is acceptable. Each refusal shows its own message and
// returns false.
bool AdoptDisplayPicture(IPictureAdopter& adopter, IAccountShell& shell, HWND owner,
                         const std::string& folder, const CString& name)
{
    if (!adopter.IsLoggedOn()) {
        shell.ShowMessage(owner, shell.LoadText(IDS_PICTURE_NOT_LOGGED_ON), "", MB_ICONERROR);
        return false;
    }
    const std::string path = display_pictures::PicturePath(folder, std::string(name));
    WIN32_FILE_ATTRIBUTE_DATA status{};
    if (name.IsEmpty() || !::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &status) ||
        (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        shell.ShowMessage(owner, shell.LoadText(IDS_PICTURE_NO_SIZE), "", MB_ICONERROR);
        return false;
    }
    // The cast has to come before the shift, because shifting a 32-bit value by 32 is undefined. A
    // high part of 1 and a low part of 0 give 4294967296 bytes.
    const uint64_t size = (uint64_t(status.nFileSizeHigh) << 32) | status.nFileSizeLow;
    if (!display_pictures::IsAcceptableSize(size)) {
        shell.ShowMessage(
            owner, shell.FormatText(IDS_PICTURE_TOO_BIG, int(display_pictures::kMaxPictureBytes / 1024)), "",
            MB_ICONERROR);
        return false;
    }
    adopter.SetMyDisplayPicture(name);
    adopter.NotifyChatWindows();
    uint32_t sum = 0;
    // The checksum is sent only for a file that could be read and isn't empty. Without it the
    // picture is still adopted and the result is still true.
    if (display_pictures::FileByteSum(path.c_str(), sum) && size > 0)
        adopter.SendPictureChecksum(sum);
    return true;
}
