// The offers to import or invite contacts as the service's configuration asks,
// and that configuration in the window: what reads it is pointed at the
// kernel's copy, the copy is fetched again at its own interval while logged
// on, and the contacts who are online are asked for at the interval it gives.
#include "mainwnd/ContactsArea.h"

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "contacts/SkypeImport.h"
#include "kernel/WebConfig.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinDialog.h"

#include <cstdlib>
#include <iterator>

using namespace main_ids;

namespace {

// Zero-based places of the two popups in the window's menu bar, as GetSubMenu counts them; moving
// a popup in the menu resource means changing these too.
constexpr int kToolsPopup = 2;
constexpr int kHelpPopup = 3;

// Packs the local date into one number, so 5 March 2024 becomes 20240305. Such numbers compare in
// date order, but subtracting them does not give days; DaysBetween does that.
int Today()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return now.wYear * 10000 + now.wMonth * 100 + now.wDay;
}

// Whole days from one yyyymmdd date to another.
int DaysBetween(int from, int to)
{
    // Example: 20240228 gives year 23 of its 400-year era and day 364 of a year begun in March,
    // 20240301 gives year 24 and day 0. That makes 8764 and 8766 within the era, so two days lie
    // between them, the leap day included.
    const auto days = [](int date) {
        // days since a fixed origin (the civil calendar's day count)
        int y = date / 10000, m = date / 100 % 100, d = date % 100;
        // January and February are counted to the year before, which puts a leap day at the very
        // end of the counted year, where it shifts no month after it.
        y -= m <= 2;
        // 400 years have 146097 days; the 399 makes the division round down for negative years as
        // well.
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe;
    };
    return days(to) - days(from);
}

} // namespace

TWebConfigValues CContactsArea::WebConfigValues()
{
    // Without a hook the prompts and the polling work with the default values of the structure.
    return m_hooks.webConfig ? m_hooks.webConfig() : TWebConfigValues{};
}

// Builds the profile key under which a value is kept, so that users of one machine have their own
// counters, dates and answers. "MsnMessengerCounter" for user1 becomes
// "MsnMessengerCounter_user1"; with no user known the bare name serves.
CString CContactsArea::ValueName(const char* name)
{
    // per user once the kernel has one
    CString user = m_site.Settings().userName;
    if (const CString current = m_kernel.CurrentUserName(); !current.IsEmpty())
        user = current;
    if (user.IsEmpty())
        return name;
    CString full;
    full.Format("%s_%s", name, user.GetString());
    return full;
}

// Brings one menu item to the wanted state and does nothing if it is there already, so the prompts
// can call it on each run without doubling an item.
void CContactsArea::ShowMenuItem(int popup, UINT id, bool present)
{
    const HWND window = WindowHandle();
    HMENU bar = ::GetMenu(window);
    HMENU menu = bar ? ::GetSubMenu(bar, popup) : nullptr;
    if (!menu)
        return;
    const bool there = ::GetMenuState(menu, id, MF_BYCOMMAND) != UINT(-1);
    if (!present) {
        if (there)
            ::DeleteMenu(menu, id, MF_BYCOMMAND);
        return;
    }
    if (there)
        return;
    // the items that stand before it in the bar's resource, as far as present
    static const UINT kToolsOrder[] = {IDM_TOOLS_SEND_CONTACTS, IDM_TOOLS_IMPORT_MSN, IDM_TOOLS_IMPORT_SKYPE,
                                       IDM_TOOLS_IMPORT_OUTLOOK};
    static const UINT kHelpOrder[] = {IDM_HELP_HELP,           IDM_HELP_FAQ,
                                      IDM_HELP_FEEDBACK,       IDM_HELP_FORGOT_PASSWORD,
                                      IDM_HELP_REPORT_PROBLEM, IDM_HELP_VERIFICATION_CODE};
    // Absent items are not counted, so the new one lands in resource order among those present.
    // For Outlook with Send contacts and MSN present but Skype absent, the place is 2 + 1 + 1 = 4.
    int position = popup == kToolsPopup ? 2 : 0;
    const UINT* order = popup == kToolsPopup ? kToolsOrder : kHelpOrder;
    const size_t count = popup == kToolsPopup ? std::size(kToolsOrder) : std::size(kHelpOrder);
    for (size_t i = 0; i < count && order[i] != id; ++i)
        if (::GetMenuState(menu, order[i], MF_BYCOMMAND) != UINT(-1))
            ++position;
    char text[128] = {};
    // The text is read from a fresh copy of the menu resource, since the live bar does not have
    // the item at this point. That copy belongs to no window and must be destroyed here.
    if (HMENU source = ::LoadMenuA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_MENU))) {
        ::GetMenuStringA(source, id, text, sizeof text, MF_BYCOMMAND);
        ::DestroyMenu(source);
    }
    CString item = text;
    GetActiveLanguageFile().Translate(item);
    ::InsertMenuA(menu, UINT(position), MF_BYPOSITION | MF_STRING, id, item);
    ::DrawMenuBar(window);
}

// Slots 0, 1 and 2 of m_importDelayPassed stand for MSN, Skype and Outlook. A prompt whose slot is
// already set is left out here, so loading the configuration again does not start it a second
// time.
void CContactsArea::OnWebConfigLoaded()
{
    ShowMenuItem(kHelpPopup, IDM_HELP_VERIFICATION_CODE, true);
    if (!m_importDelayPassed[0])
        RunMsnImportPrompt();
    if (!m_importDelayPassed[1])
        RunSkypeImportPrompt();
    if (!m_importDelayPassed[2])
        RunOutlookImportPrompt();
    ApplyOnlineContactsPolling(false);
}

// Modes 1 to 3 show the menu item, and 2 and 3 may also start an import unasked. A timeout first
// arms the timer and ends the run; a run with the slot set goes on to the counter and, once that
// is used up, to the interval.
void CContactsArea::RunMsnImportPrompt()
{
    const TWebConfigValues config = WebConfigValues();
    const int mode = config.msnImportMode;
    ShowMenuItem(kToolsPopup, IDM_TOOLS_IMPORT_MSN, mode >= 1 && mode <= 3);
    if (mode != 2 && mode != 3)
        return;
    if (config.msnImportTimeout != 0 && !m_importDelayPassed[0]) {
        m_site.Window().SetTimer(kTimerMsnWait, UINT(config.msnImportTimeout) * 1000, nullptr);
        return;
    }
    // The wait that has passed is used up, so a later run with a timeout waits again.
    m_importDelayPassed[0] = false;
    CMainProfile& profile = m_site.Profile();
    const CString counterName = ValueName("MsnMessengerCounter");
    const int counter = profile.GetInt("Contacts", counterName, 0);
    bool import = false;
    // With a delay of 3, the first two runs just raise the counter to 1 and 2, and the third
    // writes 3 and imports. After that neither counter branch applies and the stored date decides;
    // a delay of 0 gets there on the first run.
    if (config.msnImportDelay == counter + 1) {
        profile.WriteInt("Contacts", counterName, counter + 1);
        import = true;
    } else if (counter < config.msnImportDelay) {
        profile.WriteInt("Contacts", counterName, counter + 1);
        return;
    } else {
        const int today = m_hooks.today ? m_hooks.today() : Today();
        const CString dateName = ValueName("MsnMessengerInterval");
        CString stored = profile.GetText("Contacts", dateName, "");
        // The first run that gets here stores today, so for intervals 1 to 3 it starts the count
        // and does not import yet.
        if (stored.IsEmpty()) {
            stored.Format("%d", today);
            profile.WriteText("Contacts", dateName, stored);
        }
        const int interval = config.msnImportInterval;
        if (interval >= 1 && interval <= 3) {
            const int date = atoi(stored);
            const int elapsed = date > 20060000 ? DaysBetween(date, today) : 0;
            // Interval 1 is due after one day, 2 after seven and 3 after thirty, because the
            // elapsed days must exceed 0, 6 or 29.
            const int least = interval == 1 ? 0 : interval == 2 ? 6 : 29;
            if (date > 20060000 && elapsed > least) {
                profile.WriteInt("Contacts", ValueName("DoNotImportMsnContactsAgain"), 0);
                CString now;
                now.Format("%d", today);
                // The count begins anew from today, so the next import waits a full interval.
                profile.WriteText("Contacts", dateName, now);
                import = true;
            }
        } else {
            import = true;
        }
    }
    if (!import)
        return;
    if (m_hooks.startMsnImport)
        m_hooks.startMsnImport();
    else if (m_links.startMsnImport)
        m_links.startMsnImport();
}

// Runs the Skype or the Outlook offer, which differ in their configuration values, profile key,
// timer and slot. Whether it waits, asks or skips the question, it ends by bringing the menu item
// up to date.
void CContactsArea::RunInvitePrompt(bool outlook)
{
    const TWebConfigValues config = WebConfigValues();
    const int mode = outlook ? config.outlookImportMode : config.skypeImportMode;
    const int timeout = outlook ? config.outlookImportTimeout : config.skypeImportTimeout;
    const int which = outlook ? 2 : 1;
    CMainProfile& profile = m_site.Profile();
    const CString answered =
        ValueName(outlook ? "DoNotAskOutlookContactsAgain" : "DoNotAskSkypeContactsAgain");
    if (timeout != 0 && !m_importDelayPassed[which]) {
        m_site.Window().SetTimer(outlook ? kTimerOutlookWait : kTimerSkypeWait, UINT(timeout) * 1000,
                                 nullptr);
    } else {
        // Outlook is not looked for; the installation check concerns Skype alone.
        const bool installed = outlook || (m_hooks.skypeInstalled ? m_hooks.skypeInstalled()
                                                                  : CSkypeImport::IsInstalledForUser());
        if (mode != 2 || !installed || profile.GetInt("Contacts", answered, 0) != 0) {
            // The stored 1 also keeps later runs from asking.
            profile.WriteInt("Contacts", answered, 1);
        } else {
            const CString question =
                LoadTranslatedText(outlook ? IDS_MAIN_ASK_OUTLOOK_INVITE : IDS_MAIN_ASK_SKYPE_INVITE);
            const int answer =
                m_hooks.ask ? m_hooks.ask(question)
                            : AppMessageBox(WindowHandle(), question, nullptr, MB_YESNO | MB_ICONINFORMATION);
            // No asks again next time
            if (answer == IDYES) {
                // This array starts at Skype, so Skype is slot 0 and Outlook slot 1, one lower
                // than in m_importDelayPassed.
                m_importRequested[which - 1] = true;
                const bool shown = m_links.importDialogShown && m_links.importDialogShown(which);
                // If the import dialog is already open, nothing is started and the answer is not
                // stored.
                if (!shown) {
                    profile.WriteInt("Contacts", answered, 1);
                    if (m_links.importContacts)
                        m_links.importContacts(outlook ? IDM_TOOLS_IMPORT_OUTLOOK : IDM_TOOLS_IMPORT_SKYPE);
                }
            }
        }
    }
    // The command line option shows the item whatever the mode says.
    const bool forced = HasCommandLineOption(outlook ? "tolm1" : "tolm");
    ShowMenuItem(kToolsPopup, outlook ? IDM_TOOLS_IMPORT_OUTLOOK : IDM_TOOLS_IMPORT_SKYPE,
                 mode == 1 || mode == 2 || forced);
}

// --- the service's configuration

void CContactsArea::AttachWebConfig(CWebConfig* config)
{
    m_webConfig = config;
    // The hook keeps the bare pointer, so the configuration object must live as long as the hook
    // may be called.
    if (config)
        m_hooks.webConfig = [config] { return config->GetValues(); };
}

// Sets the polling to what the configuration says now. Arming a timer that already runs replaces
// it, so repeated calls leave one timer with the latest interval, in milliseconds.
void CContactsArea::ApplyOnlineContactsPolling(bool askNow)
{
    CSkinDialog& window = m_site.Window();
    if (!window.m_hWnd)
        return;
    const TWebConfigValues config = WebConfigValues();
    if (config.showOnlineContacts && config.showOnlineContactsInterval > 0) {
        if (askNow)
            m_kernel.AskOnlineContacts();
        window.SetTimer(kTimerOnlineContacts, UINT(config.showOnlineContactsInterval), nullptr);
    } else {
        window.KillTimer(kTimerOnlineContacts);
    }
}

void CContactsArea::WebConfigKernelEvent(KernelEvent code)
{
    CSkinDialog& window = m_site.Window();
    switch (code) {
    case KernelEvent::LoggedOn:
        if (m_webConfig)
            window.SetTimer(kTimerWebConfigRefresh, UINT(m_webConfig->GetInterval()), nullptr);
        // the online contacts are asked for at once, then once an interval
        ApplyOnlineContactsPolling(true);
        break;
    case KernelEvent::LoggingOff:
    case KernelEvent::LoggedOff:
        window.KillTimer(kTimerWebConfigRefresh);
        window.KillTimer(kTimerOnlineContacts);
        break;
    case KernelEvent::Connecting:
    case KernelEvent::LoggingOn:
    case KernelEvent::LogonRefused:
        // Just the configuration's refresh stops in these states; the timer for the online
        // contacts is not touched.
        window.KillTimer(kTimerWebConfigRefresh);
        break;
    default:
        break;
    }
}

// Returns true if the timer is one of the two handled here, even when there was nothing to do, and
// false so that the caller can try it elsewhere.
bool CContactsArea::WebConfigTimer(UINT_PTR id)
{
    if (id == kTimerWebConfigRefresh) {
        if (m_webConfig)
            m_webConfig->Refresh();
        return true;
    }
    if (id != kTimerOnlineContacts)
        return false;
    // A refused request ends the polling until ApplyOnlineContactsPolling arms it again.
    if (!m_kernel.AskOnlineContacts())
        m_site.Window().KillTimer(kTimerOnlineContacts);
    return true;
}
