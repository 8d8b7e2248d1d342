// The main window's menus, keys and hot keys, options, audio devices, hand-over, updates,
// account/contact/language commands.
#include "mainwnd/TalvaneDlg.h"

#include <commdlg.h>
#include <dbt.h>

#include "app/AppMessages.h"
#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/VersionCheck.h"
#include "framework/CmdTarget.h"
#include "kernel/IApplicationShell.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainMenuBar.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/SpeakerVolume.h"
#include "mainwnd/UpdatesArea.h"
#include "skin/SkinButton.h"

using namespace main_ids;

namespace {

// Commands some area of the window answers: the routing table names an owner
// (the menu's update pass cannot ask the owner itself); their items stay
// enabled unless an update handler says otherwise.
bool WindowAnswers(UINT id)
{
    // the system menu's own commands are the system's
    if (id >= 0xF000)
        return true;
    // shown enabled though no area answers them yet
    if (id == IDM_VIEW_MOST_USED || id == IDM_VIEW_OUTLOOK)
        return true;
    // Only the presence of a routing entry for this id counts here; the entry itself is not looked
    // at.
    return FindMainRoute(ERouteKind::Command, id) != nullptr;
}

// Searches the menu tree depth first. GetSubMenu gives null for an item without a pop-up, so plain
// items are stepped over. An empty menu counts 0 items and a bad handle gives -1; both skip the
// loop and end in false.
bool MenuHolds(HMENU menu, HMENU popup)
{
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i)
        if (HMENU sub = ::GetSubMenu(menu, i); sub && (sub == popup || MenuHolds(sub, popup)))
            return true;
    return false;
}

void Forget(CString& secret)
{
    // The wipe has to come before ReleaseBuffer(0), which sets the length to 0 and would leave
    // GetLength nothing to clear. SecureZeroMemory is used because an optimiser may drop a plain
    // memset.
    SecureZeroMemory(secret.GetBuffer(), secret.GetLength());
    secret.ReleaseBuffer(0);
}

bool ChooseLanguageFileByDialog(HWND owner, CString& path)
{
    // The dialog reads this buffer as the file name to start with, so it must begin as an empty
    // string.
    char file[MAX_PATH] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = "Language files (*.lang)\0*.lang\0All Files (*.*)\0*.*\0\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // FALSE stands for a cancelled dialog as well as a failed one; path then stays as the caller
    // gave it.
    if (!::GetOpenFileNameA(&dialog))
        return false;
    path = file;
    return true;
}

} // namespace

// True means the command was carried out here, false leaves it unclaimed. The combo box is looked
// at first because its notification codes are not 0 and the general test below would turn them
// away.
bool CTalvaneDlg::CommandsCommand(UINT id, UINT notify)
{
    if (id == IDC_MAIN_INFOCOMBO && (notify == CBN_EDITCHANGE || notify == CBN_SELCHANGE)) {
        // the price of what is typed is asked for again
        m_bChargeInfoPending = true;
        return false;
    }
    // menu items and button clicks both come with code 0
    if (notify != 0)
        return false;
    if (id >= IDM_LANGUAGE_ENGLISH && id <= IDM_LANGUAGE_LAST) {
        SelectLanguage(id);
        return true;
    }
    switch (id) {
    case IDC_MAIN_SPEAKER:
        OnSpeakerButton();
        return true;
    case IDM_LANGUAGE_LOAD:
        LoadCustomLanguageFile();
        return true;
    case ID_MAIN_OPTIONS:
    case IDM_TOOLS_OPTIONS:
    case IDC_MAIN_OPTIONS:
        ShowOptions(-1);
        return true;
    case IDM_HELP_BANDWIDTH:
        OnBandwidthTest();
        return true;
    case IDM_HELP_AUDIO_WIZARD:
        OnAudioWizard();
        return true;
    case ID_MAIN_SELECT_SKIN:
    case ID_MAIN_REACTIVATE_SKIN:
        return SkinChoiceCommand(id);
    default:
        return false;
    }
}

void CTalvaneDlg::CommandsTimer(UINT_PTR id)
{
    if (id != kTimerHandOver)
        return;
    // A window timer repeats until it is killed. Killing it before the hand-over keeps further
    // ticks away even if that call shows a dialog and pumps messages.
    KillTimer(kTimerHandOver);
    HandOverCommandLine();
}

bool CTalvaneDlg::CommandsMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/, LRESULT& result)
{
    const TApplicationMessages& registered = GetApplicationMessages();
    // Registered numbers are known only at run time, so they cannot be case labels. A failed
    // registration gives 0, which is also WM_NULL; the test against 0 keeps the two from matching.
    if (message != 0 && message == registered.protocol) {
        OnRegisteredCallto();
        result = 0;
        return true;
    }
    if (message != 0 && message == registered.protocolV2) {
        OnRegisteredVoipto();
        result = 0;
        return true;
    }
    if (message != 0 && message == registered.audioDeviceChange) {
        OnAudioDevicesChanged();
        result = 0;
        return true;
    }
    switch (message) {
    case WM_DEVICECHANGE:
        // not every system broadcasts the multimedia library's own message
        if (wParam == DBT_DEVNODES_CHANGED)
            OnAudioDevicesChanged();
        // TRUE is the reply that grants a device request, so it is given for every device event,
        // not just the one acted on.
        result = TRUE;
        return true;
    case WM_INITMENUPOPUP: {
        HMENU popup = reinterpret_cast<HMENU>(wParam);
        // A pop-up found anywhere below the bar is updated with the bar as its root. A pop-up
        // outside it, such as a context menu, or a window without a bar, has the pop-up itself as
        // root.
        HMENU bar = ::GetMenu(m_hWnd);
        UpdateMenuPopup(*this, popup, bar && MenuHolds(bar, popup) ? bar : popup);
        // the system area sets its own items of the same pop-up after this pass
        return false;
    }
    case WM_SYSCOMMAND:
        // the About item the window put into its system menu
        if ((wParam & 0xFFF0) == (ID_MAIN_ABOUT & 0xFFF0) && wParam == ID_MAIN_ABOUT) {
            // Sent on as a plain command, so the system menu's item takes the same path as About
            // chosen elsewhere.
            SendMessage(WM_COMMAND, ID_MAIN_ABOUT);
            result = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The hand-over waits half a second on a timer instead of running inside the event. A second logon
// event within that time restarts the same timer, so there is still one hand-over. False leaves
// the event unclaimed.
bool CTalvaneDlg::CommandsKernelEvent(const CKernelEventPayload& event)
{
    // logged on: a call or SMS given on the command line can go now
    if (event.Code() == KernelEvent::LoggedOn)
        SetTimer(kTimerHandOver, 500, nullptr);
    return false;
}

// Two questions are answered here. An update request carries a CCmdUI in extra and goes to
// CommandsUpdate. A CN_COMMAND with handlerInfo only asks whether a handler exists, so the command
// is not run: the window names itself as target and says TRUE, which keeps the item enabled. The
// rest goes to the base class.
BOOL CTalvaneDlg::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (UINT(code) == CN_UPDATE_COMMAND_UI && extra && !handlerInfo) {
        if (CommandsUpdate(*static_cast<CCmdUI*>(extra)))
            return TRUE;
    } else if (UINT(code) == CN_COMMAND && handlerInfo && WindowAnswers(id)) {
        handlerInfo->pTarget = this;
        return TRUE;
    }
    return CSkinDialog::OnCmdMsg(id, code, extra, handlerInfo);
}

bool CTalvaneDlg::CommandsUpdate(CCmdUI& item)
{
    const UINT id = item.m_nID;
    if (id == IDM_FILE_PROFILE) {
        item.Enable(LoggedOn());
        return true;
    }
    if (id == IDM_LANGUAGE_ENGLISH) {
        // Checked by what is really loaded, not by the stored name.
        item.SetCheck(GetActiveLanguageFile().m_loaded ? 0 : 1);
        return true;
    }
    if (id > IDM_LANGUAGE_ENGLISH && id <= IDM_LANGUAGE_LAST) {
        // a file of the same name counts, wherever it lies
        CString path;
        // Menu ids follow the list of files: IDM_LANGUAGE_ENGLISH + 1 is file 0, + 3 is file 2. An
        // id beyond the list gives false and is left unchecked.
        const bool listed = m_languages.GetFilePath(int(id - IDM_LANGUAGE_ENGLISH - 1), path);
        item.SetCheck(listed && !m_settings.languageName.IsEmpty() &&
                              LanguageFileName(path) == LanguageFileName(m_settings.languageName)
                          ? 1
                          : 0);
        return true;
    }
    return false;
}

// --- creation

bool CTalvaneDlg::InitCommands()
{
    // This comes first because tickCount is called on the next line without a test.
    InstallCommandDefaults();
    m_lastCallButtonTick = m_commandHooks.tickCount();
    // A hook that is already set is kept; only an empty one gets the program's own function.
    if (!m_commandHooks.connectedCalls)
        m_commandHooks.connectedCalls = [this] { return ActiveCallCount(); };
    if (!m_commandHooks.changeAudioDevices)
        m_commandHooks.changeAudioDevices = [](const char* input, const char* output) {
            CKernel& kernel = CKernel::GetInstance();
            if (kernel.IsStarted())
                kernel.ChangeAudioDevices(input, output);
        };
    if (!m_commandHooks.chooseLanguageFile)
        m_commandHooks.chooseLanguageFile = [this](CString& path) {
            return ChooseLanguageFileByDialog(m_hWnd, path);
        };

    m_languages.EnumerateLanguageFiles(m_settings.customLanguageFile, m_languageFolder);
    // An empty name stands for the built-in English in all the language commands. Folding
    // "english" into it here lets them test with IsEmpty alone.
    if (m_settings.languageName == "english")
        m_settings.languageName.Empty();
    if (m_settings.languageName.IsEmpty())
        GetActiveLanguageFile().Clear();
    else
        GetActiveLanguageFile().Load(m_settings.languageName);

    HMENU bar = LoadMainMenuBar(GetModuleHandleA(nullptr));
    if (!bar)
        return false;
    // SetMenu does not destroy the menu it replaces, so the old bar has to be freed by hand.
    if (HMENU previous = ::GetMenu(m_hWnd))
        ::DestroyMenu(previous);
    ::SetMenu(m_hWnd, bar);
    // Positions count from 0, so on the standard system menu 5 puts About after Maximize and
    // before the separator above Close.
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE))
        ::InsertMenuA(system, 5, MF_BYPOSITION | MF_STRING, ID_MAIN_ABOUT, "About...");
    // Both calls find the bar through GetMenu, so it must be attached to the window by now.
    FillLanguageMenu();
    ApplyLanguage();
    RegisterHotKeys();
    // found updates come back as kUpdateFoundMessage, the balloon's cue
    m_updates->StartUpdateCheck();
    return true;
}

// --- language commands

void CTalvaneDlg::FillLanguageMenu()
{
    std::vector<CString> names;
    CString name;
    // The list ends at the first index GetName refuses. The names must keep this order, because
    // SelectLanguage turns an item's place back into the same index for GetFilePath.
    for (int i = 0; m_languages.GetName(i, name); ++i)
        names.push_back(name);
    if (FillLanguagePopup(::GetMenu(m_hWnd), names))
        ::DrawMenuBar(m_hWnd);
}

void CTalvaneDlg::ApplyLanguage()
{
    if (!m_hWnd)
        return;
    GetActiveLanguageFile().TranslateWindow(m_hWnd, true);
    // the translation rewrote the bar's items as plain texts
    DressBars();
    ::DrawMenuBar(m_hWnd);
}

// Lists the files again and loads the chosen one only if its version is higher than the active
// one: with 4 active, a file of version 5 is loaded, another 4 is not. Built-in English has an
// empty name and is never replaced here.
void CTalvaneDlg::ReloadNewerLanguage()
{
    m_languages.EnumerateLanguageFiles(m_settings.customLanguageFile, m_languageFolder);
    FillLanguageMenu();
    CLanguageFile& active = GetActiveLanguageFile();
    int version = 0;
    if (!m_settings.languageName.IsEmpty() &&
        m_languages.GetLanguageVersion(m_settings.languageName, version) &&
        version > active.m_languageVersion && active.Load(m_settings.languageName))
        ApplyLanguage();
}

void CTalvaneDlg::SelectLanguage(UINT id)
{
    CString& selected = m_settings.languageName;
    if (id == IDM_LANGUAGE_ENGLISH) {
        if (selected.IsEmpty())
            return;
        selected.Empty();
        GetActiveLanguageFile().Clear();
        ApplyLanguage();
        SaveSettings();
        return;
    }
    CString path;
    // Choosing the language already in use ends here too, without a reload or a save.
    if (!m_languages.GetFilePath(int(id - IDM_LANGUAGE_ENGLISH - 1), path) || path == selected)
        return;
    // a file that does not load leaves the language, the check mark and the
    // stored choice as they were
    CLanguageFile& active = GetActiveLanguageFile();
    if (!active.Load(path)) {
        // The failed Load may have disturbed the active texts, so the former file is loaded again;
        // with none, or if that fails too, the texts are cleared, which means English.
        if (selected.IsEmpty() || !active.Load(selected))
            active.Clear();
        return;
    }
    selected = path;
    ApplyLanguage();
    SaveSettings();
}

void CTalvaneDlg::LoadCustomLanguageFile()
{
    CString path;
    if (!m_commandHooks.chooseLanguageFile || !m_commandHooks.chooseLanguageFile(path))
        return;
    // a language file names its language and version; any other file is refused
    CLanguageFile chosen;
    // The file is tried in a local object, so a refused one leaves the active language and the
    // settings untouched.
    if (!chosen.LoadHeader(path) || !chosen.Load(path)) {
        AppMessageBox(m_hWnd, "Sorry, this language file could not be loaded", nullptr, 0);
        return;
    }
    m_settings.customLanguageFile = path;
    m_settings.languageName = path;
    // The menu is refilled from the new list before the texts are applied, so the chosen file has
    // an item that can carry the check mark.
    m_languages.EnumerateLanguageFiles(path, m_languageFolder);
    FillLanguageMenu();
    GetActiveLanguageFile().CopyFrom(chosen);
    ApplyLanguage();
    SaveSettings();
}

// --- account commands

bool CTalvaneDlg::ConfirmLogoff()
{
    // Without a hook the count is 0, and with no connected calls the logoff is agreed to without a
    // question.
    const int calls = m_commandHooks.connectedCalls ? m_commandHooks.connectedCalls() : 0;
    if (calls <= 0)
        return true;
    CString text;
    // The translated text serves as the format string, so it must hold exactly one integer
    // placeholder for the number of calls.
    text.Format(LoadTranslatedText(IDS_LOGOFF_CALLS), calls);
    if (AppMessageBox(m_hWnd, text, nullptr, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return false;
    GetApplicationShell().Trace("OnMainpopupLogoff");
    return true;
}

void CTalvaneDlg::OnLogonAsAnotherUser()
{
    IMainLogonPrompt* prompt = GetMainLogonPrompt();
    if (!prompt)
        return;
    // Asks again until both a name and a password are there; cancelling the dialog is the other
    // way out.
    for (;;) {
        // The name is taken from the settings on each round, so after a refusal the dialog starts
        // with what was typed last, while the password starts empty.
        CString userName = m_settings.userName, entered;
        if (!prompt->RunLogonDialog(this, 0, userName, entered))
            return;
        m_settings.userName = userName;
        EncipherPasswordForStorage(entered);
        Forget(entered);
        CString stored;
        // The password is judged by what m_password gives back, not by what was typed. The plain
        // copy lives only for the IsEmpty test and is then wiped.
        m_password.DecipherTo(stored);
        const bool noPassword = stored.IsEmpty();
        Forget(stored);
        // One message for each gap: 439 when both are missing, 440 for the name, 441 for the
        // password. A name given without a password yields 441, and the loop goes round again.
        const UINT refusal = userName.IsEmpty() && noPassword ? 439U
                             : userName.IsEmpty()             ? 440U
                             : noPassword                     ? 441U
                                                              : 0U;
        if (refusal == 0) {
            SaveSettings();
            return;
        }
        AppMessageBox(m_hWnd, LoadTranslatedText(refusal), nullptr, MB_ICONINFORMATION);
    }
}

// Unlike the logon as another user, this asks once and stores what an accepted dialog returns. The
// plain password is wiped on both paths, accepted or cancelled.
void CTalvaneDlg::OnLogonAsNewUser()
{
    IMainLogonPrompt* prompt = GetMainLogonPrompt();
    if (!prompt)
        return;
    CString userName, entered;
    if (prompt->RunLogonDialog(this, 1, userName, entered)) {
        m_settings.userName = userName;
        EncipherPasswordForStorage(entered);
        SaveSettings();
    }
    Forget(entered);
}

// --- speaker button

void CTalvaneDlg::OnSpeakerButton()
{
    // Flipped first, because the choice of devices and the button's look below both follow the new
    // value.
    m_bSpeakerphone = !m_bSpeakerphone;
    const CString& input = m_bSpeakerphone ? m_settings.inputSpeakerphone : m_settings.input;
    const CString& output = m_bSpeakerphone ? m_settings.outputSpeakerphone : m_settings.output;
    // calls in progress move to the pair at once
    if (m_commandHooks.changeAudioDevices)
        m_commandHooks.changeAudioDevices(input, output);
    m_apiArea->ReportAudioDevices();
    // The two modes may name different outputs, so the volume control is pointed at the new one as
    // well.
    m_messages->Volume().ChangeMixer(output);
    // The cast gives null if the skin has no such control or one of another kind; the devices have
    // been switched all the same.
    if (auto* button = dynamic_cast<CSkinButton2*>(GetSkinControl("SpeakerPhone")))
        button->SetPressed(m_bSpeakerphone);
}
