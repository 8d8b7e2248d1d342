#pragma once
// ShowMessageBoxMemory: a message box the program builds itself (an in-memory
// dialog template) instead of the system's. Beyond the system's button sets
// and icons it offers a "Don't ask me again" check box whose answer is kept in
// the profile section "MessageBoxMemory" under a name the caller gives (a later
// call with that name returns the kept answer without showing anything), Yes
// to All and No to All, up to four custom buttons, a Help button, a report
// button with a call-back, a countdown that presses the default button and a
// period during which the buttons are disabled.
//
// The result is the pressed button's id, plus the remember flag that was shown
// when its check box was ticked, plus kMbTimedOut when the countdown pressed
// the default button. GUI thread only; modal to the parent.

#include "framework/String.h"

#include <windows.h>

enum : UINT
{
    kMbDontAskAgain = 0x01000000,
    kMbDontTellAgain = 0x02000000,
    kMbDontShowAgain = 0x04000000,
    kMbRememberMask = kMbDontAskAgain | kMbDontTellAgain | kMbDontShowAgain,
    kMbYesToAll = 0x08000000,
    kMbNoToAll = 0x10000000,
    kMbNoSound = 0x40000000,
    kMbTimedOut = 0x80000000,
};

// Button ids beyond the system's.
enum : int
{
    kIdSkip = 14,
    kIdSkipAll = 15,
    kIdIgnoreAll = 16,
    kIdYesToAll = 19,
    kIdNoToAll = 20,
    kIdCustom1 = 23,
    kIdHelpButton = 300,
    kIdReport = 301,
    kIdCheckBox = 5555,
    kIdIconStatic = 1000,
    kIdMessageStatic = 1001,
};

using MessageBoxReportCallback = void (*)(LPCSTR message, void* data);

struct MessageBoxParams
{
    UINT helpContext = 0;   // 0: the help file's keyword index
    int timeout = 0;        // seconds until the default button is pressed; 0 none
    int disabledPeriod = 0; // seconds with every button disabled; 0 none
    int reserved1[2] = {};
    UINT options = 0;                 // bit 0: buttons aligned right instead of centred
    HINSTANCE stringModule = nullptr; // of string ids given for the text and custom texts
    HINSTANCE iconModule = nullptr;
    UINT iconId = 0;
    char iconName[MAX_PATH] = {};
    UINT customButtonsId = 0;
    char customButtons[MAX_PATH] = {}; // up to four texts separated by line feeds
    UINT reportButtonId = 0;
    char reportButton[MAX_PATH] = {};
    char reserved2[MAX_PATH] = {};
    DWORD reserved3[2] = {};
    void* reportData = nullptr;
    MessageBoxReportCallback reportCallback = nullptr; // set: a report button is shown
};

enum : UINT
{
    kMbRightAlignButtons = 0x1,
};

// textOrId: a text, or a string-table id (MAKEINTRESOURCE) of the string module.
int ShowMessageBoxMemory(HWND parent, LPCSTR memoryName, LPCSTR textOrId, LPCSTR caption, UINT type,
                         const MessageBoxParams* params = nullptr);

// The Help button opens the program's help file through this. The default
// calls WinHelp; tests and a program without a help file put their own here.
using MessageBoxHelpCaller = void (*)(HWND box, LPCSTR helpFile, UINT command, ULONG_PTR data);
void SetMessageBoxHelpCaller(MessageBoxHelpCaller caller);

class CXDialogItem
{
public:
    DLGITEMTEMPLATE m_item{};
    WORD m_classOrdinal = 0; // 0x80 button, 0x82 static
    CString m_text;          // at most 1023 characters
};

class CXDialogTemplate
{
public:
    enum EItemKind
    {
        kButton,
        kStatic,
        kCheckBox
    };
    enum : UINT
    {
        kOptionCheckAsk = 1,
        kOptionCheckTell = 2,
        kOptionCheckShow = 4,
        kOptionCancelIsCancel = 8,
        kOptionCancelIsOk = 16,
    };
    static constexpr int kMaxItems = 20;

    CXDialogTemplate(HWND parent, LPCSTR memoryName, LPCSTR textOrId, LPCSTR caption, UINT type,
                     const MessageBoxParams& params);
    CXDialogTemplate(const CXDialogTemplate&) = delete;
    CXDialogTemplate& operator=(const CXDialogTemplate&) = delete;
    virtual ~CXDialogTemplate();

    int DoModal();
    void AddItem(EItemKind kind, UINT id, const RECT& pixels, LPCSTR text);

    // What the dialog procedure works with.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void OnInit(HWND hwnd);
    void OnTimer(HWND hwnd, UINT_PTR id);
    void StopCountdown(HWND hwnd);
    void OnCommand(HWND hwnd, WPARAM wParam);
    void SetButtonsEnabled(HWND hwnd, bool enabled);

    CXDialogItem* m_items[kMaxItems] = {};
    MessageBoxReportCallback m_reportCallback = nullptr;
    void* m_reportData = nullptr;
    UINT m_options = 0;
    int m_buttonCount = 0;
    int m_defaultPosition = 1;
    int m_timeout = 0;
    int m_disabledPeriod = 0;
    UINT m_nextStaticId = 1001;
    UINT m_defaultId = 1;
    UINT m_helpContext = 0;
    UINT m_type = 0;
    bool m_rightAlign = false;
    HWND m_parent = nullptr;
    HINSTANCE m_stringModule = nullptr;
    HINSTANCE m_iconModule = nullptr;
    CString m_memoryName;
    CString m_message;
    CString m_caption;
    CString m_customButtons;
    HICON m_icon = nullptr;
    bool m_ownsIcon = false;
    HFONT m_font = nullptr;
    DLGTEMPLATE m_header{};
    CString m_defaultText; // saved on the countdown's first tick
    bool m_defaultTextSaved = false;
    bool m_countdownRunning = false;
};
