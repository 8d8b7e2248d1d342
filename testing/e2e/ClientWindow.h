#pragma once
// One Brivora.exe of an end-to-end run: started against the demo service at a
// place of the screen of its own, logged on through its dialog with real
// keys, driven with real clicks and keys, pictured from the screen.
//
// Both clients of a run share the session's registry: the program keeps what
// belongs to an account under that account's name, and the window's place is
// written just before each start.
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// The program's registry key (under HKEY_CURRENT_USER).
std::string ProgramKey();
void WriteProgramInt(const std::string& section, const char* name, DWORD value);
DWORD ReadProgramInt(const std::string& section, const char* name, DWORD fallback);
// A file the programs may replace at any moment, read whole. A reader that
// does not share deletion makes the program's replacing write fail, and the
// program then tells its user the file could not be saved.
std::string ReadSharedFile(const std::string& path);
// A visible control of that window class in the window, or null.
HWND VisibleOfClass(HWND root, const char* className);

// Where the contact list's first group shows its arrow in the window's
// picture, logged on (the rows below the filter box): drawn in the focus
// colour while the list has the focus, so a comparison leaves it out.
constexpr RECT kFirstGroupArrow{16, 237, 34, 255};

class CClient
{
public:
    CClient() = default;
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;
    ~CClient() { Kill(); }

    // Starts the program with its window at (x, y); false, the reason in why,
    // when its window did not come up.
    bool Start(const std::string& address, int port, int x, int y, std::string& why);
    // Starts the program again where it keeps its window's place itself.
    bool StartAgain(const std::string& address, int port, std::string& why);
    // Logs on through the log-on dialog the window opens when clicked.
    bool LogOn(const std::string& user, const std::string& password, std::string& why);
    void Kill();
    // Ends the process and waits; the exit code, or -1 when it did not end.
    long WaitForExit(unsigned timeoutMs);

    HWND Main() const { return m_main; }
    DWORD Pid() const { return m_process.dwProcessId; }
    bool Running() const;

    // Brings the window to the front, with a click on it when asking is not enough.
    bool Front();
    // A click on a control of the main window (a button of the skin), once
    // it is enabled; false when it stays greyed.
    bool ClickControl(int id);
    // A visible control of one of the window's panes, or null.
    HWND PaneControl(int id) const;
    // The contacts' pane shown with its button.
    bool ShowContacts();
    // The contact list when it shows, or null.
    HWND ContactList() const;
    // A click on a row of the contact list (0: the first), x from its left.
    bool ClickContactRow(int row, int x);
    // The row selected with clicks there, until the list shows it selected.
    bool SelectContactRow(int row, int x);
    bool RowSelected(int row) const;
    // The group on that row of the contact list opened (it must hold a
    // contact): a click on its arrow selects it (and toggles it) and the
    // right arrow key opens it.
    bool OpenGroup(int row);
    // The list of the active calls when it shows, or null.
    HWND CallList() const;
    // A double click on the card of the call on that row (0: the first).
    bool DoubleClickCallCard(int row);
    // A click on the chat icon of the contact on that row.
    bool ClickChatIcon(int row);
    // A top-level window of the program whose caption starts with the text.
    HWND WaitForWindow(const std::string& captionPrefix, unsigned timeoutMs) const;
    // The presence menu of the status bar opened with a click and its row
    // `item` (0: Online) clicked.
    bool ChoosePresence(int item);
    // Waits for a caption that starts with the text.
    bool WaitForCaption(const std::string& prefix, unsigned timeoutMs);
    // Without a stored account the program opens the getting-started wizard
    // as it starts; these users log on from the window instead.
    void CloseFirstStartWizard(unsigned waitMs);

    // The window as the screen shows it, the rectangles (window coordinates)
    // painted grey: what moves by itself.
    std::string Capture(const std::string& name, const std::vector<RECT>& masked = {});
    // Takes pictures until one matches the committed reference of that name
    // (testing/e2e/references/<name>.png) or the time is up; the last
    // comparison's message when none matched.
    bool WaitForPicture(const std::string& name, const std::vector<RECT>& masked, unsigned timeoutMs,
                        std::string& why);
    // Switches the next starts add to the command line (" -editskin").
    void SetExtraArguments(const std::string& arguments) { m_extraArguments = arguments; }

private:
    PROCESS_INFORMATION m_process{};
    HWND m_main = nullptr;
    std::string m_extraArguments;
};

} // namespace e2e
