/*
 * Leads one reusable dialog through its modes by showing one of three child pages at a time.
 * ShowMode creates the window on first use and sets buttons, texts and page; Next then chooses its
 * action from the visible page and the mode together, with no separate step counter. Work that
 * waits for answers runs under a modal busy dialog, whose loop keeps dispatching messages until
 * FinishBusy ends it. Texts made from the string table are stored with the functions that make
 * them, so a change of language can make them again.
 */
#include "dialogs/contacts/ImportContactsDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/TalvaneApp.h"
#include "contacts/PhoneNumbers.h"
#include "contacts/ContactSourceReaders.h"
#include "contacts/SkypeImport.h"
#include "controls/BusyDialogs.h"
#include "controls/ControlsRes.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgRules.h"
#include "dialogs/contacts/ImportDlgHelpers.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "foundation/ProductInfo.h"
#include "framework/DataExchange.h"
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

using namespace import_dlg;

namespace {

bool IsListedMode(int mode)
{
    // 7 lies inside the range but is no value of EMode.
    return mode >= 1 && mode <= 13 && mode != 7;
}

} // namespace

// --- the dialog -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImportContactsDlg, CDialog)
ON_BN_CLICKED(IDC_IMPORT_NEXT, &CImportContactsDlg::OnNext)
ON_BN_CLICKED(IDC_IMPORT_BACK, &CImportContactsDlg::OnBack)
ON_MESSAGE(CImportContactsDlg::kMailAnswer, &CImportContactsDlg::OnMailAnswer)
ON_MESSAGE(CImportContactsDlg::kSearchAnswer, &CImportContactsDlg::OnSearchAnswer)
ON_MESSAGE(CImportContactsDlg::kAddAnswer, &CImportContactsDlg::OnAddAnswer)
ON_MESSAGE(CImportContactsDlg::kSkypeSent, &CImportContactsDlg::OnSkypeSent)
ON_WM_TIMER()
END_MESSAGE_MAP()

CImportContactsDlg::CImportContactsDlg(CWnd* parent, const TContactLinks& links, CKernel* kernel,
                                       const CString& bookkeepingKey)
    : m_parent(parent), m_links(links), m_kernel(kernel), m_book(bookkeepingKey),
      m_info(*this, IDD_IMPORT_INFO), m_list(*this, IDD_IMPORT_LIST), m_message(*this, IDD_IMPORT_MESSAGE)
{
    // Without a kernel there is no run, which is why the methods below test m_run before using it.
    if (m_kernel != nullptr)
        m_run = std::make_unique<CImportRun>(*m_kernel, m_book, static_cast<IImportRunView&>(*this));
}

CImportContactsDlg::~CImportContactsDlg()
{
    FinishBusy();
    // The run was given this object as its view, so it goes while the window and pages its
    // callbacks work on still exist.
    m_run.reset();
    if (m_hWnd != nullptr)
        DestroyWindow();
    if (m_images != nullptr)
        ::ImageList_Destroy(m_images);
    // A resource the program lacks may be kept as a null icon, hence the test.
    for (const auto& [id, icon] : m_icons)
        if (icon != nullptr)
            ::DestroyIcon(icon);
}

void CImportContactsDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_IMPORT_SEPARATOR, m_separator);
}

BOOL CImportContactsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // every mode that shows the dialog shows it with the program's icon
    CTalvaneApp::SetDialogIcons(m_hWnd);
    TranslateWindowTexts(this, false);
    // A control in the template marks the place of the pages. Its screen rectangle is mapped, both
    // corners at once, to this dialog's client coordinates, in which its child windows are placed.
    RECT area{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_IMPORT_PAGE_AREA), &area);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    m_info.CreatePage(this, area);
    m_list.CreatePage(this, area);
    m_message.CreatePage(this, area);
    // These controls belong to the pages, so they can be subclassed only after CreatePage has made
    // the page windows.
    m_header.SubclassDlgItem(IDC_IMPORT_HEADER, &m_list);
    m_listCtrl.SubclassDlgItem(IDC_IMPORT_LIST, &m_list);
    HWND list = m_list.Item(IDC_IMPORT_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    m_infoPicture.SubclassDlgItem(IDC_IMPORT_INFO_PICTURE, &m_info);
    KeepGroupCaptions();
    m_images = MakeListImages();
    ListView_SetImageList(list, m_images, LVSIL_SMALL);
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    RECT client{};
    ::GetClientRect(list, &client);
    // The one column leaves room for a vertical scroll bar, so that a long list does not bring a
    // horizontal one too: a client width of 300 with a bar of 17 gives 283.
    column.cx = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
    ::SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    CenterWindow();
    return TRUE;
}

void CImportContactsDlg::ApplyLanguage()
{
    // Before the window exists there is nothing to redo; ShowMode loads its texts when it runs.
    if (m_hWnd == nullptr)
        return;
    TranslateWindowTexts(this, true);
    for (CImportPage* page : {&m_info, &m_list, &m_message})
        TranslateWindowTexts(page, true);
    // The made texts come after the templates' own, so theirs is what stays in a control that has
    // both. The map is keyed by bare handles, so each is checked to be a window still.
    for (const auto& [target, text] : m_madeTexts)
        if (::IsWindow(target))
            text.show(text.make());
    if (m_message.m_hWnd != nullptr)
        UpdateCounter();
}

void CImportContactsDlg::ShowMadeText(HWND target, std::function<CString()> make,
                                      std::function<void(const CString&)> show)
{
    // A control that is absent gets no entry, so ApplyLanguage has nothing to remake for it.
    if (target == nullptr)
        return;
    if (!show)
        show = [target](const CString& text) { ::SetWindowTextA(target, text); };
    // Shown before the next line, which moves both functions into the map. There is one entry for
    // each window: a later text replaces the earlier maker, and a change of language remakes the
    // current text alone.
    show(make());
    m_madeTexts[target] = TMadeText{std::move(make), std::move(show)};
}

void CImportContactsDlg::ShowPage(CImportPage* page)
{
    // A null page matches none of the three and so hides them all.
    for (CImportPage* each : {&m_info, &m_list, &m_message})
        each->ShowWindow(each == page ? SW_SHOW : SW_HIDE);
}

void CImportContactsDlg::SetCaption(UINT id, const char* argument)
{
    const bool formatted = argument != nullptr;
    // The stored function outlives this call, so it holds a copy of the argument and not the
    // caller's pointer. A caption without an argument skips Format, where a percent sign would be
    // read as a placeholder.
    const CString named = formatted ? argument : "";
    ShowMadeText(m_hWnd, [this, id, formatted, named] {
        CString text = m_links.shell->LoadText(id);
        if (formatted) {
            CString made;
            made.Format(text, named.GetString());
            text = made;
        }
        return text;
    });
}

void CImportContactsDlg::SetHeader(std::function<CString()> make)
{
    // The header control takes its text through its own SetText, so the default of setting the
    // window text is replaced.
    ShowMadeText(m_header.m_hWnd, std::move(make), [this](const CString& text) { m_header.SetText(text); });
}

void CImportContactsDlg::ShowMode(int mode)
{
    // If creation fails, the mode and its ready flag stay as they were.
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    CenterWindow();
    m_mode = mode;
    m_skypeAdding = m_skypeSending = false;
    // An unlisted mode is still stored in m_mode, but IsModeReady then answers false and the
    // buttons, texts and pages are left alone.
    m_modeReady = IsListedMode(mode);
    if (!m_modeReady)
        return;
    const CString product = m_links.shell->GetProductName();
    // The window is reused, so the buttons are first put back to a common state, Next enabled and
    // Back visible but disabled; the cases below change only what differs.
    HWND next = ::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), back = ::GetDlgItem(m_hWnd, IDC_IMPORT_BACK);
    ::ShowWindow(back, SW_SHOW);
    ::EnableWindow(next, TRUE);
    ::EnableWindow(back, FALSE);
    HWND list = m_list.Item(IDC_IMPORT_LIST);
    // Both pickers do without Pause; the direct-call picker, being a single choice, also hides the
    // buttons that select or deselect all.
    const bool picker = mode == SmsContacts || mode == DirectCallContacts;
    for (int id : {IDC_IMPORT_SELECT_ALL, IDC_IMPORT_DESELECT_ALL, IDC_IMPORT_PAUSE})
        ::ShowWindow(m_list.Item(id), mode == DirectCallContacts ? SW_HIDE : SW_SHOW);
    ::ShowWindow(m_list.Item(IDC_IMPORT_PAUSE), picker ? SW_HIDE : SW_SHOW);
    ::ShowWindow(m_list.Item(IDC_IMPORT_ADD_MOBILE), mode == SmsContacts ? SW_SHOW : SW_HIDE);
    for (int id : {IDC_IMPORT_SEARCHING, IDC_IMPORT_PROGRESS})
        ::ShowWindow(m_list.Item(id), SW_HIDE);
    ShowMadeText(m_list.Item(IDC_IMPORT_PAUSE), [this] { return m_links.shell->LoadText(IDS_IMPORT_PAUSE); });
    (void)list;
    SetUpListGroups(mode);

    switch (mode) {
    case ImportMsnSemiAutomatic:
    case ImportMsnManual: {
        // A run left from an earlier use would go on reporting into the reused pages, so it is
        // cancelled first.
        if (m_run)
            m_run->Cancel();
        SetHeader([this, product] {
            CString header;
            header.Format(m_links.shell->LoadText(IDS_IMPORT_RECEIVING_FROM), product.GetString(),
                          "MSN-messenger");
            return header;
        });
        SetCaption(IDS_IMPORT_CAPTION, "Msn messenger");
        // The manual mode opens on the list with Next disabled. The semi-automatic one hides the
        // pages and leaves the window as it is, shown or hidden.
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
        // The address is copied at this moment, so SetTellAFriendAddress has to come before
        // ShowMode; a later address does not alter the text already shown.
        ShowMadeText(m_message.Item(IDC_IMPORT_MESSAGE_INFO), [this, address = m_tellAFriendAddress] {
            CString info;
            info.Format(m_links.shell->LoadText(IDS_IMPORT_ADDRESS_NOT_FOUND), address.GetString());
            info += "\r\n";
            info += m_links.shell->LoadText(IDS_IMPORT_NOT_USING_VOIP);
            return info;
        });
        // EM_LIMITTEXT restrains typing but not text set by the program, so the template is cut as
        // well: one of 500 characters appears with its first 450.
        m_messageLimit = 450;
        const CString text =
            FillInvitationTemplate(InvitationTemplate(), m_links.shell->GetWebsiteUrl(), product,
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
    // These modes work unseen, yet the window must exist, because answers and timers reach the
    // dialog as window messages.
    case TellAFriendHidden:
    case ImportMsnAutomatic:
    case RestoreHidden:
        if (m_run)
            m_run->Cancel();
        ShowWindow(SW_HIDE);
        break;
    case IncomingContacts:
        // Emptied together with the list, since item i of the list has to stay m_incoming[i].
        m_incoming.clear();
        ResetList(false);
        ::ShowWindow(back, SW_HIDE);
        for (int id : {IDC_IMPORT_SELECT_ALL, IDC_IMPORT_DESELECT_ALL})
            ::EnableWindow(m_list.Item(id), TRUE);
        ::ShowWindow(m_list.Item(IDC_IMPORT_PAUSE), SW_HIDE);
        // Goes through ShowMadeText so that a maker kept for this control by an earlier use cannot
        // bring its text back on a change of language.
        ShowMadeText(m_list.Item(IDC_IMPORT_FOUND), [] { return CString(); });
        SetCaption(IDS_IMPORT_RECEIVED_CAPTION);
        ShowPage(&m_list);
        break;
    case ImportSkypeTool:
    case ImportOutlook: {
        // Points to string literals, which last as long as the program, so the header's function
        // can keep the bare pointer.
        const char* source = mode == ImportOutlook ? "Outlook" : "Skype";
        SetUpInfoPage(mode);
        ::ShowWindow(m_info.Item(IDC_IMPORT_PROGRESS), SW_HIDE);
        ::ShowWindow(m_info.Item(IDC_IMPORT_WAIT), SW_HIDE);
        SetHeader([this, product, source] {
            CString header;
            header.Format(m_links.shell->LoadText(IDS_IMPORT_RECEIVING_FROM), product.GetString(), source);
            return header;
        });
        SetCaption(IDS_IMPORT_CAPTION, source);
        // The same call serves two steps: on a hidden window it opens the information page, and
        // when repeated while the window is visible it moves on to the list.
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
        SetHeader([this, sms = mode == SmsContacts] {
            return m_links.shell->LoadText(sms ? IDS_IMPORT_SMS_HEADER : IDS_IMPORT_DIRECT_CALL_HEADER);
        });
        SetCaption(mode == SmsContacts ? IDS_IMPORT_SMS_CAPTION : IDS_IMPORT_DIRECT_CALL_CAPTION);
        ::ShowWindow(back, SW_HIDE);
        // A picker that is already open keeps its page and only has its texts and buttons set
        // again.
        if (!IsWindowVisible()) {
            ShowPage(&m_list);
            ShowWindow(SW_SHOW);
        }
        break;
    default:
        break;
    }
}

void CImportContactsDlg::CreateAndShow()
{
    // Chooses no mode: the page and texts are those the last ShowMode set, or the templates' own
    // if there was none.
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    CenterWindow();
    ShowWindow(SW_SHOW);
}

// --- buttons ------------------------------------------------------------------------

void CImportContactsDlg::OnNext()
{
    if (m_list.IsWindowVisible()) {
        switch (m_mode) {
        case ImportMsnSemiAutomatic:
        case ImportMsnManual:
        case ImportOutlook:
            // A second press while adds are under way is ignored.
            if (m_run && !m_run->IsAdding()) {
                m_links.owner->EndChildDialog();
                // The adds may be over when this returns, so the state is read again below; a busy
                // dialog opened with nothing pending would have no answer to end it.
                m_run->StartAdding();
                // the adds and the mails that follow them run under one busy dialog
                if (m_run->IsAdding() || m_mailing)
                    RunBusy(m_run->IsAdding() ? IDS_IMPORT_ADDING : IDS_IMPORT_SENDING_MAIL);
            }
            break;
        case ImportSkypeTool:
            if (!m_skypeAdding && !m_skypeSending)
                StartSkypeRun();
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
    // Tested ahead of the general message-page branch, which in this mode would close the dialog
    // instead of sending the adds.
    if (m_message.IsWindowVisible() && m_mode == IncomingContacts) {
        SendIncomingAdds();
        return;
    }
    // In the two invitation modes with the box ticked, Next sends the mails; otherwise it closes
    // the dialog. While mails are under way it does neither. m_mailing is read again after the
    // start, because a run with nobody to write to needs no busy dialog.
    if (m_message.IsWindowVisible()) {
        if ((m_mode == TellAFriend || m_mode == EmailCall) &&
            ::IsDlgButtonChecked(m_message.m_hWnd, IDC_IMPORT_SEND_MAIL) == BST_CHECKED && !m_mailing) {
            StartMailRun();
            if (m_mailing)
                RunBusy(IDS_IMPORT_SENDING_MAIL);
        } else if (!m_mailing)
            Close();
        return;
    }
    // Next is disabled first so that the source is not started twice. The friends arrive at the
    // result window, and the next ShowMode with a listed mode enables the button again.
    if (m_info.IsWindowVisible() && m_mode == ImportSkypeTool) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), FALSE);
        if (m_skype != nullptr)
            m_skype->Start(m_skypeResultWindow, kSkypeResult);
        return;
    }
    if (m_info.IsWindowVisible() && m_mode == ImportOutlook) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), FALSE);
        ::ShowWindow(m_info.Item(IDC_IMPORT_WAIT), SW_SHOW);
        ::ShowWindow(m_info.Item(IDC_IMPORT_PROGRESS), SW_SHOW);
        // The reader is handed the progress bar made visible just above, and its result also goes
        // to another window, not to this call.
        if (m_outlook != nullptr)
            m_outlook->Start(m_outlookResultWindow, kOutlookResult, m_info.Item(IDC_IMPORT_PROGRESS));
    }
}

void CImportContactsDlg::OnBack()
{
    // No page comes before the list, so Back closes the window.
    if (m_list.IsWindowVisible()) {
        Close();
        return;
    }
    // From the message page the import modes return to the list, with Next and Back set as
    // ShowMode first had them.
    if (m_message.IsWindowVisible() && (m_mode == ImportMsnSemiAutomatic || m_mode == ImportMsnManual ||
                                        m_mode == ImportSkypeTool || m_mode == ImportOutlook)) {
        ShowPage(&m_list);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), TRUE);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_BACK), FALSE);
    }
}

void CImportContactsDlg::OnCancel()
{
    // Whatever could still report is ended first: the profile card, the run and, in its own mode,
    // the messenger client. Close then ends the busy dialog and hides the window.
    m_links.owner->EndChildDialog();
    if (m_run)
        m_run->Cancel();
    if (m_mode == ImportSkypeTool && m_skype != nullptr)
        m_skype->Stop();
    Close();
}

void CImportContactsDlg::RunBusy(UINT text)
{
    const CString shown = m_links.shell->LoadText(text);
    // A second call can come from inside the first one's loop, when an answer dispatched there
    // starts the next phase. It must return at once, or a second modal dialog would be stacked on
    // the first.
    if (m_busy) {
        // one busy dialog for the whole run; only its text follows the phase
        if (m_busy->m_hWnd != nullptr)
            ::SetDlgItemTextA(m_busy->m_hWnd, IDC_BUSY_TEXT, shown);
        return;
    }
    m_busy = std::make_unique<CBusyDlg>(this);
    // Does not return until the dialog is ended. The text is passed as an argument to "%s", so a
    // percent sign in a translation is not taken for a placeholder.
    m_busy->ShowModal("%s", shown.GetString());
    m_busy.reset();
}

void CImportContactsDlg::FinishBusy()
{
    // Only asks the dialog to end. The object is deleted by RunBusy after ShowModal has returned,
    // because this may be called from within that very loop.
    if (m_busy)
        m_busy->Finish(IDOK);
}

HWND CImportContactsDlg::GetBusyWindow() const
{
    return m_busy ? m_busy->m_hWnd : nullptr;
}

void CImportContactsDlg::Close()
{
    FinishBusy();
    m_filling = false;
    // Hidden, not destroyed: the next ShowMode finds the window and its pages ready for use.
    if (m_hWnd != nullptr)
        ShowWindow(SW_HIDE);
}
