// The import dialog's pictures: the list page's group rows (an icon and what
// its items mean) for each mode, the list's item images, and the picture of
// the information page.
#include "dialogs/contacts/ImportContactsDlg.h"

#include <commctrl.h>

#include "dialogs/contacts/ImportDlgHelpers.h"
#include "dialogs/contacts/ImportDlgIds.h"

namespace {

// The two control ids of one row, icon beside caption. SetUpListGroups looks both up on the list
// page, so the ids in each pair must belong together.
struct TRow
{
    int icon;
    int text;
};
// the list page's four group rows, top down, and the direct-call picker's two fields
constexpr TRow kGroupRows[] = {{IDC_IMPORT_GROUP_ICON_1, IDC_IMPORT_GROUP_TEXT_1},
                               {IDC_IMPORT_GROUP_ICON_2, IDC_IMPORT_GROUP_TEXT_2},
                               {IDC_IMPORT_GROUP_ICON_3, IDC_IMPORT_GROUP_TEXT_3},
                               {IDC_IMPORT_GROUP_ICON_4, IDC_IMPORT_GROUP_TEXT_4}};
constexpr TRow kFieldRows[] = {{IDC_IMPORT_FIELD_ICON_1, IDC_IMPORT_FIELD_TEXT_1},
                               {IDC_IMPORT_FIELD_ICON_2, IDC_IMPORT_FIELD_TEXT_2}};

// What a row shows: an icon and a caption; caption 0 keeps the template's own
// text, icon 0 leaves the row unused.
struct TGroup
{
    UINT icon = 0;
    UINT caption = 0;
};
// The slots pair up by index with kGroupRows and kFieldRows: rows[2] is drawn in the third group
// row. A slot that a mode leaves alone keeps icon 0 and ends up hidden.
struct TLayout
{
    TGroup rows[4];
    TGroup fields[2];
};

// False for the modes whose list page keeps what it has.
bool LayoutOf(int mode, TLayout& layout)
{
    // Starting from an empty layout lets each case name just the rows it uses; without this a
    // caller's old rows would show through.
    layout = TLayout{};
    switch (mode) {
    case CImportContactsDlg::ImportMsnSemiAutomatic:
    case CImportContactsDlg::ImportMsnManual:
    case CImportContactsDlg::ImportMsnAutomatic:
        layout.rows[0] = {IDI_IMPORT_USER, IDS_IMPORT_USING};
        // With caption 0 this row shows the text that KeepGroupCaptions saved at index 1.
        layout.rows[1] = {IDI_IMPORT_CONTACT, 0};
        layout.rows[2] = {IDI_IMPORT_INVITE, IDS_IMPORT_NOT_USING};
        return true;
    case CImportContactsDlg::ImportOutlook:
        layout.rows[0] = {IDI_IMPORT_USER, IDS_IMPORT_USING};
        layout.rows[1] = {IDI_IMPORT_CONTACT, 0};
        layout.rows[2] = {IDI_IMPORT_ADDRESS_BOOK, IDS_IMPORT_NOT_USING};
        layout.rows[3] = {IDI_IMPORT_PHONE, 0};
        return true;
    case CImportContactsDlg::ImportSkypeTool:
        layout.rows[0] = {IDI_IMPORT_FRIEND, IDS_IMPORT_FRIENDS_TO_MESSAGE};
        layout.rows[1] = {IDI_IMPORT_FRIEND_PHONE, IDS_IMPORT_FRIENDS_TO_ADD};
        return true;
    case CImportContactsDlg::IncomingContacts:
        layout.rows[0] = {IDI_IMPORT_USER, IDS_IMPORT_USING};
        layout.rows[1] = {IDI_IMPORT_PHONE, IDS_IMPORT_NOT_USING};
        return true;
    case CImportContactsDlg::SmsContacts:
        layout.rows[0] = {IDI_IMPORT_MOBILE, IDS_IMPORT_SMS_NUMBERS};
        return true;
    case CImportContactsDlg::DirectCallContacts:
        layout.fields[0] = {IDI_IMPORT_PHONE, IDS_IMPORT_DIRECT_CALL_NUMBERS};
        layout.fields[1] = {IDI_IMPORT_MOBILE, IDS_IMPORT_DIRECT_CALL_MOBILES};
        return true;
    default:
        return false;
    }
}

// The list's images 0 to 8, in the order of the item images.
constexpr UINT kItemIcons[9] = {IDI_IMPORT_USER,         IDI_IMPORT_CONTACT, IDI_IMPORT_INVITE,
                                IDI_IMPORT_FRIEND_PHONE, IDI_IMPORT_FRIEND,  IDI_IMPORT_PHONE,
                                IDI_IMPORT_ADDRESS_BOOK, IDI_IMPORT_PHONE,   IDI_IMPORT_MOBILE};

} // namespace

// Loads an icon at its first use and then answers from m_icons. A failed load is remembered as
// null too, so it is not tried again. The handles are shared by the group rows and the list
// images, so a caller must not destroy what it gets.
HICON CImportContactsDlg::ImportIcon(UINT id)
{
    const auto known = m_icons.find(id);
    if (known != m_icons.end())
        return known->second;
    auto* icon = static_cast<HICON>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    m_icons[id] = icon;
    return icon;
}

// An icon's position in kItemIcons becomes its image index, since AddIcon appends. The order of
// that table therefore has to follow the image numbers that AddListItem is given. The phone icon
// fills both 5 and 7, from one cached handle.
HIMAGELIST CImportContactsDlg::MakeListImages()
{
    HIMAGELIST images = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 9, 0);
    for (UINT id : kItemIcons) {
        HICON icon = ImportIcon(id);
        // One icon that fails gives up the whole list: leaving it out would shift the later
        // images, so that a failure at 3 would put the friend icon there instead of at 4.
        if (icon == nullptr || ::ImageList_AddIcon(images, icon) < 0) {
            // without the program's icons the items still tell their kinds apart
            ::ImageList_Destroy(images);
            return import_dlg::MakeImages();
        }
    }
    return images;
}

// Saves the four group captions as they stand in the controls. It has to run before
// SetUpListGroups, which overwrites or blanks them; a later run would save those texts instead.
void CImportContactsDlg::KeepGroupCaptions()
{
    m_groupCaptions.clear();
    for (const TRow& row : kGroupRows) {
        char text[256] = {};
        ::GetDlgItemTextA(m_list.m_hWnd, row.text, text, sizeof text);
        m_groupCaptions.emplace_back(text);
    }
}

// Draws each row from the mode's layout, hiding the unused ones, so a change of mode leaves
// nothing of the previous one. A mode without a layout returns before any control is touched.
void CImportContactsDlg::SetUpListGroups(int mode)
{
    TLayout layout;
    if (!LayoutOf(mode, layout))
        return;
    const CString product = m_links.shell->GetProductName();
    // Handles one row. A used row with its own caption gets a made text, a used row with caption 0
    // gets the kept text, and an unused row is emptied, disabled and hidden.
    auto show = [&](const TRow& row, const TGroup& group, const CString& kept) {
        HWND icon = m_list.Item(row.icon);
        HWND caption = m_list.Item(row.text);
        const bool used = group.icon != 0;
        ::SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(used ? ImportIcon(group.icon) : nullptr),
                       0);
        ::ShowWindow(icon, used ? SW_SHOW : SW_HIDE);
        if (used && group.caption != 0) {
            // The id and the product name are captured by value, so the function does not lean on
            // the locals of this call when it runs.
            ShowMadeText(caption, [this, id = group.caption, product] {
                CString text;
                text.Format(m_links.shell->LoadText(id), product.GetString());
                return text;
            });
        } else {
            // the row's own caption is the template's: the window's translation keeps it
            m_madeTexts.erase(caption);
            ::SetWindowTextA(caption, used ? kept : CString());
        }
        ::EnableWindow(caption, used ? TRUE : FALSE);
        ::ShowWindow(caption, used ? SW_SHOW : SW_HIDE);
    };
    // If no captions have been kept yet, the size check passes an empty text instead of reading
    // past the end of the vector.
    for (int i = 0; i < 4; ++i)
        show(kGroupRows[i], layout.rows[i],
             i < static_cast<int>(m_groupCaptions.size()) ? m_groupCaptions[static_cast<std::size_t>(i)]
                                                          : CString());
    // The picker's fields have no kept captions; each one that a layout uses brings its own text.
    for (int i = 0; i < 2; ++i)
        show(kFieldRows[i], layout.fields[i], CString());
}

// Gives the information page its text and picture for the two modes that have one; other modes
// leave the page as it is. The text does not depend on the picture.
void CImportContactsDlg::SetUpInfoPage(int mode)
{
    if (mode != ImportSkypeTool && mode != ImportOutlook)
        return;
    ShowMadeText(m_info.Item(IDC_IMPORT_INFO_TEXT), [this, skype = mode == ImportSkypeTool] {
        CString text;
        if (skype)
            text = m_links.shell->LoadText(IDS_IMPORT_SKYPE_ACCESS);
        else
            text.Format(m_links.shell->LoadText(IDS_IMPORT_OUTLOOK_ACCESS),
                        m_links.shell->GetProductName().GetString());
        return text;
    });
    // If the picture cannot be loaded its control is hidden, so no earlier picture stays beside
    // the new text.
    const bool shown = m_infoPicture.LoadFromResource(
        mode == ImportSkypeTool ? IDR_IMPORT_MESSENGER_PICTURE : IDR_IMPORT_OUTLOOK_PICTURE, "PNG");
    m_infoPicture.ShowWindow(shown ? SW_SHOW : SW_HIDE);
    m_infoPicture.Invalidate();
}
