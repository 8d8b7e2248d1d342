/*
 * Runs the program's main window: it makes the window and its panes, dresses them from a skin,
 * loads and stores the settings, and turns clicks, timers and posted messages into actions. Wider
 * work goes to the area objects that MakeAreas sets up in the constructor, which later methods use
 * without a null check. OnInitDialog fixes the start order: settings, commands, skin bindings,
 * pane windows, the skin itself, socket engine and kernel, then tray icon and timers. Tab clicks
 * and neighbour steps meet in SelectViewTab, which shows one pane and remembers its tab while the
 * program is online. Closing only hides the window.
 */
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/MainAreaShared.h"
#include "mainwnd/ApiArea.h"
#include "mainwnd/CallTimers.h"
#include "mainwnd/FollowTimers.h"
#include "panes/ChildDlgActiveCalls.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <windowsx.h>

#include "app/AppMessages.h"
#include "audio/AudioDeviceList.h"
#include "dialogs/account/AboutDlg.h"
#include "app/CommandLine.h"
#include "app/ProblemReport.h"
#include "app/Registration.h"
#include "app/ShellServices.h"
#include "calls/Call.h"
#include "calls/LiveConference.h"
#include "calls/LiveSms.h"
#include "foundation/FileVersion.h"
#include "net/QuvAsyncSocket.h"
#include "foundation/ProductInfo.h"
#include "framework/PendingSaves.h"
#include "controls/Indicators.h"
#include "kernel/ConnectionPolicy.h"
#include "kernel/Kernel.h"
#include "kernel/QueuedMessage.h"
#include "mainwnd/ForegroundWindow.h"
#include "mainwnd/LogonFailure.h"
#include "app/StartupSteps.h"
#include "app/UsageReport.h"
#include "foundation/PassPhrase.h"
#include "app/ProgramHelpers.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/TrayIcon.h"
#include "mainwnd/UpdatesArea.h"
#include "mainwnd/WanTestArea.h"
#include "mainwnd/VersionNote.h"
#include "mainwnd/AreaKernelLinks.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/SpeakerVolume.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/OutlookContacts.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgStart.h"
#include "skin/PopupSkin.h"
#include "skin/SkinButton.h"
#include "skin/SkinManager.h"
#include "skin/SkinResources.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinShell.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Panes in the order of the view tabs 1050..1056: skin element and template.
const struct
{
    // The index ties three things together: kPanes[i], kTabElements[i] and the control
    // IDC_MAIN_SHOW_START + i. Entry 4, "Sms", thus goes with "show.sms" and tab 1054. Reordering
    // one table alone would press one tab and show another's pane.
    const char* element;
    UINT templateId;
} kPanes[7] = {{"Start", IDD_PANE_START},
               {"contacts", IDD_PANE_CONTACTS},
               {"numpad", IDD_PANE_NUMPAD},
               {"DirectCall", IDD_PANE_DIRECTCALL},
               {"Sms", IDD_PANE_SMS},
               {"CallList", IDD_PANE_HISTORY},
               {"ActiveCalls", IDD_PANE_ACTIVECALLS}};

// One link between a control of the dialog and its record in the skin; BindSkin walks the tables
// of these.
struct TBinding
{
    // Also decides hiding: BindSkin gives every kind but kSkinHyperlink the autoHide mark.
    int kind;
    const char* id;
    UINT control;
};

// Bound before the credit texts are registered, then the rest, as the
// skin's records are kept in binding order.
const TBinding kFirstControls[] = {
    {kSkinButton, "close", IDC_MAIN_CLOSE},           {kSkinButton, "minimize", IDC_MAIN_MINIMIZE},
    {kSkinButton, "maximize", IDC_MAIN_MAXIMIZE},     {kSkinButton, "Profile", IDC_MAIN_PROFILE},
    {kSkinButton, "AddContact", IDC_MAIN_ADDCONTACT}, {kSkinButton, "Chat", IDC_MAIN_CHAT},
    {kSkinButton, "SpeakerPhone", IDC_MAIN_SPEAKER},  {kSkinButton, "Search", IDC_MAIN_SEARCH},
    {kSkinComboBox, "infocombo", IDC_MAIN_INFOCOMBO}};
// These are bound after the credits and freedays texts; moving an entry to the other table changes
// its place in the binding order.
const TBinding kLaterControls[] = {{kSkinButton, "buycredit", IDC_MAIN_BUY},
                                   {kSkinButton, "offhook.directcall", IDC_MAIN_DIRECTCALL},
                                   {kSkinButton, "offhook", IDC_MAIN_OFFHOOK},
                                   {kSkinButton, "onhook", IDC_MAIN_ONHOOK},
                                   {kSkinButton, "button.size", IDC_MAIN_SIZE},
                                   {kSkinButton, "options", IDC_MAIN_OPTIONS},
                                   {kSkinButton, "liveupdate", IDC_MAIN_LIVEUPDATE},
                                   {kSkinButton, "show.start", IDC_MAIN_SHOW_START},
                                   {kSkinButton, "show.contacts", IDC_MAIN_SHOW_CONTACTS},
                                   {kSkinButton, "show.dialpad", IDC_MAIN_SHOW_DIALPAD},
                                   {kSkinButton, "show.directcall", IDC_MAIN_SHOW_DIRECTCALL},
                                   {kSkinButton, "show.sms", IDC_MAIN_SHOW_SMS},
                                   {kSkinButton, "show.calllist", IDC_MAIN_SHOW_CALLLIST},
                                   {kSkinButton, "show.activecalls", IDC_MAIN_SHOW_ACTIVECALLS},
                                   {kSkinHyperlink, "link.addcredits", IDC_MAIN_LINK_ADDCREDITS},
                                   {kSkinHyperlink, "link.todo", IDC_MAIN_LINK_TODO},
                                   {kSkinHyperlink, "link.changes", IDC_MAIN_LINK_CHANGES},
                                   {kSkinSlider, "volume", IDC_MAIN_VOLUME},
                                   {kSkinSlider, "recording", IDC_MAIN_RECORDING}};

// Skin names in the order of the tab ids, so that SelectViewTab can reach a button by the same
// index as its pane.
const char* const kTabElements[7] = {"show.start", "show.contacts", "show.dialpad",    "show.directcall",
                                     "show.sms",   "show.calllist", "show.activecalls"};

// A tab the skin shows, also while the window itself is hidden (started
// minimized, or in the tray).
bool TabShown(const CWnd* tab)
{
    // The style bit is read directly because IsWindowVisible also asks the parents, and would call
    // each tab hidden while the main window is.
    return tab && tab->m_hWnd && (::GetWindowLongA(tab->m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

} // namespace

using namespace main_area;
using namespace main_ids;

// A handler such as OnClose or OnContextMenu is reached only through its entry here; a new one
// needs both the method and the entry.
BEGIN_MESSAGE_MAP(CTalvaneDlg, CSkinDialog)
ON_WM_QUERYDRAGICON()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_WM_CONTEXTMENU()
ON_WM_CLOSE()
END_MESSAGE_MAP()

CTalvaneDlg::CTalvaneDlg(CMainProfile profile)
    : CSkinDialog(IDD_TALVANE_MAIN, true), m_profile(profile),
      m_socketEngine(std::make_unique<CQuvAsyncSocket>())
{
    // Made here rather than in OnInitDialog, since the destructor calls several areas without a
    // check, even when no window was ever created.
    MakeAreas();
}

// Goes from the dependent parts to the window: the notice, the tray icon and the panes are taken
// down while the main window still exists.
CTalvaneDlg::~CTalvaneDlg()
{
    m_logonArea->DestroyLogonNotice();
    // The held password is cleared early, before the windows go.
    m_password.Clear();
    m_tray->RemoveTrayIcon();
    m_panesArea->DestroyPaneWindows();
    // The window may never have been made, or may be gone already.
    if (m_hWnd)
        DestroyWindow();
    // Last, because the window and the tray icon were both given this handle; the window owns it.
    if (m_icon)
        DestroyIcon(m_icon);
}

// Lends the engine out only between its initialisation and the start of its stopping; at other
// times callers get nullptr and must check for it. Ownership stays with the window.
CQuvAsyncSocket* CTalvaneDlg::SocketEngine()
{
    return m_socketEngine->IsInitialised() && !m_socketEngine->IsStopping() ? m_socketEngine.get() : nullptr;
}

// Gathers the ids of both binding tables, in binding order. The credits and freedays texts are not
// among them, as BindSkin creates and registers those two by itself.
std::vector<UINT> CTalvaneDlg::SkinControlIds()
{
    std::vector<UINT> ids;
    for (const TBinding& b : kFirstControls)
        ids.push_back(b.control);
    for (const TBinding& b : kLaterControls)
        ids.push_back(b.control);
    return ids;
}

// Makes the window once. On failure it returns false and leaves the reason in m_createFailure,
// which is emptied at the start so that an old reason does not outlive a later success.
bool CTalvaneDlg::CreateMainWindow()
{
    m_createFailure.Empty();
    if (m_hWnd) {
        m_createFailure = "The main window could not be made: it exists already";
    } else {
        ::SetLastError(ERROR_SUCCESS);
        if (Create(IDD_TALVANE_MAIN, nullptr))
            return true;
        // Read before anything else is called, since the formatting and the screen queries below
        // could replace the thread's error value.
        const DWORD error = ::GetLastError();
        // no desktop to make windows on is the usual cause: say so plainly
        m_createFailure.Format("The main window could not be made: error %lu, %d x %d screen", error,
                               ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    }
    main_area::TraceLine(m_createFailure);
    return false;
}

// Stores the password in m_password in enciphered form and returns whether that worked. The
// parameter is this method's own string, wiped before the return whether or not the enciphering
// succeeded.
bool CTalvaneDlg::EncipherPasswordForStorage(CString password)
{
    // a held password never leaves in a problem report
    if (!password.IsEmpty())
        RegisterReportSecret(password);
    const bool ok = m_password.Encipher(password);
    // SecureZeroMemory is used because a plain memset on a buffer that is not read again may be
    // optimised away. ReleaseBuffer(0) then makes the string's length agree with the wiped text.
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
    return ok;
}

// Fills m_settings from the profile and carries some of them over to the system: the callto
// registration, the autostart entry and the kernel's phonebook switch. It runs before the parts of
// OnInitDialog that read the settings.
void CTalvaneDlg::LoadSettings()
{
    CMainSettings::Devices devices;
    // Device names are listed only for a value the profile lacks.
    CString probe;
    // The probe's text is not used, only whether the value exists. The chain stops at the first
    // missing one, and a single gap is enough to list both directions.
    const bool anyMissing = !m_profile.QueryText("AudioDevices", "Input", probe) ||
                            !m_profile.QueryText("AudioDevices", "Output", probe) ||
                            !m_profile.QueryText("AudioDevices", "InputSP", probe) ||
                            !m_profile.QueryText("AudioDevices", "OutputSP", probe) ||
                            !m_profile.QueryText("AudioDevices", "Ring", probe);
    if (anyMissing) {
        // 1 asks for the recording devices, 2 below for the playback ones. With a complete profile
        // both lists stay empty.
        for (const std::string& name : ListDeviceNames(1))
            devices.inputs.Add(name.c_str());
        for (const std::string& name : ListDeviceNames(2))
            devices.outputs.Add(name.c_str());
    }
    // Cut behind the last backslash, which is kept: "C:\Apps\prog.exe" becomes "C:\Apps\".
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (char* slash = std::strrchr(path, '\\'))
        slash[1] = 0;
    m_settings.Load(m_profile, m_password, devices, path);
    // The stored password is deciphered only to register it as a report secret, then wiped at
    // once. A failed deciphering or an empty password registers nothing.
    CString held;
    if (m_password.DecipherTo(held) && !held.IsEmpty())
        RegisterReportSecret(held);
    SecureZeroMemory(held.GetBuffer(), held.GetLength());
    held.ReleaseBuffer(0);
    // the system follows the settings at every start
    if (m_settings.otherAssociate != 0 && !IsCalltoProtocolRegistered())
        m_settings.otherAssociate = RegisterCalltoProtocol(true) ? 1 : 0;
    // Called for both states, so a start with the setting off passes that on too.
    SetAutostart(m_settings.startupOnWindows != 0);
    CKernel::SetAutoPhonebook(m_settings.autoPhonebook != 0);
    // reports made before the first log-on name the stored account
    TrySetCurrentUserName(m_settings.userName, 100);
}

// Writes the settings out, then points the volume sliders at the speaker now in use:
// outputSpeakerphone while the speakerphone is on, else output. The guards let it be called before
// the areas or the window exist, when only the saving takes place.
void CTalvaneDlg::SaveSettings()
{
    m_settings.Save(m_profile);
    // whoever changed the speaker (the options, a wizard), the sliders follow the one in use
    if (m_messages && m_commands && ::IsWindow(m_hWnd))
        m_messages->Volume().ChangeMixer(m_commands->SpeakerphoneOn() ? m_settings.outputSpeakerphone
                                                                      : m_settings.output);
}

// Builds everything the window needs, in an order that matters. A FALSE return on the way leaves
// the later steps undone, among them the tray icon, the timers and the posted log-on message.
BOOL CTalvaneDlg::OnInitDialog()
{
    CheckRoutes();
    CSkinDialog::OnInitDialog();
    LoadSettings();
    // the outside programs started before the settings knew the devices
    m_apiArea->ReportAudioDevices();
    // named until a log-on names the user too (the template's caption is a placeholder)
    CString version;
    // Without a readable version the caption is the product name alone, with no trailing space.
    CFileVersion().GetProductVersionString(version);
    SetWindowText(version.IsEmpty() ? GetProductName() : GetProductName() + " " + version);
    // the stored password's cipher needs the user's key pairs; a failure
    // shows later, where a password is read
    CheckKeyContainer();
    m_imports->OutlookGroups().SetWindow(m_hWnd);

    m_icon = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    // A missing icon does not stop the start; the window merely keeps the one it has.
    if (m_icon) {
        SetIcon(m_icon, TRUE);
        SetIcon(m_icon, FALSE);
    }
    if (!m_commands->Create())
        return FALSE;
    // The bindings must exist before ApplySkin creates the controls from them, and the pane
    // windows before ApplySkin dresses the panes. ChooseSkin in between only settles which skin
    // that will be.
    BindSkin();
    m_account->UpdateAddCreditsLink(nullptr);
    ChooseSkin();
    m_panesArea->CreatePaneWindows();
    if (!ApplySkin(true, false))
        return FALSE;
    if (!m_logonArea->StartSocketEngine() || !m_logonArea->StartKernel())
        return FALSE;
    // Placed only after the skin is applied, since the restore measures the window and asks for
    // the skin's minimum size.
    RestoreMainWindowPosition();
    m_tray->Create(m_icon);
    // offline, the banner asking for a click, the logged-on controls hidden
    m_presence.Show();
    // 0 is no tab: it hides all panes, which is the picture while logged off.
    SelectViewTab(0);
    if (CWnd* combo = GetDlgItem(IDC_MAIN_INFOCOMBO))
        if (HWND edit = ::FindWindowExA(combo->m_hWnd, nullptr, "Edit", nullptr)) {
            // The cue message takes wide text even in an ANSI program, hence the conversion. One
            // element fewer than the array holds is offered, so the last one stays zero.
            const CString cue = LoadTranslatedText(IDS_INFOBOX_CUE);
            WCHAR wide[256] = {};
            MultiByteToWideChar(CP_ACP, 0, cue, -1, wide, 255);
            ::SendMessageW(edit, 0x1501 /* EM_SETCUEBANNER */, FALSE, LPARAM(wide));
        }
    WarnAboutRecordingDriver(m_hWnd, m_recordingDriverDetector);
    // a restart for the live update skips the log-on and runs the update
    PostMessage(HasCommandLineOption("DoLiveUpdate") ? kStartLiveUpdateMessage : kStartLogonMessage);
    AdjustFirewallSettings();
    // Ticks once a second; the keep-alive timer below ticks every ten seconds.
    SetTimer(kTimerAutoAway, 1000, nullptr);
    m_logonArea->CreateLogonNotice(kLogonNoticeMessage);
    m_tray->AddTrayIcon(false);
    m_system->Create();
    SetTimer(kTimerKeepAlive, 10000, nullptr);
    m_callTimers->Start();
    m_follow->Wake();
    // No call has an engine yet: every engine started from now on records.
    if (HasOption("wavetrace"))
        CCall::StoreEchoCancellerRecording(true);
    // a scheduled message tells its moment as the user reads dates
    SetSmsDateFormatter(&FormatSmsDateForUser);
    // the splash stands top-most: left up, it would cover the window for the rest of its time
    HideSplashForDialog();
    if (!HasOption("minimized")) {
        // the splash or another program may hold the foreground by now
        BringToFront();
        // starts of each version; a start in the background is not counted
        CString version;
        // The version is the key: a first start finds nothing, reads 0 and writes 1, the next
        // writes 2, and a new version begins its own count.
        if (CFileVersion().GetProductVersionString(version) && !version.IsEmpty())
            m_profile.WriteInt("VersionInfo", version, m_profile.GetInt("VersionInfo", version, 0) + 1);
    }
    return TRUE;
}

// Registers the panes, controls and texts with the skin code; their look comes later, in
// ApplySkin. A binding that yields no record is passed over.
void CTalvaneDlg::BindSkin()
{
    SetViewId("MainView");
    for (int i = 0; i < 7; ++i)
        AddSkinElement(kPanes[i].element, m_panesArea->Pane(size_t(i)));
    auto bind = [this](const TBinding& b) {
        if (CSkinElement* record = BindSkinControl(b.kind, b.id, b.control))
            record->autoHide = b.kind != kSkinHyperlink;
    };
    for (const TBinding& b : kFirstControls)
        bind(b);
    // These two are created in code, with a 10 by 10 rectangle as a start; LayoutCredits is called
    // once the skin is applied.
    m_credits.Create("Credits: -", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this, IDC_MAIN_CREDITS);
    m_freedays.Create("Freedays: 0", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this, IDC_MAIN_FREEDAYS);
    for (CSkinElement* record : {RegisterSkinControl(kSkinText, "credits", &m_credits),
                                 RegisterSkinControl(kSkinText, "freedays", &m_freedays)})
        if (record)
            record->autoHide = true;
    for (const TBinding& b : kLaterControls)
        bind(b);
}

// Settles the source type and internal number that ApplySkin works from: type 1 is a zip, 2 a
// folder, and others go straight to the built-in skin. A profile without the "Skins" version mark
// gets type 2 and the mark 1, so this first branch is taken once per profile.
void CTalvaneDlg::ChooseSkin()
{
    if (m_profile.GetInt("Skins", "Version", 0) < 1) {
        m_skinSourceType = 2;
        m_profile.WriteInt("Skins", "Version", 1);
    } else {
        m_skinSource = m_profile.GetText("ActiveSkin", "sSkinSource", "");
        m_skinSourceType = m_profile.GetInt("ActiveSkin", "iSkinSource", 0);
        m_internalSkin = m_profile.GetInt("ActiveSkin", "iInternalSkin", 2);
    }
    // Unless one of these two options is given, the stored choice is overruled and the built-in
    // skin is used.
    if (!HasOption("editskin") && !HasOption("skinedit")) {
        m_skinSourceType = 0;
        m_internalSkin = 0;
    }
}

// Loads the chosen skin and dresses the window, panes and popups with it. With keepPlacement the
// window is not moved and the current view returns; without it the place is saved, restored under
// the new skin, and the start tab selected. False means no skin could be loaded, and callers must
// go no further.
bool CTalvaneDlg::ApplySkin(bool keepPlacement, bool /*reload*/)
{
    // Converts the skin number once, the new mark keeping it from running again: 0 becomes 2, and
    // others move down by one, so 5 becomes 4.
    if (m_profile.GetInt("Skins", "Version", 0) < 2) {
        m_profile.WriteInt("Skins", "Version", 2);
        m_internalSkin = m_internalSkin == 0 ? 2 : m_internalSkin - 1;
    }
    // The range is 0 to 38; 39 or a negative number falls back to 2.
    if (m_internalSkin < 0 || m_internalSkin > 38)
        m_internalSkin = 2;
    // Saved before loading, while the window still has the size and place of the old look.
    if (!keepPlacement)
        SaveMainWindowPosition();

    bool loaded = false;
    if (m_skinSourceType == 1)
        loaded = LoadSkinFromZip(m_skinSource);
    else if (m_skinSourceType == 2)
        loaded = LoadSkinFromFolder(m_skinSource);
    // A failed zip or folder ends up here as well, so a missing skin file costs the user the look
    // but not the start.
    if (!loaded)
        loaded = LoadSkinFromResource(m_builtinSkin);
    if (!loaded) {
        if (ISkinShell* shell = GetSkinShell())
            shell->ReportProblemToServer(true, true, "", "Unable to load skin",
                                         "Skin could not be loaded from the resource.");
        // without its look the window cannot be used: the user learns why it ends
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_SKIN_FAILED), nullptr, MB_OK | MB_ICONSTOP);
        // The hook may return, unlike ExitProcess; the false below then stops the caller.
        if (m_skinFailureExit)
            m_skinFailureExit();
        else
            ::ExitProcess(0);
        return false;
    }
    // Each step reads the skin just loaded, so none can move above the loading.
    CreateSkinControls();
    m_panesArea->ApplyPaneSkins();
    ApplyViewSkinProperties();
    CPopupSkin::Program().Apply(CSkinManager::GetInstance());
    Invalidate(TRUE);
    UpdateWindow();
    if (!keepPlacement) {
        RestoreMainWindowPosition();
        SelectViewTab(IDC_MAIN_SHOW_START);
    } else if (IsOnline() && m_currentViewTab >= IDC_MAIN_SHOW_START &&
               m_currentViewTab <= IDC_MAIN_SHOW_ACTIVECALLS) {
        // the new look hid every pane: the view the user was on comes back
        if (CSkinDialog* pane = m_panesArea->Pane(size_t(m_currentViewTab - IDC_MAIN_SHOW_START));
            pane->m_hWnd)
            pane->ShowWindow(SW_SHOW);
    }
    return true;
}

// Takes from the loaded skin what the window itself acts on: the two sizes of the size button, the
// hiding of that button and of the active calls tab, and the look of the credit texts.
void CTalvaneDlg::ApplyViewSkinProperties()
{
    m_sizeAutoHide = false;
    // -1 stands for not given. The reset keeps a value of the previous skin from passing for one
    // of this skin.
    m_smallWidth = m_smallHeight = m_largeWidth = m_largeHeight = -1;
    CSkinManager& manager = CSkinManager::GetInstance();
    auto read = [&manager](const char* name, int& value) {
        return manager.GetInt("skin/view/button", "button.size", name, &value);
    };
    if (!read("smallx", m_smallWidth))
        read("smally", m_smallHeight);
    if (!read("largex", m_largeWidth))
        read("largey", m_largeHeight);
    // One value of each pair is enough: a small width without a small height passes, while a pair
    // with both at -1 hides the button.
    if ((m_smallWidth == -1 && m_smallHeight == -1) || (m_largeWidth == -1 && m_largeHeight == -1)) {
        SkinTrace("SkinError: One of the mandatory properties of the size button is not available");
        if (CWnd* size = GetDlgItem(IDC_MAIN_SIZE))
            size->ShowWindow(SW_HIDE);
    }
    bool autoHide = false;
    manager.GetBool("skin/view/button", "button.size", "autohide", &autoHide);
    m_sizeAutoHide = autoHide;
    if (m_sizeAutoHide)
        if (auto* size = dynamic_cast<CSkinButton2*>(GetSkinControl("button.size")))
            size->SetPressed(false);
    bool activeAutoHide = false;
    manager.GetBool("skin/view/button", "show.activecalls", "autohide", &activeAutoHide);
    m_activeCallsAutoHide = activeAutoHide;
    CSkinElement* active = nullptr;
    // keepHidden is set as well as hiding the tab now, and set to false again when a new skin no
    // longer asks for it.
    if (FindSkinElement("show.activecalls", &active) && active->window) {
        active->keepHidden = activeAutoHide;
        if (activeAutoHide)
            active->window->ShowWindow(SW_HIDE);
    }
    m_follow->Wake();
    m_credits.ApplySkin("skin/view/text", "credits", &manager);
    m_freedays.ApplySkin("skin/view/text", "freedays", &manager);
    LayoutCredits();
}

// Stores the place and size under "WindowPositions"; without a window or a placement the old
// values stay.
void CTalvaneDlg::SaveMainWindowPosition()
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!m_hWnd || !GetWindowPlacement(&placement))
        return;
    // The normal rectangle is the restored one, so saving while minimized or maximized still keeps
    // a usable place. It may be in workspace coordinates, which is why the restore goes through
    // SetWindowPlacement too.
    const RECT& r = placement.rcNormalPosition;
    m_profile.WriteInt("WindowPositions", "MainWindowX", r.left);
    m_profile.WriteInt("WindowPositions", "MainWindowY", r.top);
    m_profile.WriteInt("WindowPositions", "MainWindowWidth", r.right - r.left);
    m_profile.WriteInt("WindowPositions", "MainWindowHeight", r.bottom - r.top);
}

// Puts the window back where SaveMainWindowPosition left it, or in the centre when no place is
// stored.
void CTalvaneDlg::RestoreMainWindowPosition()
{
    const char* section = "WindowPositions";
    int oldX = 0, oldY = 0;
    // Moves a place stored under the older names to the present ones and deletes the old values;
    // otherwise they would overwrite the newer place at each restore.
    if (m_profile.QueryInt(section, "MainWindowXX", oldX) &&
        m_profile.QueryInt(section, "MainWindowYY", oldY)) {
        m_profile.WriteInt(section, "MainWindowX", oldX);
        m_profile.WriteInt(section, "MainWindowY", oldY);
        m_profile.DeleteValue(section, "MainWindowXX");
        m_profile.DeleteValue(section, "MainWindowYY");
    }
    CRect current;
    GetWindowRect(&current);
    int x = 0, y = 0, width = 0, height = 0;
    const bool hasPlace =
        m_profile.QueryInt(section, "MainWindowX", x) && m_profile.QueryInt(section, "MainWindowY", y);
    if (!hasPlace) {
        CenterWindow();
        return;
    }
    CRect target(x, y, x + current.Width(), y + current.Height());
    // A shaped view keeps the skin's size; a sizable one takes the stored size
    // down to the skin's minimum.
    const bool sizable = (GetStyle() & WS_THICKFRAME) != 0;
    // Both sizes must be stored, else the present size stays. With a stored width of 500 and a
    // minimum of 640 the window becomes 640 wide.
    if (sizable && m_profile.QueryInt(section, "MainWindowWidth", width) &&
        m_profile.QueryInt(section, "MainWindowHeight", height)) {
        const CSize minimum = AdjustedViewSize();
        width = std::max(width, int(minimum.cx));
        height = std::max(height, int(minimum.cy));
        target = CRect(x, y, x + width, y + height);
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // Read first so that the fields not set here go back unchanged.
    GetWindowPlacement(&placement);
    placement.rcNormalPosition = target;
    // SetWindowPlacement also sets the show state: a hidden window must stay hidden, and a visible
    // one must not take the focus.
    placement.showCmd = IsWindowVisible() ? SW_SHOWNOACTIVATE : SW_HIDE;
    SetWindowPlacement(&placement);
}

// Presses the tab's button, shows its pane and hides the others. -1 does nothing, and 0 hides all
// panes but leaves m_currentViewTab alone. While logged off other values change nothing.
void CTalvaneDlg::SelectViewTab(int tab)
{
    if (tab == -1)
        return;
    m_follow->Wake();
    if (tab == 0) {
        for (size_t i = 0; i < CPanesArea::kPaneCount; ++i)
            if (CSkinDialog* pane = m_panesArea->Pane(i); pane->m_hWnd)
                pane->ShowWindow(SW_HIDE);
        return;
    }
    // logged off there is no view to choose
    if (!IsOnline())
        return;
    CWnd* startTab = GetSkinControl("show.start");
    if (tab == IDC_MAIN_SHOW_START && !TabShown(startTab))
        tab = IDC_MAIN_SHOW_CONTACTS;
    // Ids beyond either end wrap round: 1057 becomes 1050, and 1049 becomes 1056.
    if (tab > IDC_MAIN_SHOW_ACTIVECALLS)
        tab = IDC_MAIN_SHOW_START;
    if (tab < IDC_MAIN_SHOW_START)
        tab = IDC_MAIN_SHOW_ACTIVECALLS;
    for (int i = 0; i < 7; ++i) {
        const int id = IDC_MAIN_SHOW_START + i;
        if (auto* button = dynamic_cast<CSkinButton2*>(GetSkinControl(kTabElements[i])))
            button->SetPressed(id == tab);
        CSkinDialog* pane = m_panesArea->Pane(size_t(i));
        // A pane without a window is skipped, and m_currentViewTab then keeps its former value.
        if (!pane->m_hWnd)
            continue;
        // the dial pad starts from an empty number
        if (tab == IDC_MAIN_SHOW_DIALPAD)
            if (CWnd* combo = GetDlgItem(IDC_MAIN_INFOCOMBO))
                if (HWND edit = ::GetWindow(combo->m_hWnd, GW_CHILD))
                    ::SetWindowTextA(edit, "");
        // Recorded only here, when a pane is really shown; ApplySkin and the neighbour search rely
        // on that.
        if (id == tab) {
            pane->ShowWindow(SW_SHOW);
            m_currentViewTab = tab;
        } else {
            pane->ShowWindow(SW_HIDE);
        }
    }
}

// Moves to the next tab the skin shows, in the direction of step. step should be 1 or -1: wrapping
// goes to the first or last tab, so a larger step could pass the current tab by and loop without
// end.
void CTalvaneDlg::SelectNeighbourViewTab(int step)
{
    auto wrap = [](int id) {
        return id > IDC_MAIN_SHOW_ACTIVECALLS ? IDC_MAIN_SHOW_START
               : id < IDC_MAIN_SHOW_START     ? IDC_MAIN_SHOW_ACTIVECALLS
                                              : id;
    };
    // before any view was chosen the cycle starts at the first tab
    const int current =
        m_currentViewTab >= IDC_MAIN_SHOW_START && m_currentViewTab <= IDC_MAIN_SHOW_ACTIVECALLS
            ? m_currentViewTab
            : IDC_MAIN_SHOW_START;
    int candidate = wrap(current + step);
    // With 1056 current, step 1 and the start tab hidden, the search tries 1050, then 1051. When
    // no other tab is shown it comes back round to the current one and selects that again.
    while (candidate != current) {
        if (TabShown(GetDlgItem(candidate)))
            break;
        candidate = wrap(candidate + step);
    }
    SelectViewTab(candidate);
}

// Sees messages before they are dispatched: activity is noted first, then the status bar's icon,
// the commands and the base class get their turn. TRUE means the message is used up.
BOOL CTalvaneDlg::PreTranslateMessage(MSG* msg)
{
    // the user at work, in any of the program's windows
    if ((msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
        (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) ||
        (msg->message >= WM_NCMOUSEMOVE && msg->message <= WM_NCXBUTTONDBLCLK))
        m_follow->Wake();
    // a click of either button on the presence icon of the status bar opens
    // the presence menu; the right button's release there would bring the
    // window's own menu after it
    if (msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN || msg->message == WM_RBUTTONUP) {
        CCustomStatusBarCtrl* bar = GetStatusBar();
        // Part 1 is the second part, as they count from 0. The mouse point is relative to the
        // window that got the message, so it can be compared with this rectangle only when that
        // window is the bar.
        RECT part{};
        if (bar && bar->m_hWnd && msg->hwnd == bar->m_hWnd &&
            ::SendMessageA(bar->m_hWnd, SB_GETRECT, 1, LPARAM(&part)) &&
            ::PtInRect(&part, POINT{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)})) {
            if (msg->message != WM_RBUTTONUP)
                m_tray->ShowStatusMenu();
            return TRUE;
        }
    }
    if (m_commands->PreTranslate(msg))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(msg);
}

// True when at least one pane is visible; panes not yet created are passed over.
bool CTalvaneDlg::PaneShown() const
{
    for (size_t i = 0; i < CPanesArea::kPaneCount; ++i)
        if (const CSkinDialog* pane = m_panesArea->Pane(i); pane->m_hWnd && pane->IsWindowVisible())
            return true;
    return false;
}

// Hiding after minimizing also takes away the taskbar button, which leaves the tray icon as the
// way back.
void CTalvaneDlg::MinimizeAndHide()
{
    ShowWindow(SW_MINIMIZE);
    ShowWindow(SW_HIDE);
}

void CTalvaneDlg::OnClose()
{
    // closing leaves the program in the tray; Exit ends it
    MinimizeAndHide();
}

// Handles the commands that concern the window itself and returns true for them; false leaves the
// command to the caller.
bool CTalvaneDlg::WindowCommand(UINT id, UINT notify)
{
    // 0 is what a button click and a menu choice carry; other notifications of the same controls
    // must not count as clicks.
    if (notify != 0)
        return false;
    if (id >= IDC_MAIN_SHOW_START && id <= IDC_MAIN_SHOW_ACTIVECALLS) {
        // a pane picked during calls is where the user stays when they end
        if (ActiveCallsPane() && ActiveCallsPane()->GetCallCount() > 0)
            m_calls->KeepPickedTab();
        SelectViewTab(int(id));
        return true;
    }
    switch (id) {
    case ID_MAIN_SHOW:
        BringToFront();
        return true;
    case ID_MAIN_ABOUT: {
        CAboutDlg about(this);
        about.DoModal();
        return true;
    }
    case IDC_MAIN_CLOSE:
    case IDM_FILE_CLOSE:
        MinimizeAndHide();
        return true;
    case IDC_MAIN_MAXIMIZE:
        // Minimized is asked first: such a window goes to full size, a maximized one back to
        // normal, a normal one to full size.
        ShowWindow(IsIconic() ? SW_SHOWMAXIMIZED : IsZoomed() ? SW_RESTORE : SW_SHOWMAXIMIZED);
        return true;
    case IDC_MAIN_MINIMIZE:
        ShowWindow(SW_MINIMIZE);
        return true;
    case IDC_MAIN_SIZE:
        ToggleWindowSize();
        return true;
    default:
        return false;
    }
}

// Acts on the timers that belong to the window; unknown ids are ignored.
void CTalvaneDlg::WindowTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerSizeButton: {
        if (!IsOnline() || !m_sizeAutoHide)
            break;
        CWnd* size = GetDlgItem(IDC_MAIN_SIZE);
        CWnd* activeTab = GetDlgItem(IDC_MAIN_SHOW_ACTIVECALLS);
        CRect window;
        GetWindowRect(&window);
        // At a small width of 300, a window 299 wide shows the size button and hides the active
        // calls tab, and one 300 wide does the reverse. With -1 no window counts as narrow.
        const bool narrow = window.Width() < m_smallWidth;
        // Compared first, so that ShowWindow is called only on a change and not at each tick.
        if (size && size->IsWindowVisible() != narrow)
            size->ShowWindow(narrow ? SW_SHOW : SW_HIDE);
        if (activeTab && activeTab->IsWindowVisible() == narrow)
            activeTab->ShowWindow(narrow ? SW_HIDE : SW_SHOW);
        break;
    }
    case kTimerCredits:
        LayoutCredits();
        break;
    case kTimerPendingSaves:
        // The flag stays set for as long as the retry returns something other than 0.
        m_savesPending = RetryPendingSaves() != 0;
        break;
    case kTimerExitUnload:
    case kTimerExitLogoff:
        // shut-down steps that wait for the contacts library or the kernel's log-off
        m_exit->OnTimer(id);
        break;
    case kTimerKeepAlive: // its tick does nothing: the timer only keeps the window's loop turning
    default:
        break;
    }
}

// Passes kernel and call events on with result 0. Whatever else is routed here counts as a second
// start, so a new message needs its own branch above that.
bool CTalvaneDlg::WindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    if (message == kKernelEventMessage) {
        OnKernelEvent(wParam, lParam);
        return true;
    }
    if (message == kCallEventMessage) {
        OnCallEvent(wParam, lParam);
        return true;
    }
    // a second start of the program brings this one to the front
    BringToFront();
    // The 1 is the answer to the sender, which tells this case from the events above.
    result = 1;
    return true;
}

// Does nothing before the window exists. The focus is set after the window has come to the front,
// and only on a list whose pane is visible.
void CTalvaneDlg::BringToFront()
{
    if (!m_hWnd)
        return;
    ForceForegroundWindow(m_hWnd);
    // the keys go to the list the user sees: the contacts, else the history
    if (CChildDlgContacts* contacts = ContactsPane();
        contacts && contacts->m_hWnd && contacts->IsWindowVisible())
        contacts->List().SetFocus();
    if (CChildDlgHistory* history = HistoryPane(); history && history->m_hWnd && history->IsWindowVisible())
        history->List().SetFocus();
}

void CTalvaneDlg::OnContextMenu(CWnd*, CPoint point)
{
    m_tray->ShowContextMenu(point);
}

HCURSOR CTalvaneDlg::OnQueryDragIcon()
{
    // Windows lets icon and cursor handles stand in for each other, so the cast is enough. The
    // handle is only lent; the destructor frees it.
    return reinterpret_cast<HCURSOR>(m_icon);
}

// The base class sees the click first. Online, a press on the title bar is then posted, which lets
// Windows do the dragging; offline, the command is sent and carried out before this returns.
void CTalvaneDlg::OnLButtonDown(UINT flags, CPoint point)
{
    CSkinDialog::OnLButtonDown(flags, point);
    // any free spot drags the window; logged off, the banner asks for a click
    if (IsOnline())
        PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    else // as the menu's Online, which the outside programs hear of
        SendMessage(WM_COMMAND, ID_STATUS_ONLINE);
}
