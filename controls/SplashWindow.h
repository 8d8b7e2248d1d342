#pragma once
// The start-up splash: a shaped picture (magenta is cut out of the window's
// shape) with text lines, in the middle of the screen, on a user-interface
// thread of its own so that it stays responsive while the GUI thread starts
// the program. The holder, CSplashScreen, starts the thread, waits (bounded)
// until the window exists and then talks to it only by window messages.
// Start-up never waits on the splash for long: when the thread does not come
// up in time the program carries on without it.
//
// The window also carries a status line, a progress bar and a text box that a
// start-up sequence can drive with WM_APP+0 to WM_APP+4 (see CSplashWnd).

#include "framework/Gdi.h"
#include "framework/Sync.h"
#include "framework/WinThread.h"
#include "framework/Wnd.h"

#include <atomic>
#include <vector>

class CSplashScreen;

class CSplashWnd : public CWnd
{
public:
    // The splash protocol (SendMessage; records are allocated by the sender
    // with new and deleted here).
    static constexpr UINT kSetRange = WM_APP + 0;   // wParam: range
    static constexpr UINT kSetPos = WM_APP + 1;     // wParam: position
    static constexpr UINT kStep = WM_APP + 2;       // lParam: CString* status text or null
    static constexpr UINT kSetLayout = WM_APP + 3;  // lParam: TProgressLayout*
    static constexpr UINT kSetTextBox = WM_APP + 4; // lParam: TTextBox*
    static constexpr UINT_PTR kAutoHideTimer = 1;

    struct TProgressLayout
    {
        int x, y, width, range;
    };
    struct TTextBox
    {
        RECT rect;
        CString text;
    };

    CSplashWnd() = default;
    ~CSplashWnd() override;

    // Before creation: the picture's source.
    void SetBitmapResource(UINT id) { m_resourceId = id; }
    void SetBitmapResourceName(LPCSTR name) { m_resourceName = name != nullptr ? name : ""; }
    void SetBitmapFile(LPCSTR path)
    {
        m_fromFile = true;
        m_file = path;
    }
    void SetBitmapHandle(HBITMAP bitmap)
    {
        m_fromHandle = true;
        m_handle = bitmap;
    }
    void SetStatusPosition(int x, int y) { m_statusOrigin = CPoint(x, y); }
    void SetAutoHide(int ms, bool hideOnClick)
    {
        m_autoHideMs = ms;
        m_hideOnClick = hideOnClick;
    }

    BOOL CreateSplash(CSplashScreen* holder, DWORD mainThreadId);
    CSize GetBitmapSize() const { return CSize(m_width, m_height); }
    // The invisible owner goes last, on the splash thread, after the splash.
    void DestroyOwner()
    {
        if (m_owner.m_hWnd != nullptr)
            m_owner.DestroyWindow();
    }

    // The window's shape: every run of pixels that are not magenta, row by row.
    static HRGN RegionFromBitmap(HBITMAP bitmap);

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnSetRange(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnSetPos(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnStep(WPARAM, LPARAM lParam);
    afx_msg LRESULT OnSetLayout(WPARAM, LPARAM lParam);
    afx_msg LRESULT OnSetTextBox(WPARAM, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    HBITMAP LoadPicture();

    CSplashScreen* m_holder = nullptr;
    DWORD m_mainThreadId = 0;
    CPoint m_statusOrigin{98, 230};
    CRect m_textBoxRect;
    CString m_textBoxText;
    CBitmap m_bitmap;
    int m_height = 0;
    int m_width = 0;
    CWnd m_owner;
    bool m_fromFile = false;
    bool m_fromHandle = false;
    UINT m_resourceId = 0;
    CString m_resourceName;
    CString m_file;
    HBITMAP m_handle = nullptr;
    HWND m_progress = nullptr;
    HWND m_status = nullptr;
    HWND m_textBox = nullptr;
    CFont m_font;
    bool m_hideOnClick = false;
    int m_autoHideMs = -1;
    HRGN m_region = nullptr;
};

class CSplashThread : public CWinThread
{
public:
    explicit CSplashThread(CSplashScreen* holder, DWORD mainThreadId);

    CSplashWnd& Window() { return m_window; }
    BOOL InitInstance() override;
    int ExitInstance() override;
    // From any thread: wait (1 ms steps) until the window exists, then send.
    void SetProgressRange(int range);
    void SetProgressPos(int pos);

    CEvent m_ready{FALSE, FALSE};

private:
    HWND WaitForWindow();

    CSplashWnd m_window;
    CSplashScreen* m_holder;
    DWORD m_mainThreadId;
};

class CSplashScreen
{
public:
    CSplashScreen() = default;
    CSplashScreen(const CSplashScreen&) = delete;
    CSplashScreen& operator=(const CSplashScreen&) = delete;
    ~CSplashScreen();

    void AddText(int x, int y, LPCSTR text);
    // Start the thread and return when the window exists (or after the
    // start-up bound). The bitmap handle is taken over.
    bool ShowFromResource(UINT id, int autoHideMs, bool hideOnClick);
    bool ShowFromBitmap(HBITMAP bitmap, int autoHideMs, bool hideOnClick);
    void Show();
    void Hide();
    void SetProgressLayout(int x, int y, int width, int range, int statusPauseMs);
    void SetStatusText(LPCSTR text);
    void SetTextBox(const RECT& rect, LPCSTR text);

    HWND GetWindow() const { return m_window.load(); }
    CSplashThread* GetThread() const { return m_thread; }

    // How long start-up waits for the splash thread at most.
    static constexpr DWORD kStartBoundMs = 5000;

private:
    friend class CSplashThread;
    friend class CSplashWnd;
    bool Start(CSplashThread* thread);

    CSplashThread* m_thread = nullptr;
    std::atomic<HWND> m_window{nullptr};
    int m_statusPauseMs = 0;
    std::vector<CString> m_texts;
    std::vector<unsigned> m_x;
    std::vector<unsigned> m_y;
};
