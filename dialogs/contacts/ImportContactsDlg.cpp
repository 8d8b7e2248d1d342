#include "dialogs/contacts/ImportContactsDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "contacts/PhoneNumbers.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgRules.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "foundation/ProductInfo.h"
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr int kTickMargin = 20; // the check box left of an item's text
constexpr int kDefaultGreeting = 548;

bool IsListedMode(int mode)
{
    return mode >= 1 && mode <= 13 && mode != 7;
}

bool Contains(const std::vector<CString>& list, const CString& text)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const CString& item) { return item.Compare(text) == 0; });
}

void Remove(std::vector<CString>& list, const CString& text)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const CString& item) { return item.Compare(text) == 0; }),
               list.end());
}

void AppendOnce(std::vector<CString>& list, const CString& text)
{
    if (!Contains(list, text))
        list.push_back(text);
}

// The first character of the user's list separator; "," when there is none.
char ListSeparator()
{
    char text[8] = {};
    if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, text, sizeof text) > 0 && text[0] != '\0')
        return text[0];
    return ',';
}

bool HasLetter(CString text)
{
    text.MakeLower();
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            return true;
    return false;
}

// Nine plain images: a coloured disc per kind of item.
HIMAGELIST MakeImages()
{
    static const COLORREF kColours[] = {RGB(40, 160, 60),  RGB(120, 120, 120), RGB(220, 140, 30),
                                        RGB(60, 110, 200), RGB(150, 80, 180),  RGB(30, 140, 170),
                                        RGB(200, 60, 60),  RGB(90, 90, 160),   RGB(30, 170, 120)};
    HIMAGELIST images = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 9, 0);
    HDC screen = ::GetDC(nullptr);
    for (COLORREF colour : kColours) {
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 16, 16);
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        RECT all{0, 0, 16, 16};
        ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        HBRUSH brush = ::CreateSolidBrush(colour);
        HGDIOBJ oldBrush = ::SelectObject(dc, brush);
        HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
        ::Ellipse(dc, 2, 2, 15, 15);
        ::SelectObject(dc, oldPen);
        ::SelectObject(dc, oldBrush);
        ::DeleteObject(brush);
        ::SelectObject(dc, old);
        ::ImageList_AddMasked(images, bitmap, RGB(255, 255, 255));
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    ::ReleaseDC(nullptr, screen);
    return images;
}

} // namespace

namespace {

const char* const kSkypeNonUserTags[] = {"<#ONLINE#>", "<#OFFLINE#>", "<#AWAY#>", "<#NA#>"};
const char kSkypeOutTag[] = "<#SKYPEOUT#>";

// The entry without its state tag; the tag's kind: 1 SkypeOut, 2 another
// state, 0 none.
int SplitSkypeEntry(const CString& entry, CString& text)
{
    auto strip = [&](const char* tag) {
        const int length = static_cast<int>(std::strlen(tag));
        if (entry.GetLength() >= length && entry.Right(length).Compare(tag) == 0) {
            text = entry.Left(entry.GetLength() - length);
            return true;
        }
        return false;
    };
    if (strip(kSkypeOutTag))
        return 1;
    for (const char* tag : kSkypeNonUserTags)
        if (strip(tag))
            return 2;
    return 0;
}

} // namespace

// --- pages ----------------------------------------------------------------------

bool CImportPage::CreatePage(CWnd* parent, const RECT& area)
{
    if (m_hWnd == nullptr && !Create(m_templateId, parent))
        return false;
    ::SetWindowPos(m_hWnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    TranslateWindowTexts(this, false);
    return true;
}

BOOL CImportPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == IDC_IMPORT_LIST) {
        if (header->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            const UINT oldImage = change->uOldState & LVIS_STATEIMAGEMASK;
            const UINT newImage = change->uNewState & LVIS_STATEIMAGEMASK;
            if ((change->uChanged & LVIF_STATE) != 0 && oldImage != newImage && oldImage != 0 &&
                change->iItem >= 0)
                m_owner.OnItemChanged(change->iItem, newImage == INDEXTOSTATEIMAGEMASK(2));
        } else if (header->code == NM_CLICK) {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            m_owner.OnListClick(click->iItem, click->ptAction.x);
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CImportPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (m_templateId == IDD_IMPORT_LIST && code == BN_CLICKED) {
        m_owner.OnListButton(id);
        return TRUE;
    }
    if (m_templateId == IDD_IMPORT_MESSAGE && id == IDC_IMPORT_MESSAGE &&
        (code == EN_CHANGE || code == EN_SETFOCUS)) {
        m_owner.OnMessageEdit(code);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// --- the dialog -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImportContactsDlg, CDialog)
ON_BN_CLICKED(IDC_IMPORT_NEXT, &CImportContactsDlg::OnNext)
ON_BN_CLICKED(IDC_IMPORT_BACK, &CImportContactsDlg::OnBack)
ON_MESSAGE(CImportContactsDlg::kMailAnswer, &CImportContactsDlg::OnMailAnswer)
ON_MESSAGE(CImportContactsDlg::kSearchAnswer, &CImportContactsDlg::OnSearchAnswer)
ON_MESSAGE(CImportContactsDlg::kAddAnswer, &CImportContactsDlg::OnAddAnswer)
ON_WM_TIMER()
END_MESSAGE_MAP()

CImportContactsDlg::CImportContactsDlg(CWnd* parent, const TContactLinks& links, CKernel* kernel,
                                       const CString& bookkeepingKey)
    : m_parent(parent), m_links(links), m_kernel(kernel), m_book(bookkeepingKey),
      m_info(*this, IDD_IMPORT_INFO), m_list(*this, IDD_IMPORT_LIST), m_message(*this, IDD_IMPORT_MESSAGE)
{
    if (m_kernel != nullptr)
        m_run = std::make_unique<CImportRun>(*m_kernel, m_book, static_cast<IImportRunView&>(*this));
}

CImportContactsDlg::~CImportContactsDlg()
{
    m_run.reset();
    if (m_hWnd != nullptr)
        DestroyWindow();
    if (m_images != nullptr)
        ::ImageList_Destroy(m_images);
}

BOOL CImportContactsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    RECT area{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_IMPORT_PAGE_AREA), &area);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    m_info.CreatePage(this, area);
    m_list.CreatePage(this, area);
    m_message.CreatePage(this, area);
    m_header.SubclassDlgItem(IDC_IMPORT_HEADER, &m_list);
    HWND list = m_list.Item(IDC_IMPORT_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    m_images = MakeImages();
    ListView_SetImageList(list, m_images, LVSIL_SMALL);
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    RECT client{};
    ::GetClientRect(list, &client);
    column.cx = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
    ::SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    CenterWindow();
    return TRUE;
}

void CImportContactsDlg::ApplyLanguage()
{
    if (m_hWnd == nullptr)
        return;
    TranslateWindowTexts(this, true);
    for (CImportPage* page : {&m_info, &m_list, &m_message})
        TranslateWindowTexts(page, true);
}

void CImportContactsDlg::ShowPage(CImportPage* page)
{
    for (CImportPage* each : {&m_info, &m_list, &m_message})
        each->ShowWindow(each == page ? SW_SHOW : SW_HIDE);
}

void CImportContactsDlg::SetCaption(UINT id, const char* argument)
{
    CString text = m_links.shell->LoadText(id);
    if (argument != nullptr) {
        CString formatted;
        formatted.Format(text, argument);
        text = formatted;
    }
    SetWindowText(text);
}

void CImportContactsDlg::SetHeader(const CString& text)
{
    m_header.SetText(text);
}

void CImportContactsDlg::ShowMode(int mode)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    CenterWindow();
    m_mode = mode;
    m_modeReady = IsListedMode(mode);
    if (!m_modeReady)
        return;
    const CString product = m_links.shell->GetProductName();
    HWND next = ::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), back = ::GetDlgItem(m_hWnd, IDC_IMPORT_BACK);
    ::ShowWindow(back, SW_SHOW);
    ::EnableWindow(next, TRUE);
    ::EnableWindow(back, FALSE);
    HWND list = m_list.Item(IDC_IMPORT_LIST);
    const bool picker = mode == SmsContacts || mode == DirectCallContacts;
    for (int id : {IDC_IMPORT_SELECT_ALL, IDC_IMPORT_DESELECT_ALL, IDC_IMPORT_PAUSE})
        ::ShowWindow(m_list.Item(id), mode == DirectCallContacts ? SW_HIDE : SW_SHOW);
    ::ShowWindow(m_list.Item(IDC_IMPORT_PAUSE), picker ? SW_HIDE : SW_SHOW);
    ::ShowWindow(m_list.Item(IDC_IMPORT_ADD_MOBILE), mode == SmsContacts ? SW_SHOW : SW_HIDE);
    for (int id : {IDC_IMPORT_SEARCHING, IDC_IMPORT_PROGRESS})
        ::ShowWindow(m_list.Item(id), SW_HIDE);
    ::SetDlgItemTextA(m_list.m_hWnd, IDC_IMPORT_PAUSE, m_links.shell->LoadText(IDS_IMPORT_PAUSE));
    (void)list;

    switch (mode) {
    case ImportMsnSemiAutomatic:
    case ImportMsnManual: {
        if (m_run)
            m_run->Cancel();
        CString header;
        header.Format(m_links.shell->LoadText(IDS_IMPORT_RECEIVING_FROM), product.GetString(),
                      "MSN-messenger");
        SetHeader(header);
        SetCaption(IDS_IMPORT_CAPTION, "Msn messenger");
        if (mode == ImportMsnManual) {
            ::EnableWindow(next, FALSE);
            ShowPage(&m_list);
            ShowWindow(SW_SHOW);
        } else {
            ShowPage(nullptr);
        }
        break;
    }
    case TellAFriend:
    case EmailCall: {
        if (m_run)
            m_run->Cancel();
        CString info;
        info.Format(m_links.shell->LoadText(IDS_IMPORT_ADDRESS_NOT_FOUND), m_tellAFriendAddress.GetString());
        info += "\r\n";
        info += m_links.shell->LoadText(IDS_IMPORT_NOT_USING_VOIP);
        ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE_INFO, info);
        m_messageLimit = 450;
        const CString text = FillInvitationTemplate(
            m_links.shell->LoadText(IDS_IMPORT_DEFAULT_INVITATION), m_links.shell->GetWebsiteUrl(), product,
            m_links.kernel->GetUserName(), m_links.kernel->GetUserName());
        ::SendDlgItemMessageA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, EM_LIMITTEXT, m_messageLimit, 0);
        ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, text.Left(m_messageLimit));
        ::ShowWindow(m_message.Item(IDC_IMPORT_SEND_MAIL), SW_SHOW);
        ::CheckDlgButton(m_message.m_hWnd, IDC_IMPORT_SEND_MAIL, BST_CHECKED);
        UpdateCounter();
        SetCaption(IDS_IMPORT_TELL_A_FRIEND);
        ::ShowWindow(back, SW_HIDE);
        ShowPage(&m_message);
        ShowWindow(SW_SHOW);
        break;
    }
    case TellAFriendHidden:
    case ImportMsnAutomatic:
    case RestoreHidden:
        if (m_run)
            m_run->Cancel();
        ShowWindow(SW_HIDE);
        break;
    case IncomingContacts:
        m_incoming.clear();
        ResetList(false);
        ::ShowWindow(back, SW_HIDE);
        for (int id : {IDC_IMPORT_SELECT_ALL, IDC_IMPORT_DESELECT_ALL})
            ::EnableWindow(m_list.Item(id), TRUE);
        ::ShowWindow(m_list.Item(IDC_IMPORT_PAUSE), SW_HIDE);
        ::SetDlgItemTextA(m_list.m_hWnd, IDC_IMPORT_FOUND, "");
        SetCaption(IDS_IMPORT_RECEIVED_CAPTION);
        ShowPage(&m_list);
        break;
    case ImportSkypeTool:
    case ImportOutlook: {
        const char* source = mode == ImportOutlook ? "Outlook" : "Skype";
        CString text;
        text.Format(
            "%s will now read your %s contacts. %s may ask you to allow this; it is safe to allow it.",
            product.GetString(), source, source);
        ::SetDlgItemTextA(m_info.m_hWnd, IDC_IMPORT_INFO_TEXT, text);
        ::ShowWindow(m_info.Item(IDC_IMPORT_PROGRESS), SW_HIDE);
        ::ShowWindow(m_info.Item(IDC_IMPORT_WAIT), SW_HIDE);
        CString header;
        header.Format(m_links.shell->LoadText(IDS_IMPORT_RECEIVING_FROM), product.GetString(), source);
        SetHeader(header);
        SetCaption(IDS_IMPORT_CAPTION, source);
        if (!IsWindowVisible()) {
            ShowPage(&m_info);
            ShowWindow(SW_SHOW);
        } else {
            ShowPage(&m_list);
        }
        break;
    }
    case SmsContacts:
    case DirectCallContacts:
        SetHeader(m_links.shell->LoadText(mode == SmsContacts ? IDS_IMPORT_SMS_HEADER
                                                              : IDS_IMPORT_DIRECT_CALL_HEADER));
        SetCaption(mode == SmsContacts ? IDS_IMPORT_SMS_CAPTION : IDS_IMPORT_DIRECT_CALL_CAPTION);
        ::ShowWindow(back, SW_HIDE);
        if (!IsWindowVisible()) {
            ShowPage(&m_list);
            ShowWindow(SW_SHOW);
        }
        break;
    default:
        break;
    }
}

// --- the list -----------------------------------------------------------------------

void CImportContactsDlg::ResetList(bool singleChoice)
{
    m_singleChoice = singleChoice;
    ListView_DeleteAllItems(m_list.Item(IDC_IMPORT_LIST));
}

int CImportContactsDlg::AddListItem(const CString& text, int image, bool ticked, bool atTop)
{
    HWND list = m_list.Item(IDC_IMPORT_LIST);
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = atTop ? 0 : ItemCount();
    item.iImage = image;
    item.pszText = const_cast<char*>(text.GetString());
    const int index =
        static_cast<int>(::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (index >= 0)
        SetTicked(index, ticked);
    return index;
}

int CImportContactsDlg::ItemCount() const
{
    return ListView_GetItemCount(const_cast<CImportPage&>(m_list).Item(IDC_IMPORT_LIST));
}

CString CImportContactsDlg::ItemText(int index) const
{
    char text[512] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendMessageA(const_cast<CImportPage&>(m_list).Item(IDC_IMPORT_LIST), LVM_GETITEMTEXTA, index,
                   reinterpret_cast<LPARAM>(&item));
    return text;
}

bool CImportContactsDlg::IsTicked(int index) const
{
    return ListView_GetCheckState(const_cast<CImportPage&>(m_list).Item(IDC_IMPORT_LIST), index) != FALSE;
}

void CImportContactsDlg::SetTicked(int index, bool ticked)
{
    ListView_SetCheckState(m_list.Item(IDC_IMPORT_LIST), index, ticked ? TRUE : FALSE);
}

void CImportContactsDlg::SetFoundText(int count)
{
    CString text;
    text.Format(m_links.shell->LoadText(IDS_IMPORT_CONTACTS_FOUND), "", count);
    ::SetDlgItemTextA(m_list.m_hWnd, IDC_IMPORT_FOUND, text);
}

void CImportContactsDlg::OnItemChanged(int index, bool ticked)
{
    if (m_filling || index < 0 || !(m_mode == 1 || m_mode == 2 || (m_mode >= 8 && m_mode <= 13)))
        return;
    m_links.owner->EndChildDialog();
    const CString text = ItemText(index);
    const CString address = GetImportEntryAddress(text);
    if (m_mode == ImportSkypeTool) {
        Remove(m_skypeFound, text);
        Remove(m_skypeNonUsers, text);
        if (!ticked)
            return;
        // back into the list that its state tag names
        for (const CString& seen : m_skypeSeen) {
            CString plain;
            const int kind = SplitSkypeEntry(seen, plain);
            if (plain.Compare(text) == 0)
                AppendOnce(kind == 1 ? m_skypeFound : m_skypeNonUsers, text);
        }
        return;
    }
    if (!ticked) {
        if (m_run) {
            Remove(m_run->foundUsers, address);
            Remove(m_run->nonUsers, address);
            Remove(m_run->phoneEntries, text);
        }
        Remove(m_smsEntries, text);
        Remove(m_directCallEntries, address);
        return;
    }
    if (m_mode == SmsContacts) {
        AppendOnce(m_smsEntries, text);
    } else if (m_mode == DirectCallContacts) {
        AppendOnce(m_directCallEntries, address);
    } else if (m_run) {
        const auto& found = m_run->GetFoundUsers();
        const bool user = std::any_of(found.begin(), found.end(), [&](const CContactRecord& record) {
            return record.m_email.Compare(address) == 0;
        });
        const auto& entries = m_run->GetSource().entries;
        const bool phone = std::any_of(entries.begin(), entries.end(), [&](const TSourceEntry& entry) {
            return entry.number >= 0 && entry.text.Compare(text) == 0;
        });
        if (user)
            AppendOnce(m_run->foundUsers, address);
        else if (phone)
            AppendOnce(m_run->phoneEntries, text);
        else
            AppendOnce(m_run->nonUsers, address);
    }
}

void CImportContactsDlg::OnListClick(int index, int x)
{
    if (index < 0) {
        if (m_mode == DirectCallContacts && x < kTickMargin)
            for (int i = 0; i < ItemCount(); ++i)
                SetTicked(i, false);
        return;
    }
    if (x <= kTickMargin)
        return; // the check box toggles itself
    if (m_mode == DirectCallContacts) {
        for (int i = 0; i < ItemCount(); ++i)
            SetTicked(i, i == index);
        return;
    }
    if (m_mode != IncomingContacts)
        SetTicked(index, !IsTicked(index));
}

void CImportContactsDlg::OnListButton(int id)
{
    switch (id) {
    case IDC_IMPORT_SELECT_ALL:
    case IDC_IMPORT_DESELECT_ALL:
        for (int i = 0; i < ItemCount(); ++i)
            SetTicked(i, id == IDC_IMPORT_SELECT_ALL);
        break;
    case IDC_IMPORT_PAUSE:
        if (!m_run)
            break;
        if (!m_run->IsSearching() && !m_run->GetSource().entries.empty() && !m_filling) {
            ::SetDlgItemTextA(m_list.m_hWnd, IDC_IMPORT_PAUSE, m_links.shell->LoadText(IDS_IMPORT_PAUSE));
            m_filling = true;
            ::ShowWindow(m_list.Item(IDC_IMPORT_PROGRESS), SW_SHOW);
            ::ShowWindow(m_list.Item(IDC_IMPORT_SEARCHING), SW_SHOW);
            ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), FALSE);
            m_run->Resume();
        } else if (m_run->IsSearching()) {
            ::SetDlgItemTextA(m_list.m_hWnd, IDC_IMPORT_PAUSE, m_links.shell->LoadText(IDS_IMPORT_RESUME));
            m_run->Pause();
        }
        break;
    case IDC_IMPORT_ADD_MOBILE:
        m_links.owner->EndChildDialog();
        break;
    default:
        break;
    }
}

void CImportContactsDlg::UpdateCounter()
{
    const int length = ::GetWindowTextLengthA(m_message.Item(IDC_IMPORT_MESSAGE));
    CString text;
    text.Format(m_links.shell->LoadText(IDS_IMPORT_CHARACTERS_USED), length, m_messageLimit);
    ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_COUNTER, text);
}

void CImportContactsDlg::OnMessageEdit(int code)
{
    if (code == EN_SETFOCUS) {
        char text[1024] = {};
        ::GetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, text, sizeof text);
        // the starting greeting is cleared when the user first enters the edit
        if (CString(text).Compare(m_links.shell->LoadText(kDefaultGreeting)) == 0)
            ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, "");
    }
    UpdateCounter();
}

// --- sources and the run ------------------------------------------------------------

void CImportContactsDlg::ProcessSourceResult(const std::vector<CString>& lines)
{
    if (!m_modeReady || !m_run) {
        Close();
        return;
    }
    if (m_mode == ImportMsnSemiAutomatic || m_mode == ImportMsnAutomatic) {
        if (!m_book.TakeOnceOnlyImport(m_links.kernel->GetUserName())) {
            Close();
            return;
        }
    } else if (m_mode != ImportMsnManual && m_mode != ImportOutlook) {
        return;
    }
    ResetList(false);
    m_filling = true;
    ::ShowWindow(m_list.Item(IDC_IMPORT_SEARCHING), SW_SHOW);
    HWND progress = m_list.Item(IDC_IMPORT_PROGRESS);
    ::ShowWindow(progress, SW_SHOW);
    ::SendMessageA(progress, PBM_SETRANGE32, 0, static_cast<LPARAM>(lines.size()) + 1);
    ::SendMessageA(progress, PBM_SETPOS, 0, 0);
    SetFoundText(static_cast<int>(lines.size()));
    m_run->Start(m_mode == ImportOutlook ? CImportBookkeeping::ESource::Outlook
                                         : CImportBookkeeping::ESource::Messenger,
                 lines);
}

void CImportContactsDlg::OnItem(const CString& text, int image, bool ticked)
{
    AddListItem(text, image, ticked, true);
}

void CImportContactsDlg::OnProgress(int done, int total)
{
    HWND progress = m_list.Item(IDC_IMPORT_PROGRESS);
    ::SendMessageA(progress, PBM_SETRANGE32, 0, total + 1);
    ::SendMessageA(progress, PBM_SETPOS, done, 0);
}

void CImportContactsDlg::OnSearchFinished(bool complete)
{
    m_filling = false;
    ::ShowWindow(m_list.Item(IDC_IMPORT_SEARCHING), SW_HIDE);
    ::ShowWindow(m_list.Item(IDC_IMPORT_PROGRESS), SW_HIDE);
    if (complete)
        ::ShowWindow(m_list.Item(IDC_IMPORT_PAUSE), SW_HIDE);
    CString header;
    header.Format(m_links.shell->LoadText(IDS_IMPORT_RECEIVED_FROM),
                  m_links.shell->GetProductName().GetString(),
                  m_mode == ImportOutlook ? "Outlook" : "MSN-messenger");
    SetHeader(header);
    if (m_mode == ImportMsnAutomatic) {
        m_run->StartAdding();
        return;
    }
    ShowPage(&m_list);
    ShowWindow(SW_SHOW);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_BACK), FALSE);
    SetFoundText(ItemCount());
}

void CImportContactsDlg::OnNotLoggedOn()
{
    m_filling = false;
    m_book.LowerMessengerCounter(m_links.kernel->GetUserName());
    m_links.shell->ShowMessage(m_hWnd, m_links.shell->LoadText(558), nullptr, MB_OK);
    Close();
}

void CImportContactsDlg::OnAddingFinished(int, int failure)
{
    // the automatic import never mails anybody on the user's behalf
    const bool asked =
        m_mode == ImportMsnSemiAutomatic || m_mode == ImportMsnManual || m_mode == ImportOutlook;
    if (failure == 0 && asked && m_run && !m_run->nonUsers.empty()) {
        StartMailRun();
        return;
    }
    Close();
}

// --- received contacts ------------------------------------------------------------------

void CImportContactsDlg::SetIncomingSender(const CContactRecord& sender)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    CString name = sender.m_userName;
    if (!sender.m_displayName.IsEmpty())
        name.Format("%s (%s)", sender.m_displayName.GetString(), sender.m_userName.GetString());
    CString header;
    header.Format(m_links.shell->LoadText(IDS_IMPORT_SENT_YOU), EscapeHtml(name).GetString());
    SetHeader(header);
}

void CImportContactsDlg::AddIncomingContact(const CContactRecord& contact)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    CString text = contact.m_userName;
    if (!contact.m_displayName.IsEmpty())
        text.Format("%s (%s)", contact.m_displayName.GetString(), contact.m_userName.GetString());
    CContactRecord present;
    const bool known =
        contact.m_contactType == 1 && m_links.kernel->FindContact(contact.m_userName, 1, &present);
    m_filling = true;
    m_incoming.push_back(contact);
    AddListItem(text, contact.m_contactType == 2 ? ImagePhone : (known ? ImageContact : ImageUser), !known,
                false);
    m_filling = false;
}

void CImportContactsDlg::CreateAndShow()
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    CenterWindow();
    ShowWindow(SW_SHOW);
}

void CImportContactsDlg::OnIncomingNext()
{
    std::vector<CContactRecord> kept;
    for (int i = 0; i < ItemCount() && i < static_cast<int>(m_incoming.size()); ++i) {
        if (!IsTicked(i))
            continue;
        const CContactRecord& contact = m_incoming[static_cast<std::size_t>(i)];
        if (contact.m_contactType == 2) {
            uint16_t transaction = 0;
            if (m_links.kernel->AddContact(m_hWnd, kAddAnswer, &transaction, contact))
                m_incomingAdds.push_back(transaction);
        } else {
            kept.push_back(contact);
        }
    }
    m_incoming = kept;
    ResetList(false);
    if (m_incoming.empty()) {
        Close();
        return;
    }
    CString info;
    info.Format(m_links.shell->LoadText(IDS_IMPORT_ADD_AND_AUTHORIZE), static_cast<int>(m_incoming.size()));
    ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE_INFO, info);
    m_messageLimit = 255;
    ::SendDlgItemMessageA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, EM_LIMITTEXT, m_messageLimit, 0);
    ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, m_links.shell->LoadText(kDefaultGreeting));
    ::ShowWindow(m_message.Item(IDC_IMPORT_SEND_MAIL), SW_HIDE);
    UpdateCounter();
    ShowPage(&m_message);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), TRUE);
}

void CImportContactsDlg::SendIncomingAdds()
{
    char text[1024] = {};
    ::GetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, text, sizeof text);
    for (CContactRecord& contact : m_incoming) {
        contact.SetApprovalText(text);
        uint16_t transaction = 0;
        if (m_links.kernel->AddContact(m_hWnd, kAddAnswer, &transaction, contact))
            m_incomingAdds.push_back(transaction);
    }
    m_incoming.clear();
    Close();
}

// --- the inviting friend ----------------------------------------------------------------

void CImportContactsDlg::SetTellAFriendUser(const CString& userName)
{
    m_tellAFriendUser = userName;
    if (m_mode == TellAFriendHidden && userName.GetLength() >= 3) {
        IESearchInfoV2 criteria;
        criteria.searchText = userName;
        criteria.ageTo = -1;
        m_links.kernel->SendSearchRequest(m_hWnd, kSearchAnswer, &m_searchTransaction, criteria);
    }
    if (!userName.IsEmpty())
        m_book.ForgetTellAFriend();
}

LRESULT CImportContactsDlg::OnSearchAnswer(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    if (m_mode != TellAFriendHidden || static_cast<uint16_t>(HIWORD(wParam)) != m_searchTransaction)
        return 0;
    if (LOWORD(wParam) != 0 || !answer) {
        if (m_links.kernel->IsRequestPending(m_searchTransaction))
            m_links.kernel->CancelRequest(m_searchTransaction);
        return 0;
    }
    if (!answer->IsPresent(EIe::ResultV1) || answer->m_ResultV1.code != 1 || m_tellAFriendUser.IsEmpty())
        return 0;
    CContactRecord found;
    if (answer->IsListPresent(EIe::UserInfoV2) && !answer->m_UserInfoV2List.empty())
        CContactRecord::FromMessage(*answer, &found, &answer->m_UserInfoV2List.front());
    else if (answer->IsPresent(EIe::UserInfoV2))
        CContactRecord::FromMessage(*answer, &found, nullptr);
    else
        return 0;
    // only the friend the invitation named, and only once
    CContactRecord present;
    if (found.m_userName.CompareNoCase(m_tellAFriendUser) != 0 ||
        m_links.kernel->FindContact(found.m_userName, 1, &present))
        return 0;
    m_tellAFriendUser.Empty();
    m_links.kernel->AddContact(m_hWnd, kAddAnswer, &m_addTransaction, found);
    return 0;
}

LRESULT CImportContactsDlg::OnAddAnswer(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const uint16_t transaction = static_cast<uint16_t>(HIWORD(wParam));
    if (m_links.kernel->IsRequestPending(transaction))
        m_links.kernel->CancelRequest(transaction);
    const auto mine = std::find(m_incomingAdds.begin(), m_incomingAdds.end(), transaction);
    if (mine == m_incomingAdds.end())
        return 0;
    // the received contacts' adds: every outcome but success is told
    m_incomingAdds.erase(mine);
    const int result =
        LOWORD(wParam) != 0 || !answer || !answer->IsPresent(EIe::ResultV1) ? -1 : answer->m_ResultV1.code;
    UINT text = 559;
    switch (result) {
    case 1:
        return 0;
    case -1:
        text = 574;
        break;
    case 2:
        text = 572;
        break;
    case 3:
        text = 573;
        break;
    case 4:
        text = 557;
        break;
    case 7:
        text = 558;
        break;
    case 8:
        text = 571;
        break;
    default:
        break;
    }
    CString shown = m_links.shell->LoadText(text);
    if (text == 559) {
        CString formatted;
        formatted.Format(shown, result);
        shown = formatted;
    }
    m_links.shell->ShowMessage(m_hWnd, shown, nullptr, MB_OK);
    return 0;
}

// --- invitation mails -------------------------------------------------------------------

void CImportContactsDlg::StartMailRun()
{
    m_mailQueue.clear();
    const CString user = m_links.kernel->GetUserName();
    const bool fromPage = m_mode == TellAFriend || m_mode == EmailCall;
    if (fromPage) {
        char text[2048] = {};
        ::GetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, text, sizeof text);
        m_mailBody = text;
        m_mailQueue.push_back(m_tellAFriendAddress);
    } else if (m_run) {
        const CString display = m_kernel != nullptr ? m_kernel->GetOwnDisplayName() : CString();
        m_mailBody = FillInvitationTemplate(m_links.shell->LoadText(IDS_IMPORT_DEFAULT_INVITATION),
                                            m_links.shell->GetWebsiteUrl(), m_links.shell->GetProductName(),
                                            user, display.IsEmpty() ? user : display);
        for (const CString& address : m_run->nonUsers)
            if (!Contains(m_run->foundUsers, address))
                m_mailQueue.push_back(address);
    }
    if (m_kernel == nullptr || m_mailQueue.empty()) {
        Close();
        return;
    }
    m_mailing = true;
    SendNextMail();
}

void CImportContactsDlg::SendNextMail()
{
    // an address that is no e-mail address is passed over; the others still get theirs
    while (!m_mailQueue.empty() && !m_links.shell->IsValidEmailAddress(m_mailQueue.front()))
        m_mailQueue.erase(m_mailQueue.begin());
    if (m_mailQueue.empty()) {
        m_mailing = false;
        Close();
        return;
    }
    const CString to = m_mailQueue.front();
    m_mailQueue.erase(m_mailQueue.begin());
    const CString user = m_links.kernel->GetUserName();
    const CString display = m_kernel->GetOwnDisplayName();
    IEMailRequestV1 request;
    request.address = user;
    request.configText = m_kernel->GetOwnEmailAddress();
    request.mailType = "EEmailTellAFriendDefault";
    request.parameters =
        BuildInvitationParameters(display.IsEmpty() ? user : display, to, LineBreaksToMarkup(m_mailBody));
    request.flags = 0;
    request.partnerId = GetPartnerId();
    ::SetTimer(m_hWnd, kMailTimer, 5000, nullptr);
    m_kernel->SendMailRequest(m_hWnd, kMailAnswer, request);
}

void CImportContactsDlg::StopMailRun(UINT text, int code)
{
    ::KillTimer(m_hWnd, kMailTimer);
    m_mailing = false;
    m_mailQueue.clear();
    CString shown = m_links.shell->LoadText(text);
    if (code != 0) {
        CString formatted;
        formatted.Format(shown, code);
        shown = formatted;
    }
    m_links.shell->ShowMessage(m_hWnd, shown, nullptr, MB_OK);
}

LRESULT CImportContactsDlg::OnMailAnswer(WPARAM, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    if (!m_mailing || !answer)
        return 0;
    ::KillTimer(m_hWnd, kMailTimer);
    const int result = answer->IsPresent(EIe::ResultV1) ? answer->m_ResultV1.code : 0;
    switch (result) {
    case 1:
        SendNextMail();
        break;
    case 4:
    case 5:
    case 14:
    case 16:
    case 29:
        StopMailRun(557);
        break;
    case 7:
        StopMailRun(558);
        break;
    default:
        StopMailRun(559, result);
        break;
    }
    return 0;
}

void CImportContactsDlg::OnTimer(UINT_PTR id)
{
    if (id != kMailTimer)
        return;
    if (m_kernel != nullptr)
        m_kernel->CancelMailRequest();
    if (m_mailing)
        StopMailRun(557);
}

// --- the messenger's friends -----------------------------------------------------------

void CImportContactsDlg::ShowSkypeContacts(const std::vector<CString>& entries)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    m_filling = true;
    ResetList(false);
    m_skypeSeen.clear();
    m_skypeFound.clear();
    m_skypeNonUsers.clear();
    CString header;
    header.Format(m_links.shell->LoadText(IDS_IMPORT_RECEIVED_FROM),
                  m_links.shell->GetProductName().GetString(), "Skype");
    SetHeader(header);
    ShowPage(&m_list);
    ShowWindow(SW_SHOW);
    for (const CString& entry : entries) {
        if (Contains(m_skypeSeen, entry))
            continue;
        CString text;
        const int kind = SplitSkypeEntry(entry, text);
        if (kind == 0)
            continue;
        (kind == 1 ? m_skypeFound : m_skypeNonUsers).push_back(text);
        AddListItem(text, kind == 1 ? 3 : 4, true, false);
        m_skypeSeen.push_back(entry);
    }
    ::ShowWindow(m_list.Item(IDC_IMPORT_PAUSE), SW_HIDE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), TRUE);
    if (ItemCount() > 0)
        SetFoundText(ItemCount());
    m_filling = false;
}

// --- pickers ------------------------------------------------------------------------

void CImportContactsDlg::SetSmsTarget(HWND window, UINT message)
{
    m_smsTarget = window;
    m_smsMessage = message;
}

void CImportContactsDlg::SetDirectCallTarget(HWND window, UINT message)
{
    m_directCallTarget = window;
    m_directCallMessage = message;
}

void CImportContactsDlg::FillNumbers(bool mobileOnly, std::vector<CString>& entries)
{
    entries.clear();
    m_filling = true;
    ResetList(!mobileOnly);
    std::vector<CString> taken;
    CContactRecord contact;
    for (bool more = m_links.kernel->GetFirstContact(&contact); more;
         more = m_links.kernel->GetNextContact(&contact)) {
        for (int i = 0; i < CContactRecord::kNumbers; ++i) {
            const int kind = contact.m_numberKinds[i];
            if (contact.m_numbers[i].IsEmpty() || (mobileOnly ? kind != 3 : (kind < 1 || kind > 3)))
                continue;
            CString number;
            NormalizePhoneNumber(contact.m_numbers[i], nullptr, &number, true);
            number.Remove(' ');
            if (number.GetLength() <= 2 || Contains(taken, number))
                continue;
            taken.push_back(number);
            const bool named = !contact.m_firstName.IsEmpty() || !contact.m_middleName.IsEmpty() ||
                               !contact.m_lastName.IsEmpty() || !contact.m_company.IsEmpty();
            CString name = named ? FormatContactNameByPattern(contact, "FMLC") : CString();
            if (name.IsEmpty() && HasLetter(contact.m_userName))
                name = contact.m_userName;
            AddListItem(MakeImportEntry(name, number), kind == 3 ? ImageMobile : ImageOther, false, false);
        }
    }
    m_filling = false;
}

void CImportContactsDlg::CollectContactNumbers(const CString& name, const CString& number, bool fillAll)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    if (fillAll) {
        FillNumbers(true, m_smsEntries);
        return;
    }
    if (name.IsEmpty() || number.IsEmpty())
        return;
    CString clean = number;
    clean.Remove(' ');
    if (clean.GetLength() <= 2)
        return;
    const CString text = MakeImportEntry(name, clean);
    for (int i = 0; i < ItemCount(); ++i) {
        const CString present = ItemText(i);
        if (present.Compare(text) == 0 || GetImportEntryAddress(present).Compare(clean) == 0)
            return;
    }
    AddListItem(text, ImageMobile, true, false);
}

void CImportContactsDlg::FillDirectCallContacts()
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    m_mode = DirectCallContacts;
    FillNumbers(false, m_directCallEntries);
}

void CImportContactsDlg::HandPickerChoice()
{
    std::vector<CString>& entries = m_mode == SmsContacts ? m_smsEntries : m_directCallEntries;
    const CString text = JoinPickerEntries(entries, ListSeparator());
    entries.clear();
    const HWND target = m_mode == SmsContacts ? m_smsTarget : m_directCallTarget;
    const UINT message = m_mode == SmsContacts ? m_smsMessage : m_directCallMessage;
    if (::IsWindow(target) && message != 0)
        ::SendMessageA(target, message, 0, reinterpret_cast<LPARAM>(new CString(text)));
    Close();
}

// --- buttons ------------------------------------------------------------------------

void CImportContactsDlg::OnNext()
{
    if (m_list.IsWindowVisible()) {
        switch (m_mode) {
        case ImportMsnSemiAutomatic:
        case ImportMsnManual:
        case ImportOutlook:
            if (m_run && !m_run->IsAdding()) {
                m_links.owner->EndChildDialog();
                m_run->StartAdding();
            }
            break;
        case SmsContacts:
        case DirectCallContacts:
            HandPickerChoice();
            break;
        case IncomingContacts:
            OnIncomingNext();
            break;
        default:
            break;
        }
        return;
    }
    if (m_message.IsWindowVisible() && m_mode == IncomingContacts) {
        SendIncomingAdds();
        return;
    }
    if (m_message.IsWindowVisible()) {
        if ((m_mode == TellAFriend || m_mode == EmailCall) &&
            ::IsDlgButtonChecked(m_message.m_hWnd, IDC_IMPORT_SEND_MAIL) == BST_CHECKED && !m_mailing)
            StartMailRun();
        else if (!m_mailing)
            Close();
        return;
    }
    if (m_info.IsWindowVisible() && m_mode == ImportOutlook) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), FALSE);
        ::ShowWindow(m_info.Item(IDC_IMPORT_WAIT), SW_SHOW);
        ::ShowWindow(m_info.Item(IDC_IMPORT_PROGRESS), SW_SHOW);
    }
}

void CImportContactsDlg::OnBack()
{
    if (m_list.IsWindowVisible()) {
        Close();
        return;
    }
    if (m_message.IsWindowVisible() && (m_mode == ImportMsnSemiAutomatic || m_mode == ImportMsnManual ||
                                        m_mode == ImportSkypeTool || m_mode == ImportOutlook)) {
        ShowPage(&m_list);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), TRUE);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_BACK), FALSE);
    }
}

void CImportContactsDlg::OnCancel()
{
    m_links.owner->EndChildDialog();
    if (m_run)
        m_run->Cancel();
    Close();
}

void CImportContactsDlg::Close()
{
    m_filling = false;
    if (m_hWnd != nullptr)
        ShowWindow(SW_HIDE);
}
