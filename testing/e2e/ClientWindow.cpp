#include "testing/e2e/ClientWindow.h"

#include "dialogs/account/AccountIds.h"
#include "mainwnd/MainWindowRes.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/ScreenCapture.h"

#include <commctrl.h>

namespace e2e {

namespace {

constexpr unsigned kWindowMs = 60000;
// Online, Cancel Logon, Offline, Away, Not Available, Busy, Appear Offline
constexpr int kPresenceRows = 7;
constexpr int kContactRowHeight = 18;
// logged on, the rows begin below the filter box's band
constexpr int kContactRowsTop = 25;
constexpr int kCallCardHeight = 88;
// a group's arrow in the contact list
constexpr int kArrowX = 9;
// a point of the presence icon of a contact inside a group
constexpr int kIndentedIconX = 26;
// the middle of a contact's chat icon, from the list's right edge
constexpr int kChatIconFromRight = 12;
// a point of a row right of its text, and the colour of a selected row
constexpr int kSelectionProbeX = 130;
constexpr COLORREF kSelectionColour = RGB(14, 124, 134);

struct TFind
{
    HWND main;
    int id;
    HWND found = nullptr;
};

BOOL CALLBACK FindPaneChild(HWND window, LPARAM context)
{
    auto* find = reinterpret_cast<TFind*>(context);
    if (::GetDlgCtrlID(window) == find->id && ::IsWindowVisible(window) &&
        ::GetParent(window) != find->main) {
        find->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::string ProgramKey()
{
    return std::string("Software\\") + BRIVORA_COMPANY + "\\Brivora";
}

void WriteProgramInt(const std::string& section, const char* name, DWORD value)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, (ProgramKey() + "\\" + section).c_str(), 0, nullptr, 0,
                          KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    ::RegCloseKey(key);
}

DWORD ReadProgramInt(const std::string& section, const char* name, DWORD fallback)
{
    DWORD value = 0, size = sizeof(value);
    if (::RegGetValueA(HKEY_CURRENT_USER, (ProgramKey() + "\\" + section).c_str(), name, RRF_RT_REG_DWORD,
                       nullptr, &value, &size) != ERROR_SUCCESS)
        return fallback;
    return value;
}

bool CClient::Start(const std::string& address, int port, int x, int y, std::string& why)
{
    WriteProgramInt("WindowPositions", "MainWindowX", DWORD(x));
    WriteProgramInt("WindowPositions", "MainWindowY", DWORD(y));
    return StartAgain(address, port, why);
}

bool CClient::StartAgain(const std::string& address, int port, std::string& why)
{
    std::string command("\"");
    command += testing_support::WindowsPath(BRIVORA_PROGRAM);
    command += "\" -nosplash -multistart -server:" + address + " -port:" + std::to_string(port);
    command += m_extraArguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &m_process)) {
        why = "the program did not start";
        return false;
    }
    m_main = testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Brivora ", kWindowMs);
    if (!m_main)
        why = "the main window did not come up";
    return m_main != nullptr;
}

bool CClient::LogOn(const std::string& user, const std::string& password, std::string& why)
{
    // The start opens one of two windows, however long it takes on a busy
    // machine: the getting-started wizard when no account is kept (closed
    // here; then a click on the window asks for the log-on dialog) or the
    // log-on dialog itself. A click the window takes while it still sets
    // itself up is given again.
    const DWORD pid = m_process.dwProcessId;
    const auto shown = [pid](const char* caption) { return testing_gui::FindProcessWindow(pid, caption); };
    HWND logon = nullptr;
    bool wizardClosed = false;
    const DWORD end = ::GetTickCount() + kWindowMs;
    while (!(logon = shown("Brivora - Logon")) && static_cast<LONG>(end - ::GetTickCount()) > 0) {
        if (shown("Getting started with")) {
            CloseFirstStartWizard(0);
            wizardClosed = true;
            continue;
        }
        // with neither window after a while, the start has settled without one
        if (wizardClosed || static_cast<LONG>(::GetTickCount() - (end - kWindowMs)) > 15000)
            testing_gui::ClickCentre(m_main);
        testing_gui::PumpUntil([&] { return shown("Brivora - Logon") || shown("Getting started with"); },
                               4000);
    }
    if (!logon || !testing_gui::BringToFront(logon)) {
        why = "no log-on dialog; the window: " + Capture("no_logon_" + user) + " caption " +
              testing_gui::WindowText(m_main);
        return false;
    }
    HWND names = testing_gui::FindShownDescendant(logon, IDC_EXISTING_USERNAME);
    HWND name = names ? ::GetWindow(names, GW_CHILD) : nullptr;
    HWND secret = testing_gui::FindShownDescendant(logon, IDC_EXISTING_PASSWORD);
    if (!name || !secret || !testing_gui::TypeIntoField(name, user) ||
        !testing_gui::TypeIntoField(secret, password)) {
        why = "the log-on dialog's fields did not take the account: " + Capture("no_account_" + user);
        return false;
    }
    testing_gui::PressKey(VK_RETURN);
    if (!WaitForCaption("Brivora - " + user, kWindowMs)) {
        why = "the window never showed " + user + " logged on";
        return false;
    }
    return true;
}

void CClient::CloseFirstStartWizard(unsigned waitMs)
{
    HWND wizard = testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Getting started with", waitMs);
    if (!wizard)
        return;
    ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
    testing_gui::PumpUntil([&] { return !::IsWindow(wizard) || !::IsWindowVisible(wizard); }, kWindowMs);
}

bool CClient::WaitForCaption(const std::string& prefix, unsigned timeoutMs)
{
    return testing_gui::PumpUntil([&] { return testing_gui::WindowText(m_main).rfind(prefix, 0) == 0; },
                                  timeoutMs);
}

bool CClient::Running() const
{
    return m_process.hProcess && ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
}

long CClient::WaitForExit(unsigned timeoutMs)
{
    if (!m_process.hProcess)
        return -1;
    const bool ended = testing_gui::PumpUntil(
        [&] { return ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0; }, timeoutMs);
    if (!ended)
        return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(m_process.hProcess, &code);
    ::CloseHandle(m_process.hThread);
    ::CloseHandle(m_process.hProcess);
    m_process = {};
    m_main = nullptr;
    return long(code);
}

void CClient::Kill()
{
    if (!m_process.hProcess)
        return;
    ::TerminateProcess(m_process.hProcess, 0);
    ::WaitForSingleObject(m_process.hProcess, 10000);
    ::CloseHandle(m_process.hThread);
    ::CloseHandle(m_process.hProcess);
    m_process = {};
    m_main = nullptr;
}

bool CClient::ClickControl(int id)
{
    HWND control = ::GetDlgItem(m_main, id);
    if (!control || !Front())
        return false;
    return testing_gui::ClickCentreWhenEnabled(control);
}

bool CClient::Front()
{
    if (testing_gui::BringToFront(m_main))
        return true;
    // Wine at times leaves the front with the desktop when another program's
    // window asks for it; a real click on the window's plain top band takes it
    testing_gui::Click(m_main, POINT{8, 70});
    return testing_gui::BringToFront(m_main);
}

HWND CClient::PaneControl(int id) const
{
    TFind find{m_main, id};
    ::EnumChildWindows(m_main, FindPaneChild, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

std::string ReadSharedFile(const std::string& path)
{
    HANDLE file =
        ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    ::CloseHandle(file);
    return text;
}

HWND VisibleOfClass(HWND root, const char* className)
{
    struct TClass
    {
        const char* name;
        HWND found = nullptr;
    } find{className};
    ::EnumChildWindows(
        root,
        [](HWND window, LPARAM context) {
            auto* find = reinterpret_cast<TClass*>(context);
            char name[64] = {};
            ::GetClassNameA(window, name, sizeof(name));
            if (std::string(name) != find->name || !::IsWindowVisible(window))
                return TRUE;
            find->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

HWND CClient::ContactList() const
{
    return VisibleOfClass(m_main, "ContactListCtrl");
}

HWND CClient::CallList() const
{
    return VisibleOfClass(m_main, "ActiveCallListCtrl");
}

bool CClient::DoubleClickCallCard(int row)
{
    HWND list = CallList();
    if (!list || !Front())
        return false;
    // on the card's title, clear of its picture and its link
    const POINT at{120, kCallCardHeight * row + 16};
    testing_gui::MoveMouse(list, at);
    for (bool down : {true, false, true, false})
        testing_gui::LeftButton(list, at, down);
    return true;
}

bool CClient::ShowContacts()
{
    // a click that only brought the window to the front is given again; one
    // on the button of the pane that shows would go back to the start
    for (int attempt = 0; attempt < 3 && !ContactList(); ++attempt) {
        if (!ClickControl(IDC_MAIN_SHOW_CONTACTS))
            return false;
        testing_gui::PumpUntil([&] { return ContactList() != nullptr; }, 3000);
    }
    return ContactList() != nullptr;
}

bool CClient::ClickContactRow(int row, int x)
{
    HWND list = ContactList();
    if (!list || !Front())
        return false;
    testing_gui::Click(list, POINT{x, kContactRowsTop + kContactRowHeight * row + kContactRowHeight / 2});
    return true;
}

bool CClient::ClickChatIcon(int row)
{
    HWND list = ContactList();
    if (!list || !Front())
        return false;
    RECT client{};
    ::GetClientRect(list, &client);
    testing_gui::Click(list, POINT{client.right - kChatIconFromRight,
                                   kContactRowsTop + kContactRowHeight * row + kContactRowHeight / 2});
    return true;
}

HWND CClient::WaitForWindow(const std::string& captionPrefix, unsigned timeoutMs) const
{
    return testing_gui::WaitForProcessWindow(m_process.dwProcessId, captionPrefix, timeoutMs);
}

namespace {
// What the screen shows at a point of the list.
COLORREF ListPixel(HWND list, int x, int y)
{
    POINT at{x, y};
    ::ClientToScreen(list, &at);
    HDC screen = ::GetDC(nullptr);
    const COLORREF colour = ::GetPixel(screen, at.x, at.y);
    ::ReleaseDC(nullptr, screen);
    return colour;
}
} // namespace

bool CClient::RowSelected(int row) const
{
    HWND list = ContactList();
    const int y = kContactRowsTop + kContactRowHeight * row + kContactRowHeight / 2;
    return list && ListPixel(list, kSelectionProbeX, y) == kSelectionColour;
}

bool CClient::SelectContactRow(int row, int x)
{
    // a click may only bring the window to the front: given again until the
    // row shows selected
    for (int attempt = 0; attempt < 4 && !RowSelected(row); ++attempt) {
        if (!ClickContactRow(row, x))
            return false;
        testing_gui::PumpUntil([&] { return RowSelected(row); }, 3000);
    }
    return RowSelected(row);
}

bool CClient::OpenGroup(int row)
{
    HWND list = ContactList();
    if (!list)
        return false;
    auto pixel = [&](int x, int y) { return ListPixel(list, x, y); };
    const int y = kContactRowsTop + kContactRowHeight * row + kContactRowHeight / 2;
    auto selected = [&] { return RowSelected(row); };
    // open, the group's first contact is drawn indented below it: nothing at
    // the arrow's place, its presence icon further right (a list being
    // repainted is all white for a moment)
    const COLORREF white = RGB(255, 255, 255);
    auto open = [&] {
        return selected() && pixel(kArrowX, y + kContactRowHeight) == white &&
               pixel(kIndentedIconX, y + kContactRowHeight) != white;
    };
    // a click may only bring the window to the front, a key go elsewhere
    // while it comes: each is given again until the picture shows its effect
    for (int attempt = 0; attempt < 4 && !open(); ++attempt) {
        if (!selected()) {
            if (!ClickContactRow(row, kArrowX))
                return false;
            testing_gui::PumpUntil(selected, 3000);
        }
        if (selected() && !testing_gui::PumpUntil(open, 1000)) {
            testing_gui::PressKey(VK_RIGHT);
            testing_gui::PumpUntil(open, 3000);
        }
    }
    return open();
}

bool CClient::ChoosePresence(int item)
{
    HWND bar = ::FindWindowExA(m_main, nullptr, STATUSCLASSNAMEA, nullptr);
    if (!bar || !Front())
        return false;
    RECT client{};
    ::GetClientRect(bar, &client);
    // the presence icon sits in the bar's second part, past the grip part
    testing_gui::Click(bar, POINT{60, (client.top + client.bottom) / 2});
    HWND menu = nullptr;
    if (!testing_gui::PumpUntil(
            [&] {
                menu = ::FindWindowA("#32768", nullptr);
                return menu && ::IsWindowVisible(menu);
            },
            5000))
        return false;
    // keys do not reach a menu of another program's loop under Wine: the row is clicked,
    // the rows being of one height (the menu has no separators)
    RECT rows{};
    ::GetClientRect(menu, &rows);
    const int row = (rows.bottom - rows.top) / kPresenceRows;
    // a click the menu takes before its loop runs is given again
    for (int attempt = 0; attempt < 3; ++attempt) {
        testing_gui::MoveMouse(menu, POINT{rows.right / 2, rows.top + row * item + row / 2});
        INPUT click[2]{};
        click[0].type = click[1].type = INPUT_MOUSE;
        click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        ::SendInput(2, click, sizeof(INPUT));
        if (testing_gui::PumpUntil([&] { return !::IsWindowVisible(menu); }, 2000))
            return true;
    }
    return false;
}

std::string CClient::Capture(const std::string& name, const std::vector<RECT>& masked)
{
    if (!Front())
        return {};
    testing_gui::ParkPointer(); // no tool tip of a button under it
    return testing_gui::CaptureScreenOf(m_main, "e2e_" + name, masked);
}

namespace {
// the status bar's call-quality bars follow what a live call measures, which a
// loaded machine dips for seconds: the flows here do not test them
const RECT kQualityCell{5, 582, 45, 600};
} // namespace

bool CClient::WaitForPicture(const std::string& name, const std::vector<RECT>& masked, unsigned timeoutMs,
                             std::string& why)
{
    const DWORD end = ::GetTickCount() + timeoutMs;
    for (;;) {
        const std::string path = Capture(name, masked);
        testing_gui::CompareResult result;
        if (!path.empty())
            result = testing_gui::CompareWithReference(path, "testing/e2e/references/e2e_" + name + ".png",
                                                       3.0, {kQualityCell});
        if (result.ran && result.differentPixels == 0)
            return true;
        why = path.empty() ? "no capture" : result.message;
        // a missing reference will not come by waiting
        if (!result.ran || int(::GetTickCount() - end) >= 0)
            return false;
        testing_gui::PumpUntil([] { return false; }, 400);
    }
}

} // namespace e2e
