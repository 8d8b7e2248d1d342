/*
 * Shows one contact on a read-only card whose rows depend on the data. SetContact copies the
 * record and drives the rest: ShowPicture sets the picture, Fill hides all rows and shows those
 * with data, and LayOut reads which controls are marked visible, stacks them and sets the window
 * height. Fill therefore has to run before LayOut. The status icon is cut from an image list built
 * in OnInitDialog, and both handles stay with the dialog until they are replaced or OnDestroy
 * frees them. Calls and contact requests go out through m_links, and closing only hides the
 * window.
 */
#include "dialogs/contacts/ProfileDlg.h"

#include <commctrl.h>

#include "contacts/CountryTables.h"
#include "framework/Dc.h"
#include "controls/GdiImage.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "kernel/LanguageNames.h"

namespace {

constexpr const char* kPlaceName = "Profile Dialog";
// Used twice: Fill hides these labels before it shows any row, and OnCtlColor paints them grey.
// Fill's loop counts to a literal 13, so adding a label here means changing that bound as well.
constexpr int kLabelIds[] = {IDC_CARD_BIRTH_LABEL,
                             IDC_CARD_AGE_LABEL,
                             IDC_CARD_GENDER_LABEL,
                             IDC_CARD_COMPANY_LABEL,
                             IDC_CARD_LANGUAGE_LABEL,
                             IDC_CARD_LOCATION_LABEL,
                             IDC_CARD_VOIP_LABEL,
                             1330,
                             1331,
                             1332,
                             1333,
                             1334,
                             IDC_CARD_HOMEPAGE_LABEL};
// The order fixes which element of m_links6 is attached to which control: 1335 goes to element 0
// and IDC_CARD_VOIP to element 5.
constexpr int kLinkIds[] = {1335, 1336, 1337, 1338, 1339, IDC_CARD_VOIP};

// The status marks: phone contact, offline, online, (unused), away, not
// available, busy, unknown.
constexpr COLORREF kStatusColours[] = {RGB(40, 110, 200), RGB(150, 150, 150), RGB(40, 170, 60),
                                       RGB(0, 0, 0),      RGB(240, 190, 30),  RGB(240, 130, 30),
                                       RGB(210, 40, 40),  RGB(235, 235, 235)};

// Draws one 16 by 16 disc for each entry of kStatusColours, so a colour's place in the array is
// its image number: the third entry, green, is image 2. The caller owns the returned list.
HIMAGELIST MakeStatusImages()
{
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4);
    HDC screen = ::GetDC(nullptr);
    for (COLORREF colour : kStatusColours) {
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 16, 16);
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        RECT all{0, 0, 16, 16};
        // The area around the disc is filled with the colour that ImageList_AddMasked below turns
        // transparent. A status colour must never be this magenta, or its disc would vanish too.
        HBRUSH magenta = ::CreateSolidBrush(RGB(255, 0, 255));
        ::FillRect(dc, &all, magenta);
        ::DeleteObject(magenta);
        HBRUSH fill = ::CreateSolidBrush(colour);
        HGDIOBJ oldBrush = ::SelectObject(dc, fill);
        HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
        ::Ellipse(dc, 2, 2, 14, 14);
        ::SelectObject(dc, oldPen);
        ::SelectObject(dc, oldBrush);
        ::DeleteObject(fill);
        ::SelectObject(dc, old);
        // By now the bitmap has been selected out of the memory DC, as it must be before the image
        // list can use it. The list keeps its own copy, so the bitmap can be deleted straight
        // away.
        ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    ::ReleaseDC(nullptr, screen);
    return list;
}

} // namespace

BEGIN_MESSAGE_MAP(CProfileDlg, CDialog)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_CARD_ADD, &CProfileDlg::OnAddContact)
ON_CONTROL_RANGE(BN_CLICKED, 1335, 1339, &CProfileDlg::OnNumberLink)
ON_BN_CLICKED(IDC_CARD_VOIP, &CProfileDlg::OnVoipLink)
ON_MESSAGE(WM_HYPERLINK_CLICKED, &CProfileDlg::OnHomepageClicked)
END_MESSAGE_MAP()

CProfileDlg::CProfileDlg(CWnd* owner, const TContactLinks& links) : m_owner(owner), m_links(links)
{
    // The window is made inside the constructor, so OnInitDialog runs before the constructor
    // returns. That works because the members are already built when the body starts.
    Create(IDD_PROFILE, owner);
}

// The window is destroyed here, while the subclassed control members still exist and while
// WM_DESTROY still reaches this class's OnDestroy, which frees the icon and the image list.
CProfileDlg::~CProfileDlg()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CProfileDlg::OnInitDialog()
{
    m_statusImages = MakeStatusImages();
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_title.SubclassDlgItem(IDC_CARD_TITLE, this);
    m_title.SetFontSize(13);
    m_title.SetBackgroundColor(::GetSysColor(COLOR_HIGHLIGHT), ::GetSysColor(COLOR_BTNFACE), true);
    m_title.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
    for (int i = 0; i < 6; ++i) {
        m_links6[i].SubclassDlgItem(kLinkIds[i], this);
        m_links6[i].SetShowFocus(true);
    }
    m_homepage.SubclassDlgItem(IDC_CARD_HOMEPAGE, this);
    m_homepage.SetFlag(true);
    m_picture.SubclassDlgItem(IDC_CARD_PICTURE, this);
    m_picture.ModifyStyleEx(0, WS_EX_STATICEDGE, SWP_FRAMECHANGED);
    // A place saved by OnClose or OnAddContact under the same name is used again; without one the
    // card is centred.
    if (!RestoreDialogPosition(m_hWnd, kPlaceName))
        CenterWindow();
    return TRUE;
}

// The icon is a separate handle and does not go away with the image list, so both are freed.
// Setting them to null keeps a later check from freeing them twice.
void CProfileDlg::OnDestroy()
{
    if (m_icon != nullptr)
        ::DestroyIcon(m_icon);
    m_icon = nullptr;
    if (m_statusImages != nullptr)
        ImageList_Destroy(m_statusImages);
    m_statusImages = nullptr;
    CDialog::OnDestroy();
}

HBRUSH CProfileDlg::OnCtlColor(CDC* dc, CWnd* window, UINT kind)
{
    // The default handling runs first and supplies the brush; only the text colour is changed
    // afterwards, so the background stays as the system chose it.
    const HBRUSH brush = reinterpret_cast<HBRUSH>(Default());
    if (kind == CTLCOLOR_STATIC && window != nullptr) {
        const int id = window->GetDlgCtrlID();
        for (int label : kLabelIds)
            if (label == id) {
                // labels in grey, their values in the text colour
                dc->SetTextColor(RGB(127, 127, 127));
                break;
            }
    }
    return brush;
}

void CProfileDlg::SetToday(int year, int month, int day)
{
    m_todayYear = year;
    m_todayMonth = month;
    m_todayDay = day;
}

// A year of 0 means that no day was fixed through SetToday, and the local clock is read instead.
void CProfileDlg::Today(int& year, int& month, int& day) const
{
    if (m_todayYear != 0) {
        year = m_todayYear;
        month = m_todayMonth;
        day = m_todayDay;
        return;
    }
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    year = now.wYear;
    month = now.wMonth;
    day = now.wDay;
}

void CProfileDlg::SetItem(int id, const CString& text)
{
    ::SetDlgItemTextA(m_hWnd, id, text);
}

// The picture, the rows and the layout are finished before the window is shown, so the card does
// not appear with the former contact's rows.
void CProfileDlg::SetContact(const CContactRecord* contact, bool offerAdd)
{
    TranslateWindowTexts(this, true);
    if (contact != nullptr)
        m_contact = *contact;
    m_offerAdd = offerAdd;
    ShowPicture();
    Fill();
    LayOut();
    ShowWindow(SW_SHOW);
    if (m_owner != nullptr || m_links.owner != nullptr)
        m_links.owner->RequestDisplayPicture(m_contact.m_userName);
}

void CProfileDlg::ShowPicture()
{
    CGdiImage image;
    if (m_contact.LoadDisplayPicture(image))
        m_picture.SetImage(image);
    else
        m_picture.Clear();
    m_picture.ShowWindow(SW_SHOW);
}

void CProfileDlg::ShowRow(int label, int value, bool show)
{
    ::ShowWindow(::GetDlgItem(m_hWnd, label), show ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, value), show ? SW_SHOW : SW_HIDE);
}

// Starts by hiding every label and value, because the card is reused and rows of the former
// contact would otherwise remain. Each block below then sets a text and shows its row only if the
// record has something for it. Positions are left to LayOut.
void CProfileDlg::Fill()
{
    IContactShell& shell = *m_links.shell;
    const CContactRecord& c = m_contact;
    for (int i = 0; i < 13; ++i)
        ::ShowWindow(::GetDlgItem(m_hWnd, kLabelIds[i]), SW_HIDE);
    for (int id : {IDC_CARD_BIRTH, IDC_CARD_AGE, IDC_CARD_GENDER, IDC_CARD_COMPANY, IDC_CARD_LANGUAGE,
                   IDC_CARD_LOCATION, IDC_CARD_VOIP, 1335, 1336, 1337, 1338, 1339, IDC_CARD_HOMEPAGE})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_HIDE);

    const bool testCall = IsTestCallContact(c.m_userName);
    CString caption;
    if (testCall) {
        m_title.SetText(shell.LoadText(IDS_TEST_CALL_TITLE), true);
        SetItem(IDC_CARD_USER, c.m_userName);
        caption = shell.FormatText(IDS_PROFILE_FOR, c.m_userName);
        SetItem(IDC_CARD_STATUS, "(Test call)");
        m_statusIcon = 0;
    } else {
        CString name = FormatContactNameByPattern(c, "FML");
        // The name falls back from the formatted one to the display name and then to the user
        // name. The user name gets a line of its own only if the name differs from it by more than
        // letter case: with "Anna" and "anna" the title shows "anna" and the line below stays
        // empty.
        if (name.IsEmpty())
            name = c.m_displayName;
        if (!name.IsEmpty() && name.CompareNoCase(c.m_userName) != 0) {
            m_title.SetText(name, true);
            SetItem(IDC_CARD_USER, c.m_userName);
            caption = shell.FormatText(IDS_PROFILE_FOR_NAMED, name, c.m_userName);
        } else {
            m_title.SetText(c.m_userName, true);
            SetItem(IDC_CARD_USER, "");
            caption = shell.FormatText(IDS_PROFILE_FOR, c.m_userName);
        }
        // For other contact types the user line written above is replaced by a fixed text, the
        // status text is emptied and image 0 is used.
        if (c.m_contactType == 1) {
            const TProfileStatus status = ProfileStatusOf(c.m_status);
            SetItem(IDC_CARD_STATUS, "(" + shell.LoadText(status.textId) + ")");
            m_statusIcon = status.icon;
        } else {
            SetItem(IDC_CARD_USER, shell.LoadText(IDS_VOIPOUT_CONTACT));
            SetItem(IDC_CARD_STATUS, "");
            m_statusIcon = 0;
        }
    }
    SetWindowText(caption);
    // Each ImageList_GetIcon call creates a new icon that the caller must destroy, so the one from
    // the last filling is released before m_icon is overwritten.
    if (m_icon != nullptr)
        ::DestroyIcon(m_icon);
    m_icon = ImageList_GetIcon(m_statusImages, m_statusIcon, ILD_NORMAL);
    ::SendDlgItemMessageA(m_hWnd, IDC_CARD_STATUS_ICON, STM_SETICON, reinterpret_cast<WPARAM>(m_icon), 0);

    // The test contact gets the website as its only row; returning here leaves all other rows
    // hidden.
    if (testCall) {
        const CString site = shell.GetWebsiteUrl();
        m_homepage.SetText(site);
        m_homepage.SetUrl(site);
        ShowRow(IDC_CARD_HOMEPAGE_LABEL, IDC_CARD_HOMEPAGE, true);
        return;
    }
    const TDate& birth = c.m_birthDate;
    // 1 January 1900 and any year of 0 or less count as "no birth date". Birth date and age are
    // shown together or not at all, and LayOut relies on that.
    if (!(birth.year == 1900 && birth.month == 1 && birth.day == 1) && birth.year > 0) {
        SYSTEMTIME date{};
        date.wYear = static_cast<WORD>(birth.year);
        date.wMonth = static_cast<WORD>(birth.month);
        date.wDay = static_cast<WORD>(birth.day);
        char text[128] = {};
        ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &date, nullptr, text, sizeof(text));
        SetItem(IDC_CARD_BIRTH, text);
        int year = 0, month = 0, day = 0;
        Today(year, month, day);
        CString age;
        age.Format("%d", AgeOn(birth.year, birth.month, birth.day, year, month, day));
        SetItem(IDC_CARD_AGE, age);
        ShowRow(IDC_CARD_BIRTH_LABEL, IDC_CARD_BIRTH, true);
        ShowRow(IDC_CARD_AGE_LABEL, IDC_CARD_AGE, true);
    }
    if (c.m_sex == 1 || c.m_sex == 2) {
        SetItem(IDC_CARD_GENDER, shell.LoadText(c.m_sex == 1 ? IDS_GENDER_MALE : IDS_GENDER_FEMALE));
        ShowRow(IDC_CARD_GENDER_LABEL, IDC_CARD_GENDER, true);
    }
    if (LanguageCodeIsValid(c.m_language)) {
        SetItem(IDC_CARD_LANGUAGE, LanguageNameFromCode(c.m_language, "Unknown"));
        ShowRow(IDC_CARD_LANGUAGE_LABEL, IDC_CARD_LANGUAGE, true);
    }
    if (!c.m_company.IsEmpty()) {
        SetItem(IDC_CARD_COMPANY, c.m_company);
        ShowRow(IDC_CARD_COMPANY_LABEL, IDC_CARD_COMPANY, true);
    }
    // The country codes 0 and 65535 both stand for no country and give an empty name, so the row
    // appears only if the location text still has something in it.
    const CString country =
        c.m_country != 0 && c.m_country != 65535 ? GetCountryName(c.m_country, "Unknown") : CString();
    const CString location = ProfileLocation(c.m_city, c.m_province, country);
    if (!location.IsEmpty()) {
        SetItem(IDC_CARD_LOCATION, location);
        ShowRow(IDC_CARD_LOCATION_LABEL, IDC_CARD_LOCATION, true);
    }
    if (!c.m_voipInNumber.IsEmpty()) {
        SetItem(IDC_CARD_VOIP, "+" + c.m_voipInNumber);
        ShowRow(IDC_CARD_VOIP_LABEL, IDC_CARD_VOIP, true);
    }
    // With status 100 or 101 the five numbers stay hidden, while the row for m_voipInNumber above
    // does not depend on the status.
    if (c.m_status != 100 && c.m_status != 101) {
        for (int i = 0; i < CContactRecord::kNumbers; ++i) {
            if (c.m_numbers[i].IsEmpty())
                continue;
            // Slot i uses label 1330 + i and value 1335 + i, so slot 2 fills 1332 and 1337. Empty
            // slots are skipped, and LayOut closes the gap they leave.
            SetItem(1330 + i, shell.LoadText(NumberKindTextId(c.m_numberKinds[i])) + ":");
            SetItem(1335 + i, c.m_numbers[i]);
            ShowRow(1330 + i, 1335 + i, true);
        }
    }
    if (!c.m_homePage.IsEmpty()) {
        m_homepage.SetText(c.m_homePage);
        m_homepage.SetUrl(c.m_homePage);
        ShowRow(IDC_CARD_HOMEPAGE_LABEL, IDC_CARD_HOMEPAGE, true);
    }
}

// Walks down the card with y as the next free top edge in client coordinates. Hidden rows take no
// space, and the window height follows from where y ends.
void CProfileDlg::LayOut()
{
    // Reads the control's own style bit. IsWindowVisible would also ask the parent, which is still
    // hidden when SetContact lays out the card for its first showing, and every row would count as
    // hidden.
    auto visible = [&](int id) {
        return (::GetWindowLongA(::GetDlgItem(m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0;
    };
    auto rectOf = [&](int id) {
        CRect r;
        ::GetWindowRect(::GetDlgItem(m_hWnd, id), &r);
        // Child windows are positioned in the parent's client coordinates, while GetWindowRect
        // gives screen coordinates.
        ScreenToClient(&r);
        return r;
    };
    auto place = [&](int id, int top) {
        const CRect r = rectOf(id);
        ::SetWindowPos(::GetDlgItem(m_hWnd, id), nullptr, r.left, top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return top + r.Height();
    };
    // The first separator is the fixed point of the stack. It is only ever placed at its own top,
    // so repeated layouts start from the same height.
    int y = rectOf(IDC_CARD_SEP1).top;
    auto separator = [&](int id, bool show) {
        ::ShowWindow(::GetDlgItem(m_hWnd, id), show ? SW_SHOW : SW_HIDE);
        if (show)
            y = place(id, y) + kGap;
    };
    auto row = [&](int label, int value) {
        if (!visible(value))
            return;
        // Label and value share one top edge, and only the value's height moves y on: from y = 100
        // a value 13 high puts the next row at 100 + 13 + 5 = 118.
        place(label, y);
        y = place(value, y) + kGap;
    };
    // Age is not asked for here because Fill never shows it without the birth date.
    separator(IDC_CARD_SEP1,
              visible(IDC_CARD_BIRTH) || visible(IDC_CARD_GENDER) || visible(IDC_CARD_COMPANY));
    row(IDC_CARD_BIRTH_LABEL, IDC_CARD_BIRTH);
    row(IDC_CARD_AGE_LABEL, IDC_CARD_AGE);
    row(IDC_CARD_GENDER_LABEL, IDC_CARD_GENDER);
    row(IDC_CARD_COMPANY_LABEL, IDC_CARD_COMPANY);
    separator(IDC_CARD_SEP2, visible(IDC_CARD_LANGUAGE) || visible(IDC_CARD_LOCATION));
    row(IDC_CARD_LANGUAGE_LABEL, IDC_CARD_LANGUAGE);
    row(IDC_CARD_LOCATION_LABEL, IDC_CARD_LOCATION);
    // The third separator is needed if any of the numbers or the homepage is shown.
    bool numbers = visible(IDC_CARD_VOIP) || visible(IDC_CARD_HOMEPAGE);
    for (int i = 0; i < CContactRecord::kNumbers; ++i)
        numbers = numbers || visible(1335 + i);
    separator(IDC_CARD_SEP3, numbers);
    row(IDC_CARD_VOIP_LABEL, IDC_CARD_VOIP);
    for (int i = 0; i < CContactRecord::kNumbers; ++i)
        row(1330 + i, 1335 + i);
    row(IDC_CARD_HOMEPAGE_LABEL, IDC_CARD_HOMEPAGE);
    HWND add = ::GetDlgItem(m_hWnd, IDC_CARD_ADD);
    if (m_offerAdd) {
        y += 2 * kGap;
        y = place(IDC_CARD_ADD, y);
        ::ShowWindow(add, SW_SHOW);
        ::EnableWindow(add, TRUE);
    } else {
        ::ShowWindow(add, SW_HIDE);
        ::EnableWindow(add, FALSE);
    }
    // Leaves a margin of 10 pixels below the last control.
    y += 10;
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // y is a client height, so the frame and caption are added: with y = 300, a window 240 high
    // and a client area 210 high, the new height is 330.
    SetWindowPos(nullptr, 0, 0, window.Width(), y + window.Height() - client.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Serves the five links 1335 to 1339. The number dialled is the text the control shows, cut to 127
// characters by the buffer.
void CProfileDlg::OnNumberLink(UINT id)
{
    char text[128] = {};
    ::GetDlgItemTextA(m_hWnd, static_cast<int>(id), text, sizeof(text));
    m_links.owner->StartCall(text);
}

void CProfileDlg::OnVoipLink()
{
    // the card shows a "+" in front; the record's number is dialled
    m_links.owner->StartCall(m_contact.m_voipInNumber);
}

LRESULT CProfileDlg::OnHomepageClicked(WPARAM, LPARAM)
{
    const CString link = m_homepage.GetUrl();
    // another user typed it: a web address or nothing
    if (IsOpenableHomepage(link))
        m_links.shell->OpenLink(link);
    return 0;
}

// Only contacts of type 1 can be asked; for others the button does nothing and the card stays
// open.
void CProfileDlg::OnAddContact()
{
    if (m_contact.m_contactType != 1)
        return;
    m_links.owner->SendContactRequest(m_contact);
    SaveDialogPosition(m_hWnd, kPlaceName);
    ShowWindow(SW_HIDE);
}

// The window is hidden and not destroyed, so the one instance can be filled again by the next
// SetContact. OnCancel ends here as well.
void CProfileDlg::OnClose()
{
    SaveDialogPosition(m_hWnd, kPlaceName);
    ShowWindow(SW_HIDE);
}
