#pragma once
// Window tests under Wine and Xvfb: run the message loop until something
// happens, drive windows with real input (synthesized mouse and keyboard
// through the system's input queue) or posted messages, act on a modal
// dialog from inside its loop, capture a window to PNG and compare a capture
// with a committed reference.
//
// Captures go to the build folder's "captures" directory (one PNG per name,
// plus a "-diff" PNG beside any capture that failed its comparison) and stay
// there after the run, so a person can look at them.
//
// Everything here runs on the test's thread, which owns the windows.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_gui {

// --- waiting

// Dispatches this thread's messages until done() is true or timeoutMs passed;
// answers done() at the end.
bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs = 5000);
// Dispatches what is queued now, without waiting.
void PumpPending();

// Runs action(window) once, from inside whatever loop runs this thread's
// messages (a modal dialog's included), as soon as a visible top-level window
// of this thread appears that matches: its class is className (when given)
// and it was not there when the watch began. Cancelled by destruction.
class WindowWatch
{
public:
    WindowWatch(const char* className, std::function<void(HWND)> action);
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;
    ~WindowWatch();
    bool Fired() const { return m_fired; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD);
    void Check();

    std::string m_className;
    std::function<void(HWND)> m_action;
    std::vector<HWND> m_before;
    UINT_PTR m_timer = 0;
    bool m_fired = false;
};

// --- windows of another process

// A visible top-level window of the process whose caption starts with
// captionPrefix, or null.
HWND FindProcessWindow(DWORD process, const std::string& captionPrefix);
// The same, waited for (this thread's messages dispatched meanwhile); null
// when none appeared within timeoutMs.
HWND WaitForProcessWindow(DWORD process, const std::string& captionPrefix, unsigned timeoutMs);

// --- real input: the window is brought to the front first

// Left click at a point of the window's client area.
void Click(HWND window, POINT client);
// Right click there (a context menu).
void RightClick(HWND window, POINT client);
// The pointer to the screen's bottom-right corner, where no test window
// sits: a control under it would show its hover state in a capture.
void ParkPointer();
// Left click in the middle of the window.
void ClickCentre(HWND window);
// The same once the control is enabled (a button the window greys while it
// has nothing to do); false, and no click, when it stays greyed past the wait.
bool ClickCentreWhenEnabled(HWND control, unsigned timeoutMs = 10000);
// The pointer to a point of the client area, and the left button down or up
// there: the pieces of a drag.
void MoveMouse(HWND window, POINT client);
void LeftButton(HWND window, POINT client, bool down);
// A key with optional modifiers, pressed and released.
void PressKey(WORD virtualKey, bool shift = false, bool control = false, bool alt = false);
// Characters typed one by one (letters, digits, space and punctuation of a US keyboard).
void TypeText(const std::string& text);
// A drop-down list opened with a click and the item chosen with the arrow keys
// and Enter, as a user does; the item is looked for once the list is open
// (its owner may fill it then). False when the list did not open, holds no
// such item or did not take it.
bool ChooseFromList(HWND combo, const std::string& item);
// Brings the window's top-level window to the front and waits (up to 3 s)
// until it is. Keys and captures that follow keep it there: a window of
// another test program in front would take the keys and change the caption.
bool BringToFront(HWND window);

// --- fields of any process

// Gives the field the keyboard focus with a click, clicked again until its
// thread reports the focus there: a click may only bring its window to the
// front. False when the focus never came within the time.
bool FocusField(HWND field, unsigned timeoutMs = 10000);
// What an edit holds, one of another process too (its window text is not
// its content).
std::string FieldText(HWND field);
// Replaces what the field holds with the text, typed only once the field has
// the focus (keys typed before would go to the field that had it), and typed
// again when the field does not then hold it. A password field only shows
// that it holds as many characters.
bool TypeIntoField(HWND field, const std::string& text);

// --- posted input: no focus or position needed

void PostClick(HWND window, POINT client);

// --- reading state

std::string WindowText(HWND window);
// A window inside parent (at any depth) with that control id, shown or not; null when none.
HWND FindDescendant(HWND parent, int id);
// The same among the visible ones: a page or pane that stands hidden holds controls of its ids too.
HWND FindShownDescendant(HWND parent, int id);
// The window's small and big icons are the running program's icon resource
// (the one its hidden dialog and task-bar button show), at the system's sizes.
bool ShowsProgramIcon(HWND window, int iconResource = 100);

// --- captures

// The folder of this run's captures (Windows path), made when missing.
std::string CaptureFolder();
// Writes the window (with its frame) as <CaptureFolder>/<name>.png; the path, or "" on failure.
std::string CaptureWindow(HWND window, const std::string& name);
// Writes only the client area.
std::string CaptureClient(HWND window, const std::string& name);
// Writes a bitmap as PNG.
bool SaveBitmapPng(HBITMAP bitmap, const std::string& path);

struct CompareResult
{
    bool ran = false; // the comparison tool answered
    bool sameSize = false;
    long differentPixels = -1;
    std::string message; // what went wrong, for the test's output
};

// Compares a capture with a reference (a file of the source tree, given
// relative to it) with ImageMagick's compare: pixels whose colours differ by
// more than fuzzPercent count as different; the ignored regions (what moves on
// its own) are left out of both pictures. Writes <capture>-diff.png.
CompareResult CompareWithReference(const std::string& capturePath, const std::string& referenceInSource,
                                   double fuzzPercent = 2.0, const std::vector<RECT>& ignored = {});

} // namespace testing_gui
